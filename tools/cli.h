// kopa-cli commands. Each command lives in its own file and registers itself:
//   static const CliRegistrar registered{{"info", "info SONG.ptf", "print ...", runInfo}};
// run() gets the arguments after the command name and returns the exit status
// (0 success, 1 a failure the user can mend, 2 wrong usage).
#pragma once

#include <string>
#include <vector>

struct CliCommand {
    const char* name;
    const char* usage;   // e.g. "render SONG.ptf OUT.wav"
    const char* summary; // one line
    int (*run)(const std::vector<std::string>& args);
};

struct CliRegistrar {
    explicit CliRegistrar(const CliCommand& command);
};

// Prints the usage of one command (or of all when null) to stderr and returns 2.
int cliUsageError(const char* commandName);
