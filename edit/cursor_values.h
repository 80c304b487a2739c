// The volume and tempo that the "Current" panel shows for a cursor position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/song.h"

struct CursorValues {
    int32_t volume;
    int32_t tempo;
};

// Scans measures 0 up to cursorMeasure (bounded by the song), voices 0-3, steps 0-15; the last
// tempo cell in any voice and the last volume cell of cursorVoice win. A negative cursor measure
// gives the defaults. cursorVoice is 0-3.
CursorValues computeCursorValues(const Song& song, int cursorMeasure, int cursorVoice);

// The same values, and the playing parameters resolveState gives, without reading the song from
// its start: the last value of each kind is kept per run of measures (BLOCK at first; a run grows
// and splits as measures are put in and shrinks as they are taken out, so that a change touches
// one run and moves no other), so that a query reads the cursor's own run from the song and then
// one summary per earlier run. The owner reports every change (the editor's steps do); a song
// whose measures were replaced as a whole (another list or another count) is noticed and read
// again. Summaries are made as queries need them.
class CursorValueIndex {
  public:
    static constexpr int BLOCK = 16;

    CursorValues query(const Song& song, int cursorMeasure, int cursorVoice);
    // What resolveState(song, n) does, to the same values.
    void resolve(Song& song, int n);
    // Reads the whole song now, so that no later query has to.
    void build(const Song& song);
    // After the change: measure m holds new cells, or was put in at m, or was taken out of m.
    void measureChanged(const Song& song, int m);
    void measureInserted(const Song& song, int m);
    void measureDeleted(const Song& song, int m);
    // After measures were added or taken away at the end of the song, which held countBefore.
    void endChanged(const Song& song, int countBefore);
    // Forgets everything: the song is another one.
    void reset();
    size_t bytes() const;

    // The values a measure or a run of measures leaves in force, by kind; `has` marks the kinds
    // it holds at all. The "Current" values are the last cells in the full scan's order (for the
    // tempo, the highest voice that has one), -1 included. The playing parameters are read as
    // resolveState reads them: a cell of -1 is passed over, and the tempo and swing are those of
    // the lowest voice that has one.
    enum Field {
        F_CURRENT_TEMPO,
        F_CURRENT_VOLUME,
        F_TEMPO = F_CURRENT_VOLUME + VOICE_COUNT,
        F_SWING,
        F_VOLUME,
        F_WAVEFORM = F_VOLUME + VOICE_COUNT,
        F_DECAY = F_WAVEFORM + VOICE_COUNT,
        FIELD_COUNT = F_DECAY + VOICE_COUNT,
    };
    struct Last {
        uint32_t has = 0;
        int16_t value[FIELD_COUNT] = {};
    };

  private:
    struct Run {
        int32_t count = 0;
        bool fresh = false; // `last` is of the run's measures as they are
        Last last;
    };

    static Last lastOf(const Measure& measure);
    // What measures 0 to `last` leave in force of the kinds in `wanted`.
    Last gather(const Song& song, int last, uint32_t wanted);
    void noteSong(const Song& song);
    // Whether the index is of `song` as it was before a change that left `count` measures in it;
    // another song is forgotten, and read again at the next query.
    bool follows(const Song& song, size_t count);
    size_t runOf(int m) const;
    const Last& summary(const Song& song, size_t run);
    void noteChange(const Song& song);

    std::vector<Run> runs_; // in song order, each of at least one measure; empty: nothing known
    std::vector<int32_t> starts_;    // the first measure of each run
    const void* songData_ = nullptr; // the song the summaries are of
    size_t songCount_ = 0;
};
