/*
 * Reduces a song to a 64-bit sum and compares a song byte by byte with its encoded file. Cells are
 * first taken as a file would hold them, so both ways agree on what counts as equal. The song
 * digest adds one independent term per measure, so a caller can subtract a measure's old digest
 * and add its new one, with unsigned wraparound.
 */
#include "edit/content_digest.h"

#include <cstring>

namespace {

bool storesValue(uint8_t type) {
    return type != CMD_EMPTY && type != CMD_NOTE_OFF;
}

// splitmix64's finaliser: every input bit reaches every output bit.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

uint32_t storedCell(const Cell& cell) {
    // The cast to uint16_t keeps a negative value out of the type's bits: -1 becomes 0xffff, not
    // 0xffffffff.
    const uint32_t value = storesValue(cell.type) ? static_cast<uint16_t>(cell.value) : 0;
    return uint32_t{cell.type} << 16 | value;
}

} // namespace

bool sameAsStored(const Cell& a, const Cell& b) {
    return storedCell(a) == storedCell(b);
}

// Two cells a word, in four chains that do not wait for each other, joined at the end: a
// measure costs about as much as a quarter of its cells mixed one after the other.
uint64_t measureDigest(const Measure& measure) {
    constexpr int LANES = 4;
    constexpr int CELLS = CELLS_PER_MEASURE;
    // Each pass takes eight cells, so a whole number of passes needs no tail loop and at + 1 stays
    // inside the measure.
    static_assert(CELLS % (2 * LANES) == 0);
    uint64_t lane[LANES] = {0x6d656173ull, 0x6d656174ull, 0x6d656175ull, 0x6d656176ull};
    for (int i = 0; i < CELLS; i += 2 * LANES) {
        for (int l = 0; l < LANES; ++l) {
            const int at = i + 2 * l;
            const uint64_t word =
                uint64_t{storedCell(measure.cells[at])} << 32 | storedCell(measure.cells[at + 1]);
            lane[l] = mix(lane[l] ^ word);
        }
    }
    return mix(lane[0] ^ mix(lane[1] ^ mix(lane[2] ^ mix(lane[3]))));
}

uint64_t countDigest(int measureCount) {
    return mix(0x636f756e74000000ull ^ static_cast<uint32_t>(measureCount));
}

uint64_t nameDigest(const std::string& name) {
    uint64_t h = mix(0x6e616d65ull ^ name.size());
    for (unsigned char c : name)
        h = mix(h ^ c);
    return h;
}

uint64_t songDigest(const Song& song) {
    uint64_t sum = nameDigest(song.name) + countDigest(measureCount(song));
    for (const Measure& measure : song.measures)
        sum += measureDigest(measure);
    return sum;
}

bool sameContent(const Song& song, const std::vector<uint8_t>& file) {
    const size_t nameField = song.name.size() + 1;
    // The name's length, the name with its closing zero and the measure count must all fit, so the
    // reads before the cells need no further checks: "TheSong" needs 4 + 8 + 4 = 16 bytes.
    if (file.size() < 8 + nameField) return false;
    const uint8_t* p = file.data();
    const uint8_t* end = p + file.size();
    auto int32At = [](const uint8_t* q) {
        return static_cast<int32_t>(uint32_t{q[0]} | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 |
                                    uint32_t{q[3]} << 24);
    };
    if (int32At(p) != static_cast<int32_t>(nameField)) return false;
    p += 4;
    if (std::memcmp(p, song.name.c_str(), nameField) != 0) return false;
    p += nameField;
    if (int32At(p) != measureCount(song)) return false;
    p += 4;
    for (const Measure& measure : song.measures) {
        for (const Cell& cell : measure.cells) {
            if (p == end || *p++ != cell.type) return false;
            if (!storesValue(cell.type)) continue;
            if (end - p < 2) return false;
            const uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
            if (v != static_cast<uint16_t>(cell.value)) return false;
            p += 2;
        }
    }
    // Bytes left over after the last cell make the file a different one.
    return p == end;
}
