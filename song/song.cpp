/*
 * Implements the out-of-line part of the measure list and the song operations built on it. Each
 * slot owns one heap-allocated measure, so copying a list allocates new measures, while inserting
 * or erasing only shifts pointers. Resolving the playing parameters reads the cells backwards from
 * a given measure and writes the results into the song itself.
 */
#include "song/song.h"

MeasureList::MeasureList(std::initializer_list<Measure> measures) {
    assign(measures.begin(), measures.end());
}

MeasureList::MeasureList(const MeasureList& other) {
    assign(other.begin(), other.end());
}

MeasureList& MeasureList::operator=(const MeasureList& other) {
    // Assigning a list to itself would replace every measure with a fresh copy, leaving references
    // to the old ones dangling.
    if (this != &other) assign(other.begin(), other.end());
    return *this;
}

// The new slots are built aside and swapped in last, so `measure` may belong to this list, and a
// failed allocation leaves the list as it was.
void MeasureList::assign(size_t count, const Measure& measure) {
    std::vector<Slot> slots;
    slots.reserve(count);
    for (size_t i = 0; i < count; ++i)
        slots.push_back(std::make_unique<Measure>(measure));
    slots_.swap(slots);
}

void MeasureList::resize(size_t count) {
    if (count < slots_.size()) {
        slots_.resize(count);
        return;
    }
    slots_.reserve(count);
    // Growing the vector directly would add null slots, so each new slot gets its own empty
    // measure.
    while (slots_.size() < count)
        slots_.push_back(std::make_unique<Measure>());
}

void MeasureList::push_back(const Measure& measure) {
    slots_.push_back(std::make_unique<Measure>(measure));
}

size_t MeasureList::indexOf(const_iterator at) const {
    return static_cast<size_t>(at.slot() - slots_.data());
}

// The index is taken first because inserting may move the slot table and invalidate `at`.
MeasureList::iterator MeasureList::insert(const_iterator at, const Measure& measure) {
    const size_t index = indexOf(at);
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(index),
                  std::make_unique<Measure>(measure));
    return begin() + static_cast<std::ptrdiff_t>(index);
}

// `at` must point to a measure, not to end(); the result is the measure that followed it, or
// end().
MeasureList::iterator MeasureList::erase(const_iterator at) {
    const size_t index = indexOf(at);
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index));
    return begin() + static_cast<std::ptrdiff_t>(index);
}

void newSong(Song& song) {
    song.name = "TheSong";
    song.measures.assign(1, Measure{});
}

void copySong(const Song& src, Song& dst) {
    // Name and measures are owned values, so a plain copy is an independent one.
    dst = src;
}

void resolveState(Song& song, int n) {
    constexpr int32_t NOT_FOUND = -1;
    song.tempo = NOT_FOUND;
    song.swing = NOT_FOUND;
    for (VoiceState& voice : song.voices)
        voice = {NOT_FOUND, NOT_FOUND, NOT_FOUND};

    // Latest command in song order wins; for the global commands the lowest voice of a measure
    // that holds one wins, because voices are scanned upwards within each measure.
    if (n >= measureCount(song)) n = measureCount(song) - 1;
    // With n = -1, or an empty song, this loop is skipped and the defaults below fill everything.
    for (int m = n; m >= 0; --m) {
        const Measure& measure = song.measures[m];
        for (int v = 0; v < VOICE_COUNT; ++v) {
            VoiceState& voice = song.voices[v];
            // Steps run from last to first, so with volume 30 at step 3 and 12 at step 9, 12 is
            // met first and 30 is ignored.
            for (int s = STEP_COUNT - 1; s >= 0; --s) {
                const Cell& cell = measure.at(v, s);
                const int32_t value = cell.value;
                switch (cell.type) {
                case CMD_TEMPO:
                    if (song.tempo == NOT_FOUND) song.tempo = value;
                    break;
                case CMD_VOLUME:
                    if (voice.volume == NOT_FOUND) voice.volume = value;
                    break;
                case CMD_WAVEFORM:
                    if (voice.waveform == NOT_FOUND) voice.waveform = value;
                    break;
                case CMD_DECAY:
                    if (voice.decay == NOT_FOUND) voice.decay = value;
                    break;
                case CMD_SWING:
                    if (song.swing == NOT_FOUND) song.swing = value;
                    break;
                default:
                    break;
                }
            }
        }
    }

    if (song.tempo == NOT_FOUND) song.tempo = DEFAULT_TEMPO;
    if (song.swing == NOT_FOUND) song.swing = DEFAULT_SWING;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        VoiceState& voice = song.voices[v];
        if (voice.volume == NOT_FOUND) voice.volume = DEFAULT_VOLUME[v];
        if (voice.waveform == NOT_FOUND) voice.waveform = DEFAULT_WAVEFORM[v];
        if (voice.decay == NOT_FOUND) voice.decay = DEFAULT_DECAY[v];
    }
}
