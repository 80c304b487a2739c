#include "platform/desktop/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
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
    bool presentChanged(const uint32_t* pixels, std::span<const FrameRect> changed) override;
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
    bool takeFrame(const uint32_t* pixels, const std::span<const FrameRect>* changed);
    bool presentFrame(const uint32_t* pixels, const std::span<const FrameRect>* changed);
    // pump: read the window system first; without, only what SDL has queued already.
    bool deliverQueued(bool pump = true);
    bool handle(const SDL_Event& event);
    void waitForInput();
    void paceFrame();
    void render();
    void renderThroughRenderer();
    void drawOnSurface();
    // The whole output when redraw_ is set, else the parts of it that show changed_.
    void copyToSurface(SDL_Surface* surface, const PictureRect& fit, const SDL_Rect& frameArea);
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
    // Without a renderer the frame goes straight into the window's surface, and only the parts
    // that changed go to the window system: SDL's software renderer would clear, copy and send
    // the whole window for every frame.
    bool onSurface_ = false;
    bool open_ = false;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> shown_; // the frame last presented
    bool haveFrame_ = false;
    std::vector<SDL_Rect> changed_; // the parts of shown_ not yet in the window, in frame pixels
    bool redraw_ = false;           // the window was exposed or resized: draw the kept frame again
    // Scaling into the surface: for each output column of the picture, its frame column.
    std::vector<int> sourceColumns_;
    std::vector<uint32_t> scaledRow_;
    std::vector<SDL_Rect> surfaceRects_;
    Clock::duration period_{};
    Clock::time_point nextFrame_{};
    Clock::time_point lastPump_{};
    bool heardSincePresent_ = false; // keys the is-open question delivered: no wait after them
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
    if (renderer_) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
        if (!texture_) return fail(SDL_GetError());
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    } else {
        // The window's surface would itself go through OpenGL by default.
        if (cpuGl) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!SDL_GetWindowSurface(window_)) return fail(SDL_GetError());
        onSurface_ = true;
    }

    SDL_RendererInfo info;
    const bool vsynced = refreshHz > 0 && renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 &&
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
    changed_.clear();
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

// The loop asks right after each present, which has just read the window system: within a
// frame of that only the events queued since (SDL's own, other threads') are looked at, and
// anything still in the connection comes with the next present.
bool SdlDisplay::isOpen() {
    if (open_ && deliverQueued(Clock::now() - lastPump_ >= period_)) heardSincePresent_ = true;
    return open_;
}

bool SdlDisplay::present(const uint32_t* pixels) {
    return presentFrame(pixels, nullptr);
}

bool SdlDisplay::presentChanged(const uint32_t* pixels, std::span<const FrameRect> changed) {
    return presentFrame(pixels, &changed);
}

// changed: the areas the caller says can differ from the last frame; null: compare to find them.
bool SdlDisplay::presentFrame(const uint32_t* pixels, const std::span<const FrameRect>* changed) {
    if (!open_ || !pixels) return false;
    takeFrame(pixels, changed);
    // Keys handled here show in the next frame, so after any of them the loop must come back
    // at once. Otherwise the frame is shown first and then the wait begins: a pass right after
    // would only draw the same frame again, since whatever changes the screen without a key (the
    // playing measure, an export's progress) wakes the wait.
    const bool heard = deliverQueued() || heardSincePresent_;
    heardSincePresent_ = false;
    if (!open_) return false;
    if (!changed_.empty() || redraw_) {
        paceFrame();
        render();
    }
    if (heard) return open_;
    waitForInput();
    if (!open_) return false;
    // Exposed or resized meanwhile.
    if (redraw_) render();
    return true;
}

void SdlDisplay::show(const uint32_t* pixels) {
    if (!open_ || !pixels) return;
    if (takeFrame(pixels, nullptr) || redraw_) render();
}

// Keeps the frame and notes what differs from the last one: the areas the caller names, or
// else, found by comparing, the bands of rows that differ, each as wide as its changes (the
// playhead and the clock change a few cells, and the window system is sent only those). Returns
// whether anything differed.
bool SdlDisplay::takeFrame(const uint32_t* pixels, const std::span<const FrameRect>* changed) {
    const size_t before = changed_.size();
    const auto keep = [&](int x, int y, int w, int h) {
        const size_t offset = static_cast<size_t>(y) * width_ + x;
        for (int r = 0; r < h; ++r)
            std::memcpy(shown_.data() + offset + static_cast<size_t>(r) * width_,
                        pixels + offset + static_cast<size_t>(r) * width_, w * sizeof(uint32_t));
        changed_.push_back(SDL_Rect{x, y, w, h});
    };
    if (!haveFrame_) {
        keep(0, 0, width_, height_);
    } else if (changed) {
        for (const FrameRect& area : *changed) {
            const int x0 = std::clamp(area.x, 0, width_);
            const int y0 = std::clamp(area.y, 0, height_);
            const int x1 = std::clamp(area.x + area.width, x0, width_);
            const int y1 = std::clamp(area.y + area.height, y0, height_);
            if (x1 > x0 && y1 > y0) keep(x0, y0, x1 - x0, y1 - y0);
        }
    } else {
        const size_t rowBytes = static_cast<size_t>(width_) * sizeof(uint32_t);
        int y = 0;
        while (y < height_) {
            const auto differs = [&](int row) {
                return std::memcmp(pixels + static_cast<size_t>(row) * width_,
                                   shown_.data() + static_cast<size_t>(row) * width_,
                                   rowBytes) != 0;
            };
            if (!differs(y)) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < height_ && differs(end))
                ++end;
            int left = width_, right = 0;
            for (int row = y; row < end; ++row) {
                const uint32_t* now = pixels + static_cast<size_t>(row) * width_;
                const uint32_t* was = shown_.data() + static_cast<size_t>(row) * width_;
                int l = 0, r = width_;
                while (now[l] == was[l])
                    ++l;
                while (now[r - 1] == was[r - 1])
                    --r;
                left = std::min(left, l);
                right = std::max(right, r);
            }
            keep(left, y, right - left, end - y);
            y = end;
        }
    }
    haveFrame_ = true;
    return changed_.size() > before;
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
bool SdlDisplay::deliverQueued(bool pump) {
    // One look at the window system for all of them: each SDL_PollEvent would read its
    // connection again.
    bool any = false;
    if (pump) {
        SDL_PumpEvents();
        lastPump_ = Clock::now();
    }
    SDL_Event event;
    while (open_ && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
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
        const bool got = SDL_WaitEventTimeout(&event, static_cast<int>(left));
        lastPump_ = Clock::now();
        if (!got) continue;
        if (wakeEvent_ && event.type == wakeEvent_) continue; // the flag above decides
        const bool wanted = handle(event);
        // The wait has just read the window system.
        if (deliverQueued(false) || wanted) return;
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
    if (renderer_)
        SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    else
        SDL_GetWindowSizeInPixels(window_, &outputWidth, &outputHeight);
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
    if (onSurface_)
        drawOnSurface();
    else
        renderThroughRenderer();
    changed_.clear();
    redraw_ = false;
}

void SdlDisplay::renderThroughRenderer() {
    for (const SDL_Rect& area : changed_)
        SDL_UpdateTexture(texture_, &area,
                          shown_.data() + static_cast<size_t>(area.y) * width_ + area.x,
                          static_cast<int>(width_ * sizeof(uint32_t)));
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const PictureRect fit = fitPicture(outputWidth, outputHeight, width_, height_);
    const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

void SdlDisplay::drawOnSurface() {
    // A surface made invalid by a resize is made again here, at the new size.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    const PictureRect fit = fitPicture(surface->w, surface->h, width_, height_);
    if (fit.width <= 0 || fit.height <= 0) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (static_cast<int>(sourceColumns_.size()) != fit.width) {
        sourceColumns_.resize(fit.width);
        for (int x = 0; x < fit.width; ++x)
            sourceColumns_[x] = static_cast<int>(int64_t{x} * width_ / fit.width);
        redraw_ = true;
    }
    surfaceRects_.clear();
    if (redraw_) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        copyToSurface(surface, fit, SDL_Rect{0, 0, width_, height_});
        surfaceRects_.assign(1, SDL_Rect{0, 0, surface->w, surface->h});
    } else {
        for (const SDL_Rect& area : changed_)
            copyToSurface(surface, fit, area);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!surfaceRects_.empty())
        SDL_UpdateWindowSurfaceRects(window_, surfaceRects_.data(),
                                     static_cast<int>(surfaceRects_.size()));
}

// Output pixel x of the picture shows frame column x * width / fit width (the same for rows), so
// a frame area shows in the output columns from ceil(left * fit width / width) up to, not
// including, ceil(right * fit width / width): the parts of a picture drawn in pieces meet
// exactly as if it were drawn whole.
void SdlDisplay::copyToSurface(SDL_Surface* surface, const PictureRect& fit,
                               const SDL_Rect& frameArea) {
    const auto first = [](int64_t at, int64_t size, int64_t frameSize) {
        return static_cast<int>((at * size + frameSize - 1) / frameSize);
    };
    const int x0 = first(frameArea.x, fit.width, width_);
    const int x1 = first(frameArea.x + frameArea.w, fit.width, width_);
    const int y0 = first(frameArea.y, fit.height, height_);
    const int y1 = first(frameArea.y + frameArea.h, fit.height, height_);
    if (x1 <= x0 || y1 <= y0) return;
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
    const bool unscaled = fit.width == width_;
    scaledRow_.resize(fit.width);
    auto* out = static_cast<uint8_t*>(surface->pixels);
    const size_t spanBytes = static_cast<size_t>(x1 - x0) * sizeof(uint32_t);
    int lastSource = -1;
    for (int y = y0; y < y1; ++y) {
        const int sourceRow = static_cast<int>(int64_t{y} * height_ / fit.height);
        const uint32_t* source = shown_.data() + static_cast<size_t>(sourceRow) * width_;
        const uint32_t* span = source + x0;
        if (!unscaled) {
            if (sourceRow != lastSource)
                for (int x = x0; x < x1; ++x)
                    scaledRow_[x] = source[sourceColumns_[x]];
            span = scaledRow_.data() + x0;
        }
        lastSource = sourceRow;
        uint8_t* target = out + static_cast<size_t>(fit.y + y) * surface->pitch +
                          static_cast<size_t>(fit.x + x0) * surface->format->BytesPerPixel;
        if (direct)
            std::memcpy(target, span, spanBytes);
        else
            SDL_ConvertPixels(x1 - x0, 1, SDL_PIXELFORMAT_RGB888, span, static_cast<int>(spanBytes),
                              surface->format->format, target, surface->pitch);
    }
    surfaceRects_.push_back(SDL_Rect{fit.x + x0, fit.y + y0, x1 - x0, y1 - y0});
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
