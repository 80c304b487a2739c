// The real SDL window on SDL's dummy video driver: no X server needed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/display.h"
#include "edit/keys.h"
#include "platform/desktop/sdl_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Size of the picture passed to open() and fitPicture. WIDTH is also the row length of the frame
// buffer, so pixel (x, y) sits at y * WIDTH + x.
constexpr int WIDTH = 640;
constexpr int HEIGHT = 400;

// Writes callbacks down as short strings in the order they arrive, so a test can compare a whole
// sequence at once. Close requests are counted apart and leave no string. seen holds the display
// that called last.
struct RecordingListener : DisplayListener {
    std::vector<std::string> events;
    Display* seen = nullptr;
    bool allowClose = true;
    int closeRequests = 0;

    void note(Display& display, const char* what, int key) {
        seen = &display;
        events.push_back(std::string(what) + " " + std::to_string(key));
    }
    void onKeyDown(Display& display, int key) override { note(display, "down", key); }
    void onKeyPressed(Display& display, int key) override { note(display, "pressed", key); }
    void onKeyUp(Display& display, int key) override { note(display, "up", key); }
    void onMouseButtonDown(Display& display, const MouseEvent& event) override {
        seen = &display;
        // The button is written as its number: the click test expects 0 for the left button and 2
        // for the right.
        events.push_back("click " + std::to_string(event.x) + "," + std::to_string(event.y) + " " +
                         std::to_string(int(event.button)));
    }
    void onMouseWheel(Display& display, int steps) override {
        seen = &display;
        events.push_back("wheel " + std::to_string(steps));
    }
    void onMouseMove(Display& display, const MouseEvent&) override {
        seen = &display;
        events.push_back("move");
    }
    // The answer decides what happens to the window: after false the display stays open, after
    // true isOpen() returns false.
    bool onClose(Display& display) override {
        seen = &display;
        ++closeRequests;
        return allowClose;
    }
};

// Queues a key event as if the keyboard had sent it; the listener hears of it once the display
// reads the queue. Other threads call this too, which SDL_PushEvent allows. A failed ASSERT_EQ
// leaves this helper but not the test that called it.
void pushKey(Uint32 type, SDL_Keycode keycode, SDL_Scancode scancode, Uint16 modifiers = 0,
             bool repeat = false) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = keycode;
    event.key.keysym.scancode = scancode;
    // The modifiers are given as they stand after the event: letting go of the left Shift while
    // the right one is held carries KMOD_RSHIFT.
    event.key.keysym.mod = modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// The one window the display made.
SDL_Window* theWindow() {
    // SDL numbers windows from 1, so the scan starts there and takes the lowest number in use. A
    // window numbered 256 or more would not be found.
    for (Uint32 id = 1; id < 256; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
    return nullptr;
}

// What the window shows, output pixels 0x00RRGGBB, row by row.
std::vector<uint32_t> windowPixels(SDL_Window* window, int& w, int& h) {
    std::vector<uint32_t> shown;
    // SDL_GetRenderer gives null for a window without a renderer, and the window surface is read
    // instead. Either way w and h are set to the size in pixels, which callers need to index the
    // result.
    if (SDL_Renderer* renderer = SDL_GetRenderer(window)) {
        SDL_GetRendererOutputSize(renderer, &w, &h);
        shown.resize(static_cast<size_t>(w) * h);
        // The null rectangle asks for the whole output. A row is w * 4 bytes long because an
        // RGB888 pixel takes four bytes.
        EXPECT_EQ(
            SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), w * 4), 0)
            << SDL_GetError();
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        EXPECT_NE(surface, nullptr) << SDL_GetError();
        // EXPECT_NE records the failure and goes on, so this return keeps the null surface from
        // being read. w and h then stay as the caller set them.
        if (!surface) return shown;
        w = surface->w;
        h = surface->h;
        shown.resize(static_cast<size_t>(w) * h);
        EXPECT_EQ(SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch,
                                    SDL_PIXELFORMAT_RGB888, shown.data(), w * 4),
                  0)
            << SDL_GetError();
    }
    // The top byte of an RGB888 pixel carries no colour, so it is cleared before pixels are
    // compared with plain 0x00RRGGBB numbers.
    for (uint32_t& p : shown)
        p &= 0xFFFFFF;
    return shown;
}

// The steady clock does not jump when the system time is set. Parts of a millisecond are cut off:
// 450.9 ms counts as 450.
milliseconds timeOf(const std::function<void()>& call) {
    const Clock::time_point start = Clock::now();
    call();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class SdlDisplaySmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it must be set before that. The 1
        // replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // display that did not open.
        ASSERT_TRUE(display.open("KOPA", WIDTH, HEIGHT));
        display.setListener(&listener);
        // The buffer has 480 rows although the picture has 400, so a test can mark a row past the
        // picture and check that it stays hidden. The fill is a dark blue, which differs from the
        // black bars.
        frame.assign(WIDTH * 480, 0x000000AA);
        // The first frame is drawn, and the start-up window events are heard, so that later
        // presents of the same frame start idle.
        display.present(frame.data());
        display.isOpen();
        // Both calls above can deliver events, so the list is emptied after them and tests compare
        // against a clean start.
        listener.events.clear();
    }
    // Members are destroyed in reverse order, the listener before the display that points to it.
    // Closing here happens while both still exist.
    void TearDown() override { display.close(); }

    Display display{createSdlDisplay()};
    RecordingListener listener;
    std::vector<uint32_t> frame;
};

TEST_F(SdlDisplaySmoke, OpensTheWindowAsAsked) {
    SDL_Window* window = theWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "KOPA");
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, WIDTH);
    EXPECT_EQ(h, HEIGHT);
    // The mask leaves a nonzero number when the flag is set, which counts as true.
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(display.isOpen());
}

TEST_F(SdlDisplaySmoke, ShowsTheFrameScaledSharpAndLetterboxed) {
    frame[0] = 0xFF0000;
    frame[1] = 0x00FF00;
    // The last pixel of the picture, index 640 * 399 + 639 = 255999. Doubled, it covers x 1278 to
    // 1279 and y 898 to 899 in the window.
    frame[WIDTH * (HEIGHT - 1) + WIDTH - 1] = 0xFFFFFF;
    frame[WIDTH * HEIGHT] = 0xFFFFFF; // row 400 is past the picture
    SDL_Window* window = theWindow();
    ASSERT_NE(window, nullptr);
    // The factor is the smaller of 1280 / 640 = 2 and 1000 / 400 = 2.5, which leaves 1000 - 800 =
    // 200 rows for the two bars.
    SDL_SetWindowSize(window, 1280, 1000);
    display.present(frame.data());

    int w = 0, h = 0;
    const std::vector<uint32_t> shown = windowPixels(window, w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 1000);
    auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * w + x]; };
    // Twice the size, 1280 x 800, with 100-pixel bars above and below.
    const struct {
        int x, y;
        uint32_t colour;
    } expected[] = {
        {0, 99, 0x000000},     {0, 100, 0xFF0000},    {1, 101, 0xFF0000},   {2, 100, 0x00FF00},
        {3, 101, 0x00FF00},    {4, 100, 0x0000AA},    {640, 500, 0x0000AA}, {1278, 898, 0xFFFFFF},
        {1279, 899, 0xFFFFFF}, {1277, 899, 0x0000AA}, {0, 900, 0x000000},   {639, 999, 0x000000},
    };
    // A window pixel shows frame pixel (x / 2, (y - 100) / 2): (3, 101) shows (1, 0), the green
    // one. If row 400 leaked into the picture, its white pixel would turn up at (0, 900), where
    // black is expected.
    for (const auto& e : expected)
        EXPECT_EQ(at(e.x, e.y), e.colour) << "at " << e.x << "," << e.y;
}

// Only the parts that changed reach the window: every later frame must still show whole, at
// the frame's own size and scaled by a factor that is not a whole number, whether the display
// compares for itself or is told where the frame changed.
TEST_F(SdlDisplaySmoke, EveryFrameShowsExactlyAsGiven) {
    SDL_Window* window = theWindow();
    ASSERT_NE(window, nullptr);
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> changedPixels; // x, y
        bool told;
    } steps[] = {
        {"first row", {{5, 0}}, false},
        {"last row, last pixel", {{WIDTH - 1, HEIGHT - 1}}, false},
        {"two rows apart, edges of the band", {{0, 10}, {WIDTH - 1, 20}}, false},
        {"one row in the middle", {{300, 200}}, false},
        {"bands far apart", {{8, 30}, {9, 31}, {600, 390}}, false},
        {"nothing", {}, false},
        {"told: two areas", {{17, 100}, {400, 301}}, true},
        {"told: a corner pixel", {{0, 0}}, true},
        {"told: nothing", {}, true},
    };
    // The second size scales by 1003 / 640, about 1.57, so some frame columns cover one window
    // column and others two.
    for (const auto& size : {std::pair{WIDTH, HEIGHT}, std::pair{1003, 777}}) {
        SDL_SetWindowSize(window, size.first, size.second);
        // Draws the frame whole at the new size first, so the steps start from a window that is
        // already filled. The frame is not reset between steps, so a step's pixels must still show
        // in the steps after it.
        display.present(frame.data());
        uint32_t colour = 0x123456;
        for (const auto& step : steps) {
            std::vector<FrameRect> areas;
            for (const auto& [x, y] : step.changedPixels) {
                // The colour is raised before it is stored, so the first pixel gets 0x133659. Over
                // the eleven pixels of a pass no channel overflows into the next, and none of the
                // colours is the black of the bars.
                frame[y * WIDTH + x] = colour += 0x010203;
                // Each pixel becomes an area of one by one. A step without pixels leaves the list
                // empty, which tells presentChanged that nothing changed.
                areas.push_back({x, y, 1, 1});
            }
            display.wake(); // an unchanged frame need not wait for input here
            if (step.told)
                display.presentChanged(frame.data(), areas);
            else
                display.present(frame.data());
            int w = 0, h = 0;
            const std::vector<uint32_t> shown = windowPixels(window, w, h);
            ASSERT_EQ(w, size.first);
            // The place of the picture comes from fitPicture, so this test checks the pixels
            // inside it; SdlDisplayFit checks the rectangle itself.
            const PictureRect fit = fitPicture(w, h, WIDTH, HEIGHT);
            // Wrong pixels are counted and reported once, because a check per pixel could print up
            // to 1003 * 777 = 779331 messages.
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool inside =
                        x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                    // Maps a window pixel back to its frame pixel. The order matters: the row is
                    // divided and cut to a whole number before it is multiplied by WIDTH. In a
                    // picture 1003 wide, columns 0 to 4 show frame columns 0, 0, 1, 1 and 2.
                    const uint32_t expected =
                        inside ? frame[(y - fit.y) * HEIGHT / fit.height * WIDTH +
                                       (x - fit.x) * WIDTH / fit.width]
                               : 0;
                    wrong += shown[static_cast<size_t>(y) * w + x] != expected;
                }
            EXPECT_EQ(wrong, 0) << step.what << " in " << w << "x" << h;
        }
    }
}

TEST_F(SdlDisplaySmoke, DeliversKeysOnlyFromInsidePresentAndIsOpen) {
    pushKey(SDL_KEYDOWN, SDLK_e, SDL_SCANCODE_E);
    pushKey(SDL_KEYDOWN, SDLK_e, SDL_SCANCODE_E, 0, true);
    pushKey(SDL_KEYUP, SDLK_e, SDL_SCANCODE_E);
    pushKey(SDL_KEYDOWN, SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY); // no code: dropped
    // Pushing only queues the events; the listener must hear nothing before present() runs.
    EXPECT_TRUE(listener.events.empty());
    display.present(frame.data());
    // The first key-down gives both "down" and "pressed", the repeat gives "pressed" alone. 69 is
    // 'E', although SDL's keycode is the lower-case letter.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"down 69", "pressed 69", "pressed 69", "up 69"}));
    EXPECT_EQ(listener.seen, &display);

    // Both Shifts held, one let go: Shift is still down; the second release lets it go.
    listener.events.clear();
    pushKey(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    pushKey(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_LSHIFT | KMOD_RSHIFT);
    pushKey(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_RSHIFT);
    pushKey(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_NONE);
    EXPECT_TRUE(display.isOpen());
    // The first release leaves no entry, because its modifiers still name the other Shift. The
    // second Shift going down is reported like the first.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"down 16", "pressed 16", "down 16",
                                                         "pressed 16", "up 16"}));
}

// Unchanged frames wait for input; a key or a wake() ends the wait at once. The idle wait is
// half a second, so "at once" here is anything well below that.
TEST_F(SdlDisplaySmoke, IdlePresentWaitsUntilAKeyOrAWake) {
    // SetUp already showed this frame, so the present is idle. The limit sits 50 ms below the half
    // second to leave room for timing.
    EXPECT_GE(timeOf([&] { display.present(frame.data()); }), milliseconds(450));

    const struct {
        const char* what;
        std::function<void()> poke;
        bool endsWait;
        std::vector<std::string> heard;
    } cases[] = {
        {"wake from another thread", [&] { display.wake(); }, true, {}},
        {"key from another thread",
         [] { pushKey(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X); },
         true,
         {"down 88", "pressed 88"}},
        {"mouse motion is heard but does not end the wait",
         [] {
             SDL_Event motion{};
             motion.type = SDL_MOUSEMOTION;
             SDL_PushEvent(&motion);
         },
         false,
         {"move"}},
    };
    for (const auto& c : cases) {
        listener.events.clear();
        // The 60 ms pause gives the present below time to start waiting, so the poke arrives
        // during the wait and not before it.
        std::thread poker([&] {
            std::this_thread::sleep_for(milliseconds(60));
            c.poke();
        });
        const milliseconds took = timeOf([&] { display.present(frame.data()); });
        // A std::thread must be joined before it is destroyed, or the program is terminated.
        poker.join();
        if (c.endsWait)
            EXPECT_LT(took, milliseconds(300)) << c.what;
        else
            EXPECT_GE(took, milliseconds(450)) << c.what;
        EXPECT_EQ(listener.events, c.heard) << c.what;
    }

    // A wake that comes while no present is waiting is kept for the next one.
    display.wake();
    EXPECT_LT(timeOf([&] { display.present(frame.data()); }), milliseconds(300));
}

// A new frame is in the window before the present waits, and the wait after it ends as any
// other; frames that come with keys do not wait at all.
TEST_F(SdlDisplaySmoke, ChangedFramesShowBeforeTheWait) {
    SDL_Window* window = theWindow();
    ASSERT_NE(window, nullptr);
    // A key sent during the wait is heard inside it, on this thread: the window already shows
    // the new frame then.
    struct Peeking : DisplayListener {
        // Stays local to this test, with the window handed in before the listener is set, since
        // the callback reads its pixels.
        SDL_Window* window = nullptr;
        uint32_t seen = 0;
        void onKeyDown(Display&, int) override {
            int w = 0, h = 0;
            // The window still has the frame's own size here, so output pixel 7 is frame pixel 7.
            seen = windowPixels(window, w, h)[7];
        }
    } peeking;
    peeking.window = window;
    display.setListener(&peeking);
    frame[7] = 0xFFFFFF;
    std::thread poker([] {
        std::this_thread::sleep_for(milliseconds(100));
        pushKey(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X);
    });
    const milliseconds took = timeOf([&] { display.present(frame.data()); });
    poker.join();
    // peeking ends with this test body while the display lives on into TearDown, so the display
    // must not keep pointing to it.
    display.setListener(&listener);
    EXPECT_EQ(peeking.seen, 0xFFFFFFu);
    // The lower limit shows that the present did wait for the key sent after 100 ms; the upper one
    // shows that the key cut the half second short.
    EXPECT_GE(took, milliseconds(80));
    EXPECT_LT(took, milliseconds(400));

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        // Every turn changes a pixel: number 7 from white to green, the others from blue to green.
        frame[i] = 0x00FF00;
        pushKey(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X);
        display.present(frame.data());
    }
    // Ten new frames at 60 a second take about 170 ms, nowhere near ten idle waits.
    EXPECT_LT(Clock::now() - start, milliseconds(1500));

    // Keys the is-open question delivered count as come with the next present.
    pushKey(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X);
    EXPECT_TRUE(display.isOpen());
    EXPECT_LT(timeOf([&] { display.present(frame.data()); }), milliseconds(300));
}

TEST_F(SdlDisplaySmoke, ClosingTheWindowAsksTheListener) {
    // Refusal comes first, because the window must still be open for the second request.
    for (bool allow : {false, true}) {
        listener.allowClose = allow;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        ASSERT_EQ(SDL_PushEvent(&quit), 1);
        EXPECT_EQ(display.isOpen(), !allow) << "close allowed: " << allow;
    }
    EXPECT_EQ(listener.closeRequests, 2);
    EXPECT_EQ(listener.seen, &display);
    // Once closed, present() reports false instead of drawing or waiting.
    EXPECT_FALSE(display.present(frame.data()));
    display.close(); // the program's own close after the loop is harmless
    EXPECT_FALSE(display.isOpen());
}

// Needs no window. At 1000 x 400 the height limits the factor to 1, leaving (1000 - 640) / 2 = 180
// at the side. Fractions are cut: width 641 gives 641 * 400 / 640 = 400.6, so 400 rows, and a 1 x
// 1 window gets a height of 0.
TEST(SdlDisplayFit, PictureKeepsItsShapeInAnyWindow) {
    const struct {
        int outputW, outputH;
        PictureRect expected;
    } cases[] = {
        {640, 400, {0, 0, 640, 400}},
        {1280, 800, {0, 0, 1280, 800}},
        {1280, 1000, {0, 100, 1280, 800}},
        {1000, 400, {180, 0, 640, 400}},
        {320, 400, {0, 100, 320, 200}},
        {641, 401, {0, 0, 641, 400}},
        {1, 1, {0, 0, 1, 0}},
        {0, 400, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PictureRect got = fitPicture(c.outputW, c.outputH, WIDTH, HEIGHT);
        EXPECT_EQ(got.x, c.expected.x) << c.outputW << "x" << c.outputH;
        EXPECT_EQ(got.y, c.expected.y) << c.outputW << "x" << c.outputH;
        EXPECT_EQ(got.width, c.expected.width) << c.outputW << "x" << c.outputH;
        EXPECT_EQ(got.height, c.expected.height) << c.outputW << "x" << c.outputH;
    }
}

TEST_F(SdlDisplaySmoke, ClicksAndTheWheelInFramePixels) {
    SDL_Window* window = theWindow();
    ASSERT_NE(window, nullptr);
    SDL_SetWindowSize(window, 1280, 1000); // twice the frame, bars of 100 above and below
    display.present(frame.data());
    listener.events.clear();
    const struct {
        int x, y;
        Uint8 button;
        const char* heard;
    } clicks[] = {
        {0, 100, SDL_BUTTON_LEFT, "click 0,0 0"},
        {1279, 899, SDL_BUTTON_LEFT, "click 639,399 0"},
        {641, 533, SDL_BUTTON_RIGHT, "click 320,216 2"},
        {10, 50, SDL_BUTTON_LEFT, "click 5,-25 0"},
    };
    // A click maps back like a pixel: (641, 533) becomes (320, 216), with 216.5 cut down. One in
    // the upper bar is still reported and not clamped, so y = 50 gives (50 - 100) / 2 = -25.
    for (const auto& c : clicks) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = SDL_GetWindowID(window);
        event.button.button = c.button;
        event.button.state = SDL_PRESSED;
        event.button.x = c.x;
        event.button.y = c.y;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.type = SDL_MOUSEWHEEL;
    // In SDL's normal direction the steps reach the listener as they are, sign included.
    wheel.wheel.y = -2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1) << SDL_GetError();
    display.isOpen();
    // Built in the order the events were pushed, so the comparison checks their order as well as
    // their contents.
    std::vector<std::string> expected;
    for (const auto& c : clicks)
        expected.push_back(c.heard);
    expected.push_back("wheel -2");
    EXPECT_EQ(listener.events, expected);
}

} // namespace
