#include "io/console_text.h"

#include <cstdint>

#include "io/utf8.h"

std::string consoleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const size_t length = utf8Sequence(text, i, code);
        if (length == 0 || code <= 0x9F) {
            out += '?';
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}
