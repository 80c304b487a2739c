/*
 * Finds the volume and tempo in force at a cursor position, and the playing parameters, by
 * scanning the song from its start or through an index of runs of measures. The index folds each
 * run into one summary, made when first needed and kept until a reported change marks it stale. A
 * query reads the cursor's run directly, then walks back through earlier summaries until the
 * wanted kinds are found. Changes are reported after they are made, since the new measure count is
 * checked against the remembered one.
 */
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
                    // Voices are scanned one after the other, so within a measure a tempo at voice
                    // 2, step 0 beats one at voice 0, step 15.
                    const Cell& cell = song.measures[m].at(v, s);
                    if (cell.type == CMD_TEMPO) values.tempo = cell.value;
                    if (cell.type == CMD_VOLUME && v == cursorVoice) values.volume = cell.value;
                }
            }
        }
    }
    // -1 also marks nothing found, so a last cell holding -1 gives the default even when an
    // earlier cell held a real value.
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
        // Unsigned subtraction wraps codes below the first one to huge numbers, so one comparison
        // tests both ends of a range. This needs the command codes in each group to be
        // consecutive.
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
            // The current kinds are taken before the test for -1, the playing kinds after it:
            // volumes 90 then -1 leave -1 in F_CURRENT_VOLUME and 90 in F_VOLUME for that voice.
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
        // Going down the voices, the lowest writes last: tempo 120 in voice 0 and 140 in voice 2
        // leave F_TEMPO at 120 but F_CURRENT_TEMPO at 140.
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
    Last in;
    // An empty song arrives here as -1 and must stop before runOf, which needs at least one run.
    if (last < 0) return in;
    noteSong(song);
    const size_t run = runOf(last);
    // The cursor's own run straight from the song, so that cells written into it directly are
    // seen too.
    for (int m = starts_[run]; m <= last; ++m)
        cover(in, lastOf(song.measures[m]));
    // The condition tests r before lowering it, so the body sees run - 1 down to 0 and no wrapped
    // index. Newer runs come first, so fillFrom must not overwrite what they gave.
    for (size_t r = run; r-- > 0 && (in.has & wanted) != wanted;)
        fillFrom(in, summary(song, r), wanted);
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
    for (size_t r = 0; r < runs_.size(); ++r)
        summary(song, r);
}

void CursorValueIndex::measureChanged(const Song& song, int m) {
    if (!follows(song, songCount_)) return;
    runs_[runOf(m)].fresh = false;
    noteChange(song);
}

void CursorValueIndex::measureInserted(const Song& song, int m) {
    if (!follows(song, songCount_ + 1)) return;
    // Past the end counts as the last run.
    const size_t r = runOf(m);
    Run& run = runs_[r];
    ++run.count;
    run.fresh = false;
    // Later summaries stay fresh: their measures only move by one, and a summary holds no
    // positions.
    for (size_t after = r + 1; after < starts_.size(); ++after)
        ++starts_[after];
    if (run.count > 2 * BLOCK) {
        const int32_t kept = run.count / 2;
        Run rest;
        rest.count = run.count - kept;
        // Written before the insert, which can reallocate runs_ and leave the reference run
        // dangling. A run of 33 becomes 16 and 17, both stale.
        run.count = kept;
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1, rest);
        starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(r) + 1, starts_[r] + kept);
    }
    noteChange(song);
}

void CursorValueIndex::measureDeleted(const Song& song, int m) {
    if (!follows(song, songCount_ - 1)) return;
    const size_t r = runOf(m);
    Run& run = runs_[r];
    --run.count;
    run.fresh = false;
    for (size_t after = r + 1; after < starts_.size(); ++after)
        --starts_[after];
    // A small run takes in the one after it, so that deletes never leave many tiny runs.
    if (r + 1 < runs_.size() && run.count + runs_[r + 1].count <= BLOCK) {
        run.count += runs_[r + 1].count;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1);
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(r) + 1);
    }
    // Zero is left only when the next run was too large to merge or there is none. The next run's
    // start was already lowered to this one's, so the starts stay continuous.
    if (run.count == 0) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(r));
    }
    noteChange(song);
}

void CursorValueIndex::endChanged(const Song& song, int countBefore) {
    if (runs_.empty() || songCount_ != static_cast<size_t>(countBefore)) {
        reset();
        return;
    }
    const int32_t count = measureCount(song);
    while (!starts_.empty() && starts_.back() >= count) {
        runs_.pop_back();
        starts_.pop_back();
    }
    // The last run is cut to the end, or takes new measures until it holds BLOCK; then new runs.
    int32_t end = 0;
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // Growing from 20 to 50 measures, a last run of 4 at 16 fills up to 16, and new runs of 16
        // and 2 follow at 32 and 48. A run already above BLOCK takes no more.
        const int32_t size = std::min(count - starts_.back(), std::max(last.count, int32_t{BLOCK}));
        if (size != last.count) last.fresh = false;
        last.count = size;
        end = starts_.back() + size;
    }
    for (; end < count; end += BLOCK) {
        runs_.push_back(Run{std::min(BLOCK, count - end), false, {}});
        starts_.push_back(end);
    }
    noteChange(song);
}

void CursorValueIndex::reset() {
    runs_.clear();
    starts_.clear();
    songData_ = nullptr;
    songCount_ = 0;
}

size_t CursorValueIndex::bytes() const {
    return runs_.capacity() * sizeof(Run) + starts_.capacity() * sizeof(int32_t);
}

// A song not known yet is cut into runs of BLOCK measures, none of them read.
void CursorValueIndex::noteSong(const Song& song) {
    // Only the list's identity and count are looked at, not its cells, so a cell written in place
    // needs measureChanged to mark its run stale.
    if (!runs_.empty() && song.measures.identity() == songData_ &&
        song.measures.size() == songCount_)
        return;
    reset();
    const int32_t count = measureCount(song);
    runs_.reserve(static_cast<size_t>(count / BLOCK + 1));
    starts_.reserve(runs_.capacity());
    for (int32_t start = 0; start < count; start += BLOCK) {
        runs_.push_back(Run{std::min(BLOCK, count - start), false, {}});
        starts_.push_back(start);
    }
    noteChange(song);
}

// An insert or delete may move the list, so its identity is compared only when the count is meant
// to stay the same.
bool CursorValueIndex::follows(const Song& song, size_t count) {
    if (runs_.empty()) return false;
    // Only a change in place keeps the list where it was.
    const bool same = count != songCount_ || song.measures.identity() == songData_;
    if (song.measures.size() == count && same) return true;
    reset();
    return false;
}

// The summaries are of this song as it now is.
void CursorValueIndex::noteChange(const Song& song) {
    // Reads no cells: callers must first have marked the runs the change touched as stale.
    songData_ = song.measures.identity();
    songCount_ = song.measures.size();
}

size_t CursorValueIndex::runOf(int m) const {
    // upper_bound gives the first run that starts after m: with starts 0, 16, 32, measure 16 finds
    // index 2 and so run 1. The first start is 0, so m must not be negative; anything past the
    // last start falls in the last run.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), m);
    return static_cast<size_t>(after - starts_.begin()) - 1;
}

const Last& CursorValueIndex::summary(const Song& song, size_t r) {
    // The returned reference points into runs_ and holds only until runs are added or removed.
    Run& run = runs_[r];
    if (!run.fresh) {
        run.last = Last{};
        for (int m = starts_[r]; m < starts_[r] + run.count; ++m)
            cover(run.last, lastOf(song.measures[m]));
        run.fresh = true;
    }
    return run.last;
}
