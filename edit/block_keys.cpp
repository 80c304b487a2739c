// Blocks: marking from the cursor with Shift, and copy, cut, paste, clear, transpose and
// interpolate on the block (or on the cell under the cursor when none is marked). Each operation
// is one undo step.
#include <algorithm>
#include <cstring>
#include <string>

#include "edit/editor.h"

namespace {

// Turns the block keys into edits of a range of cells. blockKey dispatches each action; the
// operations ask blockRange for the cells concerned, and those that edit list the new content of
// each cell and hand the list to recordBlock, which drops what would change nothing and records
// the rest. Nothing here writes to the song directly. Positions along a voice are linear steps,
// measure * STEP_COUNT + step, so a block can run across measures; they are split back into
// measure and step when a cell is addressed. Copied cells wait in blockClip, which paste reads.
constexpr int HIGHEST_NOTE = 84;

// The two kinds of cell that transposing moves. Drum cells do not count, so they keep their value.
bool isNote(const Cell& cell) {
    return cell.type == CMD_NOTE || cell.type == CMD_NOTE_DELAYED;
}

std::string plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "measure 3, voice 2, step 5", as the screen counts them.
std::string cellPlace(int64_t linearStep, int voice) {
    // Both arguments count from zero: linear step 2 * STEP_COUNT + 4 with voice 1 gives the text
    // above.
    return "measure " + std::to_string(linearStep / STEP_COUNT + 1) + ", voice " +
           std::to_string(voice + 1) + ", step " + std::to_string(linearStep % STEP_COUNT + 1);
}

// a + (b - a) * num / den rounded to the nearest whole number, halves away from zero (32.5 is
// 33, -2.5 is -3), whichever way the values go.
int64_t between(int64_t a, int64_t b, int64_t num, int64_t den) {
    // Stays in whole numbers, so no floating-point error can tip a half the wrong way. den must be
    // positive; interpolateBlock passes a distance of at least 2.
    const int64_t exact = a * den + (b - a) * num; // the value times den
    // Adds half of den before dividing: from 30 to 35 at 1 of 2, exact is 65 and (130 + 2) / 4 is
    // 33. Integer division cuts towards zero, so a negative value is negated, rounded the same way
    // and negated back: -5 over 2 becomes -(12 / 4), which is -3.
    return exact >= 0 ? (2 * exact + den) / (2 * den) : -((-2 * exact + den) / (2 * den));
}

} // namespace

// Both ends are inclusive in steps and in voices, and an unmarked block is the single cell under
// the cursor. A block across measures takes every step between its ends in each of its voices, not
// the same columns of each measure.
Editor::BlockRange Editor::blockRange() const {
    const int64_t cursor = int64_t(effectiveMeasure()) * STEP_COUNT + cursorStep;
    if (!blockMarked) return {cursor, cursor, cursorVoice, cursorVoice};
    const int32_t last = measureCount(song()) - 1;
    // The anchor keeps the measure it was set in, while the song's length may have changed since;
    // an anchor past the end counts as lying in the last measure.
    const int64_t anchor =
        int64_t(std::clamp(blockAnchor.measure, 0, last)) * STEP_COUNT + blockAnchor.step;
    // The cursor may lie on either side of the anchor: anchor voice 2 with the cursor on voice 0
    // gives voices 0 to 2.
    return {std::min(anchor, cursor), std::max(anchor, cursor),
            std::min(blockAnchor.voice, cursorVoice), std::max(blockAnchor.voice, cursorVoice)};
}

void Editor::blockKey(KeyAction action) {
    switch (action) {
    case ACTION_MARK_LEFT:
    case ACTION_MARK_RIGHT:
    case ACTION_MARK_UP:
    case ACTION_MARK_DOWN:
    case ACTION_MARK_PREVIOUS_MEASURE:
    case ACTION_MARK_NEXT_MEASURE:
    case ACTION_MARK_FIRST_STEP:
    case ACTION_MARK_LAST_STEP: {
        // Only the first marking key sets the anchor, and it does so before the cursor moves, so
        // the starting cell belongs to the block. Later marking keys move the cursor alone and so
        // stretch or shrink the block.
        if (!blockMarked) {
            setCursorMeasure(effectiveMeasure());
            blockAnchor = {cursorMeasure(), cursorVoice, cursorStep};
        }
        // Pairs each marking key with the plain movement it performs, so that marking moves the
        // cursor by the same code as the unshifted keys.
        static constexpr std::pair<KeyAction, KeyAction> MOVES[] = {
            {ACTION_MARK_LEFT, ACTION_CURSOR_LEFT},
            {ACTION_MARK_RIGHT, ACTION_CURSOR_RIGHT},
            {ACTION_MARK_UP, ACTION_CURSOR_UP},
            {ACTION_MARK_DOWN, ACTION_CURSOR_DOWN},
            {ACTION_MARK_PREVIOUS_MEASURE, ACTION_PREVIOUS_MEASURE},
            {ACTION_MARK_NEXT_MEASURE, ACTION_NEXT_MEASURE},
            {ACTION_MARK_FIRST_STEP, ACTION_FIRST_STEP},
            {ACTION_MARK_LAST_STEP, ACTION_LAST_STEP},
        };
        for (const auto& [mark, move] : MOVES) {
            if (mark != action) continue;
            // The four single-cell moves go through moveCursor, the jumps by measure or to its
            // first or last step through navigationKey.
            if (move != ACTION_CURSOR_LEFT && move != ACTION_CURSOR_RIGHT &&
                move != ACTION_CURSOR_UP && move != ACTION_CURSOR_DOWN)
                navigationKey(move);
            else
                moveCursor(move);
        }
        // Set after the movement, so the block ends up marked whatever the movement did to the
        // flag.
        blockMarked = true;
        break;
    }
    case ACTION_UNMARK:
        // The anchor keeps its old value, which blockRange ignores until the next marking key
        // replaces it.
        blockMarked = false;
        break;
    case ACTION_BLOCK_COPY:
        copyBlock();
        break;
    case ACTION_BLOCK_CUT:
        // The copy has to come first: clearing takes the cells away, and the message for a cut
        // reads its counts from the new clip.
        copyBlock();
        clearBlock(DID_BLOCK_CUT);
        break;
    case ACTION_BLOCK_CLEAR:
        clearBlock(DID_BLOCK_CLEAR);
        break;
    case ACTION_BLOCK_PASTE:
        pasteBlock();
        break;
    case ACTION_TRANSPOSE_UP:
        transposeBlock(1);
        break;
    case ACTION_TRANSPOSE_DOWN:
        transposeBlock(-1);
        break;
    case ACTION_TRANSPOSE_OCTAVE_UP:
        transposeBlock(12);
        break;
    case ACTION_TRANSPOSE_OCTAVE_DOWN:
        transposeBlock(-12);
        break;
    case ACTION_INTERPOLATE:
        interpolateBlock();
        break;
    default:
        break;
    }
}

// Stores the cells voice by voice, all steps of the first voice before those of the next, so cell
// (v, s) of the clip is at v * steps + s. pasteBlock relies on this order. The song is not changed
// and no undo step is made.
void Editor::copyBlock() {
    const BlockRange range = blockRange();
    BlockClip clip;
    clip.voices = range.lastVoice - range.firstVoice + 1;
    clip.steps = static_cast<int32_t>(range.lastStep - range.firstStep + 1);
    clip.cells.reserve(size_t(clip.voices) * size_t(clip.steps));
    for (int v = range.firstVoice; v <= range.lastVoice; ++v)
        for (int64_t s = range.firstStep; s <= range.lastStep; ++s)
            clip.cells.push_back(
                song().measures[s / STEP_COUNT].at(v, static_cast<int>(s % STEP_COUNT)));
    blockClip = std::move(clip);
    postStatus(status, STATUS_INFO,
               "copied " + plural(blockClip.voices, "voice", "voices") + " of " +
                   plural(blockClip.steps, "step", "steps"));
}

// Lists an empty cell for every position in the range and leaves it to recordBlock to drop those
// that are empty already. Serves both clear and cut; the action tells them apart in the history
// and in the message.
void Editor::clearBlock(StepAction action) {
    const BlockRange range = blockRange();
    std::vector<BlockCellChange> cells;
    for (int v = range.firstVoice; v <= range.lastVoice; ++v)
        for (int64_t s = range.firstStep; s <= range.lastStep; ++s)
            cells.push_back(
                {int32_t(s / STEP_COUNT), uint8_t(v * STEP_COUNT + s % STEP_COUNT), Cell{}});
    // False when every cell was empty. A cut reports the copied size either way, as the clip was
    // still replaced.
    const bool changed = recordBlock(cells, 0, action, range);
    if (action == DID_BLOCK_CUT) {
        postStatus(status, STATUS_INFO,
                   "cut " + plural(blockClip.voices, "voice", "voices") + " of " +
                       plural(blockClip.steps, "step", "steps"));
    } else {
        postStatus(status, STATUS_INFO, changed ? "cleared the block" : "the block is empty");
    }
}

// At the cursor: the clip's first voice goes to the cursor's voice and its first step to the
// cursor's step, across measures; measures are added at the end where the clip reaches past it.
// Voices below voice 4 are left out.
void Editor::pasteBlock() {
    // The message names the first key bound to copy in the current layout, and does without a key
    // when none is bound.
    if (blockClip.cells.empty()) {
        const std::vector<KeyBinding> copy = actionKeys(keyLayout, ACTION_BLOCK_COPY);
        postStatus(status, STATUS_ERROR,
                   copy.empty() ? std::string("nothing to paste: copy a block first")
                                : "nothing to paste: copy a block with " +
                                      bindingName(copy.front()) + " first");
        return;
    }
    const int64_t start = int64_t(effectiveMeasure()) * STEP_COUNT + cursorStep;
    // Inclusive, so the measure count below is the index of the last touched measure plus one: an
    // end at linear step 2 * STEP_COUNT needs 3 measures.
    const int64_t end = start + blockClip.steps - 1;
    const int64_t needed = end / STEP_COUNT + 1;
    // Checked before anything is recorded, so a refused paste leaves the song as it was. It also
    // keeps the measure numbers within the 32-bit casts below.
    if (needed > MAX_MEASURES) {
        postStatus(status, STATUS_ERROR,
                   "cannot paste: the song would need " + std::to_string(needed) +
                       " measures, more than " + std::to_string(MAX_MEASURES));
        return;
    }
    // A song of 4 measures that needs 3 would give -1, hence the floor of 0.
    const int32_t added = static_cast<int32_t>(std::max<int64_t>(0, needed - measureCount(song())));
    // With four voices, a clip of three pasted at cursorVoice 2 keeps 4 - 2 = 2 of them, and the
    // message reports the one left out.
    const int voices = std::min(blockClip.voices, VOICE_COUNT - cursorVoice);
    std::vector<BlockCellChange> cells;
    for (int v = 0; v < voices; ++v)
        for (int32_t s = 0; s < blockClip.steps; ++s) {
            const int64_t at = start + s;
            // Empty cells of the clip are listed too, so they clear whatever lies under them.
            cells.push_back({int32_t(at / STEP_COUNT),
                             uint8_t((cursorVoice + v) * STEP_COUNT + at % STEP_COUNT),
                             blockClip.cells[size_t(v) * size_t(blockClip.steps) + size_t(s)]});
        }
    const BlockRange where{start, end, cursorVoice, cursorVoice + voices - 1};
    recordBlock(cells, added, DID_BLOCK_PASTE, where);
    std::string text = "pasted " + plural(voices, "voice", "voices") + " of " +
                       plural(blockClip.steps, "step", "steps");
    if (voices < blockClip.voices)
        text += " (" + plural(blockClip.voices - voices, "voice", "voices") +
                " below voice 4 left out)";
    if (added > 0) text += ", " + plural(added, "measure", "measures") + " added";
    postStatus(status, STATUS_INFO, text);
}

// Notes and delayed notes move; a note that would leave 0 to 84 refuses the whole block.
void Editor::transposeBlock(int semitones) {
    const BlockRange range = blockRange();
    const char* where = blockMarked ? "the block" : "the cell";
    std::vector<BlockCellChange> cells;
    for (int v = range.firstVoice; v <= range.lastVoice; ++v)
        for (int64_t s = range.firstStep; s <= range.lastStep; ++s) {
            // A copy: the song keeps its note until the whole block has passed the range check.
            Cell cell = song().measures[s / STEP_COUNT].at(v, int(s % STEP_COUNT));
            if (!isNote(cell)) continue;
            const int moved = cell.value + semitones;
            // A note at 80 moved by 12 would be 92, so it is refused. Returning from here drops
            // the changes gathered so far, since none has been recorded.
            if (moved < 0 || moved > HIGHEST_NOTE) {
                postStatus(status, STATUS_ERROR,
                           "cannot transpose " + std::string(semitones > 0 ? "+" : "") +
                               std::to_string(semitones) + ": the note at " + cellPlace(s, v) +
                               " would be " + std::to_string(moved) + ", outside 0 to 84");
                return;
            }
            cell.value = static_cast<int16_t>(moved);
            cells.push_back(
                {int32_t(s / STEP_COUNT), uint8_t(v * STEP_COUNT + s % STEP_COUNT), cell});
        }
    if (cells.empty()) {
        postStatus(status, STATUS_INFO, std::string("nothing to transpose in ") + where);
        return;
    }
    // The result is not needed: the keys shift by 1 or 12, never 0, so every listed note differs
    // from the one in the song.
    recordBlock(cells, 0, DID_TRANSPOSE, range);
    postStatus(status, STATUS_INFO,
               "transposed " + plural(int64_t(cells.size()), "note", "notes") + " " +
                   (semitones > 0 ? "+" : "") + std::to_string(semitones));
}

// For each of volume, decay, tempo and swing, in each voice of the block: the steps between the
// first and the last cell of that kind get the values between them, by the step's distance from
// the two, rounded to the nearest whole number with halves away from zero. Only empty cells and
// cells of that kind are written: notes, drums and other commands stay. Where two kinds would
// fill the same empty cell, the first of volume, decay, tempo, swing has it.
void Editor::interpolateBlock() {
    const BlockRange range = blockRange();
    static constexpr CommandType KINDS[] = {CMD_VOLUME, CMD_DECAY, CMD_TEMPO, CMD_SWING};
    std::vector<BlockCellChange> cells;
    for (int v = range.firstVoice; v <= range.lastVoice; ++v) {
        // One flag per step of this voice, set once a kind has claimed the step. The song does not
        // change until recordBlock, so cellAt still shows such a step as empty to the kinds that
        // follow; without the flags two kinds would write the same cell.
        std::vector<bool> taken(size_t(range.lastStep - range.firstStep + 1), false);
        auto cellAt = [&](int64_t s) -> const Cell& {
            return song().measures[s / STEP_COUNT].at(v, int(s % STEP_COUNT));
        };
        for (CommandType kind : KINDS) {
            int64_t first = -1, last = -1;
            for (int64_t s = range.firstStep; s <= range.lastStep; ++s) {
                if (cellAt(s).type != kind) continue;
                if (first < 0) first = s;
                last = s;
            }
            // Covers a kind that is absent, one that occurs once, and two cells on neighbouring
            // steps: none has a step between to fill.
            if (first < 0 || last - first < 2) continue;
            const int64_t a = cellAt(first).value, b = cellAt(last).value;
            for (int64_t s = first + 1; s < last; ++s) {
                const Cell& old = cellAt(s);
                const size_t slot = size_t(s - range.firstStep);
                if ((old.type != CMD_EMPTY && old.type != kind) || taken[slot]) continue;
                taken[slot] = true;
                Cell cell = old;
                cell.type = kind;
                // Volume 20 at step 0 and 50 at step 4 give 28, 35 and 43 between them (27.5 and
                // 42.5 round up). Each value comes from the two end cells, not from its neighbour,
                // so rounding does not add up.
                cell.value = static_cast<int16_t>(between(a, b, s - first, last - first));
                cells.push_back(
                    {int32_t(s / STEP_COUNT), uint8_t(v * STEP_COUNT + s % STEP_COUNT), cell});
            }
        }
    }
    // Also false when the cells between already hold the interpolated values. An unmarked block
    // always ends here, as a single step has nothing between.
    if (!recordBlock(cells, 0, DID_INTERPOLATE, range)) {
        postStatus(status, STATUS_INFO,
                   blockMarked ? "nothing to interpolate in the block: it needs two volume, "
                                 "decay, tempo or swing cells of a voice with steps between"
                               : "nothing to interpolate: mark a block with Shift and the arrows");
        return;
    }
    postStatus(status, STATUS_INFO,
               "interpolated " + plural(int64_t(cells.size()), "step", "steps"));
}

// Shared last stage of the operations that edit: keeps only the cells that differ from the song
// and records them, with any added measures, as one history step. Returns false, with nothing
// recorded, when there is no difference, so a key without effect leaves no empty undo step.
bool Editor::recordBlock(const std::vector<BlockCellChange>& cells, int32_t addedMeasures,
                         StepAction action, const BlockRange& where) {
    const int32_t count = measureCount(song());
    BlockChange change;
    change.addedMeasures = addedMeasures;
    for (const BlockCellChange& cell : cells) {
        // A cell in a measure still to be added is compared with an empty one, so empty cells
        // pasted past the end need no entry.
        const Cell current =
            cell.measure < count ? song().measures[cell.measure].cells[cell.index] : Cell{};
        if (std::memcmp(&current, &cell.cell, sizeof(Cell)) != 0) change.cells.push_back(cell);
    }
    // Added measures count as a change by themselves, as when a block of empty cells is pasted
    // past the end.
    if (change.cells.empty() && addedMeasures == 0) return false;
    // The history holds on to this list, so its spare capacity is given back first.
    change.cells.shrink_to_fit();
    HistoryStep step;
    step.kind = STEP_BLOCK;
    step.action = action;
    step.measure = int32_t(where.firstStep / STEP_COUNT);
    step.voice = static_cast<uint8_t>(where.firstVoice);
    step.step = static_cast<uint8_t>(where.firstStep % STEP_COUNT);
    step.data = std::make_unique<StepData>();
    step.data->content = std::move(change);
    // The cursor stays where it is; undo and redo bring it to the block's first cell.
    const int32_t measure = cursorMeasure();
    // The measure is read before this call and set again after it, so the view stays put whatever
    // record does to it.
    record(std::move(step));
    setCursorMeasure(measure);
    return true;
}
