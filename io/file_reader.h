// Reading a whole file that a user named (a song, a keys file). Only a regular file is read,
// never one of the kernel's, and no read waits: a name can never freeze the program, whatever
// it points at.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads the file at `path` into `data`. Fails with `reason` for a file that cannot be opened or
// read, a folder, anything but a regular file, a file of the kernel's (/proc, /sys and their
// like: "is a file of the kernel's (/proc, /sys), not WHAT"), a read that would wait, and a
// file larger than `limit` bytes (`tooLarge`; reading stops at limit + 1, so a file that grows
// while it is read is refused without reading all of it).
bool readUserFile(const std::string& path, size_t limit, const std::string& what,
                  const std::string& tooLarge, std::vector<uint8_t>& data, std::string& reason);
