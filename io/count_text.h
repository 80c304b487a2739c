// A count with its noun in agreement, for the console and the status line: "1 measure",
// "0 measures", "2 measures". The nouns are the program's own, all of which take an "s".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::string countText(int64_t count, std::string_view noun) {
    std::string text = std::to_string(count);
    text.append(" ").append(noun);
    if (count != 1) text += 's';
    return text;
}
