// The application object: owns the window, the frame buffer, the edited song with its cursor,
// the prompt state, the clipboard, the live-mode scratch job and the audio player, runs the main
// loop and handles every key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/display.h"
#include "app/modes.h"
#include "app/screen_layout.h"
#include "audio/audio_device.h"
#include "audio/player.h"
#include "gfx/draw.h"
#include "song/song.h"

class FileDialog;

class TrackerApp : public DisplayListener {
  public:
    // The window backend and the audio device are given from outside, so that the same
    // application runs on a real window and sound card or on a scripted display and an offline
    // device. Nothing is opened here.
    TrackerApp(std::unique_ptr<DisplayInterface> displayBackend,
               std::unique_ptr<AudioDevice> audioDevice);
    ~TrackerApp() override;
    TrackerApp(const TrackerApp&) = delete;
    TrackerApp& operator=(const TrackerApp&) = delete;

    // Opens the audio device (on failure sets startFailed and returns at once) and the window,
    // sets the start values, loops until a quit or the window closes, then closes audio and the
    // window.
    void run();

    // Listener callbacks: Shift and Control state, and the key handler.
    void onKeyDown(Display& display, int key) override;
    void onKeyPressed(Display& display, int key) override;
    void onKeyUp(Display& display, int key) override;

    // One key of the editor, dispatched on editMode; ends with wrapCursor().
    void handleKey(int key);
    // The cursor measure clamped into the song.
    int effectiveMeasure() const;
    // Carries a step below 0 or above 15 into the neighbouring measure, or stops it at the edge.
    void wrapCursor();
    // The "Current" panel's volume and tempo for the cursor position.
    void refreshCursorValues();

    // The pieces of run(), callable one by one by tests.
    void setStartValues();         // start values, the song "TheSong", the "Current" values
    void resetCursor();            // voice 0, step 0, measure 0, octave 3
    void pass();                   // one pass of the main loop
    void followPlayingMeasure();   // the cursor follows the playing measure
    void carryOutPendingAction();  // the action a closed prompt left
    void runFileDialog();          // the requested load, save or export dialog
    ScreenView screenView() const; // what the screen shows now
    Canvas canvas();

    // The file operations of the dialog step. A failure prints "cannot load PATH: reason" or
    // "cannot save PATH: reason" on stderr and changes nothing (a song that cannot be loaded
    // leaves song, cursor and playback as they were; a failed save leaves the file as it was).
    bool loadFile(const std::string& path);
    bool saveFile(const std::string& path);
    bool exportFile(const std::string& path);

    // Fields, in the order the application object declares them.
    bool startFailed = false;
    bool controlDown = false;
    bool shiftDown = false;
    // Shared by the load and save dialogs: the last file chosen, empty until then.
    std::string fileName;
    bool quitRequested = false;
    Display display;
    std::unique_ptr<FrameBuffer> frameBuffer;
    bool clipboardFull = false;
    Measure clipboard;
    // Whether the last copy was of one voice. The clipboard also carries the one-voice mark, but
    // a measure loaded from a file can hold that same code, so paste decides by this flag.
    bool clipboardOneVoice = false;
    Palette palette{};
    GlyphMap glyphMap{};
    bool followPlayback = true;
    EditMode editMode = MODE_EDIT;
    int32_t entryValue = 0;
    PendingAction pendingAction = ACT_NONE;
    int32_t entryPos = 0;
    std::string entryText;
    int32_t currentVolume = 0;
    int32_t currentTempo = 0;
    int32_t cursorVoice = 0;
    int32_t cursorStep = 0;
    int32_t octave = 3;
    // song: the edited song; measureIndex: the cursor measure (can lie outside the song for a
    // while, see effectiveMeasure).
    PlaybackJob editJob;
    PlaybackJob jammJob; // the live-mode scratch job, rebuilt for every live key
    Player player;
    // Destroyed before player, so the stream never outlives the record it plays from.
    std::unique_ptr<AudioDevice> audioDevice;
    // The file dialog while it runs; it receives the key-pressed events instead of handleKey.
    FileDialog* activeDialog = nullptr;

  private:
    // Keys by mode.
    void editKey(int key, CommandType noteType);
    void numberKey(int key);
    void textKey(int key);
    void confirmKey(int key);
    void jammKey(int key);

    // Pieces of the MODE_EDIT map.
    bool cellKey(int key, CommandType noteType);
    void moveCursor(int key);
    void navigationKey(int key);
    void insertMeasure();
    void askDeleteMeasure();
    void copyMeasure();
    void pasteMeasure();
    void openNumberPrompt(PendingAction action);
    void openNamePrompt();
    void openConfirmation(PendingAction action, const char* question);
    void playKey(JobMode mode);
    void playLive(CommandType type, int16_t value);

    void moveCursorOnAfterValue();
    void drawDialogFrame(const FileDialog& dialog);
};
