// The keys a run uses: the layout named on the command line or in the user's keys file, with
// that file's own bindings over it.
#pragma once

#include <string>
#include <vector>

#include "edit/key_table.h"

// $XDG_CONFIG_HOME/kopa/keys.conf, else ~/.config/kopa/keys.conf; empty without a home.
std::string keyConfigPath();

struct KeySetup {
    KeyLayout layout;
    // One line each, "PATH line N: reason" or "cannot read PATH: reason"; the lines that could
    // be read still count.
    std::vector<std::string> problems;
};

// A missing file is no problem: the layout is then the built-in one. `layoutName` (from the
// command line, already known to be a layout) wins over the file's layout line.
KeySetup loadKeySetup(const std::string& path, const std::string& layoutName);
