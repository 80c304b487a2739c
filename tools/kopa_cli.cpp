// kopa-cli: the command-line companion of KOPA (render, inspect, replay, play).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "io/console_text.h"
#include "tools/cli.h"

namespace {

// The list is a static inside the function so that it is built on first use. Registrars at
// namespace scope in other files run before main, in no fixed order between files, and a plain
// global might not be constructed yet when they add to it.
std::vector<CliCommand>& commands() {
    static std::vector<CliCommand> all;
    return all;
}

// A null only prints the whole list; a command's name prints just that command's usage and
// summary.
void printUsage(std::FILE* out, const char* only) {
    if (!only) std::fprintf(out, "usage: kopa-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const CliCommand& c : commands()) {
        if (only && std::strcmp(only, c.name) != 0) continue;
        if (only)
            std::fprintf(out, "usage: kopa-cli %s\n  %s\n", c.usage, c.summary);
        else
            std::fprintf(out, "  %-44s %s\n", c.usage, c.summary);
    }
    if (!only) {
        std::fprintf(out, "  %-44s %s\n", "COMMAND --help", "print the usage of one command");
        std::fprintf(out, "  %-44s %s\n", "--help", "print this help");
        std::fprintf(out, "  %-44s %s\n", "--version", "print the version");
    }
}

bool isHelp(const std::string& word) {
    return word == "--help" || word == "-h";
}

} // namespace

// The command's text pointers are kept until main ends, so they must point to lasting text such as
// string literals.
CliRegistrar::CliRegistrar(const CliCommand& command) {
    commands().push_back(command);
}

int cliUsageError(const char* commandName) {
    printUsage(stderr, commandName);
    return 2;
}

// Flushing the standard output first keeps earlier output ahead of the error when both go to the
// same place.
void cliError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "kopa-cli: %s\n", consoleText(message).c_str());
}

// An empty name is shown as '' so that the message doesn't have a gap in it.
void cliFileError(const char* verb, const std::string& name, const std::string& reason) {
    cliError(std::string("cannot ") + verb + " " + (name.empty() ? "''" : name) + ": " + reason);
}

OutputTarget cliOutput(const std::string& argument) {
    return argument == "-" ? OutputTarget::standardOutput() : OutputTarget(argument);
}

// Only a terminal is refused; files, pipes and a redirected standard output pass.
bool cliOutputUsable(const OutputTarget& target, const char* what) {
    if (!target.isStandardOutput || !::isatty(STDOUT_FILENO)) return true;
    cliError(std::string("will not write ") + what +
             " to a terminal: redirect the standard output, or give a file name");
    return false;
}

bool cliCreateFolder(const std::string& dir) {
    if (dir.empty()) {
        cliFileError("create", dir, "the folder name is empty");
        return false;
    }
    std::error_code error;
    // A folder that already exists is no error, so the error code decides and not the returned
    // bool, which is false in that case. Missing parent folders are created too.
    std::filesystem::create_directories(dir, error);
    if (error) cliFileError("create", dir, error.message());
    return !error;
}

int main(int argc, char** argv) {
    if (argc < 2) return cliUsageError(nullptr);
    const std::string name = argv[1];
    if (isHelp(name) || name == "help") {
        printUsage(stdout, nullptr);
        return 0;
    }
    if (name == "--version") {
        std::printf("kopa-cli 1.0\n");
        return 0;
    }
    for (const CliCommand& c : commands()) {
        if (name != c.name) continue;
        // Help is answered here only when it is the sole argument; otherwise the command gets all
        // its arguments, and its result becomes the exit status.
        if (argc == 3 && isHelp(argv[2])) {
            printUsage(stdout, c.name);
            return 0;
        }
        return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    // An unknown name gets its own line, then the full command list on stderr and status 2.
    cliError("unknown command '" + name + "'");
    return cliUsageError(nullptr);
}
