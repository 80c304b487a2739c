// The display layer as the application sees it: a window that shows a 32-bit frame buffer and
// reports keys to a listener. Backends (a real window, a scripted one for tests and replays)
// implement DisplayInterface; the application only ever talks to the Display wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "edit/input.h"
#include "gfx/framebuffer.h"

class Display;

enum MouseButton : uint8_t { MOUSE_LEFT, MOUSE_MIDDLE, MOUSE_RIGHT };

struct MouseEvent {
    int x = 0; // frame pixels; outside the frame (a window's black bars) below 0 or past its size
    int y = 0;
    MouseButton button = MOUSE_LEFT;
};

// Receives the display's events. Callbacks run on the main thread, only from inside
// Display::isOpen and Display::present. Slot order: destructor, key down, key pressed, key
// repeat, key up, text, mouse down, mouse up, mouse move, wheel, activation, close request.
// Mouse positions are in frame pixels (0 to 639, 0 to 399), whatever the window's size; a touch
// comes as the left button.
class DisplayListener {
  public:
    virtual ~DisplayListener() = default;
    virtual void onKeyDown(Display& display, int key) { (void)display, (void)key; }
    virtual void onKeyPressed(Display& display, int key) { (void)display, (void)key; }
    // A key held down repeats; by default a repeat counts as one more press.
    virtual void onKeyRepeat(Display& display, int key) { onKeyPressed(display, key); }
    virtual void onKeyUp(Display& display, int key) { (void)display, (void)key; }
    // A press or repeat from a window that knows more than the code: the key's position and the
    // modifiers held with it. By default the plain code.
    virtual void onKeyInput(Display& display, const InputEvent& event, bool repeat) {
        repeat ? onKeyRepeat(display, event.key) : onKeyPressed(display, event.key);
    }
    // Text as the keyboard layout produced it (UTF-8), beside the key events, while text input
    // is on (DisplayInterface::setTextInput); for name entry.
    virtual void onText(Display& display, const std::string& text) { (void)display, (void)text; }
    virtual void onMouseButtonDown(Display& display, const MouseEvent& event) {
        (void)display, (void)event;
    }
    virtual void onMouseButtonUp(Display& display, const MouseEvent& event) {
        (void)display, (void)event;
    }
    virtual void onMouseMove(Display& display, const MouseEvent& event) {
        (void)display, (void)event;
    }
    // The wheel turned: `steps` notches, positive away from the user (up).
    virtual void onMouseWheel(Display& display, int steps) { (void)display, (void)steps; }
    virtual void onActivate(Display& display, bool active) { (void)display, (void)active; }
    // Answering true lets the window close.
    virtual bool onClose(Display& display) { return (void)display, true; }
};

class DisplayInterface {
  public:
    virtual ~DisplayInterface() = default;
    // The wrapper handed to listener callbacks.
    virtual void setWrapper(Display* wrapper) = 0;
    virtual bool open(const std::string& title, int width, int height, int output, int mode,
                      int flags) = 0;
    virtual void setListener(DisplayListener* listener) = 0;
    virtual bool isOpen() = 0;
    // pixels: rows of 640 values 0x00RRGGBB; the first `height` rows are shown.
    virtual bool present(const uint32_t* pixels) = 0;
    // As present, from a caller that knows where the frame can differ from the one it presented
    // last: nowhere outside `changed` (empty: nowhere). A display may then skip comparing.
    virtual bool presentChanged(const uint32_t* pixels, std::span<const FrameRect> changed) {
        (void)changed;
        return present(pixels);
    }
    virtual void close() = 0;
    // Renames the open window.
    virtual void setTitle(const std::string& title) = 0;
    // Thread-safe: ends a wait for input early so the next present happens at once (used when
    // the playing measure changes).
    virtual void wake() = 0;
    // Text input on or off: while on, the display reports typed text through onText as well as
    // the keys (an input method may compose it from several keys).
    virtual void setTextInput(bool on) { (void)on; }
    // Whether this display reports text through onText at all. When it does, every typed
    // character comes as text, so a listener must not take characters from the keys too.
    virtual bool deliversText() const { return false; }
    // Shows a frame at once, reading no input and waiting for nothing: the first frame, while
    // the audio device is still opening. A display that has no window to show it in ignores it.
    virtual void show(const uint32_t* pixels) { (void)pixels; }
    // Whether anyone looks at the frame the next present gets. One that nobody sees need not
    // be drawn: a replay looks only at the frames it captures and at the last.
    virtual bool wantsFrame() const { return true; }
};

// Owns the display object and forwards every call to it.
class Display {
  public:
    explicit Display(std::unique_ptr<DisplayInterface> impl) : impl_(std::move(impl)) {
        impl_->setWrapper(this);
    }
    bool open(const std::string& title, int width, int height, int output = 0, int mode = 0,
              int flags = 0) {
        return impl_->open(title, width, height, output, mode, flags);
    }
    void setListener(DisplayListener* listener) { impl_->setListener(listener); }
    bool isOpen() { return impl_->isOpen(); }
    bool present(const uint32_t* pixels) { return impl_->present(pixels); }
    bool presentChanged(const uint32_t* pixels, std::span<const FrameRect> changed) {
        return impl_->presentChanged(pixels, changed);
    }
    bool wantsFrame() const { return impl_->wantsFrame(); }
    void show(const uint32_t* pixels) { impl_->show(pixels); }
    void close() { impl_->close(); }
    void setTitle(const std::string& title) { impl_->setTitle(title); }
    void wake() { impl_->wake(); }
    void setTextInput(bool on) { impl_->setTextInput(on); }
    bool deliversText() const { return impl_->deliversText(); }

  private:
    std::unique_ptr<DisplayInterface> impl_;
};
