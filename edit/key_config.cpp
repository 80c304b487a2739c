/*
 * Builds a key layout from a built-in one and the NAME = KEYS lines of a config text. The first
 * pass over the text picks the base layout and collects the other lines, so a layout line counts
 * wherever it stands. The second pass applies those lines in order, later ones winning. A bad line
 * is reported with its number and skipped, and the rest still applies.
 */
#include "edit/key_config.h"

#include <algorithm>

namespace {

// The "\r" lets text with CRLF line ends read the same.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string layoutList() {
    std::string names;
    for (const std::string& name : builtInLayoutNames())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

// A line held back until the base layout is known. The views point into the caller's text.
struct Line {
    int number;
    std::string_view name;
    std::string_view value;
};

// The bindings `keys` ("F2, Shift+F12") for `action`, or false with the reason.
bool readKeys(std::string_view keys, KeyAction action, std::vector<KeyBinding>& bindings,
              std::string& reason) {
    // An empty value gives no bindings and succeeds, so "NAME =" leaves the action without keys. A
    // comma at the end is accepted, but "F2,,F3" fails on the empty word. On failure `bindings`
    // may already hold earlier keys.
    while (!trimmed(keys).empty()) {
        // A comma separates keys; the comma key itself is written "comma".
        const size_t comma = keys.find(',');
        const std::string_view word = trimmed(keys.substr(0, comma));
        keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
        KeyBinding binding;
        binding.action = action;
        if (word.empty() || !parseBinding(word, binding)) {
            reason = "'" + std::string(word) + "' is no key";
            return false;
        }
        bindings.push_back(binding);
    }
    return true;
}

} // namespace

KeyConfig readKeyConfig(std::string_view text, std::string_view layoutName) {
    KeyConfig config;
    std::vector<Line> lines;
    std::string_view chosen = layoutName;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        // "octave-up = =" has its key after the first "=".
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty()) {
            config.problems.push_back({number, "expected NAME = KEYS"});
            continue;
        }
        const Line entry{number, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))};
        if (entry.name == "layout") {
            if (!builtInLayout(entry.value))
                config.problems.push_back({number, "no layout named '" + std::string(entry.value) +
                                                       "' (" + layoutList() + ")"});
            else if (layoutName.empty())
                chosen = entry.value;
            continue;
        }
        lines.push_back(entry);
    }
    const KeyLayout* base = builtInLayout(chosen.empty() ? "written" : chosen);
    config.layout = base ? *base : writtenLayout();

    for (const Line& line : lines) {
        const KeyAction action = actionNamed(line.name);
        if (action == ACTION_NONE) {
            config.problems.push_back(
                {line.number, "no action named '" + std::string(line.name) + "'"});
            continue;
        }
        std::vector<KeyBinding> bindings;
        std::string reason;
        // Read in full before the layout is touched, so a line with one bad key leaves the
        // action's old keys in place.
        if (!readKeys(line.value, action, bindings, reason)) {
            config.problems.push_back({line.number, reason});
            continue;
        }
        auto& all = config.layout.bindings;
        const uint8_t modes = actionInfo(action).modes;
        // The line replaces the action's keys and takes its new keys from other actions, but only
        // where their modes share a bit: masks 1 and 2 can both keep F2, 3 and 2 cannot. This must
        // come before the insert, or the new bindings would be erased too.
        std::erase_if(all, [&](const KeyBinding& old) {
            if (old.action == action) return true;
            if ((actionInfo(old.action).modes & modes) == 0) return false;
            return std::any_of(bindings.begin(), bindings.end(), [&](const KeyBinding& b) {
                return b.key == old.key && b.modifiers == old.modifiers;
            });
        });
        all.insert(all.end(), bindings.begin(), bindings.end());
    }
    std::sort(config.problems.begin(), config.problems.end(),
              [](const KeyConfigProblem& a, const KeyConfigProblem& b) { return a.line < b.line; });
    return config;
}
