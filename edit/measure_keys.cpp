// Keys that work on whole measures: navigation, insert, delete and the one-measure clipboard.
#include <algorithm>
#include <cstring>
#include <string>

#include "edit/content_digest.h"
#include "edit/editor.h"

namespace {

// Set in the clipboard cell at voice row 1, step 0 by a one-voice copy; no command has it.
constexpr uint8_t ONE_VOICE_MARK = 255;

} // namespace

// Page Up/Down and the first and last measure compare and set the cursor measure field itself, so
// they also bring a cursor measure that lies outside the song back into it.
void Editor::navigationKey(KeyAction action) {
    int32_t measure = cursorMeasure();
    const int count = measureCount(song());
    switch (action) {
    case ACTION_FIRST_STEP:
        cursorStep = 0;
        break;
    case ACTION_SONG_START:
        cursorStep = 0;
        measure = 0;
        break;
    case ACTION_LAST_STEP:
        cursorStep = STEP_COUNT - 1;
        break;
    case ACTION_SONG_END:
        cursorStep = STEP_COUNT - 1;
        measure = count - 1;
        break;
    case ACTION_PREVIOUS_MEASURE:
        if (measure > 0) --measure;
        break;
    case ACTION_NEXT_MEASURE:
        if (measure < count - 1) ++measure;
        break;
    default:
        break;
    }
    setCursorMeasure(measure);
    refreshCursorValues();
}

void Editor::insertMeasure() {
    if (measureCount(song()) >= MAX_MEASURES) {
        postStatus(status, STATUS_ERROR,
                   "cannot insert: the song has " + std::to_string(MAX_MEASURES) +
                       " measures, the most it can hold");
        return;
    }
    HistoryStep change;
    change.kind = STEP_MEASURE_ABSENT;
    change.action = DID_INSERT;
    change.measure = effectiveMeasure() + 1;
    change.voice = static_cast<uint8_t>(cursorVoice);
    change.step = static_cast<uint8_t>(cursorStep);
    change.data = std::make_unique<StepData>();
    change.data->content = Measure{};
    // The cursor stays on the measure it was on; the new one follows it.
    const int32_t keptMeasure = cursorMeasure();
    record(std::move(change));
    setCursorMeasure(keptMeasure);
}

void Editor::askDeleteMeasure() {
    if (measureCount(song()) < 2) {
        postStatus(status, STATUS_ERROR, "the last measure cannot be deleted");
        return;
    }
    openConfirmation(ACT_DELETE_MEASURE, "Delete measure?");
}

void Editor::copyMeasure(bool oneVoice) {
    clipboardFull = true;
    const Measure& measure = song().measures[effectiveMeasure()];
    clipboardOneVoice = oneVoice;
    if (!oneVoice) {
        clipboard = measure;
        return;
    }
    std::copy_n(&measure.at(cursorVoice, 0), STEP_COUNT, &clipboard.at(0, 0));
    clipboard.at(1, 0).type = ONE_VOICE_MARK;
}

// One undo step for the cells that change; a paste that changes nothing a file would hold
// makes none.
void Editor::pasteMeasure() {
    if (!clipboardFull) {
        postStatus(status, STATUS_ERROR, "nothing to paste: copy a measure with F5 first");
        return;
    }
    const int target = effectiveMeasure();
    Measure& measure = song().measures[target];
    const int first = clipboardOneVoice ? cursorVoice * STEP_COUNT : 0;
    const int count = clipboardOneVoice ? STEP_COUNT : CELLS_PER_MEASURE;
    std::vector<CellChange> changes;
    bool stored = false;
    for (int i = 0; i < count; ++i) {
        const Cell& from = clipboard.cells[clipboardOneVoice ? i : first + i];
        Cell& to = measure.cells[first + i];
        if (std::memcmp(&from, &to, sizeof(Cell)) == 0) continue;
        stored = stored || !sameAsStored(from, to);
        changes.push_back({static_cast<uint8_t>(first + i), from});
    }
    if (!stored) {
        for (const CellChange& change : changes)
            measure.cells[change.index] = change.cell;
        return;
    }
    HistoryStep step;
    step.kind = STEP_CELLS;
    step.action = DID_PASTE;
    step.measure = target;
    step.voice = static_cast<uint8_t>(cursorVoice);
    step.step = static_cast<uint8_t>(cursorStep);
    step.data = std::make_unique<StepData>();
    changes.shrink_to_fit();
    step.data->content = std::move(changes);
    record(std::move(step));
}
