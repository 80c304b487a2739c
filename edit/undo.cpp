// Undo and redo, the recording of every change to the edited song, and whether the song holds
// unsaved changes.
#include <algorithm>

#include "edit/content_digest.h"
#include "edit/editor.h"
#include "song/ptf.h"

namespace {

const char* actionName(StepAction action) {
    switch (action) {
    case DID_CELL_ENTRY:
        return "cell entry";
    case DID_VALUE:
        return "value entry";
    case DID_NAME:
        return "track name";
    case DID_INSERT:
        return "insert measure";
    case DID_DELETE:
        return "delete measure";
    case DID_PASTE:
        return "paste";
    case DID_NEW_TRACK:
        return "new track";
    case DID_LOAD:
        return "load";
    case DID_BLOCK_PASTE:
        return "block paste";
    case DID_BLOCK_CUT:
        return "block cut";
    case DID_BLOCK_CLEAR:
        return "block clear";
    case DID_TRANSPOSE:
        return "transpose";
    case DID_INTERPOLATE:
        return "interpolate";
    }
    return "change";
}

HistoryStep cellStep(StepKind kind, int measure, int voice, int step, Cell cell,
                     StepAction action) {
    HistoryStep change;
    change.kind = kind;
    change.action = action;
    change.measure = measure;
    change.voice = static_cast<uint8_t>(voice);
    change.step = static_cast<uint8_t>(step);
    change.cell = cell;
    return change;
}

} // namespace

void Editor::undo() {
    if (!history_.canUndo()) {
        postStatus(status, STATUS_ERROR, "nothing to undo");
        return;
    }
    HistoryStep& step = history_.undoStep();
    const size_t bytes = stepBytes(step);
    applyTracked(step);
    history_.stepChanged(bytes, step);
    updateModified();
    placeCursorAfter(step, true);
    postStatus(status, STATUS_INFO, std::string("undo: ") + actionName(step.action));
}

void Editor::redo() {
    if (!history_.canRedo()) {
        postStatus(status, STATUS_ERROR, "nothing to redo");
        return;
    }
    HistoryStep& step = history_.redoStep();
    const size_t bytes = stepBytes(step);
    applyTracked(step);
    history_.stepChanged(bytes, step);
    updateModified();
    placeCursorAfter(step, false);
    postStatus(status, STATUS_INFO, std::string("redo: ") + actionName(step.action));
}

void Editor::beginHistory(bool modified) {
    history_.clear();
    player.feed.sync(song());
    digest_ = songDigest(song());
    valuesIndex_.reset();
    ++revision_;
    if (!modified) {
        setBaseline();
        return;
    }
    file_.saved = SavedSong{};
    modified_ = true;
}

void Editor::beginHistoryAfterLoad() {
    history_.clear();
    ++revision_;
    setBaselineState();
}

// The whole song is read for the "Current" values now, as part of the load, so that no key
// afterwards has to.
void Editor::songLoaded(Song&& song, std::string fileName) {
    replaceSong(std::move(song), std::move(fileName), DID_LOAD);
    resetCursor();
    valuesIndex_.build(this->song());
    refreshCursorValues();
    setBaseline();
}

void Editor::songSaved() {
    setBaseline();
}

Editor::SavedState Editor::savedStateNow() const {
    return {{true, history_.stateId(), digest_, encodeSong(song())}, file_.saved, file_.name};
}

bool Editor::songSaved(SavedState state) {
    const SavedSong& now = file_.saved;
    const bool unchanged = now.known == state.before.known && now.stateId == state.before.stateId &&
                           now.digest == state.before.digest && file_.name == state.fileName;
    if (!unchanged) return false;
    file_.saved = std::move(state.saved);
    updateModified();
    return true;
}

void Editor::setBaseline() {
    file_.saved.bytes = encodeSong(song());
    setBaselineState();
}

void Editor::setBaselineState() {
    file_.saved.known = true;
    file_.saved.stateId = history_.stateId();
    file_.saved.digest = digest_;
    modified_ = false;
}

// The state id settles the common cases at once (back where the song was saved, or one edit
// away from it); only an edit that brings back the saved digest by another road reads the song.
void Editor::updateModified() {
    const SavedSong& saved = file_.saved;
    if (!saved.known)
        modified_ = true;
    else if (history_.stateId() == saved.stateId)
        modified_ = false;
    else if (digest_ != saved.digest)
        modified_ = true;
    else
        modified_ = !sameContent(song(), saved.bytes);
}

void Editor::writeCell(int measure, int voice, int step, Cell cell, StepAction action) {
    Cell& target = song().measures[measure].at(voice, step);
    if (sameAsStored(target, cell)) {
        target = cell;
        return;
    }
    record(cellStep(STEP_CELL, measure, voice, step, cell, action));
}

// The entry and the new measure are one step: one undo takes both back.
void Editor::writeCellAndAppend(int measure, int voice, int step, Cell cell) {
    record(cellStep(STEP_CELL_UNAPPENDED, measure, voice, step, cell, DID_CELL_ENTRY));
    postStatus(status, STATUS_INFO, "measure " + std::to_string(measure + 2) + " added");
}

void Editor::deleteMeasure(int measure) {
    HistoryStep change;
    change.kind = STEP_MEASURE_PRESENT;
    change.action = DID_DELETE;
    change.measure = measure;
    change.voice = static_cast<uint8_t>(cursorVoice);
    change.step = static_cast<uint8_t>(cursorStep);
    change.data = std::make_unique<StepData>();
    // The cursor measure stays where it was, as without the history.
    const int32_t keptMeasure = cursorMeasure();
    record(std::move(change));
    setCursorMeasure(keptMeasure);
}

void Editor::renameSong(std::string name) {
    if (name == song().name) return;
    HistoryStep change;
    change.kind = STEP_NAME;
    change.action = DID_NAME;
    change.data = std::make_unique<StepData>();
    change.data->content = std::move(name);
    record(std::move(change));
}

// The cursor as it was goes with the step, for the undo, and so does the file the replaced song
// belongs to. The caller then makes the new song the one to compare with.
void Editor::replaceSong(Song&& song, std::string fileName, StepAction action) {
    const uint64_t digest = songDigest(song);
    if (fileName == file_.name && digest == digest_ && sameContent(song, encodeSong(this->song())))
        return;
    HistoryStep change;
    change.kind = STEP_SONG;
    change.action = action;
    change.measure = cursorMeasure();
    change.voice = static_cast<uint8_t>(cursorVoice);
    change.step = static_cast<uint8_t>(cursorStep);
    change.data = std::make_unique<StepData>();
    change.data->digestKnown = true;
    change.data->digest = digest;
    change.data->content = Song{};
    Song& other = std::get<Song>(change.data->content);
    other.name = std::move(song.name);
    other.measures = std::move(song.measures);
    change.data->file.name = std::move(fileName);
    record(std::move(change));
}

void Editor::record(HistoryStep step) {
    applyTracked(step);
    step.id = history_.newId();
    history_.push(std::move(step));
    updateModified();
}

// Applies the step and brings the digest and the playing song along.
void Editor::applyTracked(HistoryStep& step) {
    if (touchesCurrentValues(step)) ++valuesGeneration_;
    const StepKind kind = step.kind;
    const int32_t countBefore = measureCount(song());
    trackStep(step);
    feedStep(kind, step.measure, countBefore);
    ++revision_;
}

// The playing song hears every change at its next measure: the feed takes the measures the step
// changed, and where measures came or went, where.
void Editor::feedStep(StepKind kind, int32_t measure, int32_t countBefore) {
    SongFeed& feed = player.feed;
    feed.setListener(songPlaying() ? songSerial : 0);
    const Song& song = this->song();
    switch (kind) {
    case STEP_CELL:
    case STEP_CELLS:
        feed.measureChanged(song, measure);
        break;
    case STEP_MEASURE_PRESENT:
        feed.measureDeleted(song, measure);
        break;
    case STEP_MEASURE_ABSENT:
        feed.measureInserted(song, measure);
        break;
    case STEP_CELL_APPENDED:
        feed.measureChanged(song, measure);
        feed.measureDeleted(song, measure + 1);
        break;
    case STEP_CELL_UNAPPENDED:
        feed.measureChanged(song, measure);
        feed.measureInserted(song, measure + 1);
        break;
    case STEP_NAME:
        break;
    case STEP_SONG:
        feed.sync(song);
        break;
    case STEP_BLOCK:
        feed.measuresChanged(song, blockMeasures_, countBefore);
        break;
    }
}

// Only the measures, count and name the step touches are read again.
void Editor::trackStep(HistoryStep& step) {
    Song& song = this->song();
    switch (step.kind) {
    case STEP_CELL:
    case STEP_CELLS:
        digest_ -= measureDigest(song.measures[step.measure]);
        applyStep(song, file_, step);
        digest_ += measureDigest(song.measures[step.measure]);
        valuesIndex_.measureChanged(song, step.measure);
        break;
    case STEP_MEASURE_PRESENT:
        digest_ -= measureDigest(song.measures[step.measure]) + countDigest(measureCount(song));
        applyStep(song, file_, step);
        digest_ += countDigest(measureCount(song));
        valuesIndex_.measureDeleted(song, step.measure);
        break;
    case STEP_MEASURE_ABSENT:
        digest_ -= countDigest(measureCount(song));
        applyStep(song, file_, step);
        digest_ += measureDigest(song.measures[step.measure]) + countDigest(measureCount(song));
        valuesIndex_.measureInserted(song, step.measure);
        break;
    case STEP_NAME:
        digest_ -= nameDigest(song.name);
        applyStep(song, file_, step);
        digest_ += nameDigest(song.name);
        break;
    case STEP_CELL_APPENDED:
    case STEP_CELL_UNAPPENDED: {
        // The measure after the cell's is the last one, and present only while appended.
        auto tracked = [&] {
            const bool appended = measureCount(song) > step.measure + 1;
            return measureDigest(song.measures[step.measure]) + countDigest(measureCount(song)) +
                   (appended ? measureDigest(song.measures[step.measure + 1]) : 0);
        };
        const bool wasAppended = measureCount(song) > step.measure + 1;
        digest_ -= tracked();
        applyStep(song, file_, step);
        digest_ += tracked();
        valuesIndex_.measureChanged(song, step.measure);
        if (wasAppended)
            valuesIndex_.measureDeleted(song, step.measure + 1);
        else
            valuesIndex_.measureInserted(song, step.measure + 1);
        break;
    }
    case STEP_SONG: {
        // The step keeps what is known of the song it takes back, and gets the same of this one.
        StepData& data = *step.data;
        const uint64_t before = digest_;
        applyStep(song, file_, step);
        digest_ = data.digestKnown ? data.digest : songDigest(song);
        data.digestKnown = true;
        data.digest = before;
        std::swap(valuesIndex_, data.values);
        break;
    }
    case STEP_BLOCK: {
        // The measures whose cells change, and every measure added or taken away at the end.
        const BlockChange& block = std::get<BlockChange>(step.data->content);
        std::vector<int32_t>& measures = blockMeasures_;
        measures.clear();
        for (const BlockCellChange& change : block.cells)
            measures.push_back(change.measure);
        const int32_t base = measureCount(song) - (block.measuresIn ? block.addedMeasures : 0);
        for (int32_t m = base; m < base + block.addedMeasures; ++m)
            measures.push_back(m);
        std::sort(measures.begin(), measures.end());
        measures.erase(std::unique(measures.begin(), measures.end()), measures.end());
        auto tracked = [&] {
            uint64_t sum = countDigest(measureCount(song));
            for (int32_t m : measures)
                if (m < measureCount(song)) sum += measureDigest(song.measures[m]);
            return sum;
        };
        const int32_t countBefore = measureCount(song);
        digest_ -= tracked();
        applyStep(song, file_, step);
        digest_ += tracked();
        const int32_t countAfter = measureCount(song);
        if (countAfter != countBefore) valuesIndex_.endChanged(song, countBefore);
        for (int32_t m : measures)
            if (m < std::min(countBefore, countAfter)) valuesIndex_.measureChanged(song, m);
        break;
    }
    }
}

bool Editor::touchesCurrentValues(const HistoryStep& step) const {
    auto counts = [](const Cell& cell) {
        return cell.type == CMD_TEMPO || cell.type == CMD_VOLUME;
    };
    const Song& song = this->song();
    switch (step.kind) {
    case STEP_CELL:
        return counts(step.cell) || counts(song.measures[step.measure].at(step.voice, step.step));
    case STEP_CELLS:
        for (const CellChange& change : std::get<std::vector<CellChange>>(step.data->content)) {
            if (counts(change.cell) || counts(song.measures[step.measure].cells[change.index]))
                return true;
        }
        return false;
    case STEP_NAME:
        return false;
    default:
        return true;
    }
}

// A cell step shows its cell, a measure step its measure (the one that took its place when it
// is gone), a name keeps the cursor where it is; a whole song goes back to the cursor it had,
// or to the start as after the load or new track itself.
void Editor::placeCursorAfter(const HistoryStep& step, bool undone) {
    switch (step.kind) {
    case STEP_NAME:
        break;
    case STEP_SONG:
        if (undone) {
            setCursorMeasure(step.measure);
            cursorVoice = step.voice;
            cursorStep = step.step;
        } else {
            setCursorMeasure(0);
            cursorVoice = 0;
            cursorStep = 0;
        }
        break;
    default:
        setCursorMeasure(std::min(step.measure, measureCount(song()) - 1));
        cursorVoice = step.voice;
        cursorStep = step.step;
        break;
    }
    updateCursorValues();
}
