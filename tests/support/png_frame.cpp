/*
 * Decodes a PNG with libpng's simplified read calls and repacks its RGB bytes into a new frame
 * buffer. The size is checked between the two calls, before the pixels are decoded.
 */
#include "support/png_frame.h"

#include <png.h>

#include <vector>

#include "gfx/palette.h"

std::unique_ptr<FrameBuffer> readPngFrame(const std::string& path, std::string& reason) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        reason = path + ": " + image.message;
        return nullptr;
    }
    if (image.width != FRAME_WIDTH || image.height != VISIBLE_HEIGHT) {
        reason = path + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " pixels, not 640 x 400";
        // After a successful begin, libpng holds its read state, so this early exit must release
        // it; png_image_finish_read releases it itself, even when it fails.
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        reason = path + ": " + image.message;
        return nullptr;
    }
    auto frame = makeFrameBuffer();
    for (int i = 0; i < FRAME_WIDTH * VISIBLE_HEIGHT; ++i)
        frame->pixels[i] = rgbPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return frame;
}
