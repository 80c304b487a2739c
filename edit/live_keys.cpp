// The keys that make sound: play measure, play song, stop, and the notes and drums of live mode.
#include <string>

#include "audio/playback.h"
#include "edit/editor.h"

namespace {

// Steps of the scratch song's measures.
constexpr int SETTINGS_TEMPO = 0;
constexpr int SETTINGS_VOLUME = 1;
constexpr int SETTINGS_WAVEFORM = 2;
constexpr int SETTINGS_DECAY = 3;
constexpr int SETTINGS_SWING = 4;
constexpr int SOUND_STEP = 0;
constexpr int SOUND_OFF_STEP = 8; // half a measure

// The value is stored as the low 16 bits of the field.
void setCell(Measure& measure, int voice, int step, CommandType type, int32_t value) {
    measure.at(voice, step) = makeCell(type, static_cast<int16_t>(value));
}

} // namespace

// The play starts from the measure the screen shows: the cursor measure field can lie outside
// the song (one past the end after the whole song played), and playing from there would play
// nothing. With Shift it loops: F1 the measure, F2 the song from there and then from its first
// measure (to whatever measure is last by then), each lap as the first. The song plays live:
// every change is heard from the next measure on. The cursor measure is lowered with the job's
// start, as the engine counts it, and found again by the follow step; with following off it stays.
void Editor::playKey(JobMode mode, bool loop) {
    const int shown = effectiveMeasure();
    setCursorMeasure(shown - 1);
    editJob.loopMeasure = -1;
    editJob.mode = loop ? JOB_CONTINUE : mode;
    JobLoop lap;
    if (loop)
        lap =
            mode == JOB_SINGLE ? JobLoop{shown, shown} : JobLoop{0, measureCount(song()) - 1, true};
    // The feed is in step through the editor's steps, and the index gives the parameters
    // without reading the song from its start.
    startSongJob(player, song(), editJob, lap,
                 [this](Song& song, int n) { valuesIndex_.resolve(song, n); });
    songSerial = player.startSerial;
    followPlayback = true;
    if (!followEnabled) setCursorMeasure(shown);
}

// Scroll Lock: whether the cursor follows the song as it plays. F1, F2 and F4 keep their own
// use of followPlayback; the cursor follows only while both allow it.
void Editor::toggleFollow() {
    followEnabled = !followEnabled;
    postStatus(status, STATUS_INFO, followEnabled ? "follow on" : "follow off");
}

// F9 and Shift+F9: which voices are heard is a matter of listening, not of the song: it is not
// saved, makes no undo step, and an export renders every voice. The player leaves the muted
// voices out from its next call on.
void Editor::toggleMute() {
    const uint8_t bit = static_cast<uint8_t>(1u << cursorVoice);
    const uint8_t muted = mutedVoices(player) ^ bit;
    setMutedVoices(player, muted);
    postStatus(status, STATUS_INFO,
               "voice " + std::to_string(cursorVoice + 1) + (muted & bit ? " muted" : " on"));
}

// Solo mutes every other voice; on a voice already heard alone it brings all back.
void Editor::toggleSolo() {
    const uint8_t others = static_cast<uint8_t>(ALL_VOICES & ~(1u << cursorVoice));
    const bool alone = mutedVoices(player) == others;
    setMutedVoices(player, alone ? 0 : others);
    postStatus(status, STATUS_INFO,
               alone ? std::string("all voices on")
                     : "voice " + std::to_string(cursorVoice + 1) + " solo");
}

// Live mode hears the note and drum keys of the layout, and notes from other sources.
void Editor::jammKey(const InputEvent& event) {
    if (event.kind == INPUT_NOTE) {
        if (event.note >= 0 && event.note <= 84)
            playLive(CMD_NOTE, static_cast<int16_t>(event.note));
        return;
    }
    const KeyAction action = findAction(keyLayout, KEYS_LIVE, event);
    if (action == ACTION_LIVE_LEAVE) {
        editMode = MODE_EDIT;
        requestStop(player);
    } else if (action >= ACTION_NOTE_FIRST && action <= ACTION_NOTE_LAST) {
        const int note = octave * 12 + (action - ACTION_NOTE_FIRST);
        if (note <= 84) playLive(CMD_NOTE, static_cast<int16_t>(note));
    } else if (action >= ACTION_DRUM_BASS && action <= ACTION_DRUM_CLAP) {
        playLive(CMD_DRUM, static_cast<int16_t>(action - ACTION_DRUM_BASS + 1));
    }
}

// Plays the scratch song's measure 1 once, in place of whatever played. Note 0 (e at octave 0)
// sounds like any other note.
void Editor::playLive(CommandType type, int16_t value) {
    requestStop(player);
    buildScratchSong(type, value);
    jammJob.measureIndex = 1;
    playFromMeasure(player, jammJob);
}

// A note typed while the song plays sounds over it, and the song goes on.
void Editor::previewOverSong(CommandType type, int16_t value) {
    buildScratchSong(type, value);
    jammJob.measureIndex = 0;
    jammJob.loopMeasure = -1;
    startPreview(player, jammJob);
}

// The two-measure scratch song: measure 0 sets the parameters in force at the end of the cursor
// measure, measure 1 holds the sound.
void Editor::buildScratchSong(CommandType type, int16_t value) {
    jammJob.mode = JOB_SINGLE;
    Song& scratch = jammJob.song;
    newSong(scratch);
    scratch.measures.push_back(Measure{});

    Song& song = this->song();
    const int last = measureCount(song) - 1;
    valuesIndex_.resolve(song, cursorMeasure() > last ? last : cursorMeasure());

    Measure& settings = scratch.measures[0];
    for (int v = 0; v < VOICE_COUNT; ++v) {
        setCell(settings, v, SETTINGS_TEMPO, CMD_TEMPO, song.tempo);
        setCell(settings, v, SETTINGS_VOLUME, CMD_VOLUME, song.voices[v].volume);
        setCell(settings, v, SETTINGS_WAVEFORM, CMD_WAVEFORM, song.voices[v].waveform);
        setCell(settings, v, SETTINGS_DECAY, CMD_DECAY, song.voices[v].decay);
        setCell(settings, v, SETTINGS_SWING, CMD_SWING, song.swing);
    }
    Measure& sound = scratch.measures[1];
    setCell(sound, cursorVoice, SOUND_STEP, type, value);
    sound.at(cursorVoice, SOUND_OFF_STEP).type = CMD_NOTE_OFF;
}
