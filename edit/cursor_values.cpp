#include "edit/cursor_values.h"

#include <algorithm>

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

namespace {

using Last = CursorValueIndex::Last;

void put(Last& last, int field, int16_t value) {
    last.has = last.has | 1u << field;
    last.value[field] = value;
}

// Later wins: what `later` holds replaces what `into` holds.
void cover(Last& into, const Last& later) {
    if (later.has == 0) return;
    for (int f = 0; f < CursorValueIndex::FIELD_COUNT; ++f)
        if (later.has >> f & 1u) into.value[f] = later.value[f];
    into.has = into.has | later.has;
}

// Earlier fills in: what `earlier` holds only where `into` holds nothing yet.
void fillFrom(Last& into, const Last& earlier, uint32_t wanted) {
    const uint32_t missing = static_cast<uint32_t>(wanted & earlier.has & ~into.has);
    if (missing == 0) return;
    for (int f = 0; f < CursorValueIndex::FIELD_COUNT; ++f)
        if (missing >> f & 1u) into.value[f] = earlier.value[f];
    into.has = into.has | missing;
}

constexpr uint32_t bit(int field) {
    return 1u << field;
}

// The playing parameters' kinds: all from F_TEMPO on.
constexpr uint32_t ALL_STATE =
    ((1u << CursorValueIndex::FIELD_COUNT) - 1) & ~((1u << CursorValueIndex::F_TEMPO) - 1);

// Most measures hold notes only: one branch-free pass tells them apart.
bool holdsSettings(const Measure& measure) {
    unsigned any = 0;
    for (const Cell& cell : measure.cells) {
        const unsigned type = cell.type;
        any |= static_cast<unsigned>(type - CMD_TEMPO < 2u) |   // tempo, volume
               static_cast<unsigned>(type - CMD_WAVEFORM < 3u); // waveform, decay, swing
    }
    return any != 0;
}

} // namespace

Last CursorValueIndex::lastOf(const Measure& measure) {
    Last last;
    if (!holdsSettings(measure)) return last;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        for (int s = 0; s < STEP_COUNT; ++s) {
            const Cell& cell = measure.at(v, s);
            if (cell.type == CMD_TEMPO) put(last, F_CURRENT_TEMPO, cell.value);
            if (cell.type == CMD_VOLUME) put(last, F_CURRENT_VOLUME + v, cell.value);
            if (cell.value == -1) continue;
            if (cell.type == CMD_VOLUME) put(last, F_VOLUME + v, cell.value);
            if (cell.type == CMD_WAVEFORM) put(last, F_WAVEFORM + v, cell.value);
            if (cell.type == CMD_DECAY) put(last, F_DECAY + v, cell.value);
        }
    }
    // The lowest voice that holds a tempo or a swing gives it: its last step.
    for (int v = VOICE_COUNT - 1; v >= 0; --v) {
        for (int s = 0; s < STEP_COUNT; ++s) {
            const Cell& cell = measure.at(v, s);
            if (cell.value == -1) continue;
            if (cell.type == CMD_TEMPO) put(last, F_TEMPO, cell.value);
            if (cell.type == CMD_SWING) put(last, F_SWING, cell.value);
        }
    }
    return last;
}

Last CursorValueIndex::gather(const Song& song, int last, uint32_t wanted) {
    noteSong(song);
    Last in;
    // The cursor's own block straight from the song, so that cells written into it directly are
    // seen too.
    for (int m = last / BLOCK * BLOCK; m <= last; ++m)
        cover(in, lastOf(song.measures[m]));
    for (int b = last / BLOCK - 1; b >= 0 && (in.has & wanted) != wanted; --b)
        fillFrom(in, block(song, b), wanted);
    return in;
}

CursorValues CursorValueIndex::query(const Song& song, int cursorMeasure, int cursorVoice) {
    int32_t tempo = -1, volume = -1;
    if (cursorMeasure >= 0) {
        const int volumeField = F_CURRENT_VOLUME + cursorVoice;
        const uint32_t wanted = bit(F_CURRENT_TEMPO) | bit(volumeField);
        const Last in = gather(song, std::min(cursorMeasure, measureCount(song) - 1), wanted);
        if (in.has & bit(F_CURRENT_TEMPO)) tempo = in.value[F_CURRENT_TEMPO];
        if (in.has & bit(volumeField)) volume = in.value[volumeField];
    }
    // A cell holding -1 stands for no value, as in the full scan.
    if (volume == -1) volume = DEFAULT_VOLUME[cursorVoice];
    if (tempo == -1) tempo = DEFAULT_TEMPO;
    return CursorValues{volume, tempo};
}

void CursorValueIndex::resolve(Song& song, int n) {
    if (n >= measureCount(song)) n = measureCount(song) - 1;
    const Last in = n >= 0 ? gather(song, n, ALL_STATE) : Last{};
    auto valueOr = [&](int field, int32_t fallback) {
        return (in.has >> field & 1u) ? int32_t{in.value[field]} : fallback;
    };
    song.tempo = valueOr(F_TEMPO, DEFAULT_TEMPO);
    song.swing = valueOr(F_SWING, DEFAULT_SWING);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        song.voices[v].volume = valueOr(F_VOLUME + v, DEFAULT_VOLUME[v]);
        song.voices[v].waveform = valueOr(F_WAVEFORM + v, DEFAULT_WAVEFORM[v]);
        song.voices[v].decay = valueOr(F_DECAY + v, DEFAULT_DECAY[v]);
    }
}

void CursorValueIndex::build(const Song& song) {
    noteSong(song);
    extendTo(song, measureCount(song));
    for (int b = 0; b < measureCount(song) / BLOCK; ++b)
        block(song, b);
}

void CursorValueIndex::measureChanged(const Song& song, int m) {
    if (m < static_cast<int>(measures_.size())) measures_[m] = lastOf(song.measures[m]);
    const size_t b = static_cast<size_t>(m / BLOCK);
    if (b < blockFresh_.size()) blockFresh_[b] = 0;
    noteChange(song);
}

void CursorValueIndex::measureInserted(const Song& song, int m) {
    if (m < static_cast<int>(measures_.size()))
        measures_.insert(measures_.begin() + m, lastOf(song.measures[m]));
    staleFrom(m);
    noteChange(song);
}

void CursorValueIndex::measureDeleted(const Song& song, int m) {
    if (m < static_cast<int>(measures_.size())) measures_.erase(measures_.begin() + m);
    staleFrom(m);
    noteChange(song);
}

void CursorValueIndex::reset() {
    measures_.clear();
    blocks_.clear();
    blockFresh_.clear();
    songData_ = nullptr;
    songCount_ = 0;
}

size_t CursorValueIndex::bytes() const {
    return measures_.capacity() * sizeof(Last) + blocks_.capacity() * sizeof(Last) +
           blockFresh_.capacity();
}

void CursorValueIndex::noteSong(const Song& song) {
    if (song.measures.data() == songData_ && song.measures.size() == songCount_) return;
    reset();
    noteChange(song);
}

// The summaries are of this song as it now is.
void CursorValueIndex::noteChange(const Song& song) {
    songData_ = song.measures.data();
    songCount_ = song.measures.size();
}

void CursorValueIndex::extendTo(const Song& song, int measureEnd) {
    measures_.reserve(song.measures.size());
    for (int m = static_cast<int>(measures_.size()); m < measureEnd; ++m)
        measures_.push_back(lastOf(song.measures[m]));
}

// Only whole blocks before the cursor's are asked for, so every measure of one is in the song.
const Last& CursorValueIndex::block(const Song& song, int b) {
    if (static_cast<size_t>(b) >= blocks_.size()) {
        blocks_.resize(static_cast<size_t>(b) + 1);
        blockFresh_.resize(static_cast<size_t>(b) + 1, 0);
    }
    Last& of = blocks_[b];
    if (blockFresh_[b]) return of;
    extendTo(song, (b + 1) * BLOCK);
    of = Last{};
    for (int m = b * BLOCK; m < (b + 1) * BLOCK; ++m)
        cover(of, measures_[m]);
    blockFresh_[b] = 1;
    return of;
}

void CursorValueIndex::staleFrom(int m) {
    for (size_t b = static_cast<size_t>(m / BLOCK); b < blockFresh_.size(); ++b)
        blockFresh_[b] = 0;
}
