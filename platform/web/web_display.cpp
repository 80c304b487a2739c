#include "platform/web/web_display.h"

#include <emscripten/em_js.h>
#include <emscripten/html5.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "gfx/framebuffer.h"
#include "platform/web/web_keys.h"

namespace {

constexpr int WIDTH = FRAME_WIDTH;
constexpr int HEIGHT = VISIBLE_HEIGHT;

// Copies the RGBA frame into the canvas; the page's stylesheet does the scaling.
EM_JS(void, drawCanvas, (const uint8_t* rgba, int width, int height), {
    const canvas = document.getElementById('screen');
    if (!canvas) return;
    const context = canvas.getContext('2d');
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
});

EM_JS(void, setPageTitle, (const char* title), { document.title = UTF8ToString(title); });

EM_JS(void, setCanvasSize, (int width, int height), {
    const canvas = document.getElementById('screen');
    if (!canvas) return;
    canvas.width = width;
    canvas.height = height;
});

// The frame last drawn into the canvas, for the page's test hook.
std::vector<uint8_t> shownFrame;

// The page's loop, told that a pass is wanted (main thread only, as everything here).
void (*pageWaker)() = nullptr;
void wakePage() {
    if (pageWaker) pageWaker();
}

class WebDisplay;
// The page's one display, for the mouse events its script hands in.
WebDisplay* opened = nullptr;

class WebDisplay : public DisplayInterface {
  public:
    ~WebDisplay() override {
        close();
        if (opened == this) opened = nullptr;
    }

    WebDisplay() { opened = this; }
    void setWrapper(Display* wrapper) override { wrapper_ = wrapper; }
    void setListener(DisplayListener* listener) override { listener_ = listener; }

    bool open(const std::string& title, int, int, int, int, int) override {
        setCanvasSize(WIDTH, HEIGHT);
        setPageTitle(title.c_str());
        const char* target = EMSCRIPTEN_EVENT_TARGET_WINDOW;
        emscripten_set_keydown_callback(target, this, EM_TRUE, onKey);
        emscripten_set_keyup_callback(target, this, EM_TRUE, onKey);
        emscripten_set_blur_callback(target, this, EM_TRUE, onBlur);
        open_ = true;
        return true;
    }

    bool isOpen() override { return open_; }

    bool present(const uint32_t* pixels) override {
        if (!open_) return false;
        const bool changed = !sameFrame(pixels);
        if (changed) {
            last_.assign(pixels, pixels + WIDTH * HEIGHT);
            shownFrame.resize(last_.size() * 4);
            // 0x00RRGGBB to the bytes R, G, B, 255 (wasm is little-endian).
            for (size_t i = 0; i < last_.size(); ++i) {
                const uint32_t p = last_[i];
                const uint32_t rgba =
                    0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
                std::memcpy(&shownFrame[i * 4], &rgba, 4);
            }
            drawCanvas(shownFrame.data(), WIDTH, HEIGHT);
        }
        // Keys handled here show in the next frame; a wake during the pass asks for one more.
        const bool heard = deliverQueued();
        busy_ = changed || heard || woken_;
        woken_ = false;
        return true;
    }

    bool busy() const { return busy_ || woken_; }

    void close() override {
        if (!open_) return;
        const char* target = EMSCRIPTEN_EVENT_TARGET_WINDOW;
        emscripten_set_keydown_callback(target, nullptr, EM_TRUE, nullptr);
        emscripten_set_keyup_callback(target, nullptr, EM_TRUE, nullptr);
        emscripten_set_blur_callback(target, nullptr, EM_TRUE, nullptr);
        events_.clear();
        open_ = false;
    }

    void setTitle(const std::string& title) override { setPageTitle(title.c_str()); }

    // The playing measure or the playhead moved, or a sliced export wants its next slice.
    void wake() override {
        woken_ = true;
        wakePage();
    }

    // Every key's text is queued; it reaches the listener only while text input is on when it
    // is delivered, so the first characters typed right after the dialog was asked for count.
    void setTextInput(bool on) override { textInput_ = on; }
    bool deliversText() const override { return true; }

  private:
    friend void ::webDisplayMouse(int x, int y, MouseButton button);
    friend void ::webDisplayWheel(int steps);

    enum class Kind { Down, Pressed, Up, Text, Mouse, Wheel };
    struct Event {
        Kind kind;
        int key;
        std::string text;
        InputEvent input{}; // Kind::Pressed
        bool repeat = false;
        MouseEvent mouse{}; // Kind::Mouse; Kind::Wheel has its notches in `key`
    };

    // Answers whether the browser should leave the key alone: F11, F12, Tab (the focus moves on),
    // Alt with an arrow (back and forward), and Control or Meta with a letter, a digit, "=",
    // "+" or "-" keep their browser meanings (full screen, developer tools, reload, new tab,
    // zoom...) while the editor hears them as well.
    static bool browserKeeps(const EmscriptenKeyboardEvent& e) {
        const std::string key = e.key;
        if (key == "F11" || key == "F12" || key == "Tab") return true;
        if (e.altKey && (key == "ArrowLeft" || key == "ArrowRight")) return true;
        return (e.ctrlKey || e.metaKey) && key.size() == 1 &&
               ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z') ||
                (key[0] >= '0' && key[0] <= '9') || key[0] == '=' || key[0] == '+' ||
                key[0] == '-');
    }

    static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* self) {
        auto& display = *static_cast<WebDisplay*>(self);
        const int code = translateWebKey(e->key, e->code);
        if (code >= 0) {
            if (type == EMSCRIPTEN_EVENT_KEYUP) {
                if (releasesWebModifier(code, e->shiftKey, e->ctrlKey))
                    display.events_.push_back({Kind::Up, code, {}});
            } else {
                if (!e->repeat) display.events_.push_back({Kind::Down, code, {}});
                const uint8_t modifiers = static_cast<uint8_t>((e->shiftKey ? MOD_SHIFT : 0) |
                                                               (e->ctrlKey ? MOD_CONTROL : 0) |
                                                               (e->altKey ? MOD_ALT : 0));
                display.events_.push_back({Kind::Pressed,
                                           code,
                                           {},
                                           keyEvent(code, modifiers, webKeyPosition(e->code)),
                                           e->repeat != 0});
                std::string text = webKeyText(e->key, e->ctrlKey, e->altKey, e->metaKey);
                if (!text.empty()) display.events_.push_back({Kind::Text, 0, std::move(text)});
            }
            wakePage();
        }
        return browserKeeps(*e) ? EM_FALSE : EM_TRUE;
    }

    // Keys held when the page loses the focus never report their release: let go of the
    // modifiers, so Shift does not stay stuck on the return.
    static EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void* self) {
        auto& display = *static_cast<WebDisplay*>(self);
        display.events_.push_back({Kind::Up, KEY_SHIFT, {}});
        display.events_.push_back({Kind::Up, KEY_CONTROL, {}});
        display.events_.push_back({Kind::Up, KEY_ALT, {}});
        wakePage();
        return EM_FALSE;
    }

    // Eight bytes at a time: the runtime's memcmp goes byte by byte, and even a loop over the
    // pixels costs more than drawing the screen.
    bool sameFrame(const uint32_t* pixels) const {
        if (last_.empty()) return false;
        const size_t words = last_.size() / 2;
        for (size_t i = 0; i < words; ++i) {
            uint64_t a, b;
            std::memcpy(&a, &last_[i * 2], 8);
            std::memcpy(&b, &pixels[i * 2], 8);
            if (a != b) return false;
        }
        return true;
    }

    // Every event that came since the last present; the application acts on fast keys as if a
    // pass ran between any two.
    bool deliverQueued() {
        const bool any = !events_.empty();
        while (open_ && !events_.empty()) {
            const Event event = std::move(events_.front());
            events_.pop_front();
            if (!listener_ || !wrapper_) continue;
            switch (event.kind) {
            case Kind::Down:
                listener_->onKeyDown(*wrapper_, event.key);
                break;
            case Kind::Pressed:
                listener_->onKeyInput(*wrapper_, event.input, event.repeat);
                break;
            case Kind::Up:
                listener_->onKeyUp(*wrapper_, event.key);
                break;
            case Kind::Text:
                if (textInput_) listener_->onText(*wrapper_, event.text);
                break;
            case Kind::Mouse:
                listener_->onMouseButtonDown(*wrapper_, event.mouse);
                break;
            case Kind::Wheel:
                listener_->onMouseWheel(*wrapper_, event.key);
                break;
            }
        }
        return any;
    }

    Display* wrapper_ = nullptr;
    DisplayListener* listener_ = nullptr;
    bool open_ = false;
    bool textInput_ = false;
    bool busy_ = true;
    bool woken_ = false;
    std::deque<Event> events_;
    std::vector<uint32_t> last_;
};

} // namespace

std::unique_ptr<DisplayInterface> createWebDisplay() {
    return std::make_unique<WebDisplay>();
}

const uint8_t* webDisplayFrame() {
    return shownFrame.empty() ? nullptr : shownFrame.data();
}

void webDisplayMouse(int x, int y, MouseButton button) {
    if (!opened || !opened->open_) return;
    WebDisplay::Event event{WebDisplay::Kind::Mouse, 0, {}};
    event.mouse = MouseEvent{x, y, button};
    opened->events_.push_back(std::move(event));
    wakePage();
}

void webDisplayWheel(int steps) {
    if (!opened || !opened->open_ || steps == 0) return;
    opened->events_.push_back({WebDisplay::Kind::Wheel, steps, {}});
    wakePage();
}

bool webDisplayBusy() {
    return !opened || opened->busy();
}

void setWebDisplayWaker(void (*waker)()) {
    pageWaker = waker;
}
