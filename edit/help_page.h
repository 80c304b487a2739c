// The lists made from the key table: the help page's lines, `kopa --keys`, and the key lists of
// the README and the manual page.
#pragma once

#include <string>
#include <vector>

#include "edit/key_table.h"

// One line of the help page: a group's title, or keys with (part of) their help text.
struct HelpLine {
    std::string keys; // empty on a title and on the lines that carry a long help text on
    std::string text;
    bool title = false;
};

// The help page's grid: the text rows between the title row and the hint row, and the columns
// of the keys and of the help texts.
constexpr int HELP_ROWS = 23;
constexpr int HELP_KEY_CELLS = 25;
constexpr int HELP_TEXT_CELLS = 53;

// One row of the written lists: the keys of one action or of actions that share a row.
struct KeyRow {
    HelpGroup group;
    std::string keys; // the key names, " / " between two keys of one action
    std::string text;
};

// The rows of a layout, by group in help page order. Actions without a key in the layout have
// no row.
std::vector<KeyRow> keyRows(const KeyLayout& layout);

// The help page: each group's title and rows; a row whose keys or text do not fit its column
// goes on over the lines below.
std::vector<HelpLine> helpLines(const KeyLayout& layout);

// `kopa --keys`: one line per action: its name, its keys, its help.
std::string keyListing(const KeyLayout& layout);

// The README's table and the manual page's KEYS section for a layout.
std::string keysMarkdown(const KeyLayout& layout);
std::string keysManual(const KeyLayout& layout);
