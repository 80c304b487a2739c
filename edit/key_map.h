// The keys that stand for notes and drums, shared by cell entry and live mode.
#pragma once

// Semitone above the octave's C (0 to 12; p is the C of the next octave), or -1 for a key that
// is not a note key.
int noteSemitone(int key);

// Drum number 1 to 4 (bass drum, snare, hi-hat, clap), or -1 for a key that is not a drum key.
int drumNumber(int key);
