// The editor: the edited song with its cursor, the prompts, the clipboard, the edit and live
// jobs and every key handler. It needs no window and no audio device: input comes in through
// handleInput, and sound goes out through the jobs it hands to its player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/player.h"
#include "edit/cursor_values.h"
#include "edit/help_page.h"
#include "edit/history.h"
#include "edit/input.h"
#include "edit/key_table.h"
#include "edit/modes.h"
#include "edit/status.h"
#include "song/song.h"

class Editor {
  public:
    Editor() = default;
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // One event (a key with its modifiers, text, a note), dispatched on editMode through the
    // key table; ends with wrapCursor().
    void handleInput(const InputEvent& event);
    // For sources that report modifiers as keys of their own (the scripted display, replays):
    // down and up keep the held Shift, Control and Alt, and handleKey is a press with them.
    void keyDown(int key);
    void keyUp(int key);
    void handleKey(int key);
    uint8_t heldModifiers() const;
    // The cursor onto cell (voice, step) of the shown measure, as a click puts it there: as a
    // cursor key does, it lets go of the marked block. Only while editing.
    void placeCursor(int32_t voice, int32_t step);

    // The edited song.
    Song& song() { return editJob.song; }
    const Song& song() const { return editJob.song; }
    // The cursor measure: it can lie outside the song for a while (playback start, playback end,
    // deleting the last measure); readers that need a measure of the song use effectiveMeasure.
    int32_t cursorMeasure() const { return editJob.measureIndex; }
    void setCursorMeasure(int32_t measure) { editJob.measureIndex = measure; }
    // The cursor measure clamped into the song.
    int effectiveMeasure() const;
    // Carries a step below 0 or above 15 into the neighbouring measure, or stops it at the edge.
    void wrapCursor();
    // The "Current" panel's volume and tempo for the cursor position, in the measure the screen
    // shows. Every key, carried-out action, undo, redo, load and followed measure brings them up
    // to date; this recomputes them whatever changed through the editor's steps. Cells written
    // into song() directly are seen within the cursor's run of CursorValueIndex::BLOCK measures,
    // and measures replaced as a whole anywhere; beginHistory() forgets what was known.
    void refreshCursorValues();

    // Start values: clipboard empty, no prompt, following on, the song "TheSong" of no file, the
    // cursor at its start and the "Current" values for it.
    void resetEditor();
    // Voice 0, step 0, measure 0, octave 3.
    void resetCursor();
    // The cursor follows the measure of the edited song being heard while following is on (both
    // followPlayback and followEnabled); typed and live notes are never followed.
    void followPlayingMeasure();
    // Whether the edited song plays (F1, F2 and the loops): the latest job started is the song
    // and has not ended.
    bool songPlaying() const;
    // Where the edited song is heard; measure NO_PLAYBACK while it is not.
    HeardPosition heardSong() const;
    // The action a closed prompt left (values, delete, name, new track, quit), once editing
    // mode is back; the file actions come with MODE_FILE and are the application's.
    void carryOutPendingAction();

    // Undo and redo (Ctrl+Z, Ctrl+Shift+Z): the cursor goes to what changed, the "Current"
    // values follow; playback is not touched.
    void undo();
    void redo();
    // The present song starts the history: nothing before it to go back to. It is what the
    // song is compared with for unsaved changes, unless `modified` (a song that is kept nowhere
    // yet, such as recovered work). Measures written into song() directly are played from here
    // on: the play keys take the song as the editor's steps left it.
    void beginHistory(bool modified = false);
    // beginHistory() right after songLoaded(): the digest, the file bytes compared with and the
    // playing song's feed are already the loaded song's, so none of them is made again.
    void beginHistoryAfterLoad();
    // A song read from a file replaces the edited one as one undo step, and from then on the
    // song belongs to `fileName` (empty: to no file, as recovered work); the cursor goes to the
    // start. The song is unmodified until it changes.
    void songLoaded(Song&& song, std::string fileName = {});
    // The edited song was written to a file: unmodified from here on.
    void songSaved();
    // The file the song belongs to: the one it was loaded from or last saved to, empty while
    // there is none. Undo and redo of a load or a new track bring back the name in force
    // before or after it, so the title and what a save proposes always go with the song shown.
    const std::string& fileName() const { return file_.name; }
    // Names that file without an undo step: a save under a new name, a song yet to be created.
    void setFileName(std::string name) { file_.name = std::move(name); }
    // A save that counts only later (a host whose storage confirms it after the fact): the song as
    // it is now, to be compared with from then on once the save is confirmed. A confirmation that
    // comes after another load, save or new track (or an undo of one) is ignored.
    struct SavedState {
        SavedSong saved;
        SavedSong before;
        std::string fileName;
    };
    SavedState savedStateNow() const;
    bool songSaved(SavedState state); // whether it counted
    // Whether the song differs from the one last loaded, saved or newly made, as a file would
    // hold them.
    bool isModified() const { return modified_; }
    // Goes up with every change to the song, undo and redo included.
    uint64_t contentRevision() const { return revision_; }
    const EditHistory& history() const { return history_; }

    // The keys in use: a built-in layout, with the user's own bindings applied.
    KeyLayout keyLayout = writtenLayout();
    // The help page (?): while it is open it takes every key, nothing else changes and playback
    // goes on. Its lines are made from keyLayout when it opens; helpScroll is its first line shown.
    // The block: marked from `blockAnchor` (a cell) to the cursor while `blockMarked`.
    struct BlockAnchor {
        int32_t measure = 0;
        int32_t voice = 0;
        int32_t step = 0;
    };
    bool blockMarked = false;
    BlockAnchor blockAnchor;
    // The cells of the block copied last: `voices` rows of `steps` cells, voice by voice.
    struct BlockClip {
        int32_t voices = 0;
        int32_t steps = 0;
        std::vector<Cell> cells;
    };
    BlockClip blockClip;
    // The block's cells: steps counted across measures (measure * 16 + step), both ends in.
    struct BlockRange {
        int64_t firstStep;
        int64_t lastStep;
        int32_t firstVoice;
        int32_t lastVoice;
    };
    // The marked block, or the cell under the cursor without one.
    BlockRange blockRange() const;
    bool helpOpen = false;
    int32_t helpScroll = 0;
    std::vector<HelpLine> helpPage;

    // Fields. The held modifiers belong to keyDown / keyUp / handleKey only.
    bool controlDown = false;
    bool shiftDown = false;
    bool altDown = false;
    bool quitRequested = false;
    // q asks even without unsaved changes, where quitting is easy to do by mistake and hard to
    // take back (a browser page ends for good).
    bool quitAlwaysAsks = false;
    bool clipboardFull = false;
    Measure clipboard;
    // Whether the last copy was of one voice. The clipboard also carries the one-voice mark, but
    // a measure loaded from a file can hold that same code, so paste decides by this flag.
    bool clipboardOneVoice = false;
    bool followPlayback = true; // set by F1 and F2, cleared by F4
    bool followEnabled = true;  // the user's choice, toggled by Scroll Lock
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
    // Kept by the application while an export runs beside the editor: n and q then first ask
    // "An export is running: cancel it? y/n". A yes sets exportCancelAsked, for the application
    // to cancel it, and the key goes on as it does without an export; a no leaves both alone.
    bool exportRunsAlongside = false;
    bool exportCancelAsked = false;
    // The job of the edited song: its song is song(), its measure index the cursor measure;
    // play keys hand copies of it to the player.
    PlaybackJob editJob;
    PlaybackJob jammJob; // the live-mode scratch job, rebuilt for every live key
    // The audio engine's record the jobs are played from. Whoever opens a stream on it must
    // close that stream before the editor goes.
    Player player;
    StatusMessage status;
    // The serial (Player::startSerial) of the latest job of the edited song; 0 before the first.
    uint32_t songSerial = 0;

  private:
    // Keys by mode.
    void editInput(const InputEvent& event);
    void numberKey(const InputEvent& event);
    void textKey(const InputEvent& event);
    void confirmKey(const InputEvent& event);
    void jammKey(const InputEvent& event);
    void helpKey(const InputEvent& event);
    void blockKey(KeyAction action);
    void copyBlock();
    void clearBlock(StepAction action);
    void pasteBlock();
    void transposeBlock(int semitones);
    void interpolateBlock();
    // One undo step for the cells that change (measure, voice * 16 + step, new cell) and the
    // empty measures added at the end first; false when nothing changes.
    bool recordBlock(const std::vector<BlockCellChange>& cells, int32_t addedMeasures,
                     StepAction action, const BlockRange& where);

    // Pieces of the editing actions.
    void enterNote(int32_t note, CommandType type);
    void enterCell(Cell written, bool withValue, int move);
    void moveCursor(KeyAction action);
    void navigationKey(KeyAction action);
    void insertMeasure();
    void askDeleteMeasure();
    void copyMeasure(bool oneVoice);
    void pasteMeasure();
    void openNumberPrompt(PendingAction action);
    void openNamePrompt();
    void openConfirmation(PendingAction action, const char* question);
    void openFileRequest(PendingAction action);
    void playKey(JobMode mode, bool loop);
    void toggleFollow();
    void toggleMute();
    void toggleSolo();
    void playLive(CommandType type, int16_t value);
    void previewOverSong(CommandType type, int16_t value);
    void buildScratchSong(CommandType type, int16_t value);

    void moveCursorOnAfterValue();
    // n and q: whether to cancel a running export, then the question only when there is
    // something to lose (q always with quitAlwaysAsks).
    void confirmLoss(PendingAction action, const char* question);

    // Every change to the song goes through these, each one undo step; a change that leaves the
    // song as a file would hold it makes no step.
    void writeCell(int measure, int voice, int step, Cell cell, StepAction action);
    void writeCellAndAppend(int measure, int voice, int step, Cell cell);
    void deleteMeasure(int measure);
    void renameSong(std::string name);
    void replaceSong(Song&& song, std::string fileName, StepAction action);
    void record(HistoryStep step);
    void applyTracked(HistoryStep& step);
    // Applies the step and brings the digest along; a block step leaves the measures it
    // touched in blockMeasures_.
    void trackStep(HistoryStep& step);
    // Hands what a step of `kind` at `measure` changed to the player's feed; the song held
    // `countBefore` measures before it.
    void feedStep(StepKind kind, int32_t measure, int32_t countBefore);
    void updateModified();
    void setBaseline();
    // The song as it stands is the one compared with, its file bytes already taken.
    void setBaselineState();
    void placeCursorAfter(const HistoryStep& step, bool undone);
    // Recomputes the "Current" values unless they are those of the cursor and the song already.
    void updateCursorValues();
    bool touchesCurrentValues(const HistoryStep& step) const;

    // The question about unsaved changes that n or q asks once the export question is answered
    // yes; null while no export question is open.
    const char* lossAfterExport_ = nullptr;
    EditHistory history_;
    uint64_t revision_ = 0;
    uint64_t digest_ = 0; // of the edited song, kept up to date by every change
    bool modified_ = false;
    // The file the song belongs to, with the song as it was last loaded, saved or newly made.
    SongFile file_;
    // What the "Current" values were last computed for: a key, a pass or an undo that leaves
    // them where they stand then skips the scan of the song. The generation goes up with every
    // step that touches a tempo or volume cell or a whole measure.
    uint64_t valuesGeneration_ = 0;
    std::vector<int32_t> blockMeasures_; // of the block step being applied, in order
    CursorValueIndex valuesIndex_;
    struct ValuesKey {
        int32_t measure = -2;
        int32_t voice = 0;
        uint64_t generation = 0;
        bool operator==(const ValuesKey&) const = default;
    } valuesKey_;
};
