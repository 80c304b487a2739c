// The program's command line: kopa [--no-audio] [--recover | SONG.ptf], --help, --version.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum Action { RUN, HELP, VERSION, USAGE_ERROR };
    Action action = RUN;
    std::string songPath; // the song to open at start; empty for a new song
    bool recover = false; // open the newest recovery copy
    bool noAudio = false; // edit without opening an audio device
    std::string error;    // what is wrong, for USAGE_ERROR
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text --help prints and a usage error shows after its reason.
const char* usageText();
