// kopa-cli: the command-line companion of KOPA (render, inspect, replay, play).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace {

std::vector<CliCommand>& commands() {
    static std::vector<CliCommand> all;
    return all;
}

void printUsage(std::FILE* out, const char* only) {
    if (!only) std::fprintf(out, "usage: kopa-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const CliCommand& c : commands()) {
        if (only && std::strcmp(only, c.name) != 0) continue;
        if (only)
            std::fprintf(out, "usage: kopa-cli %s\n  %s\n", c.usage, c.summary);
        else
            std::fprintf(out, "  %-44s %s\n", c.usage, c.summary);
    }
    if (!only) std::fprintf(out, "  %-44s %s\n", "--help", "print this help");
}

} // namespace

CliRegistrar::CliRegistrar(const CliCommand& command) {
    commands().push_back(command);
}

int cliUsageError(const char* commandName) {
    printUsage(stderr, commandName);
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return cliUsageError(nullptr);
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout, nullptr);
        return 0;
    }
    if (name == "--version") {
        std::printf("kopa-cli 1.0\n");
        return 0;
    }
    for (const CliCommand& c : commands()) {
        if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "kopa-cli: unknown command '%s'\n", name.c_str());
    return cliUsageError(nullptr);
}
