// The 16 fixed colours every drawing call refers to by index.
#pragma once

#include <cstdint>

constexpr int PALETTE_SIZE = 16;

struct Palette {
    uint32_t colours[PALETTE_SIZE];
};

// red * 65536 + green * 256 + blue, top byte 0.
constexpr uint32_t rgbPixel(uint32_t red, uint32_t green, uint32_t blue) {
    return red * 65536u + green * 256u + blue;
}

// The program's palette: 0 black, 1 dark blue ... 15 white.
Palette makePalette();
