// A display without a window, for tests and replays: it plays a queue of key events and steps
// into the listener, one item per present, and keeps the last frame presented.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/display.h"

class ScriptedDisplay : public DisplayInterface {
  public:
    // Queue items; each is used up by one present (a step by as many as it needs), so one full
    // pass of the main loop runs between any two of them.
    void queueKeyDown(int key);
    void queueKeyPressed(int key);
    void queueKeyUp(int key);
    // A held key's repeat.
    void queueKeyRepeat(int key);
    // Text input as a window delivers it (one onText call). Once any is queued, the display
    // says it delivers text, as a real window does.
    void queueText(std::string utf8);
    // The user closes the window (the listener is asked first, as a real window would).
    void queueClose();
    // Runs `step` from inside present, once per present, until it answers true.
    void queueStep(std::function<bool()> step);
    // Drops every item not yet used, so the next present closes the window.
    void clearQueue() { queue_.clear(); }

    // For a step that plays events of its own, one per present as queued items would be.
    void deliverKeyDown(int key);
    void deliverKeyPressed(int key);
    void deliverKeyUp(int key);
    void deliverText(const std::string& utf8);
    // Says from now on that the display delivers text, as queueText does.
    void setDeliversText() { deliversText_ = true; }

    // While false, presents keep no frame and the application may leave them undrawn; the
    // owner turns it on again before a present whose frame it looks at.
    void setFrameWanted(bool wanted) { frameWanted_ = wanted; }
    bool wantsFrame() const override { return frameWanted_; }

    // When the queue has run dry, the next present closes the window as queueClose would, so a
    // main loop on this display always ends.

    // The last frame presented: the visible 640 x 400 pixels, empty before the first present.
    const std::vector<uint32_t>& lastFrame() const { return frame_; }

    void setWrapper(Display* wrapper) override { wrapper_ = wrapper; }
    bool open(const std::string& title, int width, int height, int output, int mode,
              int flags) override;
    void setListener(DisplayListener* listener) override { listener_ = listener; }
    bool isOpen() override { return open_; }
    bool present(const uint32_t* pixels) override;
    void close() override { open_ = false; }
    // No window: nothing shows a title, and present never waits, so there is nothing to wake.
    void setTitle(const std::string&) override {}
    void wake() override {}
    bool deliversText() const override { return deliversText_; }

  private:
    enum class Kind { KeyDown, KeyPressed, KeyRepeat, KeyUp, Text, Close, Step };
    struct Item {
        Kind kind;
        int key;
        std::function<bool()> step;
        std::string text;
    };

    void deliver(Item& item);
    void closeWindow();

    std::deque<Item> queue_;
    Display* wrapper_ = nullptr;
    DisplayListener* listener_ = nullptr;
    int height_ = 0;
    bool open_ = false;
    bool deliversText_ = false;
    bool frameWanted_ = true;
    std::vector<uint32_t> frame_;
};
