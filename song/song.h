// Cells, measures, songs and playback jobs: the records every other part of KOPA works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The code held in a cell's `type`. Codes 10 to 255 carry no meaning in a song; they are drawn as
// nothing, skipped when parameters are resolved and rendered like CMD_EMPTY.
enum CommandType : uint8_t {
    CMD_EMPTY = 0,
    CMD_DRUM = 1,
    CMD_TEMPO = 2,
    CMD_VOLUME = 3,
    CMD_NOTE = 4,
    CMD_NOTE_OFF = 5,
    CMD_NOTE_DELAYED = 6,
    CMD_WAVEFORM = 7,
    CMD_DECAY = 8,
    CMD_SWING = 9,
};

constexpr int VOICE_COUNT = 4;
constexpr int STEP_COUNT = 16;
constexpr int CELLS_PER_MEASURE = VOICE_COUNT * STEP_COUNT;
// A set of voices as bits, voice v in bit v: all four.
constexpr uint8_t ALL_VOICES = (1u << VOICE_COUNT) - 1;
// The most measures a song may have, in a file or in the editor: the five digits the measure
// counter shows. Loading, saving and editing all keep to it.
constexpr int MAX_MEASURES = 99999;

// One step of one voice. `reserved` is never read or stored; it is zeroed only so that every
// cell's bytes are defined.
struct Cell {
    uint8_t type = CMD_EMPTY;
    uint8_t reserved = 0;
    int16_t value = 0;
};
static_assert(sizeof(Cell) == 4, "a cell is four bytes");

inline Cell makeCell(uint8_t type, int16_t value = 0) {
    return Cell{type, 0, value};
}

// Four voices of sixteen steps, voice-major: the cell of voice v, step s is cells[v * 16 + s].
struct Measure {
    Cell cells[CELLS_PER_MEASURE];

    Cell& at(int voice, int step) { return cells[voice * STEP_COUNT + step]; }
    const Cell& at(int voice, int step) const { return cells[voice * STEP_COUNT + step]; }
};
static_assert(sizeof(Measure) == 256, "a measure is a plain block of 64 cells");

// Playing parameters of one voice.
struct VoiceState {
    int32_t decay = 0;
    int32_t volume = 0;
    int32_t waveform = 0;
};

// A song's content is its name and measures. tempo, swing and voices are the playing parameters
// in force at one point of the song: resolveState fills them, the renderer keeps them current.
struct Song {
    int32_t tempo = 0;
    int32_t swing = 0;
    std::string name = "TheSong";
    std::vector<Measure> measures;
    VoiceState voices[VOICE_COUNT];
};

enum JobMode : int32_t {
    JOB_CONTINUE = 0,
    JOB_SINGLE = 1,
    JOB_FINISHED = 2,
};

// A song with a playing position. measureIndex is the measure last fetched for playing (before
// the first fetch, the one just before the first to play).
struct PlaybackJob {
    int32_t measureIndex = 0;
    int32_t loopMeasure = -1;
    int32_t mode = JOB_CONTINUE;
    Song song;
};

// Name "TheSong" and exactly one empty measure; tempo, swing and voices are left as they were.
void newSong(Song& song);

// Makes dst an independent copy of src, playing parameters included.
void copySong(const Song& src, Song& dst);

// Fills tempo, swing and the four voice states with the parameters in force at the end of
// measure n (-1 <= n < measure count); n = -1 gives the defaults.
void resolveState(Song& song, int n);

inline int measureCount(const Song& song) {
    return static_cast<int>(song.measures.size());
}

// Defaults of resolveState, also used by the "Current" panel.
constexpr int32_t DEFAULT_TEMPO = 37;
constexpr int32_t DEFAULT_SWING = 0;
constexpr int32_t DEFAULT_VOLUME[VOICE_COUNT] = {25, 25, 25, 50};
constexpr int32_t DEFAULT_WAVEFORM[VOICE_COUNT] = {1, 1, 0, 2};
constexpr int32_t DEFAULT_DECAY[VOICE_COUNT] = {0, 0, 0, 0};
