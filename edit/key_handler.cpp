// The frame of the key handler, the editing actions of the key table, cell entry and cursor
// movement.
#include <algorithm>

#include "audio/playback.h"
#include "edit/cursor_values.h"
#include "edit/editor.h"
#include "edit/keys.h"

namespace {

constexpr int HIGHEST_NOTE = 84; // B of octave 6 plus one: p at octave 6

int semitoneOf(KeyAction action) {
    return action - ACTION_NOTE_FIRST;
}

bool isNoteAction(KeyAction action) {
    return action >= ACTION_NOTE_FIRST && action <= ACTION_NOTE_LAST;
}

int drumOf(KeyAction action) {
    switch (action) {
    case ACTION_DRUM_BASS:
        return 1;
    case ACTION_DRUM_SNARE:
        return 2;
    case ACTION_DRUM_HIHAT:
        return 3;
    case ACTION_DRUM_CLAP:
        return 4;
    default:
        return -1;
    }
}

} // namespace

void Editor::handleKey(int key) {
    handleInput(keyEvent(key, heldModifiers()));
}

uint8_t Editor::heldModifiers() const {
    return static_cast<uint8_t>((shiftDown ? MOD_SHIFT : 0) | (controlDown ? MOD_CONTROL : 0) |
                                (altDown ? MOD_ALT : 0));
}

void Editor::handleInput(const InputEvent& event) {
    if (helpOpen && editMode == MODE_EDIT) {
        helpKey(event);
        return;
    }
    switch (editMode) {
    case MODE_EDIT:
        editInput(event);
        break;
    case MODE_NUMBER:
        numberKey(event);
        break;
    case MODE_TEXT:
        textKey(event);
        break;
    case MODE_CONFIRM:
        confirmKey(event);
        break;
    case MODE_JAMM:
        jammKey(event);
        break;
    default:
        break;
    }
    wrapCursor();
    updateCursorValues();
}

int Editor::effectiveMeasure() const {
    const int count = measureCount(song());
    const int m = cursorMeasure();
    if (m > count - 1) return count - 1;
    if (m < 0) return 0;
    return m;
}

void Editor::wrapCursor() {
    int32_t measure = cursorMeasure();
    if (cursorStep < 0) {
        if (measure > 0) {
            cursorStep = STEP_COUNT - 1;
            --measure;
        } else {
            cursorStep = 0;
        }
    }
    if (cursorStep > STEP_COUNT - 1) {
        if (measure < measureCount(song()) - 1) {
            cursorStep = 0;
            ++measure;
        } else {
            cursorStep = STEP_COUNT - 1;
        }
    }
    setCursorMeasure(measure);
}

// The measure the screen shows: a cursor measure lowered for the start of playback (-1) or left
// past the end by a deletion shows the first or the last measure, and so do the values.
void Editor::refreshCursorValues() {
    const CursorValues values = valuesIndex_.query(song(), effectiveMeasure(), cursorVoice);
    currentVolume = values.volume;
    currentTempo = values.tempo;
    valuesKey_ = {effectiveMeasure(), cursorVoice, valuesGeneration_};
}

void Editor::updateCursorValues() {
    if (valuesKey_ != ValuesKey{effectiveMeasure(), cursorVoice, valuesGeneration_})
        refreshCursorValues();
}

// A note from another source is entered as a note key would enter it.
void Editor::editInput(const InputEvent& event) {
    if (event.kind == INPUT_NOTE) {
        enterNote(event.note, event.shift() ? CMD_NOTE_DELAYED : CMD_NOTE);
        return;
    }
    const KeyAction action = findAction(keyLayout, KEYS_EDIT, event);
    if (isNoteAction(action)) {
        enterNote(octave * 12 + semitoneOf(action), event.shift() ? CMD_NOTE_DELAYED : CMD_NOTE);
        return;
    }
    if (const int drum = drumOf(action); drum > 0) {
        enterCell(Cell{CMD_DRUM, 0, static_cast<int16_t>(drum)}, true, 1);
        return;
    }
    switch (action) {
    case ACTION_NOTE_OFF:
        enterCell(Cell{CMD_NOTE_OFF, 0, 0}, false, 1);
        break;
    case ACTION_CLEAR:
        enterCell(Cell{CMD_EMPTY, 0, 0}, false, 1);
        break;
    case ACTION_CLEAR_BACK:
        enterCell(Cell{CMD_EMPTY, 0, 0}, false, -1);
        break;
    case ACTION_WAVE_SQUARE:
        enterCell(Cell{CMD_WAVEFORM, 0, 1}, true, 1);
        break;
    case ACTION_WAVE_SAWTOOTH:
        enterCell(Cell{CMD_WAVEFORM, 0, 0}, true, 1);
        break;
    case ACTION_WAVE_TRIANGLE:
        enterCell(Cell{CMD_WAVEFORM, 0, 2}, true, 1);
        break;
    case ACTION_OCTAVE_UP:
        if (octave < 6) ++octave;
        break;
    case ACTION_OCTAVE_DOWN:
        if (octave > 0) --octave;
        break;
    case ACTION_STOP:
        blockMarked = false;
        requestStop(player);
        break;
    case ACTION_CURSOR_LEFT:
    case ACTION_CURSOR_RIGHT:
    case ACTION_CURSOR_UP:
    case ACTION_CURSOR_DOWN:
        blockMarked = false;
        moveCursor(action);
        break;
    case ACTION_FIRST_STEP:
    case ACTION_LAST_STEP:
    case ACTION_SONG_START:
    case ACTION_SONG_END:
    case ACTION_PREVIOUS_MEASURE:
    case ACTION_NEXT_MEASURE:
        blockMarked = false;
        navigationKey(action);
        break;
    case ACTION_MARK_LEFT:
    case ACTION_MARK_RIGHT:
    case ACTION_MARK_UP:
    case ACTION_MARK_DOWN:
    case ACTION_MARK_PREVIOUS_MEASURE:
    case ACTION_MARK_NEXT_MEASURE:
    case ACTION_MARK_FIRST_STEP:
    case ACTION_MARK_LAST_STEP:
    case ACTION_UNMARK:
    case ACTION_BLOCK_COPY:
    case ACTION_BLOCK_CUT:
    case ACTION_BLOCK_PASTE:
    case ACTION_BLOCK_CLEAR:
    case ACTION_TRANSPOSE_UP:
    case ACTION_TRANSPOSE_DOWN:
    case ACTION_TRANSPOSE_OCTAVE_UP:
    case ACTION_TRANSPOSE_OCTAVE_DOWN:
    case ACTION_INTERPOLATE:
        blockKey(action);
        break;
    case ACTION_LOAD:
        openFileRequest(ACT_LOAD);
        break;
    case ACTION_SAVE:
        openFileRequest(ACT_SAVE);
        break;
    case ACTION_EXPORT:
        openFileRequest(ACT_EXPORT_WAV);
        break;
    case ACTION_TEMPO:
        openNumberPrompt(ACT_SET_TEMPO);
        break;
    case ACTION_SWING:
        openNumberPrompt(ACT_SET_SWING);
        break;
    case ACTION_VOLUME:
        openNumberPrompt(ACT_SET_VOLUME);
        break;
    case ACTION_DECAY:
        openNumberPrompt(ACT_SET_DECAY);
        break;
    case ACTION_NEW:
        confirmLoss(ACT_NEW_TRACK, "New track? All changes will be lost.");
        break;
    case ACTION_QUIT:
        confirmLoss(ACT_QUIT, "Quit? All changes will be lost.");
        break;
    case ACTION_UNDO:
        undo();
        break;
    case ACTION_REDO:
        redo();
        break;
    case ACTION_NAME:
        openNamePrompt();
        break;
    case ACTION_PLAY_MEASURE:
        playKey(JOB_SINGLE, false);
        break;
    case ACTION_PLAY_SONG:
        playKey(JOB_CONTINUE, false);
        break;
    case ACTION_LOOP_MEASURE:
        playKey(JOB_SINGLE, true);
        break;
    case ACTION_LOOP_SONG:
        playKey(JOB_CONTINUE, true);
        break;
    case ACTION_FOLLOW:
        toggleFollow();
        break;
    case ACTION_MUTE_VOICE:
        toggleMute();
        break;
    case ACTION_SOLO_VOICE:
        toggleSolo();
        break;
    case ACTION_LIVE:
        editMode = MODE_JAMM;
        entryText = "Press Note/Drum keys to hear them.";
        followPlayback = false;
        break;
    case ACTION_COPY_MEASURE:
        copyMeasure(false);
        break;
    case ACTION_COPY_VOICE:
        copyMeasure(true);
        break;
    case ACTION_PASTE_MEASURE:
        pasteMeasure();
        break;
    case ACTION_DELETE_MEASURE:
        askDeleteMeasure();
        break;
    case ACTION_INSERT_MEASURE:
        insertMeasure();
        break;
    case ACTION_HELP:
        helpPage = helpLines(keyLayout);
        helpScroll = 0;
        helpOpen = true;
        break;
    default:
        break;
    }
}

void Editor::helpKey(const InputEvent& event) {
    const int32_t last = std::max<int32_t>(0, int32_t(helpPage.size()) - HELP_ROWS);
    switch (findAction(keyLayout, KEYS_HELP, event)) {
    case ACTION_HELP_UP:
        helpScroll -= 1;
        break;
    case ACTION_HELP_DOWN:
        helpScroll += 1;
        break;
    case ACTION_HELP_PAGE_UP:
        helpScroll -= HELP_ROWS - 1;
        break;
    case ACTION_HELP_PAGE_DOWN:
        helpScroll += HELP_ROWS - 1;
        break;
    case ACTION_HELP_CLOSE:
        helpOpen = false;
        break;
    default:
        break;
    }
    helpScroll = std::clamp(helpScroll, 0, last);
}

// A note beyond the keyboard's range (the upper row of a two-row layout at a high octave) is
// refused: no cell holds it and the cursor stays.
void Editor::enterNote(int32_t note, CommandType type) {
    if (note < 0 || note > HIGHEST_NOTE) {
        postStatus(status, STATUS_ERROR,
                   "no note above C7: lower the octave (octave " + std::to_string(octave) + ")");
        return;
    }
    enterCell(Cell{type, 0, static_cast<int16_t>(note)}, true, 1);
}

// Writes the cell under the cursor, then moves the cursor one step on (or back); wrapCursor
// carries it across the measure edge, and past the last step of the song into a new measure. A
// note, delayed note or drum is also heard as live mode plays its key (a delayed note as a plain
// one); while the song plays it sounds over the song, which goes on. Note-off and clearing write
// the type alone and keep the value; nothing here writes `reserved`.
void Editor::enterCell(Cell written, bool withValue, int move) {
    const int measure = effectiveMeasure();
    Cell cell = song().measures[measure].at(cursorVoice, cursorStep);
    cell.type = written.type;
    if (withValue) cell.value = written.value;
    const bool sounds =
        cell.type == CMD_NOTE || cell.type == CMD_NOTE_DELAYED || cell.type == CMD_DRUM;
    if (sounds) {
        const CommandType heard = cell.type == CMD_DRUM ? CMD_DRUM : CMD_NOTE;
        if (songPlaying())
            previewOverSong(heard, cell.value);
        else
            playLive(heard, cell.value);
    }
    // At the last step of the song the entry goes on into a new empty measure.
    const bool atSongEnd = move > 0 && cursorStep == STEP_COUNT - 1 &&
                           measure == measureCount(song()) - 1 &&
                           measureCount(song()) < MAX_MEASURES;
    if (atSongEnd) {
        writeCellAndAppend(measure, cursorVoice, cursorStep, cell);
        setCursorMeasure(measure); // the measure shown, wherever the field stood
    } else {
        writeCell(measure, cursorVoice, cursorStep, cell, DID_CELL_ENTRY);
    }
    cursorStep += move;
}

void Editor::placeCursor(int32_t voice, int32_t step) {
    if (editMode != MODE_EDIT || voice < 0 || voice >= VOICE_COUNT || step < 0 ||
        step >= STEP_COUNT)
        return;
    blockMarked = false;
    cursorVoice = voice;
    cursorStep = step;
    wrapCursor();
    refreshCursorValues();
}

// Left and Right cross into the neighbouring measure as every key's closing wrap does; the
// wrap runs here already so that the "Current" values are those of the new position.
void Editor::moveCursor(KeyAction action) {
    switch (action) {
    case ACTION_CURSOR_UP:
        if (cursorVoice > 0) --cursorVoice;
        break;
    case ACTION_CURSOR_DOWN:
        if (cursorVoice < VOICE_COUNT - 1) ++cursorVoice;
        break;
    case ACTION_CURSOR_LEFT:
        --cursorStep;
        break;
    case ACTION_CURSOR_RIGHT:
        ++cursorStep;
        break;
    default:
        break;
    }
    wrapCursor();
    refreshCursorValues();
}
