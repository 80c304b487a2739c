/*
 * Each present on an open display optionally stores the frame, then takes one item from the front
 * of the queue. Steps run inside present, close requests go to closeWindow, and other items become
 * listener calls. The wrapper must be set before a listener receives anything, because each call
 * dereferences it.
 */
#include "platform/scripted_display.h"

#include <algorithm>

#include "gfx/framebuffer.h"

void ScriptedDisplay::queueKeyDown(int key) {
    queue_.push_back({Kind::KeyDown, key, {}, {}});
}
void ScriptedDisplay::queueKeyPressed(int key) {
    queue_.push_back({Kind::KeyPressed, key, {}, {}});
}
void ScriptedDisplay::queueKeyUp(int key) {
    queue_.push_back({Kind::KeyUp, key, {}, {}});
}
void ScriptedDisplay::queueKeyRepeat(int key) {
    queue_.push_back({Kind::KeyRepeat, key, {}, {}});
}
void ScriptedDisplay::queueText(std::string utf8) {
    // Set when queued, not when delivered, so the display already reports text support before this
    // item's turn.
    deliversText_ = true;
    queue_.push_back({Kind::Text, 0, {}, std::move(utf8)});
}
void ScriptedDisplay::queueClose() {
    queue_.push_back({Kind::Close, 0, {}, {}});
}
void ScriptedDisplay::queueStep(std::function<bool()> step) {
    queue_.push_back({Kind::Step, 0, std::move(step), {}});
}

bool ScriptedDisplay::open(const std::string&, int, int height, int, int, int) {
    // The clamp keeps present's copy within FRAME_HEIGHT rows.
    height_ = std::min(height, FRAME_HEIGHT);
    open_ = true;
    return true;
}

bool ScriptedDisplay::present(const uint32_t* pixels) {
    if (!open_) return false;
    // The rows are contiguous: one block copy of the shown part.
    if (frameWanted_) frame_.assign(pixels, pixels + static_cast<size_t>(FRAME_WIDTH) * height_);

    // Still answers true on the present that closes; the next one answers false. If the listener
    // refuses, each further present with an empty queue asks again.
    if (queue_.empty()) {
        closeWindow();
        return true;
    }
    // Taken off the queue before it runs, so that it may change the queue itself.
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.kind == Kind::Step) {
        // An unfinished step returns to the front, so anything it queued waits until it is done.
        // It also returns after clearing the queue itself, as it was already off it.
        if (!item.step()) queue_.push_front(std::move(item));
        return true;
    }
    deliver(item);
    return true;
}

void ScriptedDisplay::deliver(Item& item) {
    // Handled before the listener check, since a display without a listener must still close.
    if (item.kind == Kind::Close) {
        closeWindow();
        return;
    }
    // The item has already left the queue, so without a listener it is dropped.
    if (!listener_) return;
    switch (item.kind) {
    case Kind::KeyDown:
        listener_->onKeyDown(*wrapper_, item.key);
        break;
    case Kind::KeyPressed:
        listener_->onKeyPressed(*wrapper_, item.key);
        break;
    case Kind::KeyRepeat:
        listener_->onKeyRepeat(*wrapper_, item.key);
        break;
    case Kind::KeyUp:
        listener_->onKeyUp(*wrapper_, item.key);
        break;
    case Kind::Text:
        listener_->onText(*wrapper_, item.text);
        break;
    default:
        break;
    }
}

// Bypasses the queue and calls the listener at once, within the running step.
void ScriptedDisplay::deliverKeyDown(int key) {
    if (listener_) listener_->onKeyDown(*wrapper_, key);
}
void ScriptedDisplay::deliverKeyPressed(int key) {
    if (listener_) listener_->onKeyPressed(*wrapper_, key);
}
void ScriptedDisplay::deliverKeyUp(int key) {
    if (listener_) listener_->onKeyUp(*wrapper_, key);
}
void ScriptedDisplay::deliverText(const std::string& utf8) {
    if (listener_) listener_->onText(*wrapper_, utf8);
}

void ScriptedDisplay::closeWindow() {
    if (!listener_ || listener_->onClose(*wrapper_)) open_ = false;
}
