// Text cells to pixels: a console font, a renderer and a PNG writer. Kept apart
// from any one source of cells, so that screen images and captures of a real
// terminal go through the same drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// One character cell as seen: the glyph as a Unicode code point and its colours.
struct Cell {
    char32_t glyph = U' ';
    Rgb foreground;
    Rgb background;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row
};

// A PSF1 or PSF2 console font (gzip-compressed or not) with its Unicode table.
class Font {
public:
    // Empty string on success, else what went wrong.
    std::string Load(const std::string& path);
    int width() const { return width_; }
    int height() const { return height_; }
    // Rows of the glyph's bitmap, most significant bit leftmost; false when the font
    // lacks the code point.
    bool Bitmap(char32_t codePoint, std::vector<std::uint32_t>& rows) const;

private:
    int width_ = 0;
    int height_ = 0;
    int bytesPerRow_ = 0;
    std::vector<std::uint8_t> glyphs_;
    std::vector<std::pair<char32_t, int>> map_;  // sorted by code point
};

// The first of the usual places that holds a VGA-shaped font with the full
// code page 437 repertoire; empty if none.
std::string DefaultFontPath();

// The 16 text colours as a VGA in colour text mode shows them.
const std::array<Rgb, 16>& VgaColours();

// Draws columns x rows cells. cellWidth 9 widens the font as a VGA does, repeating
// the eighth pixel column for line-drawing and block glyphs. Glyphs the font lacks
// are drawn from their shape where that is simple (blocks, shades), else as a box.
// exactBlocks draws the half and full blocks to the cell's exact halves, as most
// terminals draw them, instead of from the font (whose upper half is 7 rows, its
// lower 8).
Picture RenderCells(const std::vector<Cell>& cells, int columns, int rows, const Font& font, int cellWidth,
                    bool exactBlocks = false);

// An 8-bit RGB PNG. Empty string on success.
std::string WritePng(const Picture& picture, const std::string& path);

}  // namespace render
