// The volume and tempo that the "Current" panel shows for a cursor position.
#pragma once

#include "song/song.h"

struct CursorValues {
    int32_t volume;
    int32_t tempo;
};

// Scans measures 0 up to cursorMeasure (bounded by the song), voices 0-3, steps 0-15; the last
// tempo cell in any voice and the last volume cell of cursorVoice win. A negative cursor measure
// gives the defaults. cursorVoice is 0-3.
CursorValues computeCursorValues(const Song& song, int cursorMeasure, int cursorVoice);
