/*
 * Swaps edits in and out of a song and keeps the steps in order within limits. To undo or redo,
 * take a step from undoStep() or redoStep(), measure it with stepBytes(), run applyStep() and pass
 * the old size to stepChanged(), so that bytes_ stays the sum of the kept steps. A step fits only
 * the song state next to it, so steps must be applied in the order the history gives them.
 */
#include "edit/history.h"

#include <utility>

void applyStep(Song& song, SongFile& file, HistoryStep& step) {
    switch (step.kind) {
    case STEP_BLOCK: {
        BlockChange& block = std::get<BlockChange>(step.data->content);
        // Grow before the swaps and shrink after them, as cells may lie in the added measures.
        // With 4 measures and 2 added, undo swaps cells in measures 4 and 5, then cuts to 4; redo
        // makes 6 first. List a cell only once: a second entry would not swap back in this order.
        if (!block.measuresIn) song.measures.resize(song.measures.size() + block.addedMeasures);
        for (BlockCellChange& change : block.cells)
            std::swap(song.measures[change.measure].cells[change.index], change.cell);
        if (block.measuresIn) song.measures.resize(song.measures.size() - block.addedMeasures);
        block.measuresIn = !block.measuresIn;
        break;
    }
    case STEP_CELL:
        std::swap(song.measures[step.measure].at(step.voice, step.step), step.cell);
        break;
    case STEP_CELLS: {
        Measure& measure = song.measures[step.measure];
        for (CellChange& change : std::get<std::vector<CellChange>>(step.data->content))
            std::swap(measure.cells[change.index], change.cell);
        break;
    }
    case STEP_MEASURE_PRESENT: {
        auto at = song.measures.begin() + step.measure;
        step.data->content = *at;
        song.measures.erase(at);
        step.kind = STEP_MEASURE_ABSENT;
        break;
    }
    case STEP_MEASURE_ABSENT:
        song.measures.insert(song.measures.begin() + step.measure,
                             std::get<Measure>(step.data->content));
        step.data->content = std::string(); // the measure is the song's again
        step.kind = STEP_MEASURE_PRESENT;
        break;
    case STEP_NAME:
        std::swap(song.name, std::get<std::string>(step.data->content));
        break;
    case STEP_CELL_APPENDED:
        std::swap(song.measures[step.measure].at(step.voice, step.step), step.cell);
        // Nothing of this measure is kept, so it must be the empty one after `measure`; later
        // edits to it have been undone by now.
        song.measures.pop_back();
        step.kind = STEP_CELL_UNAPPENDED;
        break;
    case STEP_CELL_UNAPPENDED:
        std::swap(song.measures[step.measure].at(step.voice, step.step), step.cell);
        song.measures.emplace_back();
        step.kind = STEP_CELL_APPENDED;
        break;
    case STEP_SONG: {
        Song& other = std::get<Song>(step.data->content);
        std::swap(song.name, other.name);
        std::swap(song.measures, other.measures);
        std::swap(file, step.data->file);
        break;
    }
    }
}

size_t stepBytes(const HistoryStep& step) {
    size_t bytes = sizeof(HistoryStep);
    if (!step.data) return bytes;
    // Capacities count what is allocated, not what is used. A Measure has no branch below, as it
    // lies inside StepData.
    bytes += sizeof(StepData) + step.data->file.name.capacity() +
             step.data->file.saved.bytes.capacity() + step.data->values.bytes();
    const auto& content = step.data->content;
    if (const auto* cells = std::get_if<std::vector<CellChange>>(&content))
        bytes += cells->capacity() * sizeof(CellChange);
    else if (const auto* name = std::get_if<std::string>(&content))
        bytes += name->capacity();
    else if (const auto* block = std::get_if<BlockChange>(&content))
        bytes += block->cells.capacity() * sizeof(BlockCellChange);
    else if (const auto* song = std::get_if<Song>(&content))
        bytes += song->name.capacity() + song->measures.bytes();
    return bytes;
}

void EditHistory::clear() {
    steps_.clear();
    position_ = 0;
    bytes_ = 0;
    // lastId_ is not reset, so no id from before the clear comes back.
    baseId_ = newId();
}

void EditHistory::push(HistoryStep step) {
    while (steps_.size() > position_) {
        bytes_ -= stepBytes(steps_.back());
        steps_.pop_back();
    }
    bytes_ += stepBytes(step);
    steps_.push_back(std::move(step));
    ++position_;
    while (steps_.size() > 1 && (steps_.size() > MAX_STEPS || bytes_ > MAX_BYTES))
        dropOldest();
}

void EditHistory::dropOldest() {
    // The dropped step's id names the state it led to, now the earliest one undo can reach. push()
    // calls this with position_ at the end, so position_ stays above zero.
    baseId_ = steps_.front().id;
    bytes_ -= stepBytes(steps_.front());
    steps_.pop_front();
    --position_;
}

HistoryStep& EditHistory::undoStep() {
    // Needs canUndo(). At position 3 this returns steps_[2] and leaves 2; redoStep() then returns
    // the same step.
    return steps_[--position_];
}

HistoryStep& EditHistory::redoStep() {
    return steps_[position_++];
}

void EditHistory::stepChanged(size_t bytesBefore, const HistoryStep& step) {
    bytes_ = bytes_ - bytesBefore + stepBytes(step);
}

uint64_t EditHistory::stateId() const {
    return position_ == 0 ? baseId_ : steps_[position_ - 1].id;
}
