// The latest message for the status line: what a file operation, a refused key or the audio
// device has to tell the user. The editor and the application both post here; the screen shows
// it, and every post is also handed to `echo`, through which the application writes it to the
// console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Called with the message after each post; empty where nothing listens (an editor alone).
    std::function<void(const StatusMessage&)> echo;
};

void postStatus(StatusMessage& status, StatusKind kind, std::string text);
// A message about a file: before + path + after, with the path marked for shortening.
void postStatusAbout(StatusMessage& status, StatusKind kind, std::string_view before,
                     std::string_view path, std::string_view after);
// As postStatusAbout for a message that only brings new figures of one already posted (an
// export's progress): the line shows it, `echo` is not called again.
void updateStatusAbout(StatusMessage& status, StatusKind kind, std::string_view before,
                       std::string_view path, std::string_view after);
