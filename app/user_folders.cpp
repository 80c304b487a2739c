/*
 * Finds per-user folders from the environment: userFolder asks absoluteFolderFrom first and only
 * then builds a path under the home folder.
 */
#include "app/user_folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string absoluteFolderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') return std::string();
    std::string folder = value;
    // Stops at one character so that the root survives: "/a//" becomes "/a", and "//" becomes "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string userFolder(const char* variable, const char* underHome) {
    if (std::string folder = absoluteFolderFrom(variable); !folder.empty()) return folder;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) return std::string();
    std::string folder = std::string(home) + "/" + underHome;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
