#include "app/command_line.h"

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    auto fail = [&line](std::string error) {
        line.action = CommandLine::USAGE_ERROR;
        line.error = std::move(error);
        return line;
    };
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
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
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (!line.songPath.empty()) {
            return fail("only one song can be opened");
        } else {
            line.songPath = arg;
        }
    }
    if (line.recover && !line.songPath.empty()) return fail("--recover opens no other song");
    return line;
}

const char* usageText() {
    return "usage: kopa [--no-audio] [--recover | SONG.ptf]\n"
           "       kopa --help | --version\n"
           "\n"
           "  SONG.ptf     open this song at start\n"
           "  --recover    open the newest unsaved work kept after a crash or a closed window\n"
           "  --no-audio   edit without sound (no audio device is opened)\n"
           "  --help       print this text\n"
           "  --version    print the version\n";
}
