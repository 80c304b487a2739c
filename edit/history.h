// The undo history of the edited song. Every step is a toggle: it holds the content the song
// does not hold now, and applying it swaps that content with the song's, so the same call undoes
// a step and redoes it. A step holds only what it changed (one cell, the cells of one paste, one
// measure, a name); only a load and a new track hold a whole song, and with it the file that
// song belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "edit/cursor_values.h"
#include "song/song.h"

enum StepKind : uint8_t {
    STEP_CELL,            // one cell: HistoryStep::cell
    STEP_CELLS,           // several cells of one measure: StepData::cells
    STEP_MEASURE_PRESENT, // measure `measure` is in the song; applying takes it out
    STEP_MEASURE_ABSENT,  // StepData::measure goes back in at `measure`
    STEP_NAME,            // StepData::name
    STEP_SONG,            // StepData::song (name and measures) and StepData::file
    // A cell entry at the last step of the last measure that went on into a new empty measure:
    // HistoryStep::cell in `measure`, and the measure after it.
    STEP_CELL_APPENDED,   // the new measure is in the song; applying takes it out
    STEP_CELL_UNAPPENDED, // applying puts an empty measure back after `measure`
    STEP_BLOCK,           // cells of several measures, and measures added at the end: BlockChange
};

// What the user did, for the messages undo and redo post.
enum StepAction : uint8_t {
    DID_CELL_ENTRY,
    DID_VALUE,
    DID_NAME,
    DID_INSERT,
    DID_DELETE,
    DID_PASTE,
    DID_NEW_TRACK,
    DID_LOAD,
    DID_BLOCK_PASTE,
    DID_BLOCK_CUT,
    DID_BLOCK_CLEAR,
    DID_TRANSPOSE,
    DID_INTERPOLATE,
};

// One cell of a multi-cell step: its index in the measure (voice * 16 + step) and the cell the
// song does not hold now.
struct CellChange {
    uint8_t index;
    Cell cell;
};

// What a song is compared with for unsaved changes: the song as it was last loaded, saved or
// newly made, by its history state, its digest and its file bytes. Not `known` for work that is
// kept in no file yet (recovered work).
struct SavedSong {
    bool known = false;
    uint64_t stateId = 0;
    uint64_t digest = 0;
    std::vector<uint8_t> bytes;
};

// The file a song belongs to: its name (empty while there is none) and what it held when the
// song was last loaded from it or saved to it. It belongs to the song: undoing a load gives back
// the name and the saved state that were in force before it.
struct SongFile {
    std::string name;
    SavedSong saved;
};

// The cells of a block operation, over any number of measures, and the empty measures it added
// at the song's end. Applying swaps the cells and adds or takes away those measures.
struct BlockCellChange {
    int32_t measure;
    uint8_t index; // voice * 16 + step
    Cell cell;
};
struct BlockChange {
    std::vector<BlockCellChange> cells;
    int32_t addedMeasures = 0;
    bool measuresIn = false; // whether the song holds the added measures now
};

struct StepData {
    std::variant<std::vector<CellChange>, Measure, std::string, Song, BlockChange> content;
    SongFile file; // STEP_SONG: the file of the song in `content`
    // STEP_SONG: what the editor knows of the song in `content`, kept so that undo and redo of
    // a load read none of it again: its digest (once known) and its "Current" values index.
    bool digestKnown = false;
    uint64_t digest = 0;
    CursorValueIndex values;
};

struct HistoryStep {
    uint64_t id = 0; // unique for the program's run; names the song state the step leads to
    // Where the cursor goes when the step is undone or redone: the changed cell, or for a whole
    // song the cursor as it was before it.
    int32_t measure = 0;
    uint8_t voice = 0;
    uint8_t step = 0;
    StepKind kind = STEP_CELL;
    StepAction action = DID_CELL_ENTRY;
    Cell cell;                      // STEP_CELL
    std::unique_ptr<StepData> data; // the other kinds
};

// Applies the step to the song and its file and turns it into its own reverse.
void applyStep(Song& song, SongFile& file, HistoryStep& step);

// Bytes the step keeps alive, its own record included.
size_t stepBytes(const HistoryStep& step);

// The steps in order, with the position between those done and those undone. Bounded: the
// oldest steps go first once there are more than MAX_STEPS or they hold more than MAX_BYTES
// (the newest step always stays).
class EditHistory {
  public:
    static constexpr size_t MAX_STEPS = 100000;
    static constexpr size_t MAX_BYTES = size_t{64} << 20;

    // Forgets every step; the present song state gets a new id.
    void clear();
    // Adds an applied step after the position, dropping the steps that were undone.
    void push(HistoryStep step);

    bool canUndo() const { return position_ > 0; }
    bool canRedo() const { return position_ < steps_.size(); }
    // The step an undo applies (moving the position back), or a redo (moving it on). Call
    // stepChanged() after applying it: applying changes what the step holds.
    HistoryStep& undoStep();
    HistoryStep& redoStep();
    void stepChanged(size_t bytesBefore, const HistoryStep& step);

    // Names the song state at the position: equal ids, equal songs.
    uint64_t stateId() const;
    size_t size() const { return steps_.size(); }
    size_t position() const { return position_; }
    size_t bytes() const { return bytes_; }
    uint64_t newId() { return ++lastId_; }

  private:
    void dropOldest();

    std::deque<HistoryStep> steps_;
    size_t position_ = 0;
    size_t bytes_ = 0;
    uint64_t lastId_ = 0;
    uint64_t baseId_ = 0; // the state before the first kept step
};
