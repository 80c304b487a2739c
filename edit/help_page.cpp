/*
 * Turns a key layout into text: help page lines, a plain listing, a Markdown table and manual page
 * source. keyRows() gathers the actions into rows, and helpLines(), keysMarkdown() and
 * keysManual() lay those rows out. They start a title whenever the group changes, which works
 * because keyRows() keeps the rows of a group together; a group without rows gets no title.
 * keyListing() goes through the actions itself, so it also shows those without a key.
 */
#include "edit/help_page.h"

#include <algorithm>
#include <cstdio>

namespace {

// Joins the keys of one action, as in "a / b". The result is empty when the layout has none, which
// callers test to drop a row or print a dash.
std::string actionKeyNames(const KeyLayout& layout, KeyAction action) {
    std::string names;
    for (const KeyBinding& binding : actionKeys(layout, action)) {
        if (!names.empty()) names += " / ";
        names += bindingName(binding);
    }
    return names;
}

// Words of `text` in lines of at most `width` characters; a word longer than that has a line
// of its own.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        // Two blanks in a row give an empty word; skipping it shrinks runs of blanks to one, and a
        // blank text gives no lines.
        if (word.empty()) continue;
        // The 1 is the blank before the word: at width 10 a line of 6 takes a word of 3 but not
        // one of 4. An empty line takes any word, so an overlong one leaves no empty line before
        // it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The backslash starts roff escapes, so it is written \e; \- prints a minus as typed, where a bare
// "-" may become a hyphen.
std::string roffEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line starting with "." or "'" would be a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A bare "|" would end the table cell; the other characters could start code, emphasis or a link.
std::string markdownEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|' || c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// ActionInfo::row decides: null joins the open shared row, a text opens a shared row under that
// text, and an empty string gives the action a row of its own with its help.
std::vector<KeyRow> keyRows(const KeyLayout& layout) {
    std::vector<KeyRow> rows;
    for (int group = 0; group < GROUP_COUNT; ++group) {
        KeyRow* open = nullptr; // the row that members join
        for (int a = 0; a < ACTION_COUNT; ++a) {
            const KeyAction action = static_cast<KeyAction>(a);
            const ActionInfo& info = actionInfo(action);
            if (info.group != group) continue;
            const std::string keys = actionKeyNames(layout, action);
            if (info.row == nullptr) {
                // The tab marks the border between two actions until the row is complete and its
                // separator can be chosen.
                if (open && !keys.empty()) open->keys += (open->keys.empty() ? "" : "\t") + keys;
                continue;
            }
            // Cleared before either push_back below, which may move the element it points to.
            open = nullptr;
            if (info.row[0] != '\0') {
                // Pushed even without keys, since a later action of the row may still bring some.
                rows.push_back({HelpGroup(group), keys, info.row});
                open = &rows.back();
            } else if (!keys.empty()) {
                rows.push_back({HelpGroup(group), keys, info.help});
            }
        }
    }
    // A shared row whose actions have no key at all is no row. The keys of a shared row stand
    // apart by a blank where every key is one character (e 4 r 5, 1 2 0 3), else by " / ".
    std::erase_if(rows, [](const KeyRow& row) { return row.keys.empty(); });
    for (KeyRow& row : rows) {
        bool single = true;
        for (size_t start = 0; start <= row.keys.size();) {
            const size_t end = std::min(row.keys.find('\t', start), row.keys.size());
            const std::string_view key = std::string_view(row.keys).substr(start, end - start);
            // A key by position such as "[z]" counts as one character. "e", tab, "4" becomes "e
            // 4", but "F2", tab, "F3" becomes "F2 / F3".
            single = single && (key.size() == 1 ||
                                (key.size() == 3 && key.front() == '[' && key.back() == ']'));
            start = end + 1;
        }
        std::string joined;
        for (char c : row.keys)
            joined += c == '\t' ? (single ? " " : " / ") : std::string(1, c);
        row.keys = joined;
    }
    return rows;
}

std::vector<HelpLine> helpLines(const KeyLayout& layout) {
    std::vector<HelpLine> lines;
    const bool byPosition = std::any_of(layout.bindings.begin(), layout.bindings.end(),
                                        [](const KeyBinding& b) { return b.byPosition; });
    if (byPosition) {
        lines.push_back({"[z]", "the key where a US keyboard has z, whatever it shows", false});
        lines.push_back({});
    }
    int group = -1;
    for (const KeyRow& row : keyRows(layout)) {
        if (row.group != group) {
            // No blank line before the first title, where group is still -1.
            if (group >= 0) lines.push_back({});
            group = row.group;
            lines.push_back({"", helpGroupTitle(row.group), true});
        }
        std::vector<std::string> keys = wrapped(row.keys, HELP_KEY_CELLS);
        std::vector<std::string> text = wrapped(row.text, HELP_TEXT_CELLS);
        // The two columns wrap separately and the shorter is filled with empty strings: 1 line of
        // keys and 3 of text give 3 lines.
        for (size_t i = 0; i < std::max(keys.size(), text.size()); ++i)
            lines.push_back(
                {i < keys.size() ? keys[i] : "", i < text.size() ? text[i] : "", false});
    }
    return lines;
}

std::string keyListing(const KeyLayout& layout) {
    std::string out = "layout " + layout.name + "\n";
    for (int a = 0; a < ACTION_COUNT; ++a) {
        const KeyAction action = static_cast<KeyAction>(a);
        std::string keys = actionKeyNames(layout, action);
        if (keys.empty()) keys = "-";
        char line[256];
        std::snprintf(line, sizeof line, "%-18s %-22s %s\n", actionInfo(action).name, keys.c_str(),
                      actionInfo(action).help);
        out += line;
    }
    return out;
}

std::string keysMarkdown(const KeyLayout& layout) {
    std::string out;
    int group = -1;
    for (const KeyRow& row : keyRows(layout)) {
        if (row.group != group) {
            group = row.group;
            out += "\n**" + std::string(helpGroupTitle(row.group)) + ".**";
            const std::string note = helpGroupNote(row.group);
            if (!note.empty()) out += " " + markdownEscaped(note);
            // The empty line ends the title paragraph; without it the table header could be read
            // as part of that paragraph.
            out += "\n\n| Key | Effect |\n|---|---|\n";
        }
        out += "| " + markdownEscaped(row.keys) + " | " + markdownEscaped(row.text) + " |\n";
    }
    return out;
}

std::string keysManual(const KeyLayout& layout) {
    std::string out;
    int group = -1;
    for (const KeyRow& row : keyRows(layout)) {
        if (row.group != group) {
            group = row.group;
            out += ".SS " + std::string(helpGroupTitle(row.group)) + "\n";
            const std::string note = helpGroupNote(row.group);
            if (!note.empty()) out += roffEscaped(note) + "\n";
        }
        // .TP takes the next line as the tag and what follows as its indented body, so the keys
        // must stay on one line.
        out += ".TP\n.B " + roffEscaped(row.keys) + "\n" + roffEscaped(row.text) + "\n";
    }
    return out;
}
