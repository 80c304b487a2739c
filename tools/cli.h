// kopa-cli commands. Each command lives in its own file and registers itself:
//   static const CliRegistrar registered{{"info", "info SONG.ptf", "print ...", runInfo}};
// run() gets the arguments after the command name and returns the exit status
// (0 success, 1 a failure the user can mend, 2 wrong usage, 130 interrupted).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/safe_writer.h"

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

// Every error line: "kopa-cli: MESSAGE" on stderr, one line whatever the message holds (its
// control characters, newlines included, are replaced).
void cliError(const std::string& message);
// "kopa-cli: cannot VERB NAME: REASON"; an empty name shows as ''.
void cliFileError(const char* verb, const std::string& name, const std::string& reason);

// An output argument: "-" is the standard output, anything else a path.
OutputTarget cliOutput(const std::string& argument);
// Binary data is not written to a terminal: false, with the error line, when `target` is the
// standard output and that is one.
bool cliOutputUsable(const OutputTarget& target, const char* what);

// Creates `dir` and its parents; false, with the error line, when that fails.
bool cliCreateFolder(const std::string& dir);
