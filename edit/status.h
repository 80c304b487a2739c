// The latest message for the status line: what a file operation, a refused key or the audio
// device has to tell the user. The editor and the application both post here; the screen shows
// it.
#pragma once

#include <cstdint>
#include <string>

enum StatusKind : int32_t {
    STATUS_INFO = 0,
    STATUS_ERROR = 1,
};

struct StatusMessage {
    std::string text; // empty: nothing to say
    StatusKind kind = STATUS_INFO;
    uint64_t serial = 0; // raised by every post, so a repeated message still counts as new
};

void postStatus(StatusMessage& status, StatusKind kind, std::string text);
