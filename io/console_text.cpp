#include "io/console_text.h"

#include <cstdint>

#include "io/utf8.h"

namespace {

// Characters that are not controls but still change how the text around them reads, or do not
// show at all.
bool hidesOrReorders(char32_t code) {
    return code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) ||
           (code >= 0x2066 && code <= 0x206F) || code == 0xFEFF;
}

} // namespace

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
        if (length == 0 || code <= 0x9F || hidesOrReorders(code)) {
            out += '?';
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}
