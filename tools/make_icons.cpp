// kopa-make-icons OUT_DIR SIZE...: draws the program's icon with its own font and palette at each
// size, as OUT_DIR/SIZExSIZE/apps/kopa.png (the layout of the hicolor icon theme). Run by the
// build, so the icons follow the font and palette instead of being kept as images.
//
// The icon is a title panel of the program: a dark blue square with a cyan frame, and the font's
// K in the yellow of the measure counter, scaled by whole pixels so it stays crisp.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gfx/font.h"
#include "gfx/palette.h"

namespace {

constexpr int MAX_SIZE = 1024;

constexpr int BACKGROUND = 1; // dark blue, the colour of the song name row
constexpr int FRAME = 11;     // cyan
constexpr int LETTER = 14;    // yellow
constexpr int SHADOW = 0;     // black

// RGBA pixels, row by row; alpha 0 is outside the icon.
struct Image {
    int size;
    std::vector<uint8_t> rgba;

    void set(int x, int y, uint32_t rgb) {
        if (x < 0 || y < 0 || x >= size || y >= size) return;
        uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
        p[0] = static_cast<uint8_t>(rgb >> 16);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb);
        p[3] = 255;
    }
};

// The pixels of one glyph's ink: its columns and rows that hold at least one set pixel.
struct GlyphBox {
    int left = 8, top = 8, right = -1, bottom = -1;
};

bool glyphPixel(int offset, int x, int y) {
    return FONT_BITMAP[static_cast<size_t>(y) * FONT_WIDTH + offset + x] != 0;
}

GlyphBox inkBox(int offset) {
    GlyphBox box;
    for (int y = 0; y < FONT_HEIGHT; ++y)
        for (int x = 0; x < 8; ++x)
            if (glyphPixel(offset, x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

Image drawIcon(int size, const Palette& palette, const GlyphMap& glyphs) {
    Image image{size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
    const int unit = std::max(1, size / 16); // the frame's line width and inset

    // The square with its corners cut by one unit, so it reads as a tile and not as a hole.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool cornerX = x < unit || x >= size - unit;
            const bool cornerY = y < unit || y >= size - unit;
            if (!(cornerX && cornerY)) image.set(x, y, palette.colours[BACKGROUND]);
        }
    // The frame: one unit wide, one unit in from the edge.
    for (int i = unit; i < size - unit; ++i)
        for (int w = 0; w < unit; ++w) {
            image.set(i, unit + w, palette.colours[FRAME]);
            image.set(i, size - 2 * unit + w, palette.colours[FRAME]);
            image.set(unit + w, i, palette.colours[FRAME]);
            image.set(size - 2 * unit + w, i, palette.colours[FRAME]);
        }

    // The letter fills what the frame leaves, less one unit on each side, in whole pixels.
    const int offset = glyphOffset(glyphs, 'K');
    const GlyphBox box = inkBox(offset);
    const int inkWidth = box.right - box.left + 1;
    const int inkHeight = box.bottom - box.top + 1;
    const int room = size - 6 * unit;
    const int scale = std::max(1, std::min(room / inkWidth, room / inkHeight));
    const int left = (size - inkWidth * scale) / 2;
    const int top = (size - inkHeight * scale) / 2;
    auto drawLetter = [&](int shift, int colour) {
        for (int gy = box.top; gy <= box.bottom; ++gy)
            for (int gx = box.left; gx <= box.right; ++gx) {
                if (!glyphPixel(offset, gx, gy)) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        image.set(left + (gx - box.left) * scale + dx + shift,
                                  top + (gy - box.top) * scale + dy + shift,
                                  palette.colours[colour]);
            }
    };
    // A shadow down and right from 32 pixels on; below that it would only blur the letter.
    if (size >= 32) drawLetter(std::max(1, scale / 3), SHADOW);
    drawLetter(0, LETTER);
    return image;
}

bool writeIcon(const std::string& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.size);
    png.height = static_cast<png_uint_32>(image.size);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "kopa-make-icons: %s: %s\n", path.c_str(), png.message);
        png_image_free(&png);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 16 || size > MAX_SIZE) {
            std::fprintf(stderr, "kopa-make-icons: size '%s' is not from 16 to %i\n", argv[i],
                         MAX_SIZE);
            return 2;
        }
        sizes.push_back(static_cast<int>(size));
    }
    if (sizes.empty()) {
        std::fprintf(stderr, "usage: kopa-make-icons OUT_DIR SIZE...\n");
        return 2;
    }
    const Palette palette = makePalette();
    const GlyphMap glyphs = makeGlyphMap();
    for (const int size : sizes) {
        const std::string dims = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / dims / "apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error) {
            std::fprintf(stderr, "kopa-make-icons: %s: %s\n", dir.c_str(), error.message().c_str());
            return 1;
        }
        if (!writeIcon((dir / "kopa.png").string(), drawIcon(size, palette, glyphs))) return 1;
    }
    return 0;
}
