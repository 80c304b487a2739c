// Reading one UTF-8 character: the well-formed sequences of each length, and every way a
// sequence can be malformed.
#include <gtest/gtest.h>

#include <string>

#include "io/utf8.h"

namespace {

TEST(Utf8Sequence, LengthAndCodePointOrZeroForWhatIsNotACharacter) {
    struct Case {
        std::string text;
        std::size_t length;
        char32_t code;
    };
    const Case cases[] = {
        {"\xC3\xA9", 2, U'\u00E9'},             // é
        {"\xC2\x9B", 2, U'\u009B'},             // C1 control: well-formed, the caller decides
        {"\xE6\xAD\x8C", 3, U'\u6B4C'},         // 歌
        {"\xF0\x9F\x8E\xB5", 4, U'\U0001F3B5'}, // 🎵
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"a", 0, 0},                // single bytes are the caller's
        {"\x80", 0, 0},             // a continuation byte as lead
        {"\xC0\xAF", 0, 0},         // overlong '/'
        {"\xE0\x80\xAF", 0, 0},     // overlong, three bytes
        {"\xF0\x80\x80\xAF", 0, 0}, // overlong, four bytes
        {"\xED\xA0\x80", 0, 0},     // surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
        {"\xE6\xAD", 0, 0},         // cut off by the end
        {"\xE6\x41\x8C", 0, 0},     // bad continuation
    };
    for (const Case& c : cases) {
        char32_t code = 0;
        EXPECT_EQ(utf8Sequence(c.text, 0, code), c.length) << testing::PrintToString(c.text);
        EXPECT_EQ(code, c.code) << testing::PrintToString(c.text);
    }
    char32_t code = 0;
    EXPECT_EQ(utf8Sequence("x\xC3\xA9", 1, code), 2u) << "read from an offset";
}

} // namespace
