/*
 * Turns the text cells of video memory into RGBA pixels, drawing again only those that would look
 * different. DrawChangedCells reduces each cell to a Look, compares it with the one in shown, and
 * has DrawCell paint the differing ones into pixels. shown describes what pixels holds only while
 * valid is true, so the two must change together.
 */
#include "pc/web/screen.h"

#include <array>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/web/font_data.h"

namespace pc::web {
namespace {

constexpr int kCells = kColumns * kRows;

// What a cell shows: a glyph the font leaves empty shows only its background,
// a full one only its foreground, so a colour it cannot show never redraws it.
struct Look {
    std::uint8_t glyph;
    // Resolved colours, not colour numbers, so a changed DAC entry redraws its cells though video
    // memory is the same.
    std::uint32_t foreground, background;
    bool operator==(const Look&) const = default;
};

constexpr bool LineGlyph(int code) { return code >= 0xC0 && code <= 0xDF; }

// Per glyph: 0 drawn normally, 1 all background, 2 all foreground (the ninth
// column included).
constexpr std::array<std::uint8_t, 256> kCoverage = [] {
    std::array<std::uint8_t, 256> c{};
    for (int g = 0; g < 256; ++g) {
        // Outside C0h to DFh the ninth column shows background, so even a solid glyph there is not
        // full.
        bool empty = true, full = LineGlyph(g);
        for (int y = 0; y < kCellHeight; ++y) {
            const std::uint8_t bits = kVgaFont[static_cast<std::size_t>(g * kCellHeight + y)];
            empty = empty && bits == 0;
            full = full && bits == 0xFF;
        }
        c[static_cast<std::size_t>(g)] = empty ? 1 : full ? 2 : 0;
    }
    return c;
}();

std::array<std::uint32_t, kWidth * kHeight> pixels{};
std::array<Look, kCells> shown{};
bool valid = false;

// A DAC value (6 bits) as 8 bits, as the DAC's converters scale it.
constexpr std::uint32_t Widen(std::uint8_t v) { return static_cast<std::uint32_t>((v & 0x3F) << 2 | (v & 0x3F) >> 4); }

// Red sits in the lowest byte, so a little-endian memory holds the bytes as R, G, B, A.
std::uint32_t Rgba(const machine::Rgb6& c) {
    return 0xFF000000u | Widen(c.blue) << 16 | Widen(c.green) << 8 | Widen(c.red);
}

Look LookOf(const std::uint8_t* cell, const std::array<std::uint32_t, 16>& colours) {
    const std::uint8_t glyph = cell[0], attribute = cell[1];
    // Attribute 1Eh gives foreground 14 on background 1; bit 7 is ignored, so 9Eh looks the same.
    Look look{glyph, colours[attribute & 0x0F], colours[(attribute >> 4) & 0x07]};
    switch (kCoverage[glyph]) {
    case 1: look = Look{0x20, look.background, look.background}; break;
    case 2: look = Look{0xDB, look.foreground, look.foreground}; break;
    default: break;
    }
    return look;
}

void DrawCell(int index, const Look& look) {
    // Cell 81 is row 1, column 1: 1 * 16 * 720 + 9 = pixel 11529.
    std::uint32_t* row = pixels.data() + (index / kColumns) * kCellHeight * kWidth + (index % kColumns) * kCellWidth;
    const std::uint8_t* glyph = kVgaFont.data() + look.glyph * kCellHeight;
    const bool ninth = LineGlyph(look.glyph);
    for (int y = 0; y < kCellHeight; ++y, row += kWidth) {
        const unsigned bits = glyph[y];
        for (int x = 0; x < 8; ++x) row[x] = (bits & (0x80u >> x)) ? look.foreground : look.background;
        // Line glyphs repeat their eighth column here, so horizontal lines join across cells.
        row[8] = ninth && (bits & 1) ? look.foreground : look.background;
    }
}

}  // namespace

const std::uint8_t* Pixels() { return reinterpret_cast<const std::uint8_t*>(pixels.data()); }

void InvalidateScreen() { valid = false; }

std::uint32_t TextColourRgb(int colour) {
    const machine::Rgb6& c = machine::TextColour(colour);
    return Widen(c.red) << 16 | Widen(c.green) << 8 | Widen(c.blue);
}

Rect DrawChangedCells() {
    std::array<std::uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = Rgba(machine::TextColour(i));
    const std::uint8_t* video = machine::Video();
    // Starts inside out, so the first cell drawn sets all four bounds.
    int left = kColumns, right = -1, top = kRows, bottom = -1;
    for (int i = 0; i < kCells; ++i) {
        const Look look = LookOf(video + i * 2, colours);
        if (valid && look == shown[static_cast<std::size_t>(i)]) continue;
        shown[static_cast<std::size_t>(i)] = look;
        DrawCell(i, look);
        const int column = i % kColumns, row = i / kColumns;
        if (column < left) left = column;
        if (column > right) right = column;
        if (row < top) top = row;
        // Needs no comparison, as cells are visited row by row.
        bottom = row;
    }
    valid = true;
    if (right < 0) return {};
    // Bounds are inclusive, hence the + 1: columns 2 to 4 give x = 18 and width = 27.
    return {left * kCellWidth, top * kCellHeight, (right - left + 1) * kCellWidth, (bottom - top + 1) * kCellHeight};
}

}  // namespace pc::web
