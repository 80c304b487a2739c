#include "platform/desktop/sdl_display.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "gfx/framebuffer.h"
#include "platform/desktop/sdl_keys.h"
#include "platform/desktop/sdl_renderer_choice.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for input while nothing changes. It bounds how stale the screen can get
// if something changes that neither a key nor wake() announces, at two idle passes a second.
constexpr auto IDLE_WAIT = std::chrono::milliseconds(500);
// Frame rate cap where the display reports no refresh rate (Xvfb, the dummy driver): their
// vsync, if any, is not a real one.
constexpr int FALLBACK_HZ = 60;
// With a real refresh rate, vsync paces the drawing; our own cap sits a little above the
// refresh so it never fights vsync, and only bites where vsync is ignored.
constexpr double VSYNC_CAP_FACTOR = 0.9;

bool isVirtualDriver(const char* driver) {
    return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

class SdlDisplay final : public DisplayInterface {
  public:
    ~SdlDisplay() override { close(); }

    void setWrapper(Display* wrapper) override { wrapper_ = wrapper; }
    bool open(const std::string& title, int width, int height, int output, int mode,
              int flags) override;
    void setListener(DisplayListener* listener) override { listener_ = listener; }
    bool isOpen() override;
    bool present(const uint32_t* pixels) override;
    void show(const uint32_t* pixels) override;
    void close() override;
    void setTitle(const std::string& title) override {
        if (window_) SDL_SetWindowTitle(window_, title.c_str());
    }
    void wake() override;
    void setTextInput(bool on) override {
        if (!window_) return;
        if (on)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    bool deliversText() const override { return true; }

  private:
    bool fail(const char* what);
    bool upload(const uint32_t* pixels);
    bool deliverQueued();
    bool handle(const SDL_Event& event);
    void waitForInput();
    void paceFrame();
    void render();
    // A point of the window (SDL's window coordinates) in frame pixels, through the picture's
    // place in the output (which has more pixels than the window on a high-density screen).
    MouseEvent framePoint(int windowX, int windowY) const;
    void startWaker();
    void stopWaker();
    void runWaker();

    // Everything but the waker's fields belongs to the main thread.
    Display* wrapper_ = nullptr;
    DisplayListener* listener_ = nullptr;
    bool videoStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool open_ = false;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> shown_; // the frame last uploaded to the texture
    bool haveFrame_ = false;
    bool redraw_ = false; // the window was exposed or resized: draw the kept frame again
    Clock::duration period_{};
    Clock::time_point nextFrame_{};
    // wake() is called on the audio thread, which must not take SDL's locks, so it only sets
    // wakeRequested_ and rings wakeBell_ (a futex wake, no lock). The waker thread sleeps on the
    // bell and turns each ring into an SDL event, which ends the main thread's wait for input;
    // the main thread clears wakeRequested_ when a wait consumes it. The flags carry no data
    // (the player publishes the playing measure itself); release/acquire keeps the wake-up
    // ordered after whatever the caller wrote before it.
    std::atomic<bool> wakeRequested_{false};
    std::atomic<int> wakeBell_{0};
    std::atomic<bool> wakerStop_{false};
    std::thread waker_;
    Uint32 wakeEvent_ = 0;
};

void SdlDisplay::wake() {
    wakeRequested_.store(true, std::memory_order_release);
    if (wakeBell_.exchange(1, std::memory_order_release) == 0) wakeBell_.notify_one();
}

void SdlDisplay::startWaker() {
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == static_cast<Uint32>(-1)) wakeEvent_ = 0;
    wakerStop_.store(false, std::memory_order_relaxed);
    waker_ = std::thread([this] { runWaker(); });
}

void SdlDisplay::stopWaker() {
    if (!waker_.joinable()) return;
    wakerStop_.store(true, std::memory_order_release);
    wakeBell_.store(1, std::memory_order_release);
    wakeBell_.notify_one();
    waker_.join();
}

void SdlDisplay::runWaker() {
    for (;;) {
        wakeBell_.wait(0, std::memory_order_acquire);
        if (wakerStop_.load(std::memory_order_acquire)) return;
        wakeBell_.store(0, std::memory_order_relaxed);
        if (wakeEvent_) {
            SDL_Event event{};
            event.type = wakeEvent_;
            SDL_PushEvent(&event);
        }
    }
}

bool SdlDisplay::open(const std::string& title, int width, int height, int output, int mode,
                      int flags) {
    // One output, one pixel format and no options exist here.
    (void)output, (void)mode, (void)flags;
    close();
    // Presented frames are rows of FRAME_WIDTH pixels, at most FRAME_HEIGHT of them.
    if (width != FRAME_WIDTH || height <= 0 || height > FRAME_HEIGHT)
        return fail("bad window size");
    // A windowed editor must not switch off the desktop's compositor or screen saver.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // SIGINT and SIGTERM belong to the program, which ends in its own order.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
    videoStarted_ = true;
    // With no display to reach SDL falls back to a window nobody can see; that is only wanted
    // when asked for by name (tests).
    if (isVirtualDriver(SDL_GetCurrentVideoDriver()) && !SDL_getenv("SDL_VIDEODRIVER")) {
        const char* x = SDL_getenv("DISPLAY");
        const std::string why = x && *x ? std::string("cannot reach the display ") + x
                                        : std::string("no display (DISPLAY is not set)");
        return fail(why.c_str());
    }
    SDL_EnableScreenSaver();

    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return fail(SDL_GetError());
    // Keys are all we read until a name is typed (setTextInput); no input method should sit
    // between them and us meanwhile.
    SDL_StopTextInput();

    const bool virtualDriver = isVirtualDriver(SDL_GetCurrentVideoDriver());
    int refreshHz = 0;
    SDL_DisplayMode displayMode;
    if (!virtualDriver && SDL_GetWindowDisplayMode(window_, &displayMode) == 0)
        refreshHz = displayMode.refresh_rate;
    const bool cpuGl = !virtualDriver && xWithoutGpuGl(window_);
    if (!virtualDriver && !cpuGl) {
        const Uint32 vsync = refreshHz > 0 ? SDL_RENDERER_PRESENTVSYNC : 0;
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    }
    // The software renderer's window surface would itself go through OpenGL by default.
    if (cpuGl) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return fail(SDL_GetError());
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    if (!texture_) return fail(SDL_GetError());
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);

    SDL_RendererInfo info;
    const bool vsynced = refreshHz > 0 && SDL_GetRendererInfo(renderer_, &info) == 0 &&
                         (info.flags & SDL_RENDERER_PRESENTVSYNC);
    const double seconds = vsynced         ? VSYNC_CAP_FACTOR / refreshHz
                           : refreshHz > 0 ? 1.0 / refreshHz
                                           : 1.0 / FALLBACK_HZ;
    period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    nextFrame_ = Clock::now();

    width_ = width;
    height_ = height;
    shown_.assign(static_cast<size_t>(width) * height, 0);
    haveFrame_ = false;
    redraw_ = true;
    open_ = true;
    startWaker();
    return true;
}

bool SdlDisplay::fail(const char* what) {
    std::fprintf(stderr, "cannot open the window: %s\n", what);
    close();
    return false;
}

bool SdlDisplay::isOpen() {
    if (open_) deliverQueued();
    return open_;
}

bool SdlDisplay::present(const uint32_t* pixels) {
    if (!open_ || !pixels) return false;
    const bool changed = upload(pixels);
    // Keys handled here show in the next frame, so after any of them the loop must come back
    // at once; only a pass that changed nothing and heard nothing waits.
    const bool heard = deliverQueued();
    if (open_ && !changed && !redraw_ && !heard) waitForInput();
    if (!open_) return false;
    paceFrame();
    if (changed || redraw_) render();
    return true;
}

void SdlDisplay::show(const uint32_t* pixels) {
    if (!open_ || !pixels) return;
    if (upload(pixels) || redraw_) render();
}

// Uploads the rows that differ from the last frame (typing changes a few text rows, and the
// upload of a whole frame costs more than the compare). Returns whether anything differed.
bool SdlDisplay::upload(const uint32_t* pixels) {
    const size_t rowBytes = static_cast<size_t>(width_) * sizeof(uint32_t);
    auto row = [&](const uint32_t* base, int y) { return base + static_cast<size_t>(y) * width_; };
    int first = 0, last = height_ - 1;
    if (haveFrame_) {
        while (first < height_ &&
               std::memcmp(row(pixels, first), row(shown_.data(), first), rowBytes) == 0)
            ++first;
        if (first == height_) return false;
        while (std::memcmp(row(pixels, last), row(shown_.data(), last), rowBytes) == 0)
            --last;
    }
    const int rows = last - first + 1;
    uint32_t* band = shown_.data() + static_cast<size_t>(first) * width_;
    std::memcpy(band, row(pixels, first), rows * rowBytes);
    const SDL_Rect area{0, first, width_, rows};
    SDL_UpdateTexture(texture_, &area, band, static_cast<int>(rowBytes));
    haveFrame_ = true;
    return true;
}

void SdlDisplay::close() {
    stopWaker();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
    open_ = false;
}

// Returns whether any of the events needs a pass of the main loop soon.
bool SdlDisplay::deliverQueued() {
    bool any = false;
    SDL_Event event;
    while (open_ && SDL_PollEvent(&event))
        any = handle(event) || any;
    return any;
}

// Hands one event to the listener. Returns false for mouse motion, which this keyboard-only
// program has no use for: a mouse wandering over an idle window must not wake it 60 times a
// second (the listener still hears it, and answers on the next pass).
bool SdlDisplay::handle(const SDL_Event& event) {
    const bool listening = listener_ && wrapper_;
    switch (event.type) {
    case SDL_QUIT:
        // SDL reports the close of its last window (and SIGINT, SIGTERM) this way.
        if (!listening || listener_->onClose(*wrapper_)) close();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& key = event.key.keysym;
        const int code = translateSdlKey(key.sym, key.scancode, key.mod);
        if (!listening || code < 0) break;
        if (event.type == SDL_KEYUP) {
            if (releasesModifier(code, key.mod)) listener_->onKeyUp(*wrapper_, code);
            break;
        }
        const InputEvent input =
            keyEvent(code, sdlModifiers(key.mod), sdlKeyPosition(key.scancode, key.mod));
        if (!event.key.repeat) listener_->onKeyDown(*wrapper_, code);
        listener_->onKeyInput(*wrapper_, input, event.key.repeat != 0);
        break;
    }
    case SDL_TEXTINPUT:
        if (listening) listener_->onText(*wrapper_, event.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!listening) break;
        MouseEvent mouse = framePoint(event.button.x, event.button.y);
        mouse.button = event.button.button == SDL_BUTTON_RIGHT    ? MOUSE_RIGHT
                       : event.button.button == SDL_BUTTON_MIDDLE ? MOUSE_MIDDLE
                                                                  : MOUSE_LEFT;
        if (event.type == SDL_MOUSEBUTTONDOWN)
            listener_->onMouseButtonDown(*wrapper_, mouse);
        else
            listener_->onMouseButtonUp(*wrapper_, mouse);
        break;
    }
    case SDL_MOUSEMOTION:
        if (listening)
            listener_->onMouseMove(*wrapper_, framePoint(event.motion.x, event.motion.y));
        return false;
    case SDL_MOUSEWHEEL:
        if (listening) {
            const int steps =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            listener_->onMouseWheel(*wrapper_, steps);
        }
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            redraw_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (listening) listener_->onActivate(*wrapper_, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (listening) listener_->onActivate(*wrapper_, false);
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // The texture's content may be gone: upload the next frame whatever it is.
        haveFrame_ = false;
        redraw_ = true;
        break;
    default:
        break;
    }
    return true;
}

void SdlDisplay::waitForInput() {
    const Clock::time_point until = Clock::now() + IDLE_WAIT;
    for (;;) {
        if (wakeRequested_.exchange(false, std::memory_order_acquire)) return;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, static_cast<int>(left))) continue;
        if (wakeEvent_ && event.type == wakeEvent_) continue; // the flag above decides
        const bool wanted = handle(event);
        if (deliverQueued() || wanted) return;
    }
}

// Frames start on a beat of period_. A frame a little late keeps the beat; one that comes
// long after the last (after an idle wait) starts a new beat at once.
void SdlDisplay::paceFrame() {
    const Clock::time_point now = Clock::now();
    if (now < nextFrame_) {
        std::this_thread::sleep_until(nextFrame_);
        nextFrame_ += period_;
    } else if (now < nextFrame_ + period_) {
        nextFrame_ += period_;
    } else {
        nextFrame_ = now + period_;
    }
}

MouseEvent SdlDisplay::framePoint(int windowX, int windowY) const {
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const PictureRect fit = fitPicture(outputWidth, outputHeight, width_, height_);
    MouseEvent mouse;
    if (windowWidth <= 0 || windowHeight <= 0 || fit.width <= 0 || fit.height <= 0) {
        mouse.x = mouse.y = -1;
        return mouse;
    }
    const int64_t outX = int64_t{windowX} * outputWidth / windowWidth;
    const int64_t outY = int64_t{windowY} * outputHeight / windowHeight;
    // Floor division, so the bars left and above come out negative.
    const auto frame = [](int64_t at, int64_t start, int64_t size, int64_t pixels) {
        const int64_t scaled = (at - start) * pixels;
        return static_cast<int>(scaled >= 0 ? scaled / size : -((-scaled + size - 1) / size));
    };
    mouse.x = frame(outX, fit.x, fit.width, width_);
    mouse.y = frame(outY, fit.y, fit.height, height_);
    return mouse;
}

void SdlDisplay::render() {
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const PictureRect fit = fitPicture(outputWidth, outputHeight, width_, height_);
    const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
    redraw_ = false;
}

} // namespace

std::unique_ptr<DisplayInterface> createSdlDisplay() {
    return std::make_unique<SdlDisplay>();
}

PictureRect fitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight) {
    if (outputWidth <= 0 || outputHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
        return {0, 0, 0, 0};
    // Compare the shapes in integers: widths scale by outputWidth / pictureWidth, heights by
    // outputHeight / pictureHeight, and the smaller scale wins.
    const long long byWidth = static_cast<long long>(outputWidth) * pictureHeight;
    const long long byHeight = static_cast<long long>(outputHeight) * pictureWidth;
    int width = outputWidth, height = outputHeight;
    if (byWidth <= byHeight)
        height = static_cast<int>(byWidth / pictureWidth);
    else
        width = static_cast<int>(byHeight / pictureHeight);
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}
