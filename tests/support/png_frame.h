// Reading a PNG written by the program back into a frame buffer, so that ScreenGrid can read it.
#pragma once

#include <memory>
#include <string>

#include "gfx/framebuffer.h"

// A 640 x 400 RGB image into rows 0 to 399 of a new buffer (rows 400 to 479 stay 0). Null when
// the file is missing, not a PNG or of another size, with `reason`.
std::unique_ptr<FrameBuffer> readPngFrame(const std::string& path, std::string& reason);
