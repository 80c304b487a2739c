// The user's own folders by the XDG base-directory conventions: where the program keeps its
// state and reads its settings.
#pragma once

#include <string>

// The value of the environment variable `variable` when it names an absolute folder (a
// relative one is invalid and ignored), without trailing slashes; empty otherwise.
std::string absoluteFolderFrom(const char* variable);

// `variable`'s folder (XDG_STATE_HOME, XDG_CONFIG_HOME, ...), or `underHome` in the home folder
// when it is not set to an absolute one; the home is HOME, or the password database's when HOME
// is empty. Empty when there is no home either.
std::string userFolder(const char* variable, const char* underHome);
