// The songs the benchmarks edit and play: notes in three voices and drums in the fourth on every
// step, a tempo every eighth measure and, when asked, a volume in voice 2 every `volumeEvery`
// measures.
#pragma once

#include <string>

#include "song/song.h"

inline Song busySong(int measures, std::string name, int volumeEvery = 0) {
    Song song;
    song.name = std::move(name);
    song.measures.resize(measures);
    for (int m = 0; m < measures; ++m) {
        Measure& measure = song.measures[m];
        for (int s = 0; s < STEP_COUNT; ++s) {
            for (int v = 0; v < 3; ++v)
                measure.at(v, s) = makeCell(CMD_NOTE, static_cast<int16_t>(24 + (m + s + v) % 48));
            measure.at(3, s) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + s % 4));
        }
        if (m % 8 == 0) measure.at(1, 0) = makeCell(CMD_TEMPO, 37);
        if (volumeEvery > 0 && m % volumeEvery == 0) measure.at(2, 5) = makeCell(CMD_VOLUME, 40);
    }
    return song;
}
