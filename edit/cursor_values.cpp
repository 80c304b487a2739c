#include "edit/cursor_values.h"

CursorValues computeCursorValues(const Song& song, int cursorMeasure, int cursorVoice) {
    CursorValues values{-1, -1};
    if (cursorMeasure >= 0) {
        const int last =
            cursorMeasure < measureCount(song) ? cursorMeasure : measureCount(song) - 1;
        for (int m = 0; m <= last; ++m) {
            for (int v = 0; v < VOICE_COUNT; ++v) {
                for (int s = 0; s < STEP_COUNT; ++s) {
                    const Cell& cell = song.measures[m].at(v, s);
                    if (cell.type == CMD_TEMPO) values.tempo = cell.value;
                    if (cell.type == CMD_VOLUME && v == cursorVoice) values.volume = cell.value;
                }
            }
        }
    }
    if (values.volume == -1) values.volume = DEFAULT_VOLUME[cursorVoice];
    if (values.tempo == -1) values.tempo = DEFAULT_TEMPO;
    return values;
}
