// The latest message for the status line: what a file operation, a refused key or the audio
// device has to tell the user. The editor and the application both post here; the screen shows
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum StatusKind : int32_t {
    STATUS_INFO = 0,
    STATUS_ERROR = 1,
};

struct StatusMessage {
    std::string text; // empty: nothing to say
    StatusKind kind = STATUS_INFO;
    uint64_t serial = 0; // raised by every post, so a repeated message still counts as new
    // The bytes of `text` that name a file: where the line is too long for the screen, this
    // part is shortened from its start, which says least about the file.
    size_t pathBegin = 0;
    size_t pathLength = 0;
};

void postStatus(StatusMessage& status, StatusKind kind, std::string text);
// A message about a file: before + path + after, with the path marked for shortening.
void postStatusAbout(StatusMessage& status, StatusKind kind, std::string_view before,
                     std::string_view path, std::string_view after);
