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
        // Bidirectional controls: "evil<RLO>fdp.wav" would read as "evilvaw.pdf".
        {"evil\u202efdp.wav", "evil?fdp.wav"},
        {"\u202a\u202b\u202c\u202d|\u2066\u2067\u2068\u2069|\u200e\u200f\u061c", "????|????|???"},
        // Invisible characters, which make two names look alike, and line separators.
        {"a\u200bb\u200cc\u200dd\u2060e\ufefff", "a?b?c?d?e?f"},
        {"line\u2028para\u2029", "line?para?"},
        // Their neighbours stay: en space, dash, ellipsis, narrow no-break space, Arabic.
        {"\u2002\u2013\u2026\u202f\u0645", "\u2002\u2013\u2026\u202f\u0645"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(consoleText(c.in), c.out) << c.in;
    }
}

} // namespace
