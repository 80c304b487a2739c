/*
 * Turns the argument list into one CommandLine value and supplies the help text. The loop reads
 * from left to right; the first wrong argument, or a request for help or the version, ends it at
 * once. Conflicts between options are checked after the loop, so their order on the line does not
 * matter. The list must not hold the program's own name, which would be taken for a song.
 */
#include "app/command_line.h"

#include "edit/key_table.h"

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    auto fail = [&line](std::string error) {
        line.action = CommandLine::USAGE_ERROR;
        line.error = std::move(error);
        return line;
    };
    bool optionsEnded = false;
    bool keys = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--midi-in") {
            // An empty name is refused because an empty midiSource means that no source was asked
            // for. Any other next argument is taken as it stands, even one that starts with a
            // dash.
            if (i + 1 == args.size() || args[i + 1].empty())
                return fail("--midi-in wants the name of a MIDI source");
            line.midiSource = args[++i];
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            line.action = CommandLine::HELP;
            return line;
        } else if (!optionsEnded && arg == "--version") {
            line.action = CommandLine::VERSION;
            return line;
        } else if (!optionsEnded && arg == "--recover") {
            line.recover = true;
        } else if (!optionsEnded && arg == "--no-audio") {
            line.noAudio = true;
        } else if (!optionsEnded && arg == "--keys") {
            keys = true;
        } else if (!optionsEnded && (arg == "--layout" || arg.rfind("--layout=", 0) == 0)) {
            if (arg == "--layout" && i + 1 == args.size()) return fail("--layout needs a name");
            // 9 is the length of "--layout=", so "--layout=piano" gives "piano". The two-argument
            // form steps i past the name, or the loop would read it again as a song.
            line.layout = arg == "--layout" ? args[++i] : arg.substr(9);
            if (!builtInLayout(line.layout)) {
                std::string names;
                for (const std::string& name : builtInLayoutNames())
                    names += (names.empty() ? "" : ", ") + name;
                return fail("no layout named '" + line.layout + "' (" + names + ")");
            }
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this test and becomes the song path, as does "-a.ptf"
            // after "--".
            return fail("unknown option " + arg);
        } else if (!line.songPath.empty()) {
            return fail("only one song can be opened");
        } else {
            line.songPath = arg;
        }
    }
    if (line.recover && !line.songPath.empty()) return fail("--recover opens no other song");
    if (keys) {
        if (line.recover || !line.songPath.empty()) return fail("--keys opens no song");
        line.action = CommandLine::KEYS;
    }
    return line;
}

const char* usageText() {
    return "usage: kopa [--no-audio] [--layout NAME] [--midi-in NAME] [--recover | SONG.ptf]\n"
           "       kopa --keys [--layout NAME]\n"
           "       kopa --help | --version\n"
           "\n"
           "  SONG.ptf     open this song at start\n"
           "  --recover    open the newest unsaved work kept after a crash or a closed window\n"
           "  --no-audio   edit without sound (no audio device is opened)\n"
           "  --layout     the keys: written (the default) or piano (notes on two rows, by place)\n"
           "  --keys       print every action with its keys and help, as keys.conf names them\n"
           "  --midi-in NAME  take notes from the MIDI source whose name holds NAME\n"
           "               (without it, any source can be connected to the port KOPA)\n"
           "  --help       print this text\n"
           "  --version    print the version\n";
}
