#include "app/key_setup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "edit/key_config.h"

std::string keyConfigPath() {
    std::string base;
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as desktop conventions say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        if (!home || !*home) return std::string();
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/kopa/keys.conf";
}

KeySetup loadKeySetup(const std::string& path, const std::string& layoutName) {
    KeySetup setup;
    std::string text;
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream read;
            read << in.rdbuf();
            text = read.str();
        } else if (errno != ENOENT) {
            setup.problems.push_back("cannot read " + path + ": " + std::strerror(errno));
        }
    }
    KeyConfig config = readKeyConfig(text, layoutName);
    setup.layout = std::move(config.layout);
    for (const KeyConfigProblem& problem : config.problems)
        setup.problems.push_back(path + " line " + std::to_string(problem.line) + ": " +
                                 problem.reason);
    return setup;
}
