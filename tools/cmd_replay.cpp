// kopa-cli replay: runs the real application (main loop, key handler, screen, dialogs) on a
// scripted display and the offline audio device, from a script of key events and waits.
//
// Script: one item per line, "#" starts a comment, blank lines are skipped.
//   press N   a key-pressed event for the key N (below)
//   down N    a key-down event (down 16 holds Shift, down 17 Control)
//   up N      a key-up event
//   wait S    S seconds of audio time: S x 22050 frames pulled through the audio callback in the
//             device's chunk size, one pass of the main loop per chunk; the waits of a script
//             add up to an hour at most
//   text T    text input as a window delivers it: T is the rest of the line after "text " (UTF-8,
//             spaces and "#" included), given as one text event
// A script with a text item has a display that delivers text, as a real window: the file
// dialog then takes its characters from text items only, and press gives it only the other keys
// (Enter, Backspace, arrows...). Without one, names are typed with press as before.
// Every event is delivered from inside its own present, so one full pass runs between any two.
// Audio time advances only in wait. After the last item the window is closed as a user would.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/tracker_app.h"
#include "audio/audio_constants.h"
#include "edit/keys.h"
#include "io/safe_writer.h"
#include "platform/key_codes.h"
#include "tools/cli.h"
#include "tools/session.h"

namespace {

constexpr double MAX_WAIT_SECONDS = 3600.0;
// Audio time is rendered for real, so a script is bounded in all, not only line by line.
constexpr unsigned long MAX_SCRIPT_FRAMES = 3600ul * SAMPLE_RATE;
constexpr long MAX_KEY_CODE = 255;

// A key is written as the letter or digit printed on it ("press e", "press 1"), by one of these
// names, or by its code of two or more digits ("press 49" is the key 1 too, "press 08"
// Backspace). A code that no key delivers is refused, as a mistyped name is.
struct KeyName {
    const char* name;
    int code;
};
constexpr KeyName KEY_NAMES[] = {
    {"Backspace", KEY_BACKSPACE},
    {"Enter", KEY_ENTER},
    {"Shift", KEY_SHIFT},
    {"Control", KEY_CONTROL},
    {"Alt", KEY_ALT},
    {"Escape", KEY_ESCAPE},
    {"Space", KEY_SPACE},
    {"PageUp", KEY_PAGE_UP},
    {"PageDown", KEY_PAGE_DOWN},
    {"End", KEY_END},
    {"Home", KEY_HOME},
    {"Left", KEY_LEFT},
    {"Up", KEY_UP},
    {"Right", KEY_RIGHT},
    {"Down", KEY_DOWN},
    {"Period", KEY_PERIOD},
    {"Equals", KEY_EQUALS},
    {"Minus", KEY_MINUS},
    {"Slash", KEY_SLASH},
    {"KeypadPlus", KEY_ADD},
    {"KeypadSeparator", KEY_SEPARATOR},
    {"KeypadMinus", KEY_SUBTRACT},
    {"KeypadPeriod", KEY_DECIMAL},
    {"Delete", KEY_DELETE},
    {"Insert", KEY_INSERT},
    {"ScrollLock", KEY_SCROLL_LOCK},
    {"F1", KEY_F1},
    {"F2", KEY_F2},
    {"F3", KEY_F3},
    {"F4", KEY_F4},
    {"F5", KEY_F5},
    {"F6", KEY_F6},
    {"F7", KEY_F7},
    {"F8", KEY_F8},
    {"F9", KEY_F9},
    {"F10", KEY_F10},
    {"F11", KEY_F11},
    {"F12", KEY_F12},
};

bool parseKey(const std::string& word, int& key, std::string& reason) {
    // Letters and digits are their own codes (the letter's capital).
    if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0]))) {
        key = std::toupper(static_cast<unsigned char>(word[0]));
        return true;
    }
    for (const KeyName& k : KEY_NAMES) {
        if (word == k.name) {
            key = k.code;
            return true;
        }
    }
    if (word.find_first_not_of("0123456789") != std::string::npos) {
        reason = "unknown key '" + word + "'";
        return false;
    }
    errno = 0;
    const long code = std::strtol(word.c_str(), nullptr, 10);
    if (errno != 0 || code > MAX_KEY_CODE || !isKeyCode(static_cast<int>(code))) {
        reason = "no key has the code " + word;
        return false;
    }
    key = static_cast<int>(code);
    return true;
}

bool parseSeconds(const std::string& word, unsigned long& frames, std::string& reason) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0 ||
        seconds > MAX_WAIT_SECONDS ||
        !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')) {
        reason = "wait needs seconds from 0 to " + std::to_string(int(MAX_WAIT_SECONDS)) +
                 ", got '" + word + "'";
        return false;
    }
    frames = static_cast<unsigned long>(std::llround(seconds * SAMPLE_RATE));
    return true;
}

// "text" takes the rest of its line as it stands, so it is read before comments are cut.
bool parseText(const std::string& raw, bool& isText, std::string& text, std::string& reason) {
    const size_t start = raw.find_first_not_of(" \t");
    isText = start != std::string::npos && raw.compare(start, 4, "text") == 0 &&
             (start + 4 == raw.size() || raw[start + 4] == ' ' || raw[start + 4] == '\t' ||
              raw[start + 4] == '\r');
    if (!isText) return true;
    text = raw.substr(std::min(raw.size(), start + 5));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
        reason = "'text' needs an argument";
        return false;
    }
    return true;
}

bool parseLine(const std::string& raw, bool& empty, ScriptItem& item, std::string& text,
               std::string& reason) {
    bool isText = false;
    if (!parseText(raw, isText, text, reason)) return false;
    empty = false;
    if (isText) {
        item = ScriptItem(ItemKind::Text);
        return true;
    }
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream words(line);
    std::string command, argument, extra;
    empty = !(words >> command);
    if (empty) return true;
    if (!(words >> argument)) {
        reason = "'" + command + "' needs an argument";
        return false;
    }
    if (words >> extra) {
        reason = "unexpected '" + extra + "' after '" + command + " " + argument + "'";
        return false;
    }
    if (command == "wait") {
        unsigned long frames = 0;
        if (!parseSeconds(argument, frames, reason)) return false;
        item = ScriptItem(ItemKind::Wait, static_cast<uint32_t>(frames)); // an hour at most
        return true;
    }
    ItemKind kind = ItemKind::Press;
    if (command == "press")
        kind = ItemKind::Press;
    else if (command == "down")
        kind = ItemKind::Down;
    else if (command == "up")
        kind = ItemKind::Up;
    else {
        reason = "unknown command '" + command + "' (press, down, up, wait, text)";
        return false;
    }
    int key = 0;
    if (!parseKey(argument, key, reason)) return false;
    item = ScriptItem(kind, static_cast<uint32_t>(key));
    return true;
}

// Lines, the last one also without its newline; the stream is back at its start.
size_t countLines(std::ifstream& in) {
    size_t lines = 1;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        lines += static_cast<size_t>(std::count(chunk, chunk + in.gcount(), '\n'));
    in.clear();
    in.seekg(0);
    return lines;
}

// Reads the whole script first, so that a bad line is reported before anything runs.
int readScript(const std::string& path, Script& script) {
    std::ifstream in(path);
    if (!in) {
        cliFileError("read", path, std::strerror(errno));
        return 1;
    }
    // At most one item a line: reserved at once, the items take no more room than they need.
    script.items.reserve(countLines(in));
    std::string line;
    unsigned long frames = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        bool empty = false;
        ScriptItem item;
        std::string text, reason;
        if (parseLine(line, empty, item, text, reason) && item.kind() == ItemKind::Wait) {
            frames += item.value;
            if (frames > MAX_SCRIPT_FRAMES) {
                reason = "the waits add up to more than " + std::to_string(int(MAX_WAIT_SECONDS)) +
                         " seconds, the most a script may run";
            }
        }
        if (!reason.empty()) {
            cliError(path + ":" + std::to_string(number) + ": " + reason);
            return 2;
        }
        if (empty) continue;
        if (item.kind() == ItemKind::Text) {
            item.value = static_cast<uint32_t>(script.texts.size());
            script.texts.push_back(std::move(text));
        }
        script.items.push_back(item);
    }
    return 0;
}

// An option given as an empty string is still given: its file is then refused by name.
struct Options {
    std::string script;
    std::optional<std::string> load, frame, save, audio;
};

bool parseOptions(const std::vector<std::string>& args, Options& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string>* target = a == "--load"    ? &options.load
                                             : a == "--frame" ? &options.frame
                                             : a == "--save"  ? &options.save
                                             : a == "--audio" ? &options.audio
                                                              : nullptr;
        if (target) {
            if (i + 1 >= args.size()) return false;
            *target = args[++i];
        } else if (a.rfind("--", 0) == 0 || !options.script.empty()) {
            return false;
        } else {
            options.script = a;
        }
    }
    return !options.script.empty();
}

bool writeAudio(const std::string& path, const std::vector<uint8_t>& samples) {
    SafeFileWriter out;
    std::string reason;
    if (out.open(path, reason)) {
        out.write(samples.data(), samples.size());
        if (out.commit(reason)) return true;
    }
    cliFileError("write", path, reason);
    return false;
}

int runReplay(const std::vector<std::string>& args) {
    Options options;
    if (!parseOptions(args, options)) return cliUsageError("replay");
    Script script;
    if (const int status = readScript(options.script, script); status != 0) return status;

    SessionOptions session;
    session.load = options.load;
    session.recordAudio = options.audio.has_value();
    CliSession replay(session);
    if (!replay.run(script)) return 1;
    TrackerApp& app = replay.app();

    // A save or export that failed inside the session has said so; it still fails the run.
    bool ok = !app.fileWriteFailed;
    if (options.frame) ok = writeFramePng(*options.frame, replay.lastFrame()) && ok;
    if (options.save) ok = app.saveFile(*options.save) && ok;
    if (options.audio) ok = writeAudio(*options.audio, replay.recordedAudio()) && ok;
    return ok ? 0 : 1;
}

const CliRegistrar registered{{"replay",
                               "replay SCRIPT [--load SONG.ptf] [--frame OUT.png] [--save "
                               "OUT.ptf] [--audio OUT.raw]",
                               "run the editor on a script of keys and waits, without a window",
                               runReplay}};

} // namespace
