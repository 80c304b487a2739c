#include "song/ptf.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "io/console_text.h"
#include "io/count_text.h"
#include "io/file_reader.h"
#include "io/little_endian.h"
#include "io/safe_writer.h"

namespace {

const std::string TOO_LARGE = "file is larger than " + std::to_string(MAX_SONG_FILE_BYTES) +
                              " bytes, too large for a song of at most " +
                              std::to_string(MAX_MEASURES) + " measures";

constexpr size_t MIN_MEASURE_BYTES = CELLS_PER_MEASURE;

constexpr bool hasValue(uint8_t type) {
    return type != CMD_EMPTY && type != CMD_NOTE_OFF;
}

// The length of a cell record by its type.
constexpr std::array<uint8_t, 256> RECORD_BYTES = [] {
    std::array<uint8_t, 256> bytes{};
    for (int type = 0; type < 256; ++type)
        bytes[type] = hasValue(static_cast<uint8_t>(type)) ? 3 : 1;
    return bytes;
}();

} // namespace

std::vector<uint8_t> encodeSong(const Song& song) {
    // Sized once from the cells, then filled two cells at a time: one 64-bit load gives both
    // cells, both records go out in one 8-byte store (the second one shifted past the first),
    // and the position advances by the records' lengths, with no branch. Bytes a store writes
    // beyond its records are overwritten by the next store; the room this needs after the last
    // cell is cut off at the end (which keeps the allocation).
    static_assert(std::endian::native == std::endian::little, "cells are read as words");
    static_assert(CELLS_PER_MEASURE % 2 == 0);
    constexpr size_t SLACK = 6;
    size_t size = 8 + song.name.size() + 1;
    for (const Measure& measure : song.measures) {
        // Whole cells as words, which the compiler vectorizes (single bytes it does not).
        uint32_t withoutValue = 0;
        for (const Cell& cell : measure.cells) {
            uint32_t word;
            std::memcpy(&word, &cell, sizeof word);
            const uint32_t type = word & 0xFF;
            withoutValue += (type == CMD_EMPTY) | (type == CMD_NOTE_OFF);
        }
        size += 3 * CELLS_PER_MEASURE - 2 * withoutValue;
    }
    std::vector<uint8_t> out(size + SLACK);
    LittleEndianWriter header(out.data(), out.size());
    header.putInt32(static_cast<int32_t>(song.name.size() + 1));
    header.putBytes(song.name.data(), song.name.size());
    header.putU8(0);
    header.putInt32(measureCount(song));
    uint8_t* p = header.position();
    for (const Measure& measure : song.measures) {
        for (int i = 0; i < CELLS_PER_MEASURE; i += 2) {
            // Bytes of a cell: type, reserved, value low, value high.
            uint64_t pair;
            std::memcpy(&pair, &measure.cells[i], sizeof pair);
            const uint32_t firstBytes = RECORD_BYTES[pair & 0xFF];
            // The first record's value bytes are where the second record starts when it has
            // none; the second's are overwritten by the next store or cut off.
            const uint64_t firstValue = pair >> 8 & 0xFFFF00 & -uint64_t{firstBytes >> 1};
            const uint64_t first = (pair & 0xFF) | firstValue;
            const uint64_t second = (pair >> 32 & 0xFF) | (pair >> 40 & 0xFFFF00);
            const uint64_t both = first | second << (8 * firstBytes);
            std::memcpy(p, &both, sizeof both);
            p += firstBytes + RECORD_BYTES[pair >> 32 & 0xFF];
        }
    }
    out.resize(size);
    return out;
}

bool decodeSong(const uint8_t* data, size_t size, Song& out, std::string& reason,
                int32_t* measureCountInFile) {
    LittleEndianReader in(data, size);
    int32_t nameLength = 0;
    if (!in.readInt32(nameLength)) {
        reason = "file ends inside the name length";
        return false;
    }
    if (nameLength <= 0) {
        reason = "name length " + std::to_string(nameLength) + " is not positive";
        return false;
    }
    if (static_cast<size_t>(nameLength) > in.left()) {
        reason =
            "name length " + std::to_string(nameLength) + " is longer than the rest of the file";
        return false;
    }
    if (nameLength > MAX_NAME_FIELD) {
        reason = "name length " + std::to_string(nameLength) + " is more than the " +
                 std::to_string(MAX_NAME_FIELD) + " a song may have";
        return false;
    }
    // The name is what comes before the first NUL; a field without one is taken whole.
    const size_t nameField = static_cast<size_t>(nameLength);
    const char* nameBytes = reinterpret_cast<const char*>(in.readBytes(nameField));
    std::string name(nameBytes, strnlen(nameBytes, nameField));

    int32_t count = 0;
    if (!in.readInt32(count)) {
        reason = "file ends before the measure count";
        return false;
    }
    if (count < 0) {
        reason = "measure count " + std::to_string(count) + " is negative";
        return false;
    }
    if (static_cast<size_t>(count) > in.left() / MIN_MEASURE_BYTES) {
        reason = "measure count " + std::to_string(count) + " needs at least " +
                 std::to_string(static_cast<uint64_t>(count) * MIN_MEASURE_BYTES) +
                 " bytes, the file has " + std::to_string(in.left()) + " left";
        return false;
    }
    if (count > MAX_MEASURES) {
        reason = "measure count " + std::to_string(count) + " is more than the " +
                 std::to_string(MAX_MEASURES) + " a song may have";
        return false;
    }

    MeasureList measures;
    measures.reserve(count == 0 ? 1 : static_cast<size_t>(count));
    // Like the editor's own reader, the working measure is not emptied between records: an empty
    // or note-off cell keeps the value the same cell held in the previous measure.
    Measure working;
    for (int32_t m = 0; m < count; ++m) {
        for (Cell& cell : working.cells) {
            if (!in.readU8(cell.type) || (hasValue(cell.type) && !in.readInt16(cell.value))) {
                reason = "file ends inside measure " + std::to_string(m + 1) + " of " +
                         std::to_string(count);
                return false;
            }
        }
        measures.push_back(working);
    }
    // The editor needs at least one measure to stand on.
    if (count == 0) measures.emplace_back();

    out.name = std::move(name);
    out.measures.swap(measures);
    if (measureCountInFile) *measureCountInFile = count;
    return true;
}

bool saveSong(const std::string& path, const Song& song, std::string& reason) {
    if (measureCount(song) > MAX_MEASURES) {
        reason = "the song has " + std::to_string(measureCount(song)) +
                 " measures, more than the " + std::to_string(MAX_MEASURES) + " a song may have";
        return false;
    }
    if (song.name.size() >= size_t{MAX_NAME_FIELD}) {
        reason = "the song's name is longer than " + std::to_string(MAX_NAME_FIELD - 1) + " bytes";
        return false;
    }
    const std::vector<uint8_t> bytes = encodeSong(song);
    SafeFileWriter writer;
    if (!writer.open(path, reason)) return false;
    writer.write(bytes.data(), bytes.size());
    return writer.commit(reason);
}

bool readSongFile(Song& song, const std::string& path, std::string& reason,
                  int32_t* measureCountInFile) {
    std::vector<uint8_t> data;
    if (!readUserFile(path, MAX_SONG_FILE_BYTES, "a song", TOO_LARGE, data, reason)) return false;
    return decodeSong(data.data(), data.size(), song, reason, measureCountInFile);
}

bool loadSong(Song& song, const std::string& path, std::string& reason, std::FILE* console) {
    int32_t count = 0;
    if (!readSongFile(song, path, reason, &count)) return false;
    std::fprintf(console, "%s : %s loaded ...\n", consoleText(song.name).c_str(),
                 countText(count, "measure").c_str());
    std::fflush(console);
    return true;
}
