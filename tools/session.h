// The application as kopa-cli runs it without a window: a TrackerApp on a scripted display and
// the offline audio device, given a song to load and a script of items. replay and frame both
// run it, so the screen they write is the one the program draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/safe_writer.h"

class OfflineDevice;
class ScriptedDisplay;
class TrackerApp;

// Capture hands the frame last shown to SessionOptions::onCapture.
enum class ItemKind { Press, Down, Up, Wait, Text, Capture };

// Four bytes an item, so that millions of them fit: the text of a Text item is kept apart.
struct ScriptItem {
    ScriptItem(ItemKind kind = ItemKind::Press, uint32_t value = 0)
        : kindBits(static_cast<uint32_t>(kind)), value(value) {}
    ItemKind kind() const { return static_cast<ItemKind>(kindBits); }

    uint32_t kindBits : 3;
    // Press, Down, Up: the key; Wait: the frames (an hour at most); Text: its index in
    // Script::texts.
    uint32_t value : 29;
};
static_assert(sizeof(ScriptItem) == 4);

struct Script {
    std::vector<ScriptItem> items;
    std::vector<std::string> texts;
};

struct SessionOptions {
    std::optional<std::string> load; // opened before the first item
    bool recordAudio = false;
    // The status line's "loaded ..." message; frame shows the screen without it.
    bool showLoadMessage = true;
    std::function<void(const std::vector<uint32_t>& frame)> onCapture;
};

class CliSession {
  public:
    explicit CliSession(const SessionOptions& options);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Loads the song, plays the items, waits for an export still running and closes the window
    // as a user would. False when the application could not start or the song could not be
    // loaded; each has said why.
    bool run(const Script& script);

    TrackerApp& app() { return *app_; }
    // The visible 640 x 400 pixels of the last frame shown.
    const std::vector<uint32_t>& lastFrame() const;
    const std::vector<uint8_t>& recordedAudio() const;

  private:
    void playItems(const Script& script);

    SessionOptions options_;
    ScriptedDisplay* display_;
    OfflineDevice* device_;
    std::unique_ptr<TrackerApp> app_;
};

// Writes the visible pixels as PNG; false, with the error line, when that fails.
bool writeFramePng(const OutputTarget& target, const std::vector<uint32_t>& visible);
