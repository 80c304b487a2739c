// The visible part of the frame (640 x 400) as a PNG image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/framebuffer.h"
#include "io/safe_writer.h"

// 8-bit RGB, no alpha, rows 0 to 399 of the buffer. Empty on a libpng failure, with `reason`.
std::vector<uint8_t> encodePng(const FrameBuffer& frame, std::string& reason);

// Writes encodePng's bytes to `target` through the safe writer, so a failure leaves any existing
// file as it was. On failure `reason` names the file and the cause.
bool writePng(const OutputTarget& target, const FrameBuffer& frame, std::string& reason);
