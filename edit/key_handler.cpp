// The frame of the key handler, the MODE_EDIT key map, cell entry and cursor movement.
#include "audio/playback.h"
#include "edit/cursor_values.h"
#include "edit/editor.h"
#include "edit/key_map.h"
#include "edit/keys.h"

void Editor::handleKey(int key) {
    const CommandType noteType = shiftDown ? CMD_NOTE_DELAYED : CMD_NOTE;
    switch (editMode) {
    case MODE_EDIT:
        editKey(key, noteType);
        break;
    case MODE_NUMBER:
        numberKey(key);
        break;
    case MODE_TEXT:
        textKey(key);
        break;
    case MODE_CONFIRM:
        confirmKey(key);
        break;
    case MODE_JAMM:
        jammKey(key);
        break;
    default:
        break;
    }
    wrapCursor();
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

void Editor::refreshCursorValues() {
    const CursorValues values = computeCursorValues(song(), cursorMeasure(), cursorVoice);
    currentVolume = values.volume;
    currentTempo = values.tempo;
    valuesKey_ = {cursorMeasure(), cursorVoice, valuesGeneration_};
}

void Editor::editKey(int key, CommandType noteType) {
    if (cellKey(key, noteType)) return;
    switch (key) {
    case KEY_ESCAPE:
        requestStop(player);
        break;
    case KEY_PAGE_UP:
    case KEY_PAGE_DOWN:
    case KEY_END:
    case KEY_HOME:
        navigationKey(key);
        break;
    case KEY_LEFT:
    case KEY_UP:
    case KEY_RIGHT:
    case KEY_DOWN:
        moveCursor(key);
        break;
    case KEY_EQUALS:
    case KEY_ADD:
        if (octave < 6) ++octave;
        break;
    case KEY_SEPARATOR:
    case KEY_SUBTRACT:
        if (octave > 0) --octave;
        break;
    case 'L':
        openFileRequest(ACT_LOAD);
        break;
    case 'S':
        openFileRequest(ACT_SAVE);
        break;
    case KEY_F10:
        openFileRequest(ACT_EXPORT_WAV);
        break;
    case 'M':
        openNumberPrompt(shiftDown ? ACT_SET_SWING : ACT_SET_TEMPO);
        break;
    case 'V':
        openNumberPrompt(shiftDown ? ACT_SET_DECAY : ACT_SET_VOLUME);
        break;
    case 'N':
        confirmLoss(ACT_NEW_TRACK, "New track? All changes will be lost.");
        break;
    case 'Q':
        confirmLoss(ACT_QUIT, "Quit? All changes will be lost.");
        break;
    case KEY_Z:
        // Without Control z has no use here.
        if (controlDown) shiftDown ? redo() : undo();
        break;
    case KEY_F3:
        openNamePrompt();
        break;
    case KEY_F1:
        playKey(JOB_SINGLE, shiftDown);
        break;
    case KEY_F2:
        playKey(JOB_CONTINUE, shiftDown);
        break;
    case KEY_SCROLL_LOCK:
        toggleFollow();
        break;
    case KEY_F4:
        editMode = MODE_JAMM;
        entryText = "Press Note/Drum keys to hear them.";
        followPlayback = false;
        break;
    case KEY_F5:
        copyMeasure();
        break;
    case KEY_F7:
        pasteMeasure();
        break;
    case KEY_DELETE:
        askDeleteMeasure();
        break;
    case KEY_INSERT:
        insertMeasure();
        break;
    default:
        break;
    }
}

// The keys that write the cell under the cursor: the cursor then moves one step on (Backspace:
// one step back), and wrapCursor carries it across the measure edge; past the last step of the
// song into a new measure. A note, delayed note or
// drum is also heard as live mode plays its key (a delayed note as a plain one), unless the song
// plays: entering notes never stops it.
bool Editor::cellKey(int key, CommandType noteType) {
    const int measure = effectiveMeasure();
    Cell cell = song().measures[measure].at(cursorVoice, cursorStep);
    int move = 1;
    if (const int semitone = noteSemitone(key); semitone >= 0) {
        cell.type = noteType;
        cell.value = static_cast<int16_t>(octave * 12 + semitone);
        if (!songPlaying()) playLive(CMD_NOTE, cell.value);
    } else if (const int drum = drumNumber(key); drum >= 0) {
        cell.type = CMD_DRUM;
        cell.value = static_cast<int16_t>(drum);
        if (!songPlaying()) playLive(CMD_DRUM, cell.value);
    } else if (key == 'H' || key == 'J' || key == 'K') {
        cell.type = CMD_WAVEFORM;
        cell.value = key == 'H' ? 1 : key == 'J' ? 0 : 2;
    } else if (key == 'X') {
        cell.type = CMD_NOTE_OFF;
    } else if (key == KEY_PERIOD || key == KEY_DECIMAL) {
        cell.type = CMD_EMPTY;
    } else if (key == KEY_BACKSPACE) {
        cell.type = CMD_EMPTY;
        move = -1;
    } else {
        return false;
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
    return true;
}

// Left and Right cross into the neighbouring measure as every key's closing wrap does; the
// wrap runs here already so that the "Current" values are those of the new position.
void Editor::moveCursor(int key) {
    switch (key) {
    case KEY_UP:
        if (cursorVoice > 0) --cursorVoice;
        break;
    case KEY_DOWN:
        if (cursorVoice < VOICE_COUNT - 1) ++cursorVoice;
        break;
    case KEY_LEFT:
        --cursorStep;
        break;
    case KEY_RIGHT:
        ++cursorStep;
        break;
    default:
        break;
    }
    wrapCursor();
    refreshCursorValues();
}
