#include "io/console_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ConsoleText, ControlCharactersBecomeQuestionMarks) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain name.ptf", "plain name.ptf"},
        {"", ""},
        {"line\nbreak\rand\ttab", "line?break?and?tab"},
        {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"del\x7f", "del?"},
        {"ünï 歌 song 🎵", "ünï 歌 song 🎵"},
        // C1 controls as UTF-8 (U+009B is CSI) and as raw bytes.
        {"a\xc2\x9b"
         "2Jb",
         "a?2Jb"},
        {"a\x9b"
         "2Jb",
         "a?2Jb"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        // Broken UTF-8: a cut sequence, an overlong form, a surrogate, past U+10FFFF.
        {"cut \xe6\xad", "cut ??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"beyond \xf4\x90\x80\x80", "beyond ????"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(consoleText(c.in), c.out) << c.in;
    }
}

} // namespace
