#include "edit/key_map.h"

#include <string_view>

namespace {

// Key codes in order: the note keys by semitone from C (black keys on the digit row), the drum
// keys by drum number from 1.
constexpr std::string_view NOTE_KEYS = "E4R5TY7U8I9OP";
constexpr std::string_view DRUM_KEYS = "1203";

int indexOf(std::string_view keys, int key) {
    if (key <= 0 || key > 127) return -1;
    const size_t at = keys.find(static_cast<char>(key));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

int noteSemitone(int key) {
    return indexOf(NOTE_KEYS, key);
}

int drumNumber(int key) {
    const int at = indexOf(DRUM_KEYS, key);
    return at < 0 ? -1 : at + 1;
}
