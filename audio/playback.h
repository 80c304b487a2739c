// The playback engine: installing, stopping and playing private job copies, and the body of the
// audio callback. Main-thread calls and callback-thread calls are marked; they never wait on
// each other.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/player.h"
#include "song/song.h"

// Main thread. Posts a private copy of `job` (copyJob) to the callback, which starts it at its
// next call without playing what is left of the previous block. A previous job is handed back
// and freed by reclaimJobs, never under the callback's feet. With a loop (measures of the song,
// first <= last; a last beyond the song is its last measure) the job plays until stopped.
// Then calls the player's demand hook, so a stream stopped while idle runs again.
void startJob(Player& player, const PlaybackJob& job, const JobLoop& loop = JobLoop{});

// Fills the song's tempo, swing and voices with the parameters in force at the end of measure n,
// to the values resolveState gives; an owner that keeps them indexed answers without reading the
// song from its start.
using StateResolver = std::function<void(Song& song, int n)>;

// Main thread. Plays the edited `song` live: the callback renders each measure as `song` holds it
// when the measure starts, through the player's feed, which must be in step with `song` (its
// owner reports every change, or calls SongFeed::sync). `position` gives measureIndex,
// loopMeasure and mode as for startJob. The parameters are resolved in `song` (its tempo, swing
// and voices fields) by `resolve`. Copies no measure.
void startSongJob(Player& player, Song& song, const PlaybackJob& position,
                  const JobLoop& loop = JobLoop{}, const StateResolver& resolve = resolveState);

// Makes `target` an independent copy of `source` with the playing parameters in force at the
// end of measure source.measureIndex (resolveState).
void copyJob(const PlaybackJob& source, PlaybackJob& target);

// Main thread. Lowers job.measureIndex by 1 in the caller's record, sets loopMeasure to -1 and
// starts it on `player`. The caller sets job.mode beforehand.
void playFromMeasure(Player& player, PlaybackJob& job);

// Main thread. Asks the callback to drop the installed job at its next call; does nothing when
// no job is installed.
void requestStop(Player& player);

// Main thread, once per pass of the main loop (startJob calls it too): frees the job copies the
// callback has let go of.
void reclaimJobs(Player& player);

// Main thread. Sounds a private copy of `job` (a live note's scratch job) over whatever plays,
// from the callback's next call, without touching the playing job: each sample is the music's
// plus the note's distance from silence, music + note - 127, held to 0..255. A later preview
// replaces it; a stop ends it. No demand hook: it is meant for a stream that is playing.
void startPreview(Player& player, const PlaybackJob& job);

// Callback thread. Adds the preview's samples to `out` as startPreview says; lets the preview
// go once its measure has been handed out.
void mixPreview(Player& player, uint8_t* out, unsigned long frames);

// Callback thread. Moves the job on to its next measure in a song of `count` measures: that
// measure's index, or -1 when it has none.
int32_t advanceJob(PlaybackJob& job, int32_t count);

// Callback thread. The job's next measure of its own song to render, or null when it has none.
const Measure* nextMeasure(PlaybackJob& job);

// Callback thread. Writes `frames` samples of the installed job into `out`, starting each
// measure (reading its cells) as its predecessor runs out and writing its samples as they are
// handed out, so that a call's work follows its frames; drops the job when it has no further
// measure.
void fillOutput(Player& player, uint8_t* out, unsigned long frames);

// Callback thread. One call of the stream: takes up a posted job, honours a stop request, fills
// `out` with `frames` unsigned 8-bit mono samples (127 when idle) and publishes the playing
// measure. Allocates, frees, locks and prints nothing.
void playerCallback(Player& player, uint8_t* out, unsigned long frames);

// playerCallback on the process-wide player; silence when there is none.
void audioCallback(uint8_t* out, unsigned long frames);
