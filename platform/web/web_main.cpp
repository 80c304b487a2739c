// The KOPA page: the same TrackerApp as the desktop program on the web display and Web Audio,
// its main loop driven by the browser's frame callback. The page's script (platform/web/
// kopa_glue.js) has mounted the persistent storage before main runs.
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/recovery.h"
#include "app/startup.h"
#include "app/tracker_app.h"
#include "audio/sound_digest.h"
#include "edit/help_page.h"
#include "edit/key_table.h"
#include "gfx/tracker_view.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_display.h"
#include "song/ptf.h"

namespace {

// Where the page keeps songs (the file dialog opens here) and, below it, the recovery folder;
// the page mounts its persistent storage here.
constexpr const char* HOME = "/home/web_user";
// The device the page's script streams an export's bytes from into a download.
constexpr const char* EXPORT_DEVICE = "/dev/kopa-export";

// Live as long as the page.
TrackerApp* app = nullptr;
RecoveryKeeper* keeper = nullptr;

// The page's "Recover unsaved work" button shows while earlier pages left work; answers how
// many copies they left.
int offerRecovery() {
    const int count = static_cast<int>(leftoverCopies(*keeper, EarlierRuns::AllButOwn).size());
    EM_ASM({ kopaRecoverable($0); }, count);
    return count;
}

// Opens the newest work an earlier page left, as kopa --recover does on the desktop; it becomes
// this page's copy, and the button counts what is left.
bool recoverInPage() {
    const bool recovered = recoverNewestCopy(*app, *keeper, EarlierRuns::AllButOwn);
    offerRecovery();
    app->display.wake();
    return recovered;
}

// Pass times in milliseconds: passes, sum, longest.
double passStats[3] = {0, 0, 0};

// The loop runs a pass at each browser frame while passes show or hear something; otherwise it
// waits, as the desktop window does, until input or a wake (the playhead, a sliced export)
// comes, or until the next thing a pass does by time alone (a status line's expiry, the
// recovery copy, the sound's idle stop) is due. With nothing due, an idle page runs no pass.
long framePending = 0;
long timerPending = 0;
bool loopEnded = false;

void frame();

EM_BOOL onAnimationFrame(double, void*) {
    framePending = 0;
    frame();
    return EM_FALSE;
}

void requestPass() {
    if (loopEnded || framePending) return;
    if (timerPending) {
        emscripten_clear_timeout(timerPending);
        timerPending = 0;
    }
    framePending = emscripten_request_animation_frame(onAnimationFrame, nullptr);
}

// The idle pass runs from the timer itself: asking for a browser frame would make the browser
// compose one.
void onIdleTimeout(void*) {
    timerPending = 0;
    if (!loopEnded && !framePending) frame();
}

// The timer runs the pass once the earliest deadline of the app and of the recovery copy has
// come (rounded up to the browser's milliseconds: a pass that comes a little early finds it not
// yet due and waits again).
void waitForDeadline() {
    if (framePending || timerPending) return;
    const StatusClock::time_point now = app->clock();
    std::optional<StatusClock::time_point> next = app->nextDeadline();
    if (const auto copy = keeper->nextDeadline(*app, RecoveryClock::now());
        copy && (!next || *copy < *next))
        next = copy;
    if (!next) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    timerPending =
        emscripten_set_timeout(onIdleTimeout, double(std::max<int64_t>(0, left.count())), nullptr);
}

// One pass: the very pass the desktop loop makes (TrackerApp::runPass).
void frame() {
    const double start = emscripten_get_now();
    const bool goesOn = app->runPass();
    // The keys of the pass came at its end: what they started goes to the sound at once.
    flushWebAudio();
    const double took = emscripten_get_now() - start;
    if (!goesOn) {
        loopEnded = true;
        // q asks before changes are lost.
        keeper->finish(*app, app->quitRequested);
        app->end();
        EM_ASM(kopaEnded(););
        return;
    }
    if (passStats[0] == 0) EM_ASM(kopaFirstFrame(););
    passStats[0] += 1;
    passStats[1] += took;
    if (took > passStats[2]) passStats[2] = took;
    // What the page's script follows changes only when the pass showed or heard something.
    if (!webDisplayBusy()) {
        waitForDeadline();
        return;
    }
    EM_ASM(kopaPassed(););
    requestPass();
}

// An export of one file is not kept among the page's files: its bytes stream into a download
// named as the chosen file. Stems (four files) and MIDI files (small, written at once) are
// written to the storage and offered from there.
std::string streamedExport;
OutputTarget exportTarget(const std::string& path, const ExportOptions& options) {
    if (options.stems || options.midi) return OutputTarget(path);
    streamedExport = path;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    EM_ASM({ kopaExportBegin(UTF8ToString($0)); }, name.c_str());
    return OutputTarget(EXPORT_DEVICE);
}

void offerExport(const std::string& path) {
    if (path == streamedExport) return;
    EM_ASM({ kopaOfferDownload(UTF8ToString($0), 'audio/wav'); }, path.c_str());
}

void exportEnded(const std::string& path, bool ok) {
    if (path != streamedExport) return;
    streamedExport.clear();
    EM_ASM({ kopaExportEnd(!!$0); }, ok ? 1 : 0);
}

// A save is kept once the page's storage has it (kopa_web_save_stored).
void storeSaved(uint64_t save) {
    EM_ASM({ kopaStoreSaved($0); }, static_cast<double>(save));
}

std::vector<uint8_t> songBytes;
std::string nameBuffer;
std::string textBuffer;

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const uint8_t* kopa_web_frame() {
    return webDisplayFrame();
}

// The edited song as .ptf bytes; kopa_web_song_size gives their number.
EMSCRIPTEN_KEEPALIVE const uint8_t* kopa_web_song() {
    songBytes = app ? encodeSong(app->song()) : std::vector<uint8_t>();
    return songBytes.data();
}
EMSCRIPTEN_KEEPALIVE int kopa_web_song_size() {
    return static_cast<int>(songBytes.size());
}

// The edited song's sound fingerprint, "SHA256-BYTES" as links carry it (empty when it makes
// no sound file). Rendered in full within the call: songs that travel in a link are small.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_sound_digest() {
    textBuffer.clear();
    if (!app) return textBuffer.c_str();
    Song copy = app->song();
    SoundDigest digest;
    std::string reason;
    if (soundDigest(copy, ExportOptions{}, digest, reason))
        textBuffer = digest.sha256 + "-" + std::to_string(digest.bytes);
    return textBuffer.c_str();
}

// Loads a song the page brought in from the user's computer (written to `path`, outside the
// storage) as the l key would; the next save proposes `proposed`. Answers why it failed, empty
// on success.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_load(const char* path, const char* proposed) {
    textBuffer.clear();
    if (!app)
        textBuffer = "KOPA is not running";
    else
        app->loadFile(path, proposed, &textBuffer);
    if (app) app->display.wake();
    return textBuffer.c_str();
}

// A failure the page's script met on its own (an export's download it could not keep): on the
// status line and the console.
EMSCRIPTEN_KEEPALIVE void kopa_web_tell_error(const char* text) {
    if (!app) return;
    postStatus(app->status, STATUS_ERROR, text);
    app->display.wake();
}

// A click or tap on the canvas at frame pixel (x, y) (button 0 left, 1 middle, 2 right), and
// wheel notches, positive up.
EMSCRIPTEN_KEEPALIVE void kopa_web_mouse(int x, int y, int button) {
    webDisplayMouse(x, y, button == 2 ? MOUSE_RIGHT : button == 1 ? MOUSE_MIDDLE : MOUSE_LEFT);
}
EMSCRIPTEN_KEEPALIVE void kopa_web_wheel(int steps) {
    webDisplayWheel(steps);
}

// Where the cursor stands: voice, step, measure (from 0), the song's measure count, the octave.
int32_t cursorState[5] = {0, 0, 0, 0, 0};
EMSCRIPTEN_KEEPALIVE const int32_t* kopa_web_cursor() {
    if (!app) return cursorState;
    cursorState[0] = app->cursorVoice;
    cursorState[1] = app->cursorStep;
    cursorState[2] = app->effectiveMeasure();
    cursorState[3] = measureCount(app->song());
    cursorState[4] = app->octave;
    return cursorState;
}

// The page's pad: a note of the keyboard (0 to 84), and an action by its name in the key table.
EMSCRIPTEN_KEEPALIVE void kopa_web_pad_note(int note) {
    if (!app) return;
    app->padNote(note);
    app->display.wake();
}
EMSCRIPTEN_KEEPALIVE int kopa_web_pad_action(const char* name) {
    const KeyAction action = actionNamed(name);
    if (!app || action == ACTION_NONE) return 0;
    app->padAction(action);
    app->display.wake();
    return 1;
}

// The cursor cell's text as the tracker view draws it ("C#3", "BD"), empty for an empty cell.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_cell_text() {
    textBuffer.clear();
    if (!app) return textBuffer.c_str();
    const int measure = app->effectiveMeasure();
    if (measure < 0 || measure >= measureCount(app->song())) return textBuffer.c_str();
    const Cell& cell =
        app->song().measures[measure].cells[app->cursorVoice * STEP_COUNT + app->cursorStep];
    const CellLook look = cellLook(cell, app->cursorStep);
    if (look.drawn) textBuffer = look.text;
    return textBuffer.c_str();
}

// The help page of the layout in use, one line each: a title line starts with "# ", a key's
// line has its keys, a tab, and what they do.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_help_text() {
    textBuffer.clear();
    if (!app) return textBuffer.c_str();
    for (const HelpLine& line : helpLines(app->keyLayout))
        textBuffer += (line.title ? "# " : line.keys + "\t") + line.text + "\n";
    return textBuffer.c_str();
}

// The status line's text.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_status() {
    textBuffer = app ? app->status.text : std::string();
    return textBuffer.c_str();
}

// The storage has written back (or failed to write back, `ok` 0) what save number `save` wrote.
EMSCRIPTEN_KEEPALIVE void kopa_web_save_stored(double save, int ok, const char* reason) {
    if (!app) return;
    app->saveStored(static_cast<uint64_t>(save), ok != 0, reason);
    app->display.wake();
}

// Where this page keeps its copy of unsaved work.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_copy_path() {
    textBuffer = keeper ? keeper->path() : std::string();
    return textBuffer.c_str();
}

// The file the edited song belongs to, empty while it has none.
EMSCRIPTEN_KEEPALIVE const char* kopa_web_file_name() {
    nameBuffer = app ? app->fileName() : std::string();
    return nameBuffer.c_str();
}

EMSCRIPTEN_KEEPALIVE const double* kopa_web_pass_stats() {
    return passStats;
}

// The page's button: recoverInPage; answers 1 when a copy was loaded.
EMSCRIPTEN_KEEPALIVE int kopa_web_recover() {
    return app && recoverInPage() ? 1 : 0;
}

// The page's Help button: the help key of the layout, as if typed.
EMSCRIPTEN_KEEPALIVE void kopa_web_help() {
    if (!app) return;
    const std::vector<KeyBinding> keys = actionKeys(app->keyLayout, ACTION_HELP);
    if (!keys.empty())
        app->onKeyInput(app->display, keyEvent(keys.front().key, keys.front().modifiers), false);
    app->display.wake();
}

// Whether the song holds changes that no file has.
EMSCRIPTEN_KEEPALIVE int kopa_web_modified() {
    return app && app->isModified() ? 1 : 0;
}

// The page goes away (closed, reloaded, navigated from): unsaved work is written to the
// recovery folder now, as when the desktop window closes.
EMSCRIPTEN_KEEPALIVE void kopa_web_page_closing() {
    if (app && keeper && !app->quitRequested) keeper->finish(*app, false);
}

// For the figures: `count` passes back to back, timed together (the browser's clock is too
// coarse for one pass); answers the mean in microseconds.
EMSCRIPTEN_KEEPALIVE double kopa_web_time_passes(int count) {
    const double start = emscripten_get_now();
    for (int i = 0; i < count; ++i)
        app->runPass();
    return (emscripten_get_now() - start) * 1000 / count;
}

} // extern "C"

int main() {
    setenv("HOME", HOME, 1);
    setenv("XDG_STATE_HOME", (std::string(HOME) + "/.local/state").c_str(), 1);
    chdir(HOME);
    // The runtime starts with a mask of 0777, which would store every new file without any
    // permission; the usual desktop mask instead.
    umask(022);
    std::printf("--== KOPA v1.0 ==--\n\n");
    std::fflush(stdout);
    app = new TrackerApp(createWebDisplay(), createWebAudioDevice());
    app->exported = offerExport;
    app->exportTarget = exportTarget;
    app->exportEnded = exportEnded;
    app->exportOnOwnThread = false;
    app->storeSaved = storeSaved;
    // Only the page's folder is kept in the browser's storage.
    app->dialogRoot = HOME;
    // Ending the page cannot be taken back: q always asks.
    app->quitAlwaysAsks = true;
    // ?KOPA_LAYOUT=piano in the page's address, as --layout on the desktop.
    if (const char* name = std::getenv("KOPA_LAYOUT"); name && builtInLayout(name))
        app->keyLayout = *builtInLayout(name);
    if (!app->begin()) {
        EM_ASM(kopaStartFailed(););
        return 0;
    }
    // The page has one thread: the recovery copy is written within the pass. Every page has the
    // same process id, so a random number (of at most nine digits, as copy names have) tells two
    // pages started in the same second apart.
    const CopyOwner owner{static_cast<int64_t>(std::time(nullptr)),
                          static_cast<int>(std::random_device()() % 999999999u) + 1};
    keeper = new RecoveryKeeper(recoveryFolder(), autosaveDelay(), owner, false);
    startSession(*app, keeper, {}, EarlierRuns::AllButOwn);
    // The announcement's key does what the button does, the button's count included.
    if (offerRecovery() > 0) app->offerRecoveryKey([] { recoverInPage(); });
    app->onFrame = [] {
        keeper->update(*app, RecoveryClock::now());
        return true;
    };
    setWebDisplayWaker(requestPass);
    requestPass();
    return 0;
}
