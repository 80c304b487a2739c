#include "song/ptf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "io/safe_writer.h"

namespace {

// Far above any song made by hand (a 10,000-measure song of notes is under 2 MB), and small
// enough that a stray large file is refused before it is read into memory.
constexpr size_t MAX_FILE_BYTES = 16u << 20;
constexpr const char* TOO_LARGE = "file is larger than 16 MiB, too large for a song";

constexpr size_t MIN_MEASURE_BYTES = CELLS_PER_MEASURE;

bool hasValue(uint8_t type) {
    return type != CMD_EMPTY && type != CMD_NOTE_OFF;
}

// The bytes of a cell record, computed without a branch (cell types follow no pattern).
size_t cellBytes(uint8_t type) {
    return 1 + 2 * static_cast<size_t>((type != CMD_EMPTY) & (type != CMD_NOTE_OFF));
}

// Writes `v` little-endian at `p`; returns the position after it.
uint8_t* putInt32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
    return p + 4;
}

int32_t getInt32(const uint8_t* p) {
    const uint32_t u =
        uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(u);
}

std::string describeErrno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Reads at most `limit` + 1 bytes, so that an oversized file is seen without reading all of it.
bool readAll(std::FILE* file, size_t limit, std::vector<uint8_t>& data, std::string& reason) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) {
        reason = describeErrno("cannot examine the file");
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        reason = "is a folder";
        return false;
    }
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) {
        reason = TOO_LARGE;
        return false;
    }
    data.clear();
    if (S_ISREG(info.st_mode)) data.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        data.insert(data.end(), chunk, chunk + got);
        if (data.size() > limit) {
            reason = TOO_LARGE;
            return false;
        }
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file)) {
        reason = describeErrno("read failed");
        return false;
    }
    return true;
}

} // namespace

std::vector<uint8_t> encodeSong(const Song& song) {
    // Sized once from the cells, then filled in one pass. Every cell's value bytes are stored and
    // kept only when the cell has a value, so the loop has no branch; the two bytes of room this
    // needs after the last cell are cut off at the end (which keeps the allocation).
    size_t size = 8 + song.name.size() + 1;
    for (const Measure& measure : song.measures) {
        size_t bytes = 0;
        for (const Cell& cell : measure.cells)
            bytes += cellBytes(cell.type);
        size += bytes;
    }
    std::vector<uint8_t> out(size + 2);
    uint8_t* p = out.data();
    p = putInt32(p, static_cast<int32_t>(song.name.size() + 1));
    std::memcpy(p, song.name.data(), song.name.size());
    p += song.name.size();
    *p++ = 0;
    p = putInt32(p, measureCount(song));
    for (const Measure& measure : song.measures) {
        for (const Cell& cell : measure.cells) {
            const uint16_t v = static_cast<uint16_t>(cell.value);
            p[0] = cell.type;
            p[1] = static_cast<uint8_t>(v);
            p[2] = static_cast<uint8_t>(v >> 8);
            p += cellBytes(cell.type);
        }
    }
    out.resize(size);
    return out;
}

bool decodeSong(const uint8_t* data, size_t size, Song& out, std::string& reason,
                int32_t* measureCountInFile) {
    size_t pos = 0;
    if (size < 4) {
        reason = "file ends inside the name length";
        return false;
    }
    const int32_t nameLength = getInt32(data);
    pos = 4;
    if (nameLength <= 0) {
        reason = "name length " + std::to_string(nameLength) + " is not positive";
        return false;
    }
    if (static_cast<size_t>(nameLength) > size - pos) {
        reason =
            "name length " + std::to_string(nameLength) + " is longer than the rest of the file";
        return false;
    }
    // The name is what comes before the first NUL; a field without one is taken whole.
    const char* nameField = reinterpret_cast<const char*>(data + pos);
    const void* nul = std::memchr(nameField, 0, static_cast<size_t>(nameLength));
    std::string name(nameField, nul ? static_cast<const char*>(nul) - nameField
                                    : static_cast<ptrdiff_t>(nameLength));
    pos += static_cast<size_t>(nameLength);

    if (size - pos < 4) {
        reason = "file ends before the measure count";
        return false;
    }
    const int32_t count = getInt32(data + pos);
    pos += 4;
    if (count < 0) {
        reason = "measure count " + std::to_string(count) + " is negative";
        return false;
    }
    if (static_cast<size_t>(count) > (size - pos) / MIN_MEASURE_BYTES) {
        reason = "measure count " + std::to_string(count) + " needs at least " +
                 std::to_string(static_cast<uint64_t>(count) * MIN_MEASURE_BYTES) +
                 " bytes, the file has " + std::to_string(size - pos) + " left";
        return false;
    }

    std::vector<Measure> measures;
    measures.reserve(count == 0 ? 1 : static_cast<size_t>(count));
    // Like the editor's own reader, the working measure is not emptied between records: an empty
    // or note-off cell keeps the value the same cell held in the previous measure.
    Measure working;
    for (int32_t m = 0; m < count; ++m) {
        for (Cell& cell : working.cells) {
            if (pos >= size || (hasValue(data[pos]) && size - pos < 3)) {
                reason = "file ends inside measure " + std::to_string(m + 1) + " of " +
                         std::to_string(count);
                return false;
            }
            cell.type = data[pos++];
            if (hasValue(cell.type)) {
                cell.value =
                    static_cast<int16_t>(static_cast<uint16_t>(data[pos] | data[pos + 1] << 8));
                pos += 2;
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
    const std::vector<uint8_t> bytes = encodeSong(song);
    SafeFileWriter writer;
    if (!writer.open(path, reason)) return false;
    writer.write(bytes.data(), bytes.size());
    return writer.commit(reason);
}

bool loadSong(Song& song, const std::string& path, std::string& reason) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    if (!readAll(file.get(), MAX_FILE_BYTES, data, reason)) return false;
    file.reset();
    int32_t count = 0;
    if (!decodeSong(data.data(), data.size(), song, reason, &count)) return false;
    std::printf("%s : %i measures loaded ...\n", song.name.c_str(), count);
    std::fflush(stdout);
    return true;
}
