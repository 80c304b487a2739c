#include "app/key_setup.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "app/user_folders.h"
#include "edit/key_config.h"
#include "io/file_reader.h"

namespace {

// A keys file is a few hundred lines at the most.
constexpr size_t MAX_KEYS_FILE_BYTES = size_t{1} << 20;

} // namespace

std::string keyConfigPath() {
    const std::string config = userFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config + "/kopa/keys.conf";
}

KeySetup loadKeySetup(const std::string& path, const std::string& layoutName) {
    KeySetup setup;
    std::string text;
    if (!path.empty()) {
        // Read as a song is read: a FIFO or a device under that name cannot hold up the start.
        std::vector<uint8_t> bytes;
        std::string reason;
        struct stat info {};
        if (readUserFile(path, MAX_KEYS_FILE_BYTES, "a keys file", "is larger than 1 MiB", bytes,
                         reason))
            text.assign(bytes.begin(), bytes.end());
        else if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT)
            setup.problems.push_back("cannot read " + path + ": " + reason);
    }
    KeyConfig config = readKeyConfig(text, layoutName);
    setup.layout = std::move(config.layout);
    for (const KeyConfigProblem& problem : config.problems)
        setup.problems.push_back(path + " line " + std::to_string(problem.line) + ": " +
                                 problem.reason);
    return setup;
}
