// The application object: owns the window, the frame buffer and the audio device, and builds on
// the editor (edited song, cursor, prompts, clipboard, jobs and the key handler). It runs the main
// loop, draws the screen and carries out the file operations the editor requests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/note_inbox.h"
#include "app/screen_layout.h"
#include "app/status_line.h"
#include "audio/audio_device.h"
#include "audio/wav_export.h"
#include "edit/editor.h"
#include "edit/keys.h"
#include "gfx/draw.h"
#include "gfx/frame_cells.h"
#include "io/safe_writer.h"
#include "song/song.h"

class ExportJob;

// The line over the tracker view while a block is marked: where it lies and how many of its steps
// the measures before and after the shown one hold.
std::string blockSummary(const Editor::BlockRange& block, int shownMeasure);
class FileDialog;
struct FallbackFont;

class TrackerApp : public Editor, public DisplayListener {
  public:
    // The window backend and the audio device are given from outside, so that the same
    // application runs on a real window and sound card or on a scripted display and an offline
    // device. Nothing is opened here.
    TrackerApp(std::unique_ptr<DisplayInterface> displayBackend,
               std::unique_ptr<AudioDevice> audioDevice);
    ~TrackerApp() override;
    TrackerApp(const TrackerApp&) = delete;
    TrackerApp& operator=(const TrackerApp&) = delete;

    // Opens the audio device (on failure, unless the device keeps trying by itself, sets
    // startFailed and returns at once) and the window (on failure sets windowFailed, gives up
    // audio and returns), sets the start values, loops until
    // a quit or the window closes, then closes audio and the window: begin(), passes while
    // runPass() answers true, end().
    void run();
    // The three pieces of run(), for hosts that drive the loop from their own frame callback
    // (a browser page) instead of a blocking loop. begin() answers false when nothing could be
    // opened; runPass() runs one pass and answers whether the loop goes on.
    bool begin();
    bool runPass();
    void end();

    // Listener callbacks: the held modifiers, and the key handler (or the open dialog). A plain
    // press or repeat carries the modifiers held by key down and up.
    void onKeyDown(Display& display, int key) override;
    void onKeyInput(Display& display, const InputEvent& event, bool repeat) override;
    void onKeyPressed(Display& display, int key) override;
    void onKeyRepeat(Display& display, int key) override;
    void onText(Display& display, const std::string& text) override;
    void onKeyUp(Display& display, int key) override;
    // A click or tap on the editing screen (screenHit): a cell takes the cursor, the rest does
    // what its key does. The wheel steps through the measures as Page Up and Page Down. The help
    // page and the dialogs keep to their keys.
    void onMouseButtonDown(Display& display, const MouseEvent& event) override;
    void onMouseWheel(Display& display, int steps) override;
    void onActivate(Display& display, bool active) override;

    // Notes from a MIDI keyboard: posted by the MIDI input's thread (which then wakes the
    // display), taken by each pass. A note plays and enters exactly as the key of that pitch
    // would, MIDI note 69 (A4, 441 Hz here) being KOPA's note 45; notes outside the keyboard's
    // 0 to 84 (MIDI 24 to 108) are left out with a status line, and so is every note while a
    // file dialog is open.
    NoteInbox midiNotes;
    void midiNoteIn(int midiNote);

    // An on-screen pad: a note (0 to 84) plays and enters as its key would, an action does what
    // its first key in the layout does. Called between passes, on the main thread.
    void padNote(int32_t note);
    void padAction(KeyAction action);

    // When the next pass has something to do by time alone: a status message whose time runs
    // out, an export's progress to show, the sound device's idle stop or retry. Earlier than now
    // when a pass is due at once; none while only input, a wake or the page's own calls can
    // change anything. On the app's clock. A host that waits between passes (a browser page)
    // waits until then, or until input or a wake comes.
    std::optional<StatusClock::time_point> nextDeadline() const;

    // The pieces of run(), callable one by one by tests.
    void setStartValues();         // the editor's start values, no file chosen yet
    void pass();                   // one pass of the main loop
    void openFileDialog();         // the requested load, save or export dialog opens
    void finishFileDialog();       // the open dialog has finished: carry out its choice
    ScreenView screenView() const; // what the screen shows now
    Canvas canvas();

    // Opens a song at start as the l key's load does; the history begins with it. A file that
    // cannot be loaded leaves the song as it was. Only a file that does not exist yet still
    // names the song, so that the first save creates it.
    bool openAtStart(const std::string& path);

    // Called after every frame shown, those of an open file dialog included; answering false
    // ends the loop as a closed window does (an open dialog is dropped unfinished). For the
    // program's own upkeep between frames: keeping unsaved work, noticing signals.
    std::function<bool()> onFrame;

    // "KOPA", then "KOPA - NAME.ptf" while the song belongs to a file, with " *" while it holds
    // unsaved changes. The name is shown as consoleText gives it.
    std::string windowTitle() const;

    // The file operations of the dialog step. A failure says "cannot load PATH: reason",
    // "cannot save PATH: reason" or "cannot export PATH: reason" on the status line (and so on
    // the console) and changes nothing (a song that cannot be loaded leaves song, cursor and
    // playback as they were; a failed save leaves the file as it was). A success says so too.
    // A loaded song belongs to `fileName` from then on (the l key gives the path; a recovered
    // copy belongs to no file); a saved one to `path`. A failure leaves the file name as it was.
    // `reason`, when given, gets why a load failed.
    bool loadFile(const std::string& path, std::string fileName = {},
                  std::string* reason = nullptr);
    // With storeSaved set, a save that wrote its file says "saving" and counts (the song then
    // belongs to `path`) only once the host confirms it through saveStored.
    bool saveFile(const std::string& path);
    // F10's export: on a worker thread with a copy of the song; the status line shows its
    // progress after EXPORT_QUIET_FOR and its end. Escape in editing mode cancels it; n and q
    // ask whether to cancel it first; closing the window cancels it and says so on the console.
    // `options` are the dialog's choices (format, measures, voices, stems).
    void startExport(const std::string& path, const ExportOptions& options = {});
    bool exportRunning() const { return exportJob != nullptr; }
    static constexpr auto EXPORT_QUIET_FOR = std::chrono::milliseconds(300);

    // The key of the layouts' "recover" action: it opens the newest unsaved work an earlier run
    // left, while the announcement of that work stands on the status line, and does nothing
    // otherwise. No other action uses F8, in either layout, and neither the desktops nor the
    // browsers take it.
    static constexpr int RECOVER_KEY = KEY_F8;
    // Offers the recover key for the message now on the status line: pressed in editing mode
    // while that message stands, it calls `open` once instead of reaching the editor.
    void offerRecoveryKey(std::function<void()> open);
    // The name of the layout's first recover key ("F8"), empty when the layout has none; and of
    // the recover key `event` is, empty when it is none.
    std::string recoveryKeyName() const;
    std::string recoveryKeyName(const InputEvent& event) const;

    // Called with the path of every file an export wrote (a browser page also offers it as a
    // download): the file, or each stem.
    std::function<void(const std::string& path)> exported;
    // Called once an export ended, with its path and whether it wrote its files (a browser page
    // then finishes or drops the download it streamed the file into); cancelled counts as not.
    std::function<void(const std::string& path, bool ok)> exportEnded;
    // Where the bytes of an export to `path` go, for a host that streams them elsewhere (a
    // browser page's download); unset, to the path itself.
    std::function<OutputTarget(const std::string& path, const ExportOptions& options)> exportTarget;
    // Off where the host has one thread (a browser page): F10 then exports a slice of the song
    // in each pass, about exportSlice long (at least one measure), so the page stays live and
    // Escape can cancel.
    bool exportOnOwnThread = true;
    std::chrono::steady_clock::duration exportSlice = std::chrono::milliseconds(8);

    // For a host whose storage keeps a written file only after the fact (a browser page): called
    // after a save wrote its file, with a number for that save. The save counts (the modified
    // mark goes, the song belongs to the file, "saved PATH" is shown) once the host calls
    // saveStored(number, true); with false, "cannot save PATH: reason" is shown and nothing
    // changes.
    std::function<void(uint64_t save)> storeSaved;
    void saveStored(uint64_t save, bool ok, const std::string& reason);

    // The one folder the file dialogs show and choose in (with those below it); empty: anywhere.
    std::string dialogRoot;

    // The audio device could not be opened and does not keep trying: no window was opened.
    bool startFailed = false;
    // Set by a failed save or export, so that a scripted session can report it.
    bool fileWriteFailed = false;
    // Every status message is also one console line: errors on stderr, the others on `console`,
    // each after consolePrefix ("kopa-cli: " in a replay). An export's progress is told once,
    // when it first shows; its later figures only on the line.
    std::string consolePrefix;
    // Where a load's "NAME : N measures loaded ..." line and the status messages that are no
    // errors go (stderr in kopa-cli, whose standard output may carry data).
    std::FILE* console = stdout;
    // The window could not be opened: nothing ran, and the audio device is closed again.
    bool windowFailed = false;
    Display display;
    std::unique_ptr<FrameBuffer> frameBuffer;
    // What each cell of frameBuffer shows: a pass draws the whole screen, and only the cells that
    // come out different are written and presented.
    std::unique_ptr<FrameCells> frameCells;
    Palette palette{};
    GlyphMap glyphMap{};
    // Destroyed before the editor's player, so the stream never outlives the record it plays
    // from.
    std::unique_ptr<AudioDevice> audioDevice;
    // The file dialog while it is open; it receives the key-pressed events instead of
    // handleKey, and each pass draws it over the screen.
    std::unique_ptr<FileDialog> activeDialog;
    // Glyphs for the other characters of names; null when the font file is missing.
    const FallbackFont* fallbackFont = nullptr;
    // Where the time of the status line and of the export's progress comes from.
    std::function<StatusClock::time_point()> clock = [] { return StatusClock::now(); };
    StatusTiming statusTiming;

  private:
    bool settleBeforeKey();
    bool takeRecoveryKey(const InputEvent& event);
    void watchExport();
    void dropExport();
    void reportExport(const std::string& path, bool ok, const std::string& reason, int64_t samples,
                      const ExportOptions& options);
    void echoStatus(const StatusMessage& message) const;
    // Renames the window when what its title shows has changed.
    void updateTitle();
    // The screen, status line, help page and dialog into the frame buffer.
    void drawFrame();

    // The last file chosen in the load and save dialogs, loaded or saved or not (empty until
    // then): for a song of no file the dialogs open in its folder, and a load proposes it.
    std::string lastChosen_;
    // The offer of RECOVER_KEY and the status message it stands with.
    std::function<void()> recoveryOffer_;
    uint64_t recoveryOfferSerial_ = 0;

    struct PendingSave {
        uint64_t number = 0;
        std::string path;
        SavedState state;
    };
    std::vector<PendingSave> pendingSaves_;
    uint64_t lastSaveNumber_ = 0;

    // What the window's title was made from.
    std::string titleFileName_;
    bool titleModified_ = false;
    bool stoppedByHost_ = false;          // onFrame answered false
    std::vector<FrameRect> changedAreas_; // of the frame being presented

    // Last, so that it goes first: its worker wakes the display until it has ended.
    std::unique_ptr<ExportJob> exportJob;
    StatusClock::time_point exportStarted{};
    int exportShownPercent = -1;
    uint64_t exportProgressSerial = 0; // the status message that shows the progress
    void watchAudio();
};
