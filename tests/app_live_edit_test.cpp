// Composing while the song plays, through `kopa-cli replay`: edits typed between waits are heard
// from the next measure the player starts. Each replay's samples are compared, measure by
// measure, with a model kept here: its own copy of the song, changed as the keys change it at
// the audio time they come, the playing position moved by the song and loop rules, and every
// measure rendered by the scalar reference renderer from the content in force when it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "song/ptf.h"
#include "support/scalar_reference.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string CLI = KOPA_BINARY_DIR "/tools/kopa-cli";

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The song as the test knows it, and where the model's player stands in it.
struct Model {
    Song song;
    int32_t index = -1; // the measure last started
    bool loop = false;
    bool loopToEnd = false; // Shift+F2: the whole song
    int32_t loopFirst = -1, loopLast = -1;
    Song loopStart; // the parameters each lap starts with

    void insertAt(int32_t at) {
        song.measures.insert(song.measures.begin() + at, Measure{});
        if (at <= index) ++index;
        if (loop && !loopToEnd) {
            if (at <= loopFirst) ++loopFirst;
            if (at <= loopLast) ++loopLast;
        }
    }
    void deleteAt(int32_t at) {
        song.measures.erase(song.measures.begin() + at);
        // The deleted measure's place goes to the one before it: next comes its successor.
        if (at <= index) --index;
        if (loop && !loopToEnd) {
            if (at < loopFirst) --loopFirst;
            if (at <= loopLast) loopLast = std::max(loopLast - 1, loopFirst);
        }
    }
};

// A key sequence typed at an audio time, and what it does to the model's song. A note or drum
// key also sounds at once over the music: the key's sound in `previewVoice`, with the parameters
// in force at the end of `previewMeasure` before the key wrote its cell.
struct Edit {
    double atSeconds;
    std::string keys;
    std::function<void(Model&)> change;
    int previewVoice = -1;
    int32_t previewMeasure = 0;
    Cell previewCell{};
};

struct Play {
    int32_t from;        // the measure the play key starts on
    bool loop;           // Shift held
    bool single;         // F1 (else F2)
    double totalSeconds; // audio time of the whole replay
};

size_t framesOf(double seconds) {
    return static_cast<size_t>(std::llround(seconds * SAMPLE_RATE));
}

// What the player sends out: a measure starting at sample P is rendered from the content as it
// stands after every edit typed at P or before.
std::vector<uint8_t> modelSamples(const Song& initial, const Play& play,
                                  const std::vector<Edit>& edits, std::vector<size_t>* starts) {
    Model model;
    model.song = initial;
    model.index = play.from - 1;
    model.loop = play.loop;
    if (play.loop) {
        model.loopToEnd = !play.single;
        model.loopFirst = play.single ? play.from : 0;
        model.loopLast = play.single ? play.from : measureCount(initial) - 1;
        model.loopStart = initial;
        resolveState(model.loopStart, model.loopFirst - 1);
    }
    Song params = initial;
    resolveState(params, play.from - 1);
    RenderState state;
    const size_t total = framesOf(play.totalSeconds);
    std::vector<uint8_t> out;
    size_t next = 0;
    bool played = false;
    while (out.size() < total) {
        while (next < edits.size() && framesOf(edits[next].atSeconds) <= out.size())
            edits[next++].change(model);
        const int32_t count = measureCount(model.song);
        if (model.loop) {
            const int32_t last = model.loopToEnd ? count - 1 : std::min(model.loopLast, count - 1);
            if (model.index >= last) {
                model.index = model.loopToEnd ? -1 : model.loopFirst - 1;
                params.tempo = model.loopStart.tempo;
                params.swing = model.loopStart.swing;
                std::copy(std::begin(model.loopStart.voices), std::end(model.loopStart.voices),
                          params.voices);
            }
        }
        ++model.index;
        if (model.index < 0 || model.index >= count || (play.single && !play.loop && played)) break;
        played = true;
        if (starts) starts->push_back(out.size());
        scalar_reference::renderMeasure(state, params, &model.song.measures[model.index]);
        out.insert(out.end(), state.mixBuffer.get(), state.mixBuffer.get() + state.samplesLeft);
    }
    out.resize(total, CENTRE_LEVEL);

    // The notes heard over the music, each until its sound ends or the next one cuts it off:
    // added around 127 and held to 0..255.
    Model typed;
    typed.song = initial;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> previews;
    for (const Edit& edit : edits) {
        if (edit.previewVoice >= 0) {
            Song params = typed.song;
            resolveState(params, edit.previewMeasure);
            Measure sound;
            sound.at(edit.previewVoice, 0) = edit.previewCell;
            sound.at(edit.previewVoice, 8).type = CMD_NOTE_OFF;
            RenderState noteState;
            scalar_reference::renderMeasure(noteState, params, &sound);
            const uint8_t* samples = noteState.mixBuffer.get();
            previews.push_back({framesOf(edit.atSeconds),
                                std::vector<uint8_t>(samples, samples + noteState.samplesLeft)});
        }
        edit.change(typed);
    }
    for (size_t p = 0; p < previews.size(); ++p) {
        const size_t from = previews[p].first;
        const size_t until = p + 1 < previews.size() ? previews[p + 1].first : total;
        const std::vector<uint8_t>& note = previews[p].second;
        for (size_t i = from; i < until && i < total && i - from < note.size(); ++i)
            out[i] =
                static_cast<uint8_t>(std::clamp(out[i] + note[i - from] - CENTRE_LEVEL, 0, 255));
    }
    return out;
}

class LiveEditTest : public testing::Test {
  protected:
    // Loads `song`, moves to the start measure with following off (so the cursor stays where
    // the keys put it), plays, types each edit at its time and waits to the end.
    std::vector<uint8_t> replay(const Song& song, const Play& play,
                                const std::vector<Edit>& edits) {
        const std::vector<uint8_t> bytes = encodeSong(song);
        std::ofstream(folder.path() / "song.ptf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string script = "press ScrollLock\n";
        for (int m = 0; m < play.from; ++m)
            script += "press PageDown\n";
        if (play.loop) script += "down Shift\n";
        script += play.single ? "press F1\n" : "press F2\n";
        if (play.loop) script += "up Shift\n";
        // Each wait is written to the sample, so the replay's audio times are the model's.
        size_t now = 0;
        auto waitUntil = [&](double seconds) {
            const size_t frames = framesOf(seconds);
            if (frames <= now) return;
            char line[64];
            std::snprintf(line, sizeof line, "wait %.9f\n", double(frames - now) / SAMPLE_RATE);
            script += line;
            now = frames;
        };
        for (const Edit& edit : edits) {
            waitUntil(edit.atSeconds);
            script += edit.keys;
        }
        waitUntil(play.totalSeconds);
        std::ofstream(folder.path() / "session.txt") << script;
        const std::string command = "cd '" + folder.path().string() + "' && '" + CLI +
                                    "' replay session.txt --load song.ptf --audio played.raw" +
                                    " >out.txt 2>err.txt";
        EXPECT_EQ(std::system(command.c_str()), 0) << script;
        return readBytes(folder.path() / "played.raw");
    }

    // Plays the case twice (the same samples each time) and compares it with the model.
    void check(const Song& song, const Play& play, const std::vector<Edit>& edits) {
        const std::vector<Edit>& timed = edits;
        const std::vector<uint8_t> played = replay(song, play, timed);
        EXPECT_EQ(replay(song, play, timed), played) << "a second run plays the same samples";
        std::vector<size_t> starts;
        const std::vector<uint8_t> expected = modelSamples(song, play, timed, &starts);
        ASSERT_EQ(played.size(), expected.size());
        for (size_t m = 0; m < starts.size(); ++m) {
            const size_t end = m + 1 < starts.size() ? starts[m + 1] : expected.size();
            const auto begin = static_cast<std::ptrdiff_t>(starts[m]);
            const bool same = std::equal(played.begin() + begin,
                                         played.begin() + static_cast<std::ptrdiff_t>(end),
                                         expected.begin() + begin);
            EXPECT_TRUE(same) << "measure " << m << " of the play, from sample " << starts[m];
        }
        const auto tail = starts.empty() ? 0 : static_cast<std::ptrdiff_t>(starts.back());
        EXPECT_TRUE(std::equal(played.begin() + tail, played.end(), expected.begin() + tail));
    }

    TempFolder folder{"kopa-live-edit"};
};

Cell note(int value) {
    return makeCell(CMD_NOTE, static_cast<int16_t>(value));
}

// A song whose measures all sound: measure m plays note 30 + m in voice 0 and a drum in voice 1.
Song numberedSong(int measures) {
    Song song;
    song.measures.assign(static_cast<size_t>(measures), Measure{});
    for (int m = 0; m < measures; ++m) {
        song.measures[static_cast<size_t>(m)].at(0, 0) = note(30 + 3 * m);
        song.measures[static_cast<size_t>(m)].at(1, 4 + m % 8) = makeCell(CMD_DRUM, 1 + m % 4);
    }
    return song;
}

// One lap of an empty measure at tempo 37 lasts 35744 samples, 1.621 seconds.
constexpr double LAP = 35744.0 / SAMPLE_RATE;

TEST_F(LiveEditTest, EditsToALoopedMeasureAreHeardFromItsNextLap) {
    // Voice 0 of the looped measure gets a waveform, a note-off, a volume and a tempo while it
    // loops; one change lands inside a lap, one exactly on a lap's start.
    Song song = numberedSong(2);
    song.measures[1].at(0, 4) = note(50);
    const std::vector<Edit> edits = {
        {0.3, "press J\n",
         [](Model& m) { m.song.measures[1].at(0, 0) = makeCell(CMD_WAVEFORM, 0); }},
        {LAP + 0.2, "press X\n", [](Model& m) { m.song.measures[1].at(0, 1).type = CMD_NOTE_OFF; }},
        {2 * LAP, "press V\npress 57\npress 48\n",
         [](Model& m) { m.song.measures[1].at(0, 2) = makeCell(CMD_VOLUME, 90); }},
        {3 * LAP + 1.0, "press M\npress 54\npress 48\n",
         [](Model& m) { m.song.measures[1].at(0, 3) = makeCell(CMD_TEMPO, 60); }},
    };
    check(song, {1, true, true, 6 * LAP}, edits);
}

// The loop a new user starts: Shift+F1 on an empty measure, then e . e . e . e typed while it
// loops. Each note sounds at once over the loop; from the next lap on the loop plays them.
TEST_F(LiveEditTest, NotesTypedIntoAnEmptyLoopedMeasureAreHeardAtOnceAndFromTheNextLap) {
    Song song;
    song.measures.assign(1, Measure{});
    std::vector<Edit> edits;
    for (int step = 0; step < 7; ++step) {
        const double at = 0.3 + 0.1 * step;
        if (step % 2 == 0) {
            edits.push_back({at, "press E\n",
                             [step](Model& m) { m.song.measures[0].at(0, step) = note(36); }, 0, 0,
                             note(36)});
        } else {
            edits.push_back({at, "press Period\n",
                             [step](Model& m) { m.song.measures[0].at(0, step) = Cell{}; }});
        }
    }
    check(song, {0, true, true, 3 * LAP}, edits);
}

TEST_F(LiveEditTest, PastedCellsInALoopedMeasureAreHeardFromTheNextLap) {
    // Drums copied in by a paste and cleared again by undo: no key of these sounds by itself.
    Song song;
    song.measures.assign(2, Measure{});
    for (int s = 0; s < STEP_COUNT; s += 4)
        song.measures[1].at(2, s) = makeCell(CMD_DRUM, 2);
    // The clipboard takes measure 1 before the play; the cursor goes back to measure 0.
    const std::string copy = "press PageDown\npress F5\npress PageUp\n";
    const std::vector<Edit> edits = {
        {0.5, "press F7\n", [&song](Model& m) { m.song.measures[0] = song.measures[1]; }},
        {2 * LAP + 0.5, "down Control\npress Z\nup Control\n",
         [](Model& m) { m.song.measures[0] = Measure{}; }},
    };
    std::vector<Edit> withCopy = edits;
    withCopy.insert(withCopy.begin(), Edit{0.0, copy, [](Model&) {}});
    check(song, {0, true, true, 4 * LAP}, withCopy);
}

TEST_F(LiveEditTest, InsertAndDeleteAroundThePlayingMeasureKeepItsPlace) {
    // F2 through five measures with following off: the cursor stays on measure 2 while the
    // play is in measure 0 or 1, so Insert and Delete there land after or before the playing
    // measure; the play never jumps and plays the song's order as it stands.
    const Song song = numberedSong(5);
    const std::vector<Edit> edits = {
        // While measure 0 plays, the cursor on measure 2: an empty measure after it, at 3.
        {0.4, "press PageDown\npress PageDown\npress Insert\n", [](Model& m) { m.insertAt(3); }},
        // While measure 1 plays: measure 2 deleted, after the playing one.
        {LAP + 0.3, "press Delete\npress Y\n", [](Model& m) { m.deleteAt(2); }},
        // Still in measure 1, the cursor on measure 0: a measure inserted before the playing
        // one, which moves on to index 2 and plays on.
        {LAP + 0.6, "press PageUp\npress PageUp\npress Insert\n", [](Model& m) { m.insertAt(1); }},
        // While the old measure 3 plays (at index 4), measure 0 deleted before it.
        {3 * LAP + 0.2, "press Delete\npress Y\n", [](Model& m) { m.deleteAt(0); }},
    };
    check(song, {0, false, false, 8 * LAP}, edits);
}

TEST_F(LiveEditTest, DeletingThePlayingMeasureGoesOnWithTheOneAfterIt) {
    // Shift+F1 on measure 1: deleting it hands the loop to the measure that takes its place;
    // undo brings it back, after which the loop stays on the measure it plays.
    const Song song = numberedSong(3);
    const std::vector<Edit> edits = {
        {0.5, "press Delete\npress Y\n", [](Model& m) { m.deleteAt(1); }},
        {LAP + 0.5, "down Control\npress Z\nup Control\n", [](Model& m) { m.insertAt(1); }},
    };
    check(song, {1, true, true, 4 * LAP}, edits);
}

TEST_F(LiveEditTest, ASongCutShorterThanThePlayEndsItOrWrapsTheLoop) {
    // A new track while measure 2 of 4 plays: one measure left, behind the play. Played on, the
    // play ends as at the song's end; in a song loop it wraps to the new first measure.
    const Song song = numberedSong(4);
    const std::vector<Edit> edits = {
        // The song is as loaded, so N asks nothing.
        {LAP + 0.5, "press N\n", [](Model& m) { m.song.measures.assign(1, Measure{}); }},
    };
    check(song, {1, false, false, 5 * LAP}, edits);
    check(song, {1, true, false, 5 * LAP}, edits);
}

TEST_F(LiveEditTest, UndoAndRedoDuringPlayAreHeardAtTheNextMeasure) {
    // F2 over three measures: measure 1's note replaced by a note-off while measure 0 plays,
    // undone while measure 1 plays (too late for it), redone, then undone again.
    const Song song = numberedSong(3);
    const std::string undo = "down Control\npress Z\nup Control\n";
    const std::string redo = "down Control\ndown Shift\npress Z\nup Shift\nup Control\n";
    auto off = [](Model& m) { m.song.measures[1].at(0, 0).type = CMD_NOTE_OFF; };
    auto back = [](Model& m) { m.song.measures[1].at(0, 0) = note(33); };
    const std::vector<Edit> edits = {
        {0.2, "press PageDown\npress X\n", off},
        {LAP + 0.2, undo, back},
        {LAP + 0.4, redo, off},
        {LAP + 0.6, undo, back},
    };
    check(song, {0, false, false, 4 * LAP}, edits);
    // The same in a loop of measure 1: the second lap has the note back.
    const std::vector<Edit> looped = {
        {0.2, "press X\n", off},
        {LAP + 0.2, undo, back},
    };
    check(song, {1, true, true, 3 * LAP}, looped);
}

} // namespace
