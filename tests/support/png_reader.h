// Reading a PNG written by the program back into a frame buffer, for tests.
#pragma once

#include <memory>
#include <string>

#include "gfx/framebuffer.h"

// The image's pixels from the top-left corner, as 0x00RRGGBB; rows and columns beyond the image
// stay black. Null (with `reason`) when the file is not a readable PNG.
std::unique_ptr<FrameBuffer> readPng(const std::string& path, std::string& reason);
