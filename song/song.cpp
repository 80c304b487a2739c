#include "song/song.h"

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
    for (int m = n; m >= 0; --m) {
        const Measure& measure = song.measures[m];
        for (int v = 0; v < VOICE_COUNT; ++v) {
            VoiceState& voice = song.voices[v];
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
