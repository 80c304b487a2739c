// Songs as links: the stored deflate blocks every inflater must read, base64url, and the link's
// shape. The page opening kopa-cli's links is tested in the page stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/song_link.h"

namespace {

// Walks the stored blocks of `stream` back to their data; fails the test on any other shape.
std::vector<uint8_t> readStored(const std::vector<uint8_t>& stream, int& blocks) {
    std::vector<uint8_t> data;
    // Offset of the next unread byte; at the top of the loop it stands on a block header of five
    // bytes.
    size_t at = 0;
    blocks = 0;
    // Runs until a block carries the last-block flag, so even empty data needs one block.
    for (bool last = false; !last;) {
        EXPECT_LE(at + 5, stream.size());
        // EXPECT_LE only records a failure and goes on, so this break is what keeps the header
        // reads below inside the stream.
        if (at + 5 > stream.size()) break;
        // Bit 0 is the last-block flag and is masked out here; the block type in the next two bits
        // is zero for a stored block.
        EXPECT_EQ(stream[at] & ~1, 0) << "a stored block, header padded with zeros";
        last = stream[at] & 1;
        // Both length fields are little-endian: the bytes 07 00 mean 7, and the complement that
        // follows must then be f8 ff.
        const unsigned length = stream[at + 1] | (stream[at + 2] << 8);
        const unsigned complement = stream[at + 3] | (stream[at + 4] << 8);
        EXPECT_EQ(length ^ 0xffff, complement);
        at += 5;
        EXPECT_LE(at + length, stream.size());
        data.insert(data.end(), stream.begin() + at, stream.begin() + at + length);
        at += length;
        ++blocks;
    }
    EXPECT_EQ(at, stream.size()) << "nothing after the last block";
    return data;
}

TEST(SongLink, StoredBlocksHoldTheDataWhole) {
    // A block's 16-bit length holds at most 65535 bytes, so 65536 bytes split into 65535 and 1,
    // and 3 * 65535 + 7 needs three full blocks and one of 7.
    const struct {
        size_t size;
        int blocks;
    } cases[] = {{0, 1}, {1, 1}, {65535, 1}, {65536, 2}, {3 * 65535 + 7, 4}};
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.size);
        // i * 7 alone repeats every 256 bytes; adding i / 300 shifts the pattern along the data,
        // so that bytes copied from a wrong offset are more likely to show.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + i / 300);
        int blocks = 0;
        EXPECT_EQ(readStored(deflateStored(data), blocks), data) << c.size;
        EXPECT_EQ(blocks, c.blocks) << c.size;
    }
}

TEST(SongLink, Base64UrlWithoutPadding) {
    // One byte gives two characters and two bytes give three, with no '=' after them. The bytes fb
    // ff bf split into the six-bit values 62, 63, 62, 63, which are the two characters where this
    // alphabet differs from plain base64.
    const struct {
        std::vector<uint8_t> data;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{'f'}, "Zg"},
        {{'f', 'o'}, "Zm8"},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{0xfb, 0xff, 0xbf}, "-_-_"},
        {{0xff, 0xfe}, "__4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Url(c.data), c.text);
}

TEST(SongLink, LinkReplacesTheBaseFragment) {
    const std::vector<uint8_t> song{1, 2, 3};
    // Built with the same encoders as the link, so this test checks only how the parts are joined;
    // the encoders have their own tests above.
    const std::string tail = "#song=" + base64Url(deflateStored(song)) + "&sound=ab12-44";
    EXPECT_EQ(songLink("http://127.0.0.1:8080/", song, "ab12", 44),
              "http://127.0.0.1:8080/" + tail);
    // Everything from the '#' on is replaced, while the query before it stays.
    EXPECT_EQ(songLink("https://x.example/kopa/?KOPA_A=1#song=old", song, "ab12", 44),
              "https://x.example/kopa/?KOPA_A=1" + tail);
}

} // namespace
