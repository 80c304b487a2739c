// The program's command line: kopa [--no-audio] [--layout NAME] [--midi-in NAME]
// [--recover | SONG.ptf], --keys [--layout NAME], --help, --version.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum Action { RUN, HELP, VERSION, KEYS, USAGE_ERROR };
    Action action = RUN;
    std::string songPath;   // the song to open at start; empty for a new song
    bool recover = false;   // open the newest recovery copy
    bool noAudio = false;   // edit without opening an audio device
    std::string layout;     // the built-in key layout asked for; empty: the keys file's, or written
    std::string midiSource; // the MIDI source to connect to; empty: the port "KOPA" waits
    std::string error;      // what is wrong, for USAGE_ERROR
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text --help prints and a usage error shows after its reason.
const char* usageText();
