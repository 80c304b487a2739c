// A song's content as its file holds it, in a form that is cheap to keep up to date: the
// digest of a song is the sum of its measures' digests, its measure count's and its name's, so
// a change to one measure updates it without reading the others. The value of an empty or
// note-off cell, which a file does not store, plays no part. Equal songs have equal digests;
// unequal ones almost always differ, and sameContent tells for sure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

uint64_t measureDigest(const Measure& measure);
uint64_t countDigest(int measureCount);
uint64_t nameDigest(const std::string& name);
uint64_t songDigest(const Song& song);

// Whether the two cells are the same as a file holds them.
bool sameAsStored(const Cell& a, const Cell& b);

// Whether the song is what `file` (the bytes encodeSong gives) holds.
bool sameContent(const Song& song, const std::vector<uint8_t>& file);
