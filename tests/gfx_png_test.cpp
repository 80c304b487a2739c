// The PNG of the visible frame.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/panel.h"
#include "gfx/png_writer.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Decodes a PNG to 0x00RRGGBB pixels; fills width and height.
std::vector<uint32_t> decode(const std::vector<uint8_t>& png, int& width, int& height) {
    // Returns an empty vector on failure and leaves width and height alone; the caller starts them
    // at 0, so its size checks then fail.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    // Has to come after the header is read, which sets the format, and before PNG_IMAGE_SIZE,
    // which depends on it. RGB gives 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding, so pixel i starts at byte 3 * i.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<uint32_t> pixels(rgb.size() / 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = rgbPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return pixels;
}

struct PngFixture : testing::Test {
    TestScreen s;
    TempFolder temp{"kopa-png"};
    const fs::path dir = temp.path();

    void SetUp() override {
        drawPanel(s.canvas, 0, 0, 80, 25, "Every colour", 15, 1);
        // Each palette entry serves once as background and once as letter colour; 15 - c never
        // equals c, so the letters stay visible.
        for (int c = 0; c < PALETTE_SIZE; ++c)
            drawText(s.canvas, 2 + c, 2, "Ag8#", 15 - c, c);
        // Rows 400 to 479 are not part of the image.
        drawText(s.canvas, 27, 0, "hidden", 15, 12);
    }
};

TEST_F(PngFixture, HoldsTheVisible640By400PixelsExactly) {
    std::string reason;
    const std::vector<uint8_t> png = encodePng(*s.frame, reason);
    ASSERT_FALSE(png.empty()) << reason;
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = decode(png, width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    // One index fits both because the image is as wide as the buffer and starts at its top row.
    for (int i = 0; i < 640 * 400; ++i)
        ASSERT_EQ(pixels[i], s.frame->pixels[i]) << "pixel " << i;
}

TEST_F(PngFixture, WritesTheFileAndRefusesUnusablePaths) {
    const fs::path out = dir / "frame.png";
    std::string reason;
    ASSERT_TRUE(writePng(out.string(), *s.frame, reason)) << reason;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Also requires that encoding the same frame twice gives identical bytes.
    ASSERT_EQ(bytes, encodePng(*s.frame, reason));

    // A folder in place of the file, and a file inside a missing folder: refused, with the path.
    for (const fs::path& bad : {dir, dir / "missing" / "frame.png"}) {
        // Fresh for each path, so the path found in it must come from this call.
        std::string why;
        EXPECT_FALSE(writePng(bad.string(), *s.frame, why)) << bad;
        EXPECT_NE(why.find(bad.string()), std::string::npos) << why;
    }
    // The refused writes must leave the earlier file at its full size.
    EXPECT_EQ(fs::file_size(out), bytes.size());
}

} // namespace
