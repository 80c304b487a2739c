#include "gfx/palette.h"

Palette makePalette() {
    return Palette{{
        rgbPixel(0, 0, 0),       // 0 black
        rgbPixel(0, 0, 128),     // 1 dark blue
        rgbPixel(0, 128, 0),     // 2 dark green
        rgbPixel(0, 128, 128),   // 3 teal
        rgbPixel(128, 0, 0),     // 4 dark red
        rgbPixel(96, 0, 96),     // 5 purple
        rgbPixel(96, 64, 0),     // 6 brown
        rgbPixel(160, 160, 160), // 7 light grey
        rgbPixel(80, 80, 80),    // 8 dark grey
        rgbPixel(0, 0, 255),     // 9 blue
        rgbPixel(0, 255, 0),     // 10 green
        rgbPixel(0, 255, 255),   // 11 cyan
        rgbPixel(255, 0, 0),     // 12 red
        rgbPixel(255, 0, 255),   // 13 magenta
        rgbPixel(255, 255, 0),   // 14 yellow
        rgbPixel(255, 255, 255), // 15 white
    }};
}
