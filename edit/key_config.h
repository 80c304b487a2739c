// The user's own keys: a keys.conf text read over a built-in layout.
//
//   # a comment; blank lines are skipped
//   layout = piano              the built-in layout to start from (written unless said)
//   play-song = F2, Shift+F12   an action's keys, by the names `kopa --keys` prints
//   quit =                      no key at all
//
// Keys are separated by commas; the comma key is written "comma".
// A key taken by an action leaves any other action of the same mode that had it. A line that
// cannot be read changes nothing and is reported with its number; the other lines still count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "edit/key_table.h"

struct KeyConfigProblem {
    int line; // counted from 1
    std::string reason;
};

struct KeyConfig {
    KeyLayout layout;
    std::vector<KeyConfigProblem> problems;
};

// `layoutName`: the layout asked for elsewhere (the command line); when not empty it wins over
// a layout line of the text. An unknown name there is the caller's to report.
KeyConfig readKeyConfig(std::string_view text, std::string_view layoutName = {});
