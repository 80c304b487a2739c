// The 32-bit pixel buffer the whole window is drawn into.
#pragma once

#include <cstdint>
#include <memory>

constexpr int FRAME_WIDTH = 640;
constexpr int FRAME_HEIGHT = 480; // rows 400 to 479 are never shown
constexpr int VISIBLE_HEIGHT = 400;

// Text cells: 8 x 16 pixels; 80 x 25 of them are visible, 80 x 30 fit the buffer.
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;
constexpr int TEXT_COLUMNS = FRAME_WIDTH / CELL_WIDTH;
constexpr int TEXT_ROWS = VISIBLE_HEIGHT / CELL_HEIGHT;
constexpr int BUFFER_TEXT_ROWS = FRAME_HEIGHT / CELL_HEIGHT;

// A rectangle of frame pixels.
struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FrameRect&) const = default;
};

// Row-major, top row first, stride 640; a pixel is 0x00RRGGBB.
struct FrameBuffer {
    uint32_t pixels[FRAME_WIDTH * FRAME_HEIGHT];

    uint32_t& at(int x, int y) { return pixels[y * FRAME_WIDTH + x]; }
    uint32_t at(int x, int y) const { return pixels[y * FRAME_WIDTH + x]; }
};
static_assert(sizeof(FrameBuffer) == 1228800, "640 x 480 pixels of 4 bytes");

// A new buffer with every pixel 0 (black). It is cleared only here, never between frames.
std::unique_ptr<FrameBuffer> makeFrameBuffer();
