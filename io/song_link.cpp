/*
 * Builds the link from the inside out: the song's bytes are framed as stored blocks, that stream
 * is spelled in base64url, and the text is joined to the base and the fingerprint.
 */
#include "io/song_link.h"

#include <algorithm>
#include <cstddef>

std::vector<uint8_t> deflateStored(const std::vector<uint8_t>& data) {
    // A stored block holds at most 65535 bytes: header bits (final, type 00) padded to a byte,
    // then LEN and its complement, little-endian.
    constexpr size_t BLOCK = 65535;
    std::vector<uint8_t> out;
    size_t at = 0;
    // The test comes after the body so that empty data still gives one final block, 01 00 00 ff
    // ff; 65536 bytes give a block of 65535 marked 0, then one of 1 marked 1.
    do {
        const size_t length = std::min(BLOCK, data.size() - at);
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length & 0xff));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length & 0xff));
        out.push_back(static_cast<uint8_t>((~length >> 8) & 0xff));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    return out;
}

std::string base64Url(const std::vector<uint8_t>& data) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The exact length without padding: 1, 2 or 3 bytes left give 2, 3 or 4 digits.
    out.reserve((data.size() * 4 + 2) / 3);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t left = data.size() - i;
        const uint32_t group = (uint32_t{data[i]} << 16) |
                               (left > 1 ? uint32_t{data[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{data[i + 2]} : 0);
        out += DIGITS[(group >> 18) & 63];
        out += DIGITS[(group >> 12) & 63];
        if (left > 1) out += DIGITS[(group >> 6) & 63];
        if (left > 2) out += DIGITS[group & 63];
    }
    return out;
}

std::string songLink(const std::string& base, const std::vector<uint8_t>& song,
                     const std::string& soundSha256, int64_t soundBytes) {
    // Without a `#`, find gives npos and substr keeps the whole base.
    return base.substr(0, base.find('#')) + "#song=" + base64Url(deflateStored(song)) +
           "&sound=" + soundSha256 + "-" + std::to_string(soundBytes);
}
