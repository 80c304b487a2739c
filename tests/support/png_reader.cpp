/*
 * Decodes a PNG of any size to packed RGB and copies the part that overlaps the frame buffer,
 * aligned at the top-left corner. A larger image is cropped.
 */
#include "support/png_reader.h"

#include <png.h>

#include "gfx/palette.h"

#include <algorithm>
#include <vector>

std::unique_ptr<FrameBuffer> readPng(const std::string& path, std::string& reason) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        reason = image.message;
        return nullptr;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        reason = image.message;
        return nullptr;
    }
    auto frame = makeFrameBuffer();
    const int width = std::min<int>(image.width, FRAME_WIDTH);
    const int height = std::min<int>(image.height, FRAME_HEIGHT);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Source rows are spaced by the image's own width, not the clipped one: at 800 pixels
            // wide, x 5 of row 2 starts at byte (2 * 800 + 5) * 3 = 4815.
            const png_byte* p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            frame->at(x, y) = rgbPixel(p[0], p[1], p[2]);
        }
    }
    return frame;
}
