// The application object's lifetime, the main loop and its deferred actions.
#include "app/tracker_app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "app/file_dialog.h"
#include "audio/playback.h"
#include "audio/wav_export.h"
#include "edit/keys.h"
#include "gfx/framebuffer.h"
#include "song/ptf.h"

namespace {

constexpr int32_t MIN_TEMPO = 10;
constexpr int32_t MIN_SWING = 9;

// Called by the audio callback when the playing measure changes: Display::wake takes no lock in
// any backend (atomic operations, and in the window a futex wake), so the waiting present
// returns and the cursor follows at once.
void wakeDisplay(void* display) {
    static_cast<Display*>(display)->wake();
}

// The name without its trailing blanks; the first character always stays, so a name of blanks
// becomes one blank.
std::string trimmedName(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    end = end == std::string::npos ? 1 : end + 1;
    return text.substr(0, end);
}

} // namespace

TrackerApp::TrackerApp(std::unique_ptr<DisplayInterface> displayBackend,
                       std::unique_ptr<AudioDevice> device)
    : display(std::move(displayBackend)), audioDevice(std::move(device)) {
    frameBuffer = makeFrameBuffer();
    palette = makePalette();
    glyphMap = makeGlyphMap();
}

// The frame buffer goes first; the members follow in reverse order of declaration, the audio
// device before the player it plays from and the display last.
TrackerApp::~TrackerApp() {
    frameBuffer.reset();
}

void TrackerApp::run() {
    setWakeHook(player, wakeDisplay, &display);
    if (!audioDevice->open(player)) {
        startFailed = true;
        return;
    }
    display.open("KOPA", FRAME_WIDTH, VISIBLE_HEIGHT, 0, 0, 0);
    display.setListener(this);
    setStartValues();
    while (display.isOpen()) {
        if (quitRequested) break;
        pass();
    }
    audioDevice->close();
    display.close();
}

void TrackerApp::setStartValues() {
    fileName.clear();
    quitRequested = false;
    clipboardFull = false;
    clipboardOneVoice = false;
    editMode = MODE_EDIT;
    followPlayback = true;
    pendingAction = ACT_NONE;
    controlDown = false;
    shiftDown = false;
    resetCursor();
    newSong(editJob.song);
    refreshCursorValues();
}

// Voice 0, step 0 of measure 0, octave 3: where editing starts, after a new track and a load.
void TrackerApp::resetCursor() {
    cursorVoice = 0;
    cursorStep = 0;
    octave = 3;
    editJob.measureIndex = 0;
}

void TrackerApp::pass() {
    reclaimJobs(player);
    followPlayingMeasure();
    carryOutPendingAction();
    Canvas screen = canvas();
    drawLeftArea(screen, screenView());
    drawPromptBox(screen, screenView());
    runFileDialog();
    drawMenuColumn(screen);
    display.present(frameBuffer->pixels);
}

void TrackerApp::onKeyDown(Display&, int key) {
    if (key == KEY_SHIFT) shiftDown = true;
    if (key == KEY_CONTROL) controlDown = true;
}

void TrackerApp::onKeyPressed(Display&, int key) {
    if (activeDialog)
        activeDialog->handleKey(key, shiftDown);
    else
        handleKey(key);
}

void TrackerApp::onKeyUp(Display&, int key) {
    if (key == KEY_SHIFT) shiftDown = false;
    if (key == KEY_CONTROL) controlDown = false;
}

// Reads only the measure the player publishes, never the installed job, which the callback may
// release at any moment.
void TrackerApp::followPlayingMeasure() {
    const int32_t playing = playingMeasure(player);
    if (followPlayback && playing != NO_PLAYBACK) editJob.measureIndex = playing;
}

void TrackerApp::carryOutPendingAction() {
    if (editMode != MODE_EDIT || pendingAction == ACT_NONE) return;
    Song& song = editJob.song;
    Cell& cell = song.measures[effectiveMeasure()].at(cursorVoice, cursorStep);
    switch (pendingAction) {
    case ACT_SET_VOLUME:
        cell.type = CMD_VOLUME;
        cell.value = static_cast<int16_t>(entryValue);
        break;
    case ACT_SET_TEMPO:
        cell.type = CMD_TEMPO;
        cell.value = static_cast<int16_t>(entryValue > MIN_TEMPO ? entryValue : MIN_TEMPO);
        break;
    case ACT_SET_DECAY:
        cell.type = CMD_DECAY;
        cell.value = static_cast<int16_t>(entryValue);
        break;
    case ACT_SET_SWING:
        cell.type = CMD_SWING;
        cell.value = static_cast<int16_t>(entryValue > MIN_SWING ? entryValue : MIN_SWING);
        break;
    case ACT_DELETE_MEASURE:
        song.measures.erase(song.measures.begin() + effectiveMeasure());
        break;
    case ACT_NAME_TRACK:
        song.name = trimmedName(entryText);
        break;
    case ACT_NEW_TRACK:
        resetCursor();
        newSong(song);
        break;
    case ACT_QUIT:
        quitRequested = true;
        break;
    default:
        break;
    }
    if (pendingAction >= ACT_SET_VOLUME && pendingAction <= ACT_SET_SWING) moveCursorOnAfterValue();
    pendingAction = ACT_NONE;
}

// One step on, into the next measure where there is one: the wrap that closes every key.
void TrackerApp::moveCursorOnAfterValue() {
    ++cursorStep;
    wrapCursor();
}

// Modal: until the dialog closes, each key goes to it and the loop here draws and presents the
// screen with the dialog over it. Load and save start in the folder of the last file with its
// name proposed; export proposes no name. The frame this pass then presents shows the result.
void TrackerApp::runFileDialog() {
    if (editMode != MODE_FILE) return;
    const PendingAction action = pendingAction;
    editMode = MODE_EDIT;
    pendingAction = ACT_NONE;
    FileDialogKind kind;
    switch (action) {
    case ACT_LOAD:
        kind = FileDialogKind::Load;
        break;
    case ACT_SAVE:
        kind = FileDialogKind::Save;
        break;
    case ACT_EXPORT_WAV:
        kind = FileDialogKind::Export;
        break;
    default:
        return;
    }

    const std::filesystem::path last(fileName);
    FileDialog dialog(kind, last.parent_path().string(),
                      kind == FileDialogKind::Export ? std::string() : last.filename().string());
    activeDialog = &dialog;
    do {
        drawDialogFrame(dialog);
        display.present(frameBuffer->pixels);
    } while (!dialog.finished() && display.isOpen());
    activeDialog = nullptr;

    if (dialog.finished() && !dialog.cancelled()) {
        const std::string& path = dialog.chosenPath();
        if (kind == FileDialogKind::Export) {
            exportFile(path);
        } else {
            fileName = path;
            if (kind == FileDialogKind::Load)
                loadFile(path);
            else
                saveFile(path);
        }
    }
    // The dialog also covered cells the screen never draws; they are black again, as they were
    // before it opened.
    std::fill(std::begin(frameBuffer->pixels), std::end(frameBuffer->pixels), 0u);
    Canvas screen = canvas();
    drawLeftArea(screen, screenView());
}

void TrackerApp::drawDialogFrame(const FileDialog& dialog) {
    Canvas screen = canvas();
    drawLeftArea(screen, screenView());
    drawMenuColumn(screen);
    dialog.draw(screen);
}

// A file that cannot be read or parsed changes nothing: song, cursor and playback stay.
bool TrackerApp::loadFile(const std::string& path) {
    std::string reason;
    if (!loadSong(editJob.song, path, reason)) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    requestStop(player);
    resetCursor();
    refreshCursorValues();
    return true;
}

bool TrackerApp::saveFile(const std::string& path) {
    std::string reason;
    if (saveSong(path, editJob.song, reason)) return true;
    std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

// Renders into buffers of its own, so the playing job only has to be asked to stop.
bool TrackerApp::exportFile(const std::string& path) {
    requestStop(player);
    std::string reason;
    if (writeSongWav(path, editJob.song, reason)) return true;
    std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

ScreenView TrackerApp::screenView() const {
    const int shown = effectiveMeasure();
    ScreenView view;
    view.songName = editJob.song.name;
    view.measureNumber = shown + 1;
    view.measureCount = measureCount(editJob.song);
    view.measure = &editJob.song.measures[shown];
    view.cursorVoice = cursorVoice;
    view.cursorStep = cursorStep;
    view.octave = octave;
    view.currentVolume = currentVolume;
    view.currentTempo = currentTempo;
    view.editMode = editMode;
    view.pendingAction = pendingAction;
    view.entryText = entryText;
    return view;
}

Canvas TrackerApp::canvas() {
    return Canvas{*frameBuffer, palette, glyphMap};
}
