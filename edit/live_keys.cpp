// The keys that make sound: play measure, play song, stop, and the notes and drums of live mode.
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
    startSongJob(player, song(), editJob, lap);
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

// Builds the two-measure scratch song (measure 0 sets the parameters in force at the end of the
// cursor measure, measure 1 holds the sound) and plays its measure 1 once. Note 0 (e at octave
// 0) sounds like any other note.
void Editor::playLive(CommandType type, int16_t value) {
    requestStop(player);
    jammJob.measureIndex = 1;
    jammJob.mode = JOB_SINGLE;
    Song& scratch = jammJob.song;
    newSong(scratch);
    scratch.measures.push_back(Measure{});

    Song& song = this->song();
    const int last = measureCount(song) - 1;
    resolveState(song, cursorMeasure() > last ? last : cursorMeasure());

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

    playFromMeasure(player, jammJob);
}
