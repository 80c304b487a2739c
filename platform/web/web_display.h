// The browser page as the window: DisplayInterface on <emscripten/html5.h>. The 640 x 400 frame
// goes into the page's canvas (id "screen") whenever a present brings a different one; the page
// scales the canvas keeping its shape, with sharp pixels. Keyboard events of the whole page
// become our key codes (platform/web/web_keys.h) and are delivered, with the text they type while
// text input is on, from inside the next present.
#pragma once

#include <cstdint>
#include <memory>

#include "app/display.h"

std::unique_ptr<DisplayInterface> createWebDisplay();

// The last frame the page shows: 640 x 400 RGBA bytes, rows top to bottom; null before the
// first present.
const uint8_t* webDisplayFrame();

// A click or tap on the canvas at frame pixel (x, y), and wheel notches (positive up), from the
// page's script; delivered with the keys from inside the next present.
void webDisplayMouse(int x, int y, MouseButton button);
void webDisplayWheel(int steps);

// Whether the last present showed a new frame, delivered input, or was woken (wake()) since the
// present before: the page then runs the next pass at the next browser frame. A present that
// did none of these lets the page wait for input.
bool webDisplayBusy();
// Called whenever input arrives or wake() is called, so a waiting page runs a pass at once.
void setWebDisplayWaker(void (*waker)());
