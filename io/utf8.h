// Reading UTF-8 one character at a time, for text typed by users and names read from files.
#pragma once

#include <cstddef>
#include <string_view>

// The length (2 to 4) of the well-formed multi-byte UTF-8 sequence at text[at], with its code
// point in `code`; 0 for a single byte (ASCII or not) and for anything malformed: a bad lead or
// continuation byte, a sequence cut off by the end of the text, an overlong form, a surrogate or
// a value past U+10FFFF.
std::size_t utf8Sequence(std::string_view text, std::size_t at, char32_t& code);
