// The desktop window: DisplayInterface on SDL2. The window shows the frame scaled to its size
// with the picture's shape kept (black bars around it) and pixels kept sharp; SDL's keyboard
// events become our key codes (platform/desktop/sdl_keys.h).
//
// present() paces the main loop, which has no timing of its own:
// - a frame equal to the last one is not uploaded or drawn again, and of a new one only the
//   parts that changed (named by presentChanged, else found by comparing) go to the window
//   system, unless the window needs drawing whole (exposed, resized);
// - drawing is paced to the display's refresh, or to 60 frames a second where none is known
//   (virtual X servers, the dummy driver);
// - once the frame is shown it waits for input for up to half a second, unless keys came with
//   it, so an idle editor makes two passes a second and a playing one a pass for each change;
//   a key or a window event ends the wait at once (mouse motion does not), and wake(),
//   lock-free from any thread, at once.
#pragma once

#include <memory>

#include "app/display.h"

std::unique_ptr<DisplayInterface> createSdlDisplay();

// Where a picture lands in an output area: as large as fits with its shape kept, centred.
struct PictureRect {
    int x, y, width, height;
};
PictureRect fitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight);
