// Keys that work on whole measures: navigation, insert, delete and the one-measure clipboard.
#include <algorithm>
#include <string>

#include "edit/editor.h"
#include "edit/keys.h"

namespace {

// Set in the clipboard cell at voice row 1, step 0 by a one-voice copy; no command has it.
constexpr uint8_t ONE_VOICE_MARK = 255;

} // namespace

// Page Up/Down and Home/End with Control compare and set the cursor measure field itself, so
// they also bring a cursor measure that lies outside the song back into it.
void Editor::navigationKey(int key) {
    int32_t& measure = editJob.measureIndex;
    const int count = measureCount(editJob.song);
    switch (key) {
    case KEY_HOME:
        cursorStep = 0;
        if (controlDown) measure = 0;
        break;
    case KEY_END:
        cursorStep = STEP_COUNT - 1;
        if (controlDown) measure = count - 1;
        break;
    case KEY_PAGE_UP:
        if (measure > 0) --measure;
        break;
    case KEY_PAGE_DOWN:
        if (measure < count - 1) ++measure;
        break;
    default:
        break;
    }
    refreshCursorValues();
}

void Editor::insertMeasure() {
    std::vector<Measure>& measures = editJob.song.measures;
    if (measureCount(editJob.song) >= MAX_MEASURES) {
        postStatus(status, STATUS_ERROR,
                   "cannot insert: the song has " + std::to_string(MAX_MEASURES) +
                       " measures, the most it can hold");
        return;
    }
    measures.insert(measures.begin() + effectiveMeasure() + 1, Measure{});
}

void Editor::askDeleteMeasure() {
    if (measureCount(editJob.song) < 2) {
        postStatus(status, STATUS_ERROR, "the last measure cannot be deleted");
        return;
    }
    openConfirmation(ACT_DELETE_MEASURE, "Delete measure?");
}

void Editor::copyMeasure() {
    clipboardFull = true;
    const Measure& measure = editJob.song.measures[effectiveMeasure()];
    clipboardOneVoice = shiftDown;
    if (!shiftDown) {
        clipboard = measure;
        return;
    }
    std::copy_n(&measure.at(cursorVoice, 0), STEP_COUNT, &clipboard.at(0, 0));
    clipboard.at(1, 0).type = ONE_VOICE_MARK;
}

void Editor::pasteMeasure() {
    if (!clipboardFull) {
        postStatus(status, STATUS_ERROR, "nothing to paste: copy a measure with F5 first");
        return;
    }
    Measure& measure = editJob.song.measures[effectiveMeasure()];
    if (clipboardOneVoice)
        std::copy_n(&clipboard.at(0, 0), STEP_COUNT, &measure.at(cursorVoice, 0));
    else
        measure = clipboard;
}
