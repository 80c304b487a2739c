// Cells, measures, songs and playback jobs: the records every other part of KOPA works on.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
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

template <typename Slot, typename Value> class MeasureIterator;

// A song's measures in order, with the parts of std::vector's interface the program uses. Each
// measure is held on its own and the list holds where they are, so that putting a measure in or
// taking one out moves the list (8 bytes a measure), never the measures: a song of the largest
// size holds 25 MB of them. A measure stays where it is, and references to it stay valid, until
// it is taken out.
class MeasureList {
    using Slot = std::unique_ptr<Measure>;

  public:
    using value_type = Measure;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Measure&;
    using const_reference = const Measure&;
    using iterator = MeasureIterator<Slot, Measure>;
    using const_iterator = MeasureIterator<const Slot, const Measure>;

    MeasureList() = default;
    MeasureList(std::initializer_list<Measure> measures);
    MeasureList(const MeasureList& other);
    MeasureList(MeasureList&& other) noexcept = default;
    MeasureList& operator=(const MeasureList& other);
    MeasureList& operator=(MeasureList&& other) noexcept = default;
    ~MeasureList() = default;

    size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    Measure& operator[](size_t index) { return *slots_[index]; }
    const Measure& operator[](size_t index) const { return *slots_[index]; }
    Measure& at(size_t index) { return *slots_.at(index); }
    const Measure& at(size_t index) const { return *slots_.at(index); }
    Measure& front() { return *slots_.front(); }
    const Measure& front() const { return *slots_.front(); }
    Measure& back() { return *slots_.back(); }
    const Measure& back() const { return *slots_.back(); }

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    void assign(size_t count, const Measure& measure);
    template <typename Iterator> void assign(Iterator first, Iterator last);
    void resize(size_t count);
    void reserve(size_t count) { slots_.reserve(count); }
    void clear() { slots_.clear(); }
    void push_back(const Measure& measure);
    void emplace_back() { push_back(Measure{}); }
    void pop_back() { slots_.pop_back(); }
    iterator insert(const_iterator at, const Measure& measure);
    iterator erase(const_iterator at);
    void swap(MeasureList& other) noexcept { slots_.swap(other.slots_); }
    // The memory the measures and the list take.
    size_t bytes() const { return slots_.capacity() * sizeof(Slot) + size() * sizeof(Measure); }

    // Changes whenever the list is replaced as a whole or its table moves (as a vector's data()
    // does): those who keep something per measure tell a list they know from another one.
    const void* identity() const { return slots_.data(); }

  private:
    size_t indexOf(const_iterator at) const;

    std::vector<Slot> slots_; // never a null one
};

inline void swap(MeasureList& a, MeasureList& b) noexcept {
    a.swap(b);
}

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
    MeasureList measures;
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

// A random-access iterator over a MeasureList: Slot is the list's slot type (const for a
// const_iterator), Value the measure type it gives.
template <typename Slot, typename Value> class MeasureIterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = Measure;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    MeasureIterator() = default;
    explicit MeasureIterator(Slot* slot) : slot_(slot) {}
    // An iterator gives a const_iterator.
    operator MeasureIterator<const Slot, const Measure>() const requires(!std::is_const_v<Slot>) {
        return MeasureIterator<const Slot, const Measure>(slot_);
    }

    Value& operator*() const { return **slot_; }
    Value* operator->() const { return slot_->get(); }
    Value& operator[](difference_type n) const { return *slot_[n]; }
    MeasureIterator& operator++() {
        ++slot_;
        return *this;
    }
    MeasureIterator operator++(int) { return MeasureIterator(slot_++); }
    MeasureIterator& operator--() {
        --slot_;
        return *this;
    }
    MeasureIterator operator--(int) { return MeasureIterator(slot_--); }
    MeasureIterator& operator+=(difference_type n) {
        slot_ += n;
        return *this;
    }
    MeasureIterator& operator-=(difference_type n) {
        slot_ -= n;
        return *this;
    }
    friend MeasureIterator operator+(MeasureIterator it, difference_type n) { return it += n; }
    friend MeasureIterator operator+(difference_type n, MeasureIterator it) { return it += n; }
    friend MeasureIterator operator-(MeasureIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(MeasureIterator a, MeasureIterator b) {
        return a.slot_ - b.slot_;
    }
    friend bool operator==(MeasureIterator a, MeasureIterator b) { return a.slot_ == b.slot_; }
    friend auto operator<=>(MeasureIterator a, MeasureIterator b) { return a.slot_ <=> b.slot_; }

    Slot* slot() const { return slot_; }

  private:
    Slot* slot_ = nullptr;
};

inline MeasureList::iterator MeasureList::begin() {
    return iterator(slots_.data());
}
inline MeasureList::iterator MeasureList::end() {
    return iterator(slots_.data() + slots_.size());
}
inline MeasureList::const_iterator MeasureList::begin() const {
    return const_iterator(slots_.data());
}
inline MeasureList::const_iterator MeasureList::end() const {
    return const_iterator(slots_.data() + slots_.size());
}

template <typename Iterator> void MeasureList::assign(Iterator first, Iterator last) {
    std::vector<Slot> slots;
    if constexpr (std::random_access_iterator<Iterator>)
        slots.reserve(static_cast<size_t>(last - first));
    for (; first != last; ++first)
        slots.push_back(std::make_unique<Measure>(*first));
    slots_.swap(slots);
}
