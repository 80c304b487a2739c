/*
 * Builds a whole type 1 MIDI file in memory, then hands it to SafeFileWriter in one piece.
 * writeSongMidi walks the measures in order, feeding one tempo track and a VoiceTrack for each
 * voice; a VoiceTrack turns cells into note events on its Track, which stores them with delta
 * times. Ticks given to one track must therefore never go backwards. Tempo, swing and voice
 * parameters are read from the song at the start of each measure, before measureSampleCount moves
 * them on.
 */
#include "audio/midi_export.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/render.h"

namespace {

constexpr int DRUM_CHANNEL = 9; // channel 10
constexpr uint8_t DRUM_NOTES[4] = {36, 38, 42, 39};
constexpr uint32_t SHORTEST_TEMPO = 1;       // microseconds per quarter
constexpr uint32_t LONGEST_TEMPO = 0xFFFFFF; // 24 bits

// Events of one track, appended in time order, with delta times.
class Track {
  public:
    void event(int64_t tick, std::initializer_list<uint8_t> bytes) {
        putDelta(tick);
        data_.insert(data_.end(), bytes);
    }
    void text(int64_t tick, uint8_t type, const std::string& text) {
        putDelta(tick);
        data_.push_back(0xFF);
        data_.push_back(type);
        putNumber(text.size());
        data_.insert(data_.end(), text.begin(), text.end());
    }
    void end(int64_t tick) { event(tick, {0xFF, 0x2F, 0x00}); }
    // The length precedes the data, high byte first, so this may run only after the track's last
    // event.
    void appendTo(std::vector<uint8_t>& file) const {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        const auto size = static_cast<uint32_t>(data_.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<uint8_t>(size >> shift));
        file.insert(file.end(), data_.begin(), data_.end());
    }

  private:
    // Events at the same tick get a delta of 0; a tick before the last one would wrap to a huge
    // unsigned number.
    void putDelta(int64_t tick) {
        putNumber(static_cast<uint64_t>(tick - last_));
        last_ = tick;
    }
    // Variable-length quantity: seven bits a byte, the high bit set on all but the last.
    void putNumber(uint64_t value) {
        // Ten bytes hold 64 bits at seven a byte. The groups are collected lowest first and
        // written highest first: 200 is collected as 0x48, 0x01 and written as 0x81, 0x48. The do
        // loop gives zero its one byte.
        uint8_t bytes[10];
        int count = 0;
        do {
            bytes[count++] = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (count > 1)
            data_.push_back(static_cast<uint8_t>(bytes[--count] | 0x80));
        data_.push_back(bytes[0]);
    }

    std::vector<uint8_t> data_;
    int64_t last_ = 0;
};

// Adding half the rate rounds to the nearest: rate 130 gives 15000065 / 130 = 115385. Zero must
// return before the division, and the clamp lifts a quotient of 0, from an enormous rate, to 1.
uint32_t tempoOfRate(int64_t rate) {
    if (rate <= 0) return SHORTEST_TEMPO;
    const int64_t micros = (15000000 + rate / 2) / rate;
    return static_cast<uint32_t>(std::clamp<int64_t>(micros, SHORTEST_TEMPO, LONGEST_TEMPO));
}

// Rounds to the nearest: 99 gives 127, 50 gives 6399 / 99 = 64 and 1 gives 1. Only a volume of 0
// or less yields 0, which play and drum take as a note to leave out.
uint8_t velocityOf(int32_t volume) {
    const int32_t v = std::clamp(volume, 0, 99);
    return static_cast<uint8_t>((v * 127 + 49) / 99);
}

// The values are the bytes in the file, which count programs from 0, one below the usual listed
// numbers.
uint8_t programOf(int32_t waveform) {
    switch (waveform) {
    case 0:
        return 81; // Saw Lead
    case 2:
        return 79; // Ocarina: the nearest to a triangle
    default:
        return 80; // Square Lead; other values play a square
    }
}

// One voice's track as its cells are met.
struct VoiceTrack {
    Track track;
    uint8_t channel = 0;
    int sounding = -1; // the MIDI note playing, or -1
    int program = -1;  // the program last set, or -1

    // Does nothing when no note sounds, so callers need not check first.
    void stop(int64_t tick) {
        if (sounding < 0) return;
        track.event(tick,
                    {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(sounding), 0});
        sounding = -1;
    }
    // The old note ends even when the new one is then left out for its pitch or volume, so the
    // voice falls silent there. A program change is written only ahead of a note that sounds, and
    // the initial -1 forces one before the first.
    void play(int64_t tick, int32_t pitch, const VoiceState& params) {
        stop(tick);
        const int32_t note = pitch + MIDI_NOTE_OFFSET;
        const uint8_t velocity = velocityOf(params.volume);
        if (note < 0 || note > 127 || velocity == 0) return;
        const uint8_t wanted = programOf(params.waveform);
        if (program != wanted) {
            track.event(tick, {static_cast<uint8_t>(0xC0 | channel), wanted});
            program = wanted;
        }
        track.event(tick,
                    {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), velocity});
        sounding = note;
    }
    // Writes the drum's end at once, so sounding stays -1 and stop has nothing to end later. The
    // voice's next event comes a step later at the earliest, which keeps the ticks in order.
    void drum(int64_t tick, int16_t value, const VoiceState& params) {
        stop(tick);
        const uint8_t velocity = velocityOf(params.volume);
        if (value < 1 || value > 4 || velocity == 0) return;
        const uint8_t note = DRUM_NOTES[value - 1];
        track.event(tick, {0x90 | DRUM_CHANNEL, note, velocity});
        track.event(tick + MIDI_TICKS_PER_STEP, {0x80 | DRUM_CHANNEL, note, 0});
    }
};

} // namespace

bool writeSongMidi(const OutputTarget& target, Song& song, std::string& reason,
                   const ExportOptions& options) {
    ExportOptions checked = options;
    checked.stems = false;
    checked.format = SampleFormat::U8;
    checked.rate = SAMPLE_RATE;
    if (!checkExportOptions(song, checked, reason)) return false;
    const MeasureRange range = exportRange(song, checked);

    Track tempoTrack;
    tempoTrack.text(0, 0x03, song.name);
    // The second number is the denominator as a power of two: 4, 2 means 4 over 2^2.
    tempoTrack.event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}); // 4/4, 24 clocks a click
    std::vector<VoiceTrack> voices(VOICE_COUNT);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        voices[v].channel = static_cast<uint8_t>(v);
        voices[v].track.text(0, 0x03, "Voice " + std::to_string(v + 1));
    }

    // The argument is the measure before the range, -1 when the range starts at measure 0.
    resolveState(song, range.first - 1);
    uint32_t lastTempo = 0;
    int64_t tick = 0;
    for (int m = range.first; m <= range.last; ++m) {
        const Measure& measure = song.measures[static_cast<size_t>(m)];
        // The tempo map: the rate of every step with the commands met so far.
        int32_t tempo = song.tempo;
        int32_t swing = song.swing;
        for (int s = 0; s < STEP_COUNT; ++s) {
            applyStepTempoSwing(measure, s, tempo, swing);
            // Tempo 120 with swing 20 gives rates 100 and 140, so tempos of 150000 and 107143
            // microseconds in turn. The 64-bit sum cannot overflow.
            const int64_t rate = s % 2 == 0 ? int64_t{tempo} - swing : int64_t{tempo} + swing;
            const uint32_t micros = tempoOfRate(rate);
            // lastTempo starts at 0, which tempoOfRate never returns, so the first step always
            // writes a tempo.
            if (micros != lastTempo) {
                tempoTrack.event(tick + s * MIDI_TICKS_PER_STEP,
                                 {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                                  static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
                lastTempo = micros;
            }
        }
        // The voices, with their parameters as the renderer changes them.
        for (int v = 0; v < VOICE_COUNT; ++v) {
            VoiceTrack& out = voices[v];
            // A copy: the cells' commands change it for this measure without touching the song's
            // own state.
            VoiceState params = song.voices[v];
            for (int s = 0; s < STEP_COUNT; ++s) {
                const Cell& cell = measure.at(v, s);
                const int64_t at = tick + s * MIDI_TICKS_PER_STEP;
                switch (cell.type) {
                case CMD_VOLUME:
                    params.volume = cell.value;
                    break;
                case CMD_WAVEFORM:
                    params.waveform = cell.value;
                    break;
                case CMD_DECAY:
                    params.decay = cell.value;
                    break;
                case CMD_NOTE_OFF:
                    out.stop(at);
                    break;
                case CMD_NOTE:
                    out.play(at, cell.value, params);
                    break;
                case CMD_NOTE_DELAYED:
                    // The old note ends at the step itself, not at the half, leaving 12 ticks of
                    // silence before the new one.
                    out.stop(at);
                    out.play(at + MIDI_TICKS_PER_STEP / 2, cell.value, params);
                    break;
                case CMD_DRUM:
                    out.drum(at, cell.value, params);
                    break;
                default:
                    break;
                }
            }
            // A note stops at the end of its measure.
            out.stop(tick + STEP_COUNT * MIDI_TICKS_PER_STEP);
        }
        // The song's state goes on exactly as the renderer carries it.
        measureSampleCount(song, &measure);
        tick += STEP_COUNT * MIDI_TICKS_PER_STEP;
    }

    // Every voice has been converted; the mask only picks the tracks that reach the file, bit 0
    // for the first voice. The pointers hold because voices is not resized.
    std::vector<Track*> tracks = {&tempoTrack};
    for (int v = 0; v < VOICE_COUNT; ++v)
        if (checked.voices & (1u << v)) tracks.push_back(&voices[v].track);
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    file.push_back(0);
    file.push_back(static_cast<uint8_t>(tracks.size()));
    file.push_back(MIDI_TICKS_PER_QUARTER >> 8);
    file.push_back(MIDI_TICKS_PER_QUARTER & 0xFF);
    for (Track* track : tracks) {
        // All tracks end together at the end of the range, even where a voice fell silent earlier.
        track->end(tick);
        track->appendTo(file);
    }

    // The target is opened only once the file is complete in memory, and commit decides the
    // result.
    SafeFileWriter writer;
    if (!writer.open(target, reason)) return false;
    writer.write(file.data(), file.size());
    return writer.commit(reason);
}
