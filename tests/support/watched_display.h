#pragma once
// The scripted display as a test watches it: what the program asked of its window (opening it,
// frames, titles, wake-ups), noted on the way through to the scripted display.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/scripted_display.h"

class WatchedDisplay : public ScriptedDisplay {
  public:
    bool open(const std::string& title, int width, int height, int output, int mode,
              int flags) override {
        opened_ = true;
        title_ = title;
        return ScriptedDisplay::open(title, width, height, output, mode, flags);
    }
    bool present(const uint32_t* pixels) override {
        if (isOpen()) ++presents_;
        return ScriptedDisplay::present(pixels);
    }
    void setTitle(const std::string& title) override {
        title_ = title;
        ++titleChanges_;
    }
    void wake() override { wakes_.fetch_add(1, std::memory_order_relaxed); }

    bool wasOpened() const { return opened_; }
    int presentCount() const { return presents_; } // frames presented while open
    const std::string& title() const { return title_; }
    int titleChanges() const { return titleChanges_; } // setTitle calls
    int wakeCount() const { return wakes_.load(std::memory_order_relaxed); }

  private:
    bool opened_ = false;
    int presents_ = 0;
    std::string title_;
    int titleChanges_ = 0;
    // wake() may come from the audio thread or an export's worker.
    std::atomic<int> wakes_{0};
};
