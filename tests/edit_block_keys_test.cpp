// Blocks: a table of block operations, each checked against a small model of the cells written
// here on its own, then undone to the byte and redone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "support/editor_keys.h"

namespace {

// The model: every cell by (measure, voice, step).
struct Model {
    std::vector<Measure> measures;
    // The measure index is used unchecked, so the measure must already exist; modelPaste adds
    // missing ones before it writes through here.
    Cell& at(int measure, int voice, int step) { return measures[measure].at(voice, step); }
};

// A block as the model sees it: a cell is in it when its voice and its step counted across
// measures lie between the corners.
struct Corners {
    // Both corners are inclusive and counted from 0, steps before voices: {0, 14, 1, 2, 0, 1}
    // holds steps 14 to 18 of voices 0 and 1, since measure 1, step 2 is 1 * 16 + 2 = 18.
    int fromMeasure, fromStep, toMeasure, toStep, fromVoice, toVoice;
    bool holds(int measure, int voice, int step) const {
        const int at = measure * 16 + step;
        return voice >= fromVoice && voice <= toVoice && at >= fromMeasure * 16 + fromStep &&
               at <= toMeasure * 16 + toStep;
    }
};

// The loops run over the model's own measures, so a block reaching past the last one is cut short.
// The callback gets the cell by reference and may change it, but it must not add measures, as that
// could move the cells in memory.
template <class F> void eachCell(Model& model, const Corners& c, F f) {
    for (int m = 0; m < int(model.measures.size()); ++m)
        for (int v = 0; v < 4; ++v)
            for (int s = 0; s < 16; ++s)
                if (c.holds(m, v, s)) f(model.at(m, v, s), m, v, s);
}

// False, with the model untouched, when a note would leave 0 to 84.
bool modelTranspose(Model& model, const Corners& c, int by) {
    bool fits = true;
    // The whole block is checked before anything is written, so one note out of range also keeps
    // its neighbours unchanged. The limits themselves are allowed: 12 moved by -12 gives 0 and
    // fits.
    eachCell(model, c, [&](Cell& cell, int, int, int) {
        if ((cell.type == CMD_NOTE || cell.type == CMD_NOTE_DELAYED) &&
            (cell.value + by < 0 || cell.value + by > 84))
            fits = false;
    });
    if (!fits) return false;
    eachCell(model, c, [&](Cell& cell, int, int, int) {
        if (cell.type == CMD_NOTE || cell.type == CMD_NOTE_DELAYED) cell.value += by;
    });
    return true;
}

void modelClear(Model& model, const Corners& c) {
    eachCell(model, c, [](Cell& cell, int, int, int) { cell = Cell{}; });
}

// Cells of the block, row by row, laid down from (measure, voice, step); voices past the fourth
// are dropped and measures are added as needed.
void modelPaste(Model& model, const Model& from, const Corners& c, int measure, int voice,
                int step) {
    // The source must be a copy taken before the paste, because source and target may overlap.
    // With voices 0 and 1, steps 0 to 15, pasted at voice 1, step 15, the first write lands on
    // voice 1, step 15, which is itself a source cell read later.
    const int first = c.fromMeasure * 16 + c.fromStep;
    const int last = c.toMeasure * 16 + c.toStep;
    for (int v = c.fromVoice; v <= c.toVoice; ++v) {
        const int to = voice + v - c.fromVoice;
        // Skipped before any measure is added, so a dropped voice cannot lengthen the song. Three
        // voices pasted from voice 2 go to 2, 3 and 4, and the last is left out.
        if (to > 3) continue;
        for (int at = first; at <= last; ++at) {
            // Steps keep their distance from the block's first step: a block starting at step 3
            // and pasted at measure 1, step 3 begins at 16 + 3 + 3 - 3 = 19. Empty source cells
            // are copied as well and overwrite what was there.
            const int target = measure * 16 + step + at - first;
            while (int(model.measures.size()) <= target / 16)
                model.measures.push_back(Measure{});
            model.at(target / 16, to, target % 16) = from.measures[at / 16].at(v, at % 16);
        }
    }
}

// Rounded to the nearest, halves away from zero, written into empty cells and cells of the
// kind only; kinds in the order volume, decay, tempo, swing, a cell filled by one kind is not
// filled again.
void modelInterpolate(Model& model, const Corners& c) {
    // End points and cell types are read from this copy, so cells filled for one kind are not
    // taken as values when a later kind is worked out.
    const Model before = model;
    for (int v = c.fromVoice; v <= c.toVoice; ++v) {
        // The copy still shows a filled cell as empty, so filled steps are remembered here;
        // otherwise tempo could overwrite a step that volume has just taken. The list starts
        // afresh for each voice.
        std::vector<int> filled;
        for (CommandType kind : {CMD_VOLUME, CMD_DECAY, CMD_TEMPO, CMD_SWING}) {
            std::vector<int> at;
            for (int i = c.fromMeasure * 16 + c.fromStep; i <= c.toMeasure * 16 + c.toStep; ++i)
                if (before.measures[i / 16].at(v, i % 16).type == kind) at.push_back(i);
            // A line needs two ends. This also keeps the division below away from zero, as the two
            // steps are then different.
            if (at.size() < 2) continue;
            // Only the first and last values of the kind set the line; values of the same kind
            // between them are replaced by points on it.
            const double a = before.measures[at.front() / 16].at(v, at.front() % 16).value;
            const double b = before.measures[at.back() / 16].at(v, at.back() % 16).value;
            for (int i = at.front() + 1; i < at.back(); ++i) {
                const Cell old = before.measures[i / 16].at(v, i % 16);
                // Cells holding something else stay as they are but still count as distance, so
                // the slope is the same with or without them.
                if (old.type != CMD_EMPTY && old.type != kind) continue;
                if (std::find(filled.begin(), filled.end(), i) != filled.end()) continue;
                filled.push_back(i);
                // With 40 at step 13 and 10 at step 17, step 14 gets 40 - 30 * 1 / 4 = 32.5, which
                // rounds to 33, step 15 gets 25, and step 16 gets 17.5, which rounds to 18.
                const double exact = a + (b - a) * (i - at.front()) / (at.back() - at.front());
                Cell& cell = model.at(i / 16, v, i % 16);
                cell.type = kind;
                cell.value = static_cast<int16_t>(exact < 0 ? -std::floor(-exact + 0.5)
                                                            : std::floor(exact + 0.5));
            }
        }
    }
}

// Position counted from 0, while the status line counts from 1.
struct Placed {
    int measure, voice, step;
    Cell cell;
};

Cell note(int value) {
    return Cell{CMD_NOTE, 0, int16_t(value)};
}
Cell delayed(int value) {
    return Cell{CMD_NOTE_DELAYED, 0, int16_t(value)};
}
Cell volume(int value) {
    return Cell{CMD_VOLUME, 0, int16_t(value)};
}
Cell tempo(int value) {
    return Cell{CMD_TEMPO, 0, int16_t(value)};
}

InputEvent alt(int key, uint8_t more = MOD_NONE) {
    return keyEvent(key, MOD_ALT | more);
}
InputEvent shift(int key) {
    return keyEvent(key, MOD_SHIFT);
}

// One row of the table: the song is built from measures and cells, the cursor is placed, the keys
// are sent, and the song is then compared with what expect made of the model.
struct BlockCase {
    const char* what;
    int measures;
    std::vector<Placed> cells;
    int cursorMeasure, cursorVoice, cursorStep;
    std::vector<InputEvent> keys;
    std::function<void(Model&)> expect; // what the keys do to the model
    const char* status;                 // the start of the status line after the keys
    bool changes = true;                // whether the keys change the song
    // Looked at only when changes is true; a refused operation must leave the history at 0.
    size_t undoSteps = 1;
};

const Cell MIXED[] = {
    note(40), delayed(41), Cell{CMD_DRUM, 0, 2}, volume(30), Cell{CMD_NOTE_OFF, 0, 44},
};

std::vector<BlockCase> blockCases() {
    std::vector<BlockCase> cases;
    // The five kinds lie side by side on voice 1, steps 3 to 7 of the first measure, and several
    // cases share them.
    std::vector<Placed> mixed;
    for (int i = 0; i < 5; ++i)
        mixed.push_back({0, 1, 3 + i, MIXED[i]});

    // Four steps to the right from step 3 mark all five cells. Only 40 and delayed 41 move, to 41
    // and 42; the drum, the volume and the note-off keep their values.
    cases.push_back(
        {"a semitone up: notes and delayed notes only, mixed kinds",
         1,
         mixed,
         0,
         1,
         3,
         {shift(KEY_RIGHT), shift(KEY_RIGHT), shift(KEY_RIGHT), shift(KEY_RIGHT), alt('Q')},
         [](Model& m) {
             modelTranspose(m, {0, 3, 0, 7, 1, 1}, 1);
         },
         "transposed 2 notes +1"});
    // The block is steps 14 to 18 of voices 0 and 1, so the notes on voice 2 and in the third
    // measure lie outside. Delayed 12 drops to 0, the lowest value allowed.
    cases.push_back({"an octave down across measures and voices",
                     3,
                     {{0, 0, 14, note(30)},
                      {0, 1, 15, delayed(12)},
                      {1, 0, 0, note(24)},
                      {1, 1, 2, note(50)},
                      {1, 2, 1, note(70)},
                      {2, 0, 0, note(60)}},
                     0,
                     0,
                     14,
                     {shift(KEY_DOWN), shift(KEY_RIGHT), shift(KEY_RIGHT), shift(KEY_RIGHT),
                      shift(KEY_RIGHT), alt('A', MOD_SHIFT)},
                     [](Model& m) {
                         modelTranspose(m, {0, 14, 1, 2, 0, 1}, -12);
                     },
                     "transposed 4 notes -12"});
    // 10 + 12 = 22 would fit, but 80 + 12 = 92 is above 84, so neither note may move.
    cases.push_back({"a note leaving the range refuses the whole block",
                     2,
                     {{0, 0, 0, note(10)}, {1, 0, 3, note(80)}},
                     0,
                     0,
                     0,
                     {shift(KEY_PAGE_DOWN), shift(KEY_RIGHT), shift(KEY_RIGHT), shift(KEY_RIGHT),
                      alt('Q', MOD_SHIFT)},
                     [](Model&) {},
                     "cannot transpose +12: the note at measure 2, voice 1, step 4 would be 92",
                     false});
    cases.push_back({"note 0 a semitone down is refused",
                     1,
                     {{0, 2, 5, note(0)}},
                     0,
                     2,
                     5,
                     {alt('A')},
                     [](Model&) {},
                     "cannot transpose -1",
                     false});
    // With nothing marked, the model uses a block of one cell, and the note 40 beside the cursor
    // must stay.
    cases.push_back({"without a block the cell under the cursor",
                     1,
                     {{0, 0, 0, note(40)}, {0, 0, 1, note(41)}},
                     0,
                     0,
                     1,
                     {alt('Q')},
                     [](Model& m) {
                         modelTranspose(m, {0, 1, 0, 1, 0, 0}, 1);
                     },
                     "transposed 1 note +1"});
    cases.push_back({"nothing to transpose",
                     1,
                     {{0, 0, 2, volume(3)}},
                     0,
                     0,
                     0,
                     {shift(KEY_RIGHT), shift(KEY_RIGHT), alt('Q')},
                     [](Model&) {},
                     "nothing to transpose in the block",
                     false});
    // The mark runs up a voice and forward a measure, so the corners have to be sorted: steps 6 to
    // 22 of voices 0 and 1. The mixed cells at steps 6 and 7 go; those at 3 to 5 stay.
    cases.push_back({"clear a block across a measure edge",
                     2,
                     mixed,
                     0,
                     1,
                     6,
                     {shift(KEY_UP), shift(KEY_PAGE_DOWN), alt(KEY_BACKSPACE)},
                     [](Model& m) {
                         modelClear(m, {0, 6, 1, 6, 0, 1});
                     },
                     "cleared the block"});
    // After the cut the cursor stands on step 5; a measure on and two steps back make it measure
    // 1, step 3. The model pastes from the state before the clearing, and cut and paste are undone
    // separately, hence two steps.
    cases.push_back({"cut then paste further on, into the next measure",
                     2,
                     mixed,
                     0,
                     1,
                     3,
                     {shift(KEY_RIGHT), shift(KEY_RIGHT), alt('Z'), keyEvent(KEY_PAGE_DOWN),
                      keyEvent(KEY_LEFT), keyEvent(KEY_LEFT), alt('P')},
                     [](Model& m) {
                         const Model before = m;
                         modelClear(m, {0, 3, 0, 5, 1, 1});
                         modelPaste(m, before, {0, 3, 0, 5, 1, 1}, 1, 1, 3);
                     },
                     "pasted 1 voice of 3 steps",
                     true,
                     2});
    // Sixteen steps laid down from step 15 reach step 30, which is in measure 1, so one measure is
    // added. The note 2 from voice 0, step 15 ends on voice 1, measure 1, step 14.
    cases.push_back({"paste at the song's end adds measures",
                     1,
                     {{0, 0, 0, note(1)}, {0, 0, 15, note(2)}, {0, 1, 7, volume(9)}},
                     0,
                     0,
                     0,
                     {shift(KEY_DOWN), keyEvent(KEY_END, MOD_SHIFT), alt('C'), alt('U'),
                      keyEvent(KEY_RIGHT), alt('P')},
                     [](Model& m) {
                         const Model before = m;
                         modelPaste(m, before, {0, 0, 0, 15, 0, 1}, 0, 1, 15);
                     },
                     "pasted 2 voices of 16 steps, 1 measure added"});
    cases.push_back({"a block of three voices pasted at voice 3 keeps two",
                     1,
                     mixed,
                     0,
                     0,
                     3,
                     {shift(KEY_DOWN), shift(KEY_DOWN), shift(KEY_RIGHT), alt('C'),
                      keyEvent(KEY_HOME), alt('P')},
                     [](Model& m) {
                         const Model before = m;
                         modelPaste(m, before, {0, 3, 0, 4, 0, 2}, 0, 2, 0);
                     },
                     "pasted 2 voices of 2 steps (1 voice below voice 4 left out)"});
    // Volume fills steps 3 and 5 with 1 and 4 around the note at step 4. Tempo runs from step 10
    // to 19 and fills six of the eight steps between, passing over the note and the volume, which
    // makes 8 in all.
    cases.push_back({"interpolate volume and tempo, halves away from zero, a note kept",
                     2,
                     {{0, 0, 2, volume(0)},
                      {0, 0, 4, note(30)},
                      {0, 0, 6, volume(5)},
                      {0, 1, 10, tempo(60)},
                      {1, 1, 3, tempo(20)},
                      {0, 1, 12, note(3)},
                      {0, 1, 14, volume(7)}},
                     0,
                     0,
                     0,
                     {shift(KEY_DOWN), shift(KEY_PAGE_DOWN), shift(KEY_RIGHT), shift(KEY_RIGHT),
                      shift(KEY_RIGHT), shift(KEY_RIGHT), alt('I')},
                     [](Model& m) {
                         modelInterpolate(m, {0, 0, 1, 4, 0, 1});
                     },
                     "interpolated 8 steps"});
    cases.push_back(
        {"interpolate going down and over a measure edge",
         2,
         {{0, 3, 13, volume(40)}, {1, 3, 1, volume(10)}},
         0,
         3,
         13,
         {shift(KEY_RIGHT), shift(KEY_RIGHT), shift(KEY_RIGHT), shift(KEY_RIGHT), alt('I')},
         [](Model& m) {
             modelInterpolate(m, {0, 13, 1, 1, 3, 3});
         },
         "interpolated 3 steps"});
    cases.push_back({"interpolate with one value of a kind does nothing",
                     1,
                     {{0, 0, 0, volume(3)}},
                     0,
                     0,
                     0,
                     {shift(KEY_RIGHT), shift(KEY_RIGHT), alt('I')},
                     [](Model&) {},
                     "nothing to interpolate in the block",
                     false});
    return cases;
}

class BlockKeysTest : public EditKeysTest {
  protected:
    Model model() const {
        const MeasureList& measures = editor.song().measures;
        return Model{{measures.begin(), measures.end()}};
    }
    // A template because the song's list and the model's vector are different types. Whole
    // measures are compared as raw bytes, so a difference in a field no case sets on purpose
    // counts too.
    template <typename A, typename B> static bool same(const A& a, const B& b) {
        if (a.size() != b.size()) return false;
        for (size_t m = 0; m < a.size(); ++m)
            if (std::memcmp(&a[m], &b[m], sizeof(Measure)) != 0) return false;
        return true;
    }
};

TEST_F(BlockKeysTest, OperationsAgreeWithTheModelAndUndoToTheByte) {
    for (const BlockCase& c : blockCases()) {
        SCOPED_TRACE(c.what);
        // The cases share one editor, so each starts from a reset one.
        editor.resetEditor();
        setMeasures(c.measures);
        for (const Placed& p : c.cells)
            cell(p.measure, p.voice, p.step) = p.cell;
        // Started after the cells are written straight into the song, so that the setup is not an
        // undo step and the position counts only what the keys did.
        editor.beginHistory();
        placeCursor(c.cursorMeasure, c.cursorVoice, c.cursorStep);
        const MeasureList before = song().measures;
        // Taken before the keys are sent, so the model works from the same start as the editor but
        // never sees its result.
        Model expected = model();
        c.expect(expected);
        for (const InputEvent& key : c.keys)
            editor.handleInput(key);
        EXPECT_TRUE(same(song().measures, expected.measures)) << "the song differs from the model";
        // Only the beginning is compared, so a case may give just the part of the message it cares
        // about.
        EXPECT_EQ(editor.status.text.substr(0, std::strlen(c.status)), c.status);
        EXPECT_EQ(editor.isModified(), c.changes);
        const size_t steps = editor.history().position();
        if (!c.changes) {
            EXPECT_EQ(steps, 0u);
            continue;
        }
        EXPECT_EQ(steps, c.undoSteps) << "one undo step an operation";
        for (size_t i = 0; i < steps; ++i)
            editor.undo();
        EXPECT_TRUE(same(song().measures, before)) << "undone to the byte";
        EXPECT_FALSE(editor.isModified());
        for (size_t i = 0; i < steps; ++i)
            editor.redo();
        EXPECT_TRUE(same(song().measures, expected.measures)) << "redone";
        // Undoing a second time shows that redo left the history usable, not just the song
        // correct.
        for (size_t i = 0; i < steps; ++i)
            editor.undo();
        EXPECT_TRUE(same(song().measures, before));
    }
}

// Shift and the arrows mark from the cursor; a move without Shift or Escape forgets the block.
TEST_F(BlockKeysTest, MarkingAndForgetting) {
    setMeasures(3);
    placeCursor(1, 1, 5);
    shiftPress(KEY_LEFT);
    shiftPress(KEY_DOWN);
    ASSERT_TRUE(editor.blockMarked);
    Editor::BlockRange range = editor.blockRange();
    // The mark began at step 5 and moved left, so the range comes back sorted: 20 to 21, counted
    // across measures.
    EXPECT_EQ(range.firstStep, 16 + 4);
    EXPECT_EQ(range.lastStep, 16 + 5);
    EXPECT_EQ(range.firstVoice, 1);
    EXPECT_EQ(range.lastVoice, 2);
    // Only the moving corner goes back a measure, from 20 to 4; the end stays at 21, where marking
    // began.
    shiftPress(KEY_PAGE_UP);
    range = editor.blockRange();
    EXPECT_EQ(range.firstStep, 4);
    EXPECT_EQ(range.lastStep, 16 + 5);
    press(KEY_RIGHT);
    EXPECT_FALSE(editor.blockMarked);
    shiftPress(KEY_RIGHT);
    EXPECT_TRUE(editor.blockMarked);
    press(KEY_ESCAPE);
    EXPECT_FALSE(editor.blockMarked);
    shiftPress(KEY_RIGHT);
    // Alt+U forgets the block without moving the cursor off it first.
    editor.handleInput(keyEvent('U', MOD_ALT));
    EXPECT_FALSE(editor.blockMarked);
}

TEST_F(BlockKeysTest, APastePastTheMeasureLimitIsRefused) {
    setMeasures(MAX_MEASURES);
    editor.beginHistory();
    // Steps 8 and 9 of the last measure are copied, then End goes to step 15. The first pasted
    // cell would still fit, but the second needs one measure more than the limit, and the whole
    // paste is refused.
    placeCursor(MAX_MEASURES - 1, 0, 8);
    shiftPress(KEY_RIGHT);
    editor.handleInput(keyEvent('C', MOD_ALT));
    editor.handleInput(keyEvent(KEY_RIGHT));
    editor.handleInput(keyEvent(KEY_END));
    editor.handleInput(keyEvent('P', MOD_ALT));
    EXPECT_EQ(measureCount(song()), MAX_MEASURES);
    EXPECT_EQ(editor.status.kind, STATUS_ERROR);
    EXPECT_EQ(editor.status.text,
              "cannot paste: the song would need 100000 measures, more than 99999");
    EXPECT_FALSE(editor.isModified());
}

TEST_F(BlockKeysTest, PasteBeforeAnyCopySaysSo) {
    editor.handleInput(keyEvent('P', MOD_ALT));
    EXPECT_EQ(editor.status.text, "nothing to paste: copy a block with Alt+C first");
}

} // namespace
