// The application object's lifetime, the main loop and its deferred actions.
#include "app/tracker_app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "app/export_job.h"
#include "app/file_dialog.h"
#include "audio/audio_constants.h"
#include "audio/latency_trace.h"
#include "audio/midi_export.h"
#include "audio/playback.h"
#include "audio/wav_export.h"
#include "edit/keys.h"
#include "gfx/fallback_font.h"
#include "gfx/framebuffer.h"
#include "io/console_text.h"
#include "io/count_text.h"
#include "song/ptf.h"

namespace {

// "0:15", and from an hour on "10:56:15": minutes alone past 59 read as a wrong figure.
std::string lengthText(int64_t samples) {
    const long long seconds = (samples + SAMPLE_RATE / 2) / SAMPLE_RATE;
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    return text;
}

// Called by the audio callback when the playing measure changes: Display::wake takes no lock in
// any backend (atomic operations, and in the window a futex wake), so the waiting present
// returns and the cursor follows at once.
void wakeDisplay(void* display) {
    static_cast<Display*>(display)->wake();
}

// Called by startJob on the main thread: a stream stopped while idle runs again.
void demandAudio(void* device) {
    static_cast<AudioDevice*>(device)->demand();
}

} // namespace

TrackerApp::TrackerApp(std::unique_ptr<DisplayInterface> displayBackend,
                       std::unique_ptr<AudioDevice> device)
    : display(std::move(displayBackend)), audioDevice(std::move(device)) {
    frameBuffer = makeFrameBuffer();
    frameCells = makeFrameCells();
    palette = makePalette();
    glyphMap = makeGlyphMap();
    fallbackFont = systemFallbackFont();
    status.echo = [this](const StatusMessage& message) { echoStatus(message); };
}

// A running export is cancelled and waited for first; then the frame buffer goes; the members
// follow in reverse order of declaration, the audio device before the display, and the editor
// with its player last.
TrackerApp::~TrackerApp() {
    exportJob.reset();
    frameBuffer.reset();
}

void TrackerApp::run() {
    if (!begin()) return;
    while (runPass()) {
    }
    end();
}

bool TrackerApp::begin() {
    setWakeHook(player, wakeDisplay, &display);
    setDemandHook(player, demandAudio, audioDevice.get());
    // Where the device opens on a helper thread, the window is created meanwhile: start-up
    // then costs the longer of the two, not both. A device that goes on trying after a failed
    // open (watch tells the failure on the first pass) leaves the editor to run without sound
    // meanwhile; for any other, the failure ends the start, and a window that appeared is
    // closed again at once.
    const bool inBackground = audioDevice->beginOpen(player);
    if (!inBackground && !audioDevice->open(player) && !audioDevice->keepsTrying()) {
        startFailed = true;
        return false;
    }
    // The display has said why; without a window there is nothing to run, and nothing more is
    // said about sound.
    if (!display.open("KOPA", FRAME_WIDTH, VISIBLE_HEIGHT, 0, 0, 0)) {
        windowFailed = true;
        if (inBackground)
            audioDevice->cancelOpen();
        else
            audioDevice->close();
        return false;
    }
    // The start screen shows while the device is still opening; the device's own lines and a
    // failure to open come as before.
    if (inBackground) {
        setStartValues();
        drawFrame();
        display.show(frameBuffer->pixels);
        takeChangedAreas(*frameCells, changedAreas_); // shown whole
    }
    if (inBackground && !audioDevice->open(player) && !audioDevice->keepsTrying()) {
        startFailed = true;
        display.close();
        return false;
    }
    // A stream that reports nonsense (not a number, more than a buffer of ten seconds) is taken
    // to have no delay.
    const double latency = audioDevice->outputLatency();
    const bool usable = latency > 0.0 && latency < BUFFER_SAMPLES / double(SAMPLE_RATE);
    setOutputLatency(player.playhead,
                     usable ? static_cast<int32_t>(std::lround(latency * SAMPLE_RATE)) : 0);
    display.setListener(this);
    if (!inBackground) setStartValues();
    titleFileName_.clear();
    titleModified_ = false;
    stoppedByHost_ = false;
    return true;
}

bool TrackerApp::runPass() {
    if (!display.isOpen() || quitRequested || stoppedByHost_) return false;
    pass();
    return true;
}

void TrackerApp::end() {
    activeDialog.reset(); // a dialog still open when the window closed is cancelled
    display.setTextInput(false);
    dropExport();
    audioDevice->close();
    display.close();
}

void TrackerApp::setStartValues() {
    lastChosen_.clear();
    resetEditor();
}

// A file dialog is a state of the pass rather than a loop of its own, so that a host whose frame
// callback must return (a browser page) runs it too. While it is open the screen behind it stays
// where it was when it opened, as the desktop always showed it.
void TrackerApp::pass() {
    midiNotes.takeAll([this](int note) { midiNoteIn(note); });
    reclaimJobs(player);
    watchAudio();
    reportLatencyTrace(audioDevice->outputLatency());
    // A lost stream's last measure is no position: the cursor stays where it is.
    if (!activeDialog && audioDevice->working()) followPlayingMeasure();
    carryOutPendingAction();
    openFileDialog();
    watchExport();
    expireStatus(status, statusTiming, clock());
    // A frame nobody sees is not drawn; the last one always is.
    if (display.wantsFrame() || quitRequested) drawFrame();
    updateTitle();
    takeChangedAreas(*frameCells, changedAreas_);
    // The window waits for input once a frame is shown; the loop ends without that wait.
    if (quitRequested) display.wake();
    display.presentChanged(frameBuffer->pixels, changedAreas_);
    if (activeDialog && activeDialog->finished()) finishFileDialog();
    if (onFrame && !onFrame()) stoppedByHost_ = true;
}

std::optional<StatusClock::time_point> TrackerApp::nextDeadline() const {
    const StatusClock::time_point now = clock();
    std::optional<StatusClock::time_point> next;
    const auto atLatest = [&next](StatusClock::time_point at) {
        if (!next || at < *next) next = at;
    };
    // A message no pass has seen yet starts its time at the next one.
    if (!status.text.empty() && statusTiming.serial != status.serial)
        atLatest(now);
    else if (!status.text.empty() && statusTiming.keySince && status.kind == STATUS_ERROR)
        atLatest(statusTiming.shownSince + ERROR_SHOWN_FOR);
    // A slice runs at every pass; a worker's progress shows once the quiet start is over.
    if (exportJob && !exportOnOwnThread) atLatest(now);
    if (exportJob && exportOnOwnThread && exportShownPercent < 0)
        atLatest(exportStarted + EXPORT_QUIET_FOR);
    if (const auto dueIn = audioDevice->watchDueIn()) atLatest(now + *dueIn);
    return next;
}

void TrackerApp::drawFrame() {
    Canvas screen = canvas();
    drawScreen(screen, screenView());
    drawStatusLine(screen, status);
    drawHelpPage(screen, screenView());
    if (activeDialog) activeDialog->draw(screen);
    finishCells(*frameCells, *frameBuffer);
}

std::string TrackerApp::windowTitle() const {
    std::string title = "KOPA";
    if (!fileName().empty())
        title += " - " + consoleText(std::filesystem::path(fileName()).filename().string());
    if (isModified()) title += " *";
    return title;
}

void TrackerApp::updateTitle() {
    if (fileName() == titleFileName_ && isModified() == titleModified_) return;
    titleFileName_ = fileName();
    titleModified_ = isModified();
    display.setTitle(windowTitle());
}

// A stream that died or came back is told on the status line and the console.
void TrackerApp::watchAudio() {
    const AudioNews news = audioDevice->watch();
    if (news.kind == AudioNews::NONE) return;
    postStatus(status, news.kind == AudioNews::LOST ? STATUS_ERROR : STATUS_INFO, news.text);
}

// Any key may be followed by one that plays: a stream closed while idle is opened again now,
// so that the reopening (tens of milliseconds through a sound server) is not heard as delay.
// The device opens it on a helper; the key is handled at once.
void TrackerApp::onKeyDown(Display&, int key) {
    traceKey(player.startSerial);
    audioDevice->prepare();
    keyDown(key);
}

// A window that takes the keyboard's focus is about to get keys: the stream is made ready too.
void TrackerApp::onActivate(Display&, bool active) {
    if (active) audioDevice->prepare();
}

// A window delivers every key that came since its last present in one go. Each key first gets
// what a pass would have done after the key before it: the dialog that key finished carries
// out its choice, the action a closed prompt left is carried out, a requested dialog opens.
// So keys typed faster than the window draws act as if a pass ran between any two of them.
// Answers false once a quit was asked for: the loop ends before any later key would count.
bool TrackerApp::settleBeforeKey() {
    if (activeDialog && activeDialog->finished()) finishFileDialog();
    carryOutPendingAction();
    openFileDialog();
    return !quitRequested;
}

std::string TrackerApp::recoveryKeyName(const InputEvent& event) const {
    for (const KeyBinding& key : actionKeys(keyLayout, ACTION_RECOVER))
        if (!key.byPosition && key.key == event.key && key.modifiers == event.modifiers)
            return bindingName(key);
    return {};
}

std::string TrackerApp::recoveryKeyName() const {
    const std::vector<KeyBinding> keys = actionKeys(keyLayout, ACTION_RECOVER);
    return keys.empty() ? std::string() : bindingName(keys.front());
}

void TrackerApp::offerRecoveryKey(std::function<void()> open) {
    recoveryOffer_ = std::move(open);
    recoveryOfferSerial_ = status.serial;
}

// The offer goes with its message: once another message or a key has taken the line, the key
// is what it always is.
bool TrackerApp::takeRecoveryKey(const InputEvent& event) {
    if (!recoveryOffer_) return false;
    const bool stands = status.serial == recoveryOfferSerial_ && !status.text.empty();
    if (!stands) recoveryOffer_ = nullptr;
    if (!stands || activeDialog || editMode != MODE_EDIT || recoveryKeyName(event).empty())
        return false;
    const std::function<void()> open = std::move(recoveryOffer_);
    recoveryOffer_ = nullptr;
    open();
    return true;
}

namespace {

// The event of an action's first key in `layout`; a plain key code 0 for an action without one.
InputEvent actionKeyEvent(const KeyLayout& layout, KeyAction action) {
    const std::vector<KeyBinding> keys = actionKeys(layout, action);
    if (keys.empty()) return keyEvent(0);
    return keyEvent(keys.front().key, keys.front().modifiers, keys.front().key);
}

} // namespace

void TrackerApp::onKeyInput(Display&, const InputEvent& event, bool repeat) {
    if (!settleBeforeKey()) return;
    noteStatusKey(status, statusTiming, event.key, clock());
    // The help page takes every key: no offer, no export cancelled.
    if (helpOpen) {
        handleInput(event);
        return;
    }
    if (takeRecoveryKey(event)) return;
    if (activeDialog) {
        activeDialog->handleKey(event.key, event.shift(), repeat);
        return;
    }
    // Escape still stops playback as always; while an export runs it also cancels that.
    if (event.key == KEY_ESCAPE && editMode == MODE_EDIT && exportJob) exportJob->cancel();
    // The editor takes a repeat as one more press; the dialog tells them apart (Backspace).
    exportRunsAlongside = exportJob && !exportJob->finished();
    handleInput(event);
    // n or q answered yes to "cancel it?".
    if (exportCancelAsked && exportJob) exportJob->cancel();
    exportCancelAsked = false;
}

void TrackerApp::midiNoteIn(int midiNote) {
    if (!settleBeforeKey() || activeDialog) return;
    const int note = midiNote - 24;
    if (note < 0 || note > 84) {
        postStatus(status, STATUS_INFO,
                   "MIDI note " + std::to_string(midiNote) +
                       " is outside the keyboard (MIDI notes 24 to 108, C0 to C7)");
        return;
    }
    exportRunsAlongside = exportJob && !exportJob->finished();
    handleInput(noteEvent(note));
}

void TrackerApp::padNote(int32_t note) {
    if (note < 0 || note > 84 || !settleBeforeKey() || activeDialog) return;
    exportRunsAlongside = exportJob && !exportJob->finished();
    handleInput(noteEvent(note));
}

void TrackerApp::padAction(KeyAction action) {
    const InputEvent key = actionKeyEvent(keyLayout, action);
    if (key.key != 0) onKeyInput(display, key, false);
}

void TrackerApp::onKeyPressed(Display& window, int key) {
    onKeyInput(window, keyEvent(key, heldModifiers()), false);
}

void TrackerApp::onKeyRepeat(Display& window, int key) {
    onKeyInput(window, keyEvent(key, heldModifiers()), true);
}

void TrackerApp::onMouseButtonDown(Display& window, const MouseEvent& event) {
    if (event.button != MOUSE_LEFT || !settleBeforeKey()) return;
    if (helpOpen || activeDialog || editMode != MODE_EDIT) return;
    const ScreenHit hit = screenHit(event.x, event.y, keyLayout);
    if (hit.kind == HIT_CELL) placeCursor(hit.voice, hit.step);
    if (hit.kind != HIT_ACTION) return;
    const InputEvent key = actionKeyEvent(keyLayout, hit.action);
    if (key.key != 0) onKeyInput(window, key, false);
}

void TrackerApp::onMouseWheel(Display& window, int steps) {
    if (steps == 0 || helpOpen || activeDialog || editMode != MODE_EDIT) return;
    const InputEvent key =
        actionKeyEvent(keyLayout, steps > 0 ? ACTION_PREVIOUS_MEASURE : ACTION_NEXT_MEASURE);
    if (key.key == 0) return;
    for (int i = 0; i < std::abs(steps); ++i)
        onKeyInput(window, key, false);
}

// Only the file dialog takes text; the name prompt keeps to its keys.
void TrackerApp::onText(Display&, const std::string& text) {
    if (!settleBeforeKey()) return;
    if (activeDialog) activeDialog->handleText(text);
}

void TrackerApp::onKeyUp(Display&, int key) {
    keyUp(key);
}

// The dialogs open in the folder of the song's file, and load and save propose it. For a song of
// no file they open where the last file was chosen, and only load proposes that one: a save
// must never offer to replace a file the song does not come from. Export proposes no name.
// Opened by the next pass or by the next key, whichever comes first (settleBeforeKey); every
// key from then on goes to the dialog.
void TrackerApp::openFileDialog() {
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
    const std::filesystem::path own(fileName());
    const std::filesystem::path file = own.empty() ? std::filesystem::path(lastChosen_) : own;
    const bool proposed =
        kind == FileDialogKind::Load || (kind == FileDialogKind::Save && !own.empty());
    activeDialog = std::make_unique<FileDialog>(kind, file.parent_path().string(),
                                                proposed ? file.filename().string() : std::string(),
                                                dialogRoot);
    if (kind == FileDialogKind::Export)
        activeDialog->offerExportOptions(measureCount(song()),
                                         static_cast<uint8_t>(ALL_VOICES & ~mutedVoices(player)));
    activeDialog->takeTextInput(display.deliversText());
    display.setTextInput(true);
}

// Carries out the choice; the next pass presents the result.
void TrackerApp::finishFileDialog() {
    const std::unique_ptr<FileDialog> dialog = std::move(activeDialog);
    display.setTextInput(false);
    if (!dialog->cancelled()) {
        const std::string& path = dialog->chosenPath();
        if (dialog->kind() == FileDialogKind::Export) {
            startExport(path, dialog->exportOptions());
        } else {
            lastChosen_ = path;
            if (dialog->kind() == FileDialogKind::Load)
                loadFile(path, path);
            else
                saveFile(path);
        }
    }
    // The dialog also covered cells the screen never draws; they are black again, as they were
    // before it opened.
    clearCells(*frameCells, *frameBuffer);
}

// A file that cannot be read or parsed changes nothing: song, cursor and playback stay. The
// load is one undo step: undoing it gives back the song it replaced.
bool TrackerApp::loadFile(const std::string& path, std::string fileName, std::string* reasonOut) {
    std::string reason;
    Song loaded;
    if (!loadSong(loaded, path, reason, console)) {
        postStatusAbout(status, STATUS_ERROR, "cannot load ", path, ": " + reason);
        if (reasonOut) *reasonOut = reason;
        return false;
    }
    requestStop(player);
    songLoaded(std::move(loaded), std::move(fileName));
    postStatusAbout(status, STATUS_INFO, "loaded ", path,
                    " (" + countText(measureCount(song()), "measure") + ")");
    return true;
}

bool TrackerApp::openAtStart(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    lastChosen_ = absolute.string();
    if (loadFile(path, absolute.string())) {
        beginHistoryAfterLoad();
        return true;
    }
    // A file that exists and cannot be read must never become what a save overwrites.
    if (std::filesystem::symlink_status(path, error).type() ==
        std::filesystem::file_type::not_found)
        setFileName(absolute.string());
    return false;
}

bool TrackerApp::saveFile(const std::string& path) {
    std::string reason;
    if (saveSong(path, song(), reason)) {
        if (storeSaved) {
            pendingSaves_.push_back({++lastSaveNumber_, path, savedStateNow()});
            postStatusAbout(status, STATUS_INFO, "saving ", path, "");
            storeSaved(lastSaveNumber_);
            return true;
        }
        songSaved();
        setFileName(path);
        postStatusAbout(status, STATUS_INFO, "saved ", path, "");
        return true;
    }
    fileWriteFailed = true;
    postStatusAbout(status, STATUS_ERROR, "cannot save ", path, ": " + reason);
    return false;
}

void TrackerApp::saveStored(uint64_t save, bool ok, const std::string& reason) {
    const auto found = std::find_if(pendingSaves_.begin(), pendingSaves_.end(),
                                    [save](const PendingSave& p) { return p.number == save; });
    if (found == pendingSaves_.end()) return;
    PendingSave done = std::move(*found);
    pendingSaves_.erase(found);
    if (ok) {
        if (songSaved(std::move(done.state))) setFileName(done.path);
        postStatusAbout(status, STATUS_INFO, "saved ", done.path, "");
        return;
    }
    fileWriteFailed = true;
    postStatusAbout(status, STATUS_ERROR, "cannot save ", done.path, ": " + reason);
}

// The worker renders a copy of the song into buffers of its own, so the playing job only has to
// be asked to stop and the edited song's playing parameters are left as they were.
void TrackerApp::startExport(const std::string& path, const ExportOptions& options) {
    if (exportJob) {
        postStatus(status, STATUS_ERROR, "an export is running; Escape cancels it");
        return;
    }
    requestStop(player);
    exportJob = std::make_unique<ExportJob>(
        path, exportTarget ? exportTarget(path, options) : OutputTarget(path), song(),
        [this] { display.wake(); }, exportOnOwnThread, options);
    exportStarted = clock();
    exportShownPercent = -1;
}

// The window goes with an export still running: it is cancelled, and as the window can no
// longer say so, the console does. One that ended meanwhile, or whose cancel the user had
// already asked for, is waited for and reported as any other, whichever moment it ends at.
void TrackerApp::dropExport() {
    if (!exportJob) return;
    if (!exportJob->finished() && !exportJob->cancelRequested()) {
        exportJob->cancel();
        exportJob->wait();
        if (!exportJob->succeeded()) {
            std::fprintf(stderr, "%sexport of %s cancelled: the window closed\n",
                         consolePrefix.c_str(), consoleText(exportJob->path()).c_str());
            const std::string path = exportJob->path();
            exportJob.reset();
            if (exportEnded) exportEnded(path, false);
            return;
        }
    }
    exportJob->wait();
    watchExport();
}

// Once a pass: progress while the export runs (after a quiet start, so a short one only shows
// its end), then its result.
void TrackerApp::watchExport() {
    if (!exportJob) return;
    if (!exportOnOwnThread) {
        exportJob->runSlice(exportSlice);
        // The next slice comes with the next pass: a display that waits for input must not.
        display.wake();
    }
    if (exportJob->finished()) {
        const std::string path = exportJob->path();
        const bool ok = exportJob->succeeded();
        const bool cancelled = exportJob->cancelRequested() && !ok;
        if (cancelled)
            postStatusAbout(status, STATUS_INFO, "export of ", path, " cancelled");
        else
            reportExport(path, ok, exportJob->reason(), exportJob->samples(), exportJob->options());
        exportJob.reset();
        if (exportEnded) exportEnded(path, ok);
        return;
    }
    if (clock() - exportStarted < EXPORT_QUIET_FOR) return;
    // Another message keeps the line until its own time is up; the progress then comes back.
    const bool lineIsOurs = status.text.empty() || status.serial == exportProgressSerial;
    const int percent = exportJob->percentDone();
    if (!lineIsOurs || (percent == exportShownPercent && !status.text.empty())) return;
    // The console hears of the export once; the figures after that are the line's alone.
    const std::string figures = " " + std::to_string(percent) + "% (Escape cancels)";
    if (exportShownPercent < 0)
        postStatusAbout(status, STATUS_INFO, "exporting ", exportJob->path(), figures);
    else
        updateStatusAbout(status, STATUS_INFO, "exporting ", exportJob->path(), figures);
    exportShownPercent = percent;
    exportProgressSerial = status.serial;
}

void TrackerApp::reportExport(const std::string& path, bool ok, const std::string& reason,
                              int64_t samples, const ExportOptions& options) {
    if (!ok) {
        fileWriteFailed = true;
        postStatusAbout(status, STATUS_ERROR, "cannot export ", path, ": " + reason);
        return;
    }
    const std::string length = " (" + lengthText(samples) + ")";
    if (!options.stems) {
        postStatusAbout(status, STATUS_INFO, "exported ", path, length);
        if (exported) exported(path);
        return;
    }
    // "exported /songs/tune-1.wav to tune-4.wav (0:15)"
    int first = -1;
    int last = -1;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        if (!(options.voices & (1u << v))) continue;
        if (exported) exported(stemPath(path, v));
        if (first < 0) first = v;
        last = v;
    }
    const std::string lastName = std::filesystem::path(stemPath(path, last)).filename().string();
    postStatusAbout(status, STATUS_INFO, "exported ", stemPath(path, first),
                    (first == last ? std::string() : " to " + lastName) + length);
}

// The text is one line whatever the names in it held: posting replaced their control
// characters.
void TrackerApp::echoStatus(const StatusMessage& message) const {
    std::FILE* out = message.kind == STATUS_ERROR ? stderr : console;
    std::fprintf(out, "%s%s\n", consolePrefix.c_str(), message.text.c_str());
    std::fflush(out);
}

// "block v1-2 0003.05-0005.12: before 12, here 16, after 0": the block's voices, where it lies
// (measure.step, counted from 1) and how many of its steps lie before the shown measure, in it
// and after it.
std::string blockSummary(const Editor::BlockRange& block, int shownMeasure) {
    const int64_t here = int64_t(shownMeasure) * STEP_COUNT;
    const int64_t before =
        std::clamp<int64_t>(here - block.firstStep, 0, block.lastStep - block.firstStep + 1);
    const int64_t after = std::clamp<int64_t>(block.lastStep - (here + STEP_COUNT - 1), 0,
                                              block.lastStep - block.firstStep + 1);
    const int64_t total = block.lastStep - block.firstStep + 1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "block v%d-%d %04lld.%02lld-%04lld.%02lld: before %lld, here %lld, after %lld",
                  block.firstVoice + 1, block.lastVoice + 1,
                  static_cast<long long>(block.firstStep / STEP_COUNT + 1),
                  static_cast<long long>(block.firstStep % STEP_COUNT + 1),
                  static_cast<long long>(block.lastStep / STEP_COUNT + 1),
                  static_cast<long long>(block.lastStep % STEP_COUNT + 1),
                  static_cast<long long>(before), static_cast<long long>(total - before - after),
                  static_cast<long long>(after));
    return text;
}

ScreenView TrackerApp::screenView() const {
    const int shown = effectiveMeasure();
    ScreenView view;
    view.songName = song().name;
    view.measureNumber = shown + 1;
    view.measureCount = measureCount(song());
    view.measure = &song().measures[shown];
    view.cursorVoice = cursorVoice;
    view.cursorStep = cursorStep;
    view.mutedVoices = mutedVoices(player);
    view.octave = octave;
    view.currentVolume = currentVolume;
    view.currentTempo = currentTempo;
    view.editMode = editMode;
    view.pendingAction = pendingAction;
    view.entryText = entryText;
    if (helpOpen) {
        view.helpPage = &helpPage;
        view.helpScroll = helpScroll;
    }
    if (blockMarked) {
        const BlockRange block = blockRange();
        const int64_t here = int64_t(shown) * STEP_COUNT;
        for (int v = block.firstVoice; v <= block.lastVoice; ++v)
            for (int64_t s = std::max(block.firstStep, here);
                 s <= std::min(block.lastStep, here + STEP_COUNT - 1); ++s)
                view.blockCells |= uint64_t{1} << (v * STEP_COUNT + (s - here));
        view.blockText = blockSummary(block, shown);
    }
    view.layoutName = keyLayout.name;
    view.keyLayout = &keyLayout;
    const HeardPosition heard = heardSong();
    if (heard.measure != NO_PLAYBACK) {
        view.playingMeasureNumber = heard.measure + 1;
        view.playingTenths = heard.tenths;
        if (heard.measure == shown)
            for (int v = 0; v < VOICE_COUNT; ++v)
                view.playheadSteps[v] = heard.steps[v];
    }
    return view;
}

Canvas TrackerApp::canvas() {
    return Canvas{*frameBuffer, palette, glyphMap, fallbackFont, frameCells.get()};
}
