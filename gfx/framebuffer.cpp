#include "gfx/framebuffer.h"

// make_unique value-initialises the pixel array, so the new buffer is all zero.
std::unique_ptr<FrameBuffer> makeFrameBuffer() {
    return std::make_unique<FrameBuffer>();
}
