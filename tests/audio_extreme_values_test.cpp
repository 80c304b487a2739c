// Values that only a song file can hold (notes, volumes, tempos, swings and decays anywhere in
// 16 bits, unknown waveforms, drums and codes) render without undefined behaviour: the
// sanitizer build runs these, every result stays inside the buffers, and every byte is the one
// the sample-by-sample reference renders; counting the samples without rendering gives the
// same length.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/audio_constants.h"
#include "audio/oscillator.h"
#include "audio/render.h"
#include "support/scalar_reference.h"

namespace {

const int16_t EXTREMES[] = {-32768, -32767, -1000, -1, 0, 1, 2, 99, 128, 1000, 32767};

class ExtremeValues : public ::testing::Test {
  protected:
    ExtremeValues() {
        newSong(song);
        resolveState(song, -1);
    }
    int32_t render(const Measure& m) {
        Song referenceSong = song;
        Song countedSong = song;
        reference.masterGain = state.masterGain;
        renderMeasure(state, song, &m);
        EXPECT_EQ(measureSampleCount(countedSong, &m), state.samplesLeft);
        EXPECT_EQ(countedSong.tempo, song.tempo);
        EXPECT_EQ(countedSong.swing, song.swing);
        scalar_reference::renderMeasure(reference, referenceSong, &m);
        EXPECT_GE(state.samplesLeft, 0);
        EXPECT_LE(state.samplesLeft, BUFFER_SAMPLES);
        EXPECT_EQ(state.samplesLeft, reference.samplesLeft);
        EXPECT_EQ(song.tempo, referenceSong.tempo);
        EXPECT_EQ(song.swing, referenceSong.swing);
        for (int v = 0; v < VOICE_COUNT; ++v)
            EXPECT_EQ(std::memcmp(state.voiceBuffers[v].get(), reference.voiceBuffers[v].get(),
                                  BUFFER_SAMPLES),
                      0)
                << "voice " << v;
        EXPECT_EQ(std::memcmp(state.mixBuffer.get(), reference.mixBuffer.get(), BUFFER_SAMPLES), 0);
        return state.samplesLeft;
    }
    RenderState state;
    RenderState reference;
    Song song;
};

// Every 16-bit note, in each waveform and at extreme volumes; tempo 32767 keeps steps short.
TEST_F(ExtremeValues, EveryNoteAtEveryWaveformAndExtremeVolumes) {
    for (int16_t waveform : {int16_t{0}, int16_t{1}, int16_t{2}}) {
        for (int16_t volume : {int16_t{-32768}, int16_t{-128}, int16_t{127}, int16_t{32767}}) {
            for (int32_t first = -32768; first <= 32767; first += CELLS_PER_MEASURE) {
                Measure m;
                for (int i = 0; i < CELLS_PER_MEASURE; ++i)
                    m.cells[i] = makeCell(i % 3 == 2 ? CMD_NOTE_DELAYED : CMD_NOTE,
                                          static_cast<int16_t>(first + i));
                for (VoiceState& v : song.voices)
                    v = {1, volume, waveform};
                song.tempo = 32767;
                song.swing = 0;
                render(m);
            }
        }
    }
}

TEST_F(ExtremeValues, ToneWithAnyFrequencyVolumeWaveformAndDecay) {
    auto buffer = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
    const float rate = SAMPLE_RATE;
    const float frequencies[] = {0.0f,         -1.0f,    NAN,  INFINITY, -INFINITY, FLT_MAX,
                                 FLT_TRUE_MIN, rate / 2, rate, 1e6f,     1e9f,      1e30f};
    const int8_t waveforms[] = {0, 1, 2, 3, -1, -128, 127};
    const int8_t volumes[] = {-128, -1, 0, 1, 127};
    const int32_t decays[] = {INT32_MIN, -1, 0, 1, 500, INT32_MAX};
    for (float f : frequencies)
        for (int8_t w : waveforms)
            for (int8_t v : volumes)
                for (int32_t d : decays) {
                    int32_t count = 0;
                    renderTone(buffer.get(), count, f, 1000, d, w, v);
                    ASSERT_EQ(count, 1000) << f;
                }
    // Whole buffers, where phase accumulators of very short periods grow the most.
    for (float f : {1e6f, 1e9f, FLT_MAX, FLT_TRUE_MIN})
        for (int8_t w : {int8_t{0}, int8_t{2}}) {
            int32_t count = 0;
            renderTone(buffer.get(), count, f, INT32_MAX, 0, w, 127);
            ASSERT_EQ(count, BUFFER_SAMPLES);
        }
}

// Tempo, swing, volume, waveform and decay commands at 16-bit extremes under notes, delayed
// notes, drums of any value and note-offs.
TEST_F(ExtremeValues, CommandsAtSixteenBitExtremes) {
    for (int16_t tempo : EXTREMES)
        for (int16_t swing : EXTREMES)
            for (int16_t parameter : EXTREMES) {
                Measure m;
                m.at(0, 0) = makeCell(CMD_TEMPO, tempo);
                m.at(1, 0) = makeCell(CMD_SWING, swing);
                for (int v = 0; v < VOICE_COUNT; ++v) {
                    m.at(v, 1) = makeCell(CMD_VOLUME, parameter);
                    m.at(v, 2) = makeCell(CMD_WAVEFORM, parameter);
                    m.at(v, 3) = makeCell(CMD_DECAY, parameter);
                    m.at(v, 4) = makeCell(CMD_NOTE, parameter);
                    m.at(v, 6) = makeCell(CMD_DRUM, parameter);
                    m.at(v, 7) = makeCell(CMD_NOTE_DELAYED, static_cast<int16_t>(-parameter - 1));
                    m.at(v, 9) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + v));
                    m.at(v, 10) = makeCell(CMD_NOTE_OFF, parameter);
                    m.at(v, 11) = makeCell(static_cast<uint8_t>(10 + v * 80), parameter);
                    m.at(v, 12) = makeCell(CMD_NOTE, 45);
                }
                m.at(3, 13) = makeCell(CMD_TEMPO, static_cast<int16_t>(-tempo - 1));
                render(m);
                EXPECT_EQ(song.tempo, -tempo - 1);
                EXPECT_EQ(song.swing, swing);
            }
}

// Playing parameters a caller may set directly reach 32 bits.
TEST_F(ExtremeValues, ThirtyTwoBitParametersInTheSong) {
    Measure m;
    m.at(0, 0) = makeCell(CMD_NOTE, 45);
    m.at(1, 0) = makeCell(CMD_DRUM, 1);
    m.at(2, 5) = makeCell(CMD_NOTE_DELAYED, 12);
    for (int32_t big : {INT32_MIN, INT32_MIN + 1, -1, INT32_MAX}) {
        song.tempo = big;
        song.swing = big < 0 ? INT32_MAX : INT32_MIN;
        for (VoiceState& v : song.voices)
            v = {big, big, big};
        render(m);
    }
    EXPECT_EQ(decayDurationMs(1, INT32_MAX), 60000.0f * 0.015625f * 2147483648.0f);
}

// A gain whose products no integer can hold mixes as silence.
TEST_F(ExtremeValues, MasterGainBeyondRange) {
    Measure m;
    m.at(0, 0) = makeCell(CMD_NOTE, 45);
    for (float gain : {1e30f, -1e30f, INFINITY, NAN}) {
        state.masterGain = gain;
        ASSERT_EQ(render(m), 35744);
        EXPECT_EQ(state.mixBuffer[0], 127) << gain;
    }
    state.masterGain = 1e7f;
    render(m);
    EXPECT_EQ(state.mixBuffer[0], static_cast<uint8_t>(127 + 230000000));
}

// Codes 10 to 255 in every cell: an empty measure.
TEST_F(ExtremeValues, UnknownCodesInEveryCell) {
    for (int code = 10; code <= 255; ++code) {
        Measure m;
        for (Cell& c : m.cells)
            c = makeCell(static_cast<uint8_t>(code), -32768);
        ASSERT_EQ(render(m), 35744) << code;
        for (int i = 0; i < 35744; i += 97)
            ASSERT_EQ(state.mixBuffer[i], 127) << code;
    }
    EXPECT_EQ(song.tempo, 37);
}

} // namespace
