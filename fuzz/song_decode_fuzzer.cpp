// libFuzzer target for the song file reader. Any bytes must either be refused with a reason,
// leaving the song untouched, or give a song that is written back as a file which reads back the
// same: that is what makes a loaded file safe to save again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "song/ptf.h"
#include "song/song.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "song reader fault: %s\n", what);
    std::abort();
}

bool sameContent(const Song& a, const Song& b) {
    if (a.name != b.name || a.measures.size() != b.measures.size()) return false;
    for (size_t m = 0; m < a.measures.size(); ++m) {
        for (int c = 0; c < CELLS_PER_MEASURE; ++c) {
            const Cell& x = a.measures[m].cells[c];
            const Cell& y = b.measures[m].cells[c];
            if (x.type != y.type) return false;
            // Empty and note-off cells store no value.
            if (x.type != CMD_EMPTY && x.type != CMD_NOTE_OFF && x.value != y.value) return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Song song;
    song.name = "untouched";
    song.measures.resize(2);
    song.measures[1].cells[5] = Cell{CMD_NOTE, 0, 38};
    const Song before = song;

    std::string reason;
    int32_t countInFile = -7;
    if (!decodeSong(data, size, song, reason, &countInFile)) {
        if (reason.empty()) broken("refused without a reason");
        if (!sameContent(song, before)) broken("a refused file changed the song");
        return 0;
    }
    if (song.measures.empty()) broken("a decoded song has no measure");
    if (countInFile < 0) broken("negative measure count accepted");
    if (countInFile > 0 && song.measures.size() != static_cast<size_t>(countInFile))
        broken("measure count differs from the file's");

    const std::vector<uint8_t> file = encodeSong(song);
    Song again;
    std::string againReason;
    if (!decodeSong(file.data(), file.size(), again, againReason)) broken("own file refused");
    if (!sameContent(song, again)) broken("round trip changed the song");
    if (encodeSong(again) != file) broken("encoding is not stable");
    return 0;
}
