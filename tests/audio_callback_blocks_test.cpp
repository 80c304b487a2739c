// The callback hands out the same stream, byte for byte, whatever its block size: songs played
// through calls of 1 to 4099 frames against a model that renders every measure whole (with the
// sample-by-sample reference renderer) when the one before it runs out, through the end of a
// song, loops, stops and restarts in the middle of a measure, live edits, mutes and notes
// sounding over the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/playback.h"
#include "audio/player.h"
#include "audio/render.h"
#include "song/song.h"
#include "support/scalar_reference.h"

namespace {

// The engine as a model: each measure rendered whole, in one piece, when the one before it has
// been handed out; everything else as the callback does it.
class WholeMeasurePlayer {
  public:
    // Works on a copy of `source`, so neither resolving the loop nor playing ever changes the
    // caller's job. `measureIndex` is the measure before the first one heard; `fill` advances it
    // before rendering. The result of `setUpLoop` is ignored: when there is no usable loop, the
    // copied song keeps the tempo, swing and voices it came with.
    void start(const PlaybackJob& source, const JobLoop& loop = {}) {
        Job next;
        copyJob(source, next.job);
        setUpLoop(next, next.job.song, loop, next.job.measureIndex);
        install(next);
    }

    // Keeps a pointer to `song` instead of copying its measures, so `fill` reads a measure as it
    // stands at the moment it is rendered and an edit is heard from then on. `song` must therefore
    // outlive the job. The job's own song carries just the running tempo, swing and voices.
    void startLive(Song& song, const PlaybackJob& position, const JobLoop& loop = {}) {
        Job next;
        next.live = &song;
        next.job.measureIndex = position.measureIndex;
        next.job.loopMeasure = position.loopMeasure;
        next.job.mode = position.mode;
        // Both paths leave `song` resolved to the starting position: `setUpLoop` does so as its
        // last step, and without a loop it is done here. The copies below rely on that.
        if (!setUpLoop(next, song, loop, position.measureIndex))
            resolveState(song, position.measureIndex);
        next.job.song.tempo = song.tempo;
        next.job.song.swing = song.swing;
        std::copy(std::begin(song.voices), std::end(song.voices), next.job.song.voices);
        install(next);
    }

    // A note not yet taken up goes in any case; the one sounding only with a playing job.
    void stop(bool playing) {
        // Comes before the early return because a posted note is dropped even when nothing is
        // playing.
        postedPreview.reset();
        if (!playing) return;
        job.reset();
        preview.reset();
    }

    // Only posts the note; `call` takes it up at the start of the next block. A second note posted
    // before then replaces the first, which is never heard.
    void startPreview(const PlaybackJob& source) {
        postedPreview.emplace();
        copyJob(source, *postedPreview);
    }

    void call(uint8_t* out, unsigned long frames, uint8_t muted) {
        if (postedPreview) {
            preview = std::move(postedPreview);
            // Moving from an optional leaves it engaged, so without this reset each later call
            // would take the note up again and restart it.
            postedPreview.reset();
            // Discards what is left of the previous note's measure, so `mixPreview` renders the
            // new note at once.
            previewState.samplesLeft = 0;
        }
        // `fill` must run first: it writes every byte of the block, silence included, and
        // `mixPreview` then adds the note to what is there.
        fill(out, frames, muted);
        if (preview) mixPreview(out, frames);
    }

  private:
    // A playing job. When `live` is set, measures come from that song and `job.song` holds only
    // running state; when it is null, `job.song` supplies both. The `loop` values are a snapshot
    // of tempo, swing and voices as they stand on entering the loop's first measure.
    struct Job {
        PlaybackJob job;
        Song* live = nullptr;
        JobLoop loop;
        int32_t loopTempo = 0;
        int32_t loopSwing = 0;
        VoiceState loopVoices[VOICE_COUNT];
    };

    // Returns false and leaves both job and song untouched when the loop starts outside the song
    // or ends before it starts. Otherwise it clamps the loop's end, takes the snapshot for jumping
    // back and leaves `song` resolved to `from`.
    static bool setUpLoop(Job& job, Song& song, const JobLoop& loop, int32_t from) {
        const int count = measureCount(song);
        if (loop.first < 0 || loop.first >= count || loop.first > loop.last) return false;
        job.loop = JobLoop{loop.first, std::min(loop.last, count - 1), loop.toSongEnd};
        // The state has to be saved before the second `resolveState` overwrites it. For a loop
        // starting at measure 2 the snapshot is taken at measure 1, and for one starting at 0 it
        // is taken at -1.
        resolveState(song, loop.first - 1);
        job.loopTempo = song.tempo;
        job.loopSwing = song.swing;
        std::copy(std::begin(song.voices), std::end(song.voices), job.loopVoices);
        resolveState(song, from);
        return true;
    }

    void install(const Job& next) {
        job.emplace();
        job->job.measureIndex = next.job.measureIndex;
        job->job.loopMeasure = next.job.loopMeasure;
        job->job.mode = next.job.mode;
        copySong(next.job.song, job->job.song);
        job->live = next.live;
        job->loop = next.loop;
        job->loopTempo = next.loopTempo;
        job->loopSwing = next.loopSwing;
        std::copy(std::begin(next.loopVoices), std::end(next.loopVoices), job->loopVoices);
        // Drops the unplayed rest of the old job's measure, so the new job begins with the next
        // sample handed out, even in the middle of a measure.
        music.samplesLeft = 0;
    }

    // Alternates between rendering a measure when none is left and copying out as much of it as
    // the block has room for. What remains of a measure stays in `music` for the next call, which
    // is what makes the block size irrelevant to the bytes.
    void fill(uint8_t* out, unsigned long frames, uint8_t muted) {
        unsigned long written = 0;
        // Counts measures in a row that gave no samples. A song made up entirely of them would
        // otherwise keep this loop turning without writing anything.
        int emptyBlocks = 0;
        while (written < frames && job) {
            if (music.samplesLeft <= 0) {
                PlaybackJob& playing = job->job;
                const int32_t count =
                    job->live ? measureCount(*job->live) : measureCount(playing.song);
                const JobLoop& loop = job->loop;
                // Checked before advancing, so the jump goes to the measure before the loop: with
                // a loop of 2 to 4, index 4 becomes 1 and measure 2 follows. With `toSongEnd` the
                // end comes from the current measure count and `loop.last` is ignored, so a loop
                // of 7 to 9 in a song of 14 measures turns back after index 13.
                if (loop.first >= 0 &&
                    playing.measureIndex >=
                        (loop.toSongEnd ? count - 1 : std::min(loop.last, count - 1))) {
                    playing.measureIndex = loop.first - 1;
                    // Each pass starts with the state saved for the loop's first measure, not with
                    // whatever tempo, swing and voices the last measure left behind.
                    playing.song.tempo = job->loopTempo;
                    playing.song.swing = job->loopSwing;
                    std::copy(std::begin(job->loopVoices), std::end(job->loopVoices),
                              playing.song.voices);
                }
                const int32_t index = advanceJob(playing, count);
                const Song& from = job->live ? *job->live : playing.song;
                const Measure* measure =
                    index < 0 ? nullptr : &from.measures[static_cast<size_t>(index)];
                // Rendering uses the state in `playing.song` even for a live job, where the
                // measure itself belongs to the edited song.
                scalar_reference::renderMeasure(music, playing.song, measure);
                // A null measure is the end of the song. An empty one is passed over until more
                // than `count` have come in a row: with 12 measures, the 13th ends the job. The
                // reset invalidates `playing` and `loop`, so the break has to follow directly.
                if (!measure || (music.samplesLeft <= 0 && ++emptyBlocks > count)) {
                    job.reset();
                    break;
                }
                continue;
            }
            emptyBlocks = 0;
            // Stops at whichever comes first, the end of the measure or the end of the block. With
            // 1000 samples left and a block of 4099, 1000 are copied and the next measure is
            // rendered for the rest.
            const unsigned long n =
                std::min(static_cast<unsigned long>(music.samplesLeft), frames - written);
            // Mutes apply to live jobs only; a job started from its own copy of a song is heard in
            // full.
            const uint8_t heardMuted = job->live ? muted : 0;
            for (unsigned long i = 0; i < n; ++i) {
                const int32_t at = music.readPos + static_cast<int32_t>(i);
                if (heardMuted == 0) {
                    out[written + i] = music.mixBuffer[at];
                    continue;
                }
                // With voices muted the finished mix is no use, so the sample is summed again from
                // the voices whose bit is clear, each taken as its distance from the centre level.
                int32_t sum = 0;
                for (int v = 0; v < VOICE_COUNT; ++v)
                    if (!(heardMuted & (1u << v))) sum += music.voiceBuffers[v][at] - CENTRE_LEVEL;
                // The unsigned addition brings negative sums back around the centre: a sum of -10
                // gives `CENTRE_LEVEL - 10`. The cast keeps the low eight bits, so a sum outside
                // the byte range wraps here, whereas `mixPreview` clamps.
                out[written + i] = static_cast<uint8_t>(
                    static_cast<uint32_t>(truncToInt(static_cast<float>(sum) * 1.0f)) +
                    CENTRE_LEVEL);
            }
            written += n;
            music.readPos += static_cast<int32_t>(n);
            music.samplesLeft -= static_cast<int32_t>(n);
        }
        // Fills whatever no job supplied: the whole block when nothing plays, the tail when a song
        // ends inside it, and nothing when the block is already full.
        std::memset(out + written, CENTRE_LEVEL, frames - written);
    }

    // Advances through the note's measures just as `fill` does through the music, but adds to the
    // block instead of overwriting it. Once the note is over, the rest of the block keeps the
    // music alone.
    void mixPreview(uint8_t* out, unsigned long frames) {
        unsigned long at = 0;
        while (at < frames && preview) {
            if (previewState.samplesLeft <= 0) {
                const Measure* measure = nextMeasure(*preview);
                if (!measure) {
                    preview.reset();
                    break;
                }
                scalar_reference::renderMeasure(previewState, preview->song, measure);
                continue;
            }
            const unsigned long n =
                std::min(static_cast<unsigned long>(previewState.samplesLeft), frames - at);
            for (unsigned long i = 0; i < n; ++i) {
                // Both samples include the centre level, so one is taken off. Over silence the
                // note therefore comes through unchanged.
                const int sum =
                    out[at + i] + previewState.mixBuffer[previewState.readPos + i] - CENTRE_LEVEL;
                out[at + i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
            }
            at += n;
            previewState.readPos += static_cast<int32_t>(n);
            previewState.samplesLeft -= static_cast<int32_t>(n);
        }
    }

    RenderState music;
    RenderState previewState;
    std::optional<Job> job;
    std::optional<PlaybackJob> preview;
    std::optional<PlaybackJob> postedPreview;
};

// Measures that exercise every output of a voice: notes of each waveform, delayed notes, note
// offs, drums (and values that are none), volume, waveform, decay, tempo and swing changes, with
// now and then a measure at tempo 10 whose notes run into the ten-second cap, and one with a
// tempo of 0 that lasts no time at all.
Song randomSong(std::mt19937& rng, int measures) {
    Song song;
    newSong(song);
    song.measures.resize(static_cast<size_t>(measures));
    // Takes the generator's raw output modulo `n`, giving 0 to n - 1. The sequence of `mt19937` is
    // fixed by the standard while that of the library distributions is not, so a seed gives the
    // same song everywhere.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int m = 0; m < measures; ++m) {
        Measure& measure = song.measures[static_cast<size_t>(m)];
        for (int v = 0; v < VOICE_COUNT; ++v)
            for (int s = 0; s < STEP_COUNT; ++s) {
                // One draw decides the cell through rising limits: 0 to 21 is a note, 22 to 27 a
                // delayed one, and 69 to 99 leaves the cell empty. Voice 3 gets drums for 33 to
                // 54, the others only for 33 to 37, with volume taking up the difference.
                const int r = pick(100);
                Cell cell{};
                if (r < 22)
                    cell = makeCell(CMD_NOTE, static_cast<int16_t>(1 + pick(100)));
                else if (r < 28)
                    cell = makeCell(CMD_NOTE_DELAYED, static_cast<int16_t>(pick(90)));
                else if (r < 33)
                    cell = makeCell(CMD_NOTE_OFF, 0);
                else if (r < (v == 3 ? 55 : 38))
                    cell = makeCell(CMD_DRUM, static_cast<int16_t>(pick(6)));
                else if (r < 60)
                    cell = makeCell(CMD_VOLUME, static_cast<int16_t>(pick(100)));
                else if (r < 63)
                    cell = makeCell(CMD_WAVEFORM, static_cast<int16_t>(pick(4)));
                else if (r < 66)
                    cell = makeCell(CMD_DECAY, static_cast<int16_t>(pick(100)));
                else if (r < 68)
                    cell = makeCell(CMD_TEMPO, static_cast<int16_t>(20 + pick(80)));
                else if (r < 69)
                    cell = makeCell(CMD_SWING, static_cast<int16_t>(pick(15)));
                measure.at(v, s) = cell;
            }
        if (pick(7) == 0) {
            measure.at(pick(4), 0) = makeCell(CMD_TEMPO, 10);
            measure.at(pick(4), 0) = makeCell(CMD_SWING, 9);
            measure.at(0, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(1 + pick(90)));
        } else if (pick(25) == 0) {
            measure.at(1, 0) = makeCell(CMD_TEMPO, 0);
            // Sets a usable tempo again on step 15, so that the zero does not carry over into the
            // measures that follow.
            measure.at(2, 15) = makeCell(CMD_TEMPO, 60);
        }
    }
    return song;
}

// A live note as the editor makes it: measure 0 sets the voice up, measure 1 plays the note.
PlaybackJob previewJob(int16_t pitch, int16_t waveform, int16_t tempo) {
    PlaybackJob job;
    newSong(job.song);
    job.song.measures.resize(2);
    job.song.measures[0].at(0, 0) = makeCell(CMD_WAVEFORM, waveform);
    job.song.measures[0].at(0, 1) = makeCell(CMD_TEMPO, tempo);
    job.song.measures[1].at(0, 0) = makeCell(CMD_NOTE, pitch);
    // The position is the measure before the first one played, so the note in measure 1 comes
    // next.
    job.measureIndex = 0;
    job.mode = JOB_SINGLE;
    return job;
}

// Copies the song, so the same source can be started again and again without one run affecting the
// next.
PlaybackJob jobOf(const Song& song, int32_t measureIndex, int32_t mode) {
    PlaybackJob job;
    copySong(song, job.song);
    job.measureIndex = measureIndex;
    job.mode = mode;
    return job;
}

// One flat record for all kinds, with some fields meaning different things by kind: `song` is a
// measure index for EDIT, and `voice` is a bit mask for MUTE.
struct Event {
    enum Kind { START, START_LIVE, STOP, PREVIEW, EDIT, MUTE };
    int64_t at; // applied before the first call that starts at or after this sample
    Kind kind;
    int32_t measureIndex = -1; // START, START_LIVE: the measure before the first one
    int32_t mode = JOB_CONTINUE;
    JobLoop loop{};
    int song = 0;         // START: which song; EDIT: the measure changed
    int16_t pitch = 0;    // PREVIEW
    int16_t waveform = 0; // PREVIEW
    int16_t tempo = 37;   // PREVIEW
    int voice = 0;        // EDIT; MUTE: the voices muted
    int step = 0;         // EDIT
    Cell cell{};          // EDIT
};

struct Scenario {
    std::string name;
    int64_t length; // samples of the stream
    // Must be in order of `at`, since `play` walks the list once with a single index.
    std::vector<Event> events;
};

constexpr int64_t SECOND = SAMPLE_RATE;

std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    all.push_back({"a song to its end and the silence after it",
                   70 * SECOND,
                   {{0, Event::START, -1, JOB_CONTINUE}}});
    all.push_back({"loops over some measures and to the song's end",
                   60 * SECOND,
                   {{0, Event::START, 1, JOB_CONTINUE, JobLoop{2, 4, false}},
                    {25 * SECOND, Event::START, 5, JOB_CONTINUE, JobLoop{7, 9, true}}}});
    Scenario restarts{"stops and restarts in the middle of measures", 90 * SECOND, {}};
    const int64_t starts[] = {0,          3 * SECOND / 2, 4 * SECOND,        4 * SECOND + 700,
                              9 * SECOND, 22 * SECOND,    22 * SECOND + 300, 40 * SECOND,
                              60 * SECOND};
    // Cycles through positions, modes and songs: i = 4 gives 12 % 10 - 1 = 1, so playing starts at
    // measure 2 of the first song. Every third start is a single one, and those with i = 1, 4 and
    // 7 are stopped a second later, before the next start.
    for (size_t i = 0; i < std::size(starts); ++i) {
        Event start{starts[i], Event::START, static_cast<int32_t>(i * 3 % 10) - 1,
                    i % 3 == 2 ? JOB_SINGLE : JOB_CONTINUE};
        start.song = static_cast<int>(i % 2);
        restarts.events.push_back(start);
        if (i % 3 == 1) restarts.events.push_back({starts[i] + SECOND, Event::STOP});
    }
    all.push_back(restarts);
    Scenario live{"live edits, mutes and a loop of the edited song",
                  80 * SECOND,
                  {{0, Event::START_LIVE, -1, JOB_CONTINUE, JobLoop{0, 0, true}}}};
    for (int i = 0; i < 60; ++i) {
        // Edits come 4/3 of a second apart, beginning at a third of a second; the last, i = 59,
        // falls at 79 seconds, just inside the scenario. Multiplying before dividing keeps the
        // times from rounding down to whole seconds.
        Event edit{SECOND / 3 + i * 4 * SECOND / 3, Event::EDIT};
        // The edited song has 12 measures, so this stays in range and visits each of them.
        edit.song = i % 12;
        edit.voice = i % VOICE_COUNT;
        edit.step = (i * 5) % STEP_COUNT;
        const Cell cells[] = {makeCell(CMD_NOTE, static_cast<int16_t>(30 + i)),
                              makeCell(CMD_TEMPO, static_cast<int16_t>(30 + i)),
                              makeCell(CMD_DRUM, 2),
                              makeCell(CMD_WAVEFORM, 2),
                              makeCell(CMD_NOTE_OFF, 0),
                              Cell{}};
        edit.cell = cells[i % std::size(cells)];
        live.events.push_back(edit);
        if (i % 9 == 4) {
            // Falls half a second after its edit and so before the next one. The mask replaces the
            // previous one and stays in force until the next mute.
            Event mute{edit.at + SECOND / 2, Event::MUTE};
            mute.voice = i % 3 == 0 ? 0 : 1 << (i % VOICE_COUNT);
            live.events.push_back(mute);
        }
    }
    all.push_back(live);
    Scenario notes{"notes sounding over the music and replacing each other",
                   50 * SECOND,
                   {{0, Event::START, -1, JOB_CONTINUE}}};
    for (int i = 0; i < 30; ++i) {
        // Notes come every second and a half, shifted by 0, 37, 74 or 111 samples so that they do
        // not all sit on the same spacing.
        Event note{SECOND / 2 + i * 3 * SECOND / 2 + (i % 4) * 37, Event::PREVIEW};
        note.pitch = static_cast<int16_t>(20 + 2 * i);
        note.waveform = static_cast<int16_t>(i % 3);
        note.tempo = static_cast<int16_t>(i % 5 == 0 ? 10 : 37 + i);
        notes.events.push_back(note);
    }
    // Leaves a second without music, in which the note at 30.5 seconds (i = 20) sounds over
    // silence.
    notes.events.push_back({30 * SECOND, Event::STOP});
    notes.events.push_back({31 * SECOND, Event::START, 3, JOB_CONTINUE});
    all.push_back(notes);
    // Events were appended in groups, not by time. The stable sort keeps events with equal times
    // in the order they were added.
    for (Scenario& scenario : all)
        std::stable_sort(scenario.events.begin(), scenario.events.end(),
                         [](const Event& a, const Event& b) { return a.at < b.at; });
    return all;
}

// Plays `scenario` through the engine in calls of `frames` and through the model in the same
// calls; returns both streams.
void play(const Scenario& scenario, unsigned long frames, std::vector<uint8_t>& engine,
          std::vector<uint8_t>& model) {
    // A fixed seed, with the songs built afresh here, gives every scenario and block size the same
    // starting material; edits made in one run never reach another. The braces guarantee that the
    // two songs draw from the generator in order.
    std::mt19937 rng(2024);
    Song songs[2] = {randomSong(rng, 14), randomSong(rng, 11)};
    Song edited = randomSong(rng, 12);
    Player player;
    player.feed.sync(edited);
    WholeMeasurePlayer whole;
    uint8_t muted = 0;
    std::vector<uint8_t> a(frames);
    std::vector<uint8_t> b(frames);
    engine.clear();
    model.clear();
    size_t next = 0;
    // Always plays whole calls, so the streams may run past `length` by less than one block.
    for (int64_t at = 0; at < scenario.length; at += static_cast<int64_t>(frames)) {
        // Events take effect between calls only: with blocks of 4099, one at sample 700 is applied
        // before the second call. Engine and model get it at the same point, which is why streams
        // are compared within one block size and never across sizes.
        for (; next < scenario.events.size() && scenario.events[next].at <= at; ++next) {
            const Event& e = scenario.events[next];
            switch (e.kind) {
            case Event::START: {
                const PlaybackJob job = jobOf(songs[e.song], e.measureIndex, e.mode);
                startJob(player, job, e.loop);
                whole.start(job, e.loop);
                break;
            }
            case Event::START_LIVE: {
                PlaybackJob position;
                position.measureIndex = e.measureIndex;
                position.mode = e.mode;
                startSongJob(player, edited, position, e.loop);
                whole.startLive(edited, position, e.loop);
                break;
            }
            case Event::STOP:
                // Asks the engine before `requestStop`, so the answer describes the state the stop
                // found. The model needs it to decide whether a sounding note goes too.
                whole.stop(isPlaying(player));
                requestStop(player);
                break;
            case Event::PREVIEW: {
                const PlaybackJob job = previewJob(e.pitch, e.waveform, e.tempo);
                startPreview(player, job);
                whole.startPreview(job);
                break;
            }
            case Event::EDIT:
                // The model sees the change through its pointer to `edited`; the engine is told by
                // `measureChanged`, which has to come after the write.
                edited.measures[static_cast<size_t>(e.song)].at(e.voice, e.step) = e.cell;
                player.feed.measureChanged(edited, e.song);
                break;
            case Event::MUTE:
                muted = static_cast<uint8_t>(e.voice);
                setMutedVoices(player, muted);
                break;
            }
        }
        playerCallback(player, a.data(), frames);
        whole.call(b.data(), frames, muted);
        engine.insert(engine.end(), a.begin(), a.end());
        model.insert(model.end(), b.begin(), b.end());
        reclaimJobs(player);
    }
}

::testing::AssertionResult sameStream(const std::vector<uint8_t>& engine,
                                      const std::vector<uint8_t>& model) {
    // Sizes are compared first because `std::mismatch` with three iterators reads as many elements
    // from the model as the engine has.
    if (engine.size() != model.size())
        return ::testing::AssertionFailure()
               << engine.size() << " samples against " << model.size();
    const auto diff = std::mismatch(engine.begin(), engine.end(), model.begin());
    if (diff.first == engine.end()) return ::testing::AssertionSuccess();
    const auto at = diff.first - engine.begin();
    return ::testing::AssertionFailure()
           << "first difference at sample " << at << " (" << static_cast<double>(at) / SAMPLE_RATE
           << " s): " << int{*diff.first} << " against " << int{*diff.second};
}

// The parameter is the number of frames per callback.
class CallbackBlocks : public ::testing::TestWithParam<unsigned long> {};

TEST_P(CallbackBlocks, EveryScenarioIsTheWholeMeasureStream) {
    std::vector<uint8_t> engine;
    std::vector<uint8_t> model;
    for (const Scenario& scenario : scenarios()) {
        play(scenario, GetParam(), engine, model);
        EXPECT_TRUE(sameStream(engine, model)) << scenario.name;
        // The scenario is heard at all: not silence from start to end.
        EXPECT_NE(std::count(model.begin(), model.end(), CENTRE_LEVEL),
                  static_cast<std::ptrdiff_t>(model.size()))
            << scenario.name;
    }
}

// Runs from a single frame to a block of several thousand, mixing powers of two with odd sizes so
// that measure ends and block ends meet in different places.
INSTANTIATE_TEST_SUITE_P(Frames, CallbackBlocks,
                         ::testing::Values(1ul, 7ul, 64ul, 256ul, 333ul, 1024ul, 4099ul));

} // namespace
