/*
 * Converts the visible rows of the frame to packed RGB, has libpng encode them in memory, and
 * writes the bytes to a target. Encoding finishes before the output is opened, so an encoding
 * failure does not touch the target.
 */
#include "gfx/png_writer.h"

#include <png.h>

#include "io/safe_writer.h"

std::vector<uint8_t> encodePng(const FrameBuffer& frame, std::string& reason) {
    // The pixel's fourth byte is 0, not an opacity, so the image is written as plain RGB.
    std::vector<uint8_t> rgb(static_cast<size_t>(FRAME_WIDTH) * VISIBLE_HEIGHT * 3);
    // Pixels are stored row by row from the top, so stopping after 640 * 400 leaves out the hidden
    // rows. A pixel 0x00102030 becomes the bytes 0x10, 0x20, 0x30.
    for (int i = 0; i < FRAME_WIDTH * VISIBLE_HEIGHT; ++i) {
        const uint32_t p = frame.pixels[i];
        rgb[3 * i] = static_cast<uint8_t>(p >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(p);
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = FRAME_WIDTH;
    image.height = VISIBLE_HEIGHT;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call only measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        reason = image.message;
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> png(size);
    // The row stride of 0 tells libpng that the rows are tightly packed, as the loop above leaves
    // them.
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
        reason = image.message;
        png_image_free(&image);
        return {};
    }
    png.resize(size);
    return png;
}

bool writePng(const OutputTarget& target, const FrameBuffer& frame, std::string& reason) {
    const std::string path = target.name();
    std::string why;
    const std::vector<uint8_t> png = encodePng(frame, why);
    // An empty result is encodePng's failure signal, with the cause in `why`.
    if (png.empty()) {
        reason = path + ": cannot encode PNG: " + why;
        return false;
    }
    SafeFileWriter out;
    if (!out.open(target, why)) {
        reason = path + ": " + why;
        return false;
    }
    out.write(png.data(), png.size());
    // Success is reported only once the commit has succeeded.
    if (!out.commit(why)) {
        reason = path + ": " + why;
        return false;
    }
    return true;
}
