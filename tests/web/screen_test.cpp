// The web page's screen drawing: video memory and the DAC as a VGA shows them,
// and only the cells whose look changed.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/virtual/virtual.h"
#include "pc/web/font_data.h"
#include "pc/web/screen.h"
#include "tests/dac.h"

namespace {

using pc::web::kCellHeight;
using pc::web::kCellWidth;
using pc::web::kWidth;

using testing_dac::SetEntry;

void PutCell(int column, int row, std::uint8_t glyph, std::uint8_t attribute) {
    std::uint8_t* cell = pc::VideoMemory() + (row * pc::kColumns + column) * 2;
    cell[0] = glyph;
    cell[1] = attribute;
}

struct Pixel {
    std::uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel At(int x, int y) {
    const std::uint8_t* p = pc::web::Pixels() + (y * kWidth + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void PrintTo(const Pixel& p, std::ostream* os) {
    *os << "rgba(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 0xAA, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kLightGrey{0xAA, 0xAA, 0xAA, 255};

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        pc::virt::Reset();
        pc::web::InvalidateScreen();
        pc::web::DrawChangedCells();
    }
};

// The converted font holds the code page 437 glyphs where the PC has them.
TEST(VgaFont, BlockGlyphsSitWhereCodePage437HasThem) {
    const auto row = [](int code, int y) { return pc::web::kVgaFont[static_cast<std::size_t>(code * 16 + y)]; };
    struct Case { std::uint8_t code; std::uint8_t every; };  // the same bits on every row
    const Case cases[] = {{0xDB, 0xFF}, {0xDD, 0xF0}, {0xDE, 0x0F}, {0x20, 0x00}, {0x00, 0x00}, {0xFF, 0x00}};
    for (const Case& c : cases)
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(row(c.code, y), c.every) << "glyph " << std::hex << int(c.code) << std::dec << " row " << y;
    // The half blocks: upper from the top down, lower from the bottom up, each
    // about half the cell (the font leaves row 7 to neither), never overlapping.
    int upper = 0, lower = 0;
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(row(0xDF, y) & row(0xDC, y), 0x00) << "row " << y;
        if (row(0xDF, y) == 0xFF && upper == y) ++upper;
        if (row(0xDC, 15 - y) == 0xFF && lower == y) ++lower;
    }
    EXPECT_GE(upper, 7);
    EXPECT_GE(lower, 7);
    // A letter is a letter: 'A' has pixels, and not the same ones as 'B'.
    EXPECT_NE(std::memcmp(&pc::web::kVgaFont['A' * 16], &pc::web::kVgaFont['B' * 16], 16), 0);
    EXPECT_NE(std::memcmp(&pc::web::kVgaFont['A' * 16], &pc::web::kVgaFont[0x20 * 16], 16), 0);
}

TEST_F(Screen, CellsAreNineByNineteenWithTheFontsBitsLeftmostFirst) {
    PutCell(3, 2, 'A', 0x1F);  // white on blue
    pc::web::DrawChangedCells();
    const int x0 = 3 * kCellWidth, y0 = 2 * kCellHeight;
    for (int y = 0; y < kCellHeight; ++y) {
        const std::uint8_t bits = pc::web::kVgaFont['A' * 16 + y];
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(At(x0 + x, y0 + y), (bits & (0x80 >> x)) ? kWhite : kBlue) << "x " << x << " y " << y;
        ASSERT_EQ(At(x0 + 8, y0 + y), kBlue) << "a letter's ninth column is background, row " << y;
    }
    EXPECT_EQ(At(x0 - 1, y0), kBlack);  // the neighbours untouched
    EXPECT_EQ(At(x0 + kCellWidth, y0), kBlack);
}

TEST_F(Screen, TheNinthColumnRepeatsTheEighthOnlyForC0hToDFh) {
    struct Case { std::uint8_t glyph; bool repeats; };
    const Case cases[] = {{0xC4, true}, {0xC0, true}, {0xDB, true}, {0xDF, true},
                          {0xB0, false}, {0xB3, false}, {0xE0, false}};
    int column = 0;
    for (const Case& c : cases) {
        PutCell(column, 0, c.glyph, 0x07);
        pc::web::DrawChangedCells();
        for (int y = 0; y < kCellHeight; ++y) {
            const bool eighth = pc::web::kVgaFont[c.glyph * 16 + y] & 1;
            const Pixel want = c.repeats && eighth ? kLightGrey : kBlack;
            EXPECT_EQ(At(column * kCellWidth + 8, y), want) << "glyph " << std::hex << int(c.glyph) << std::dec << " row " << y;
        }
        ++column;
    }
}

TEST_F(Screen, ColoursComeFromTheDacWidenedToEightBits) {
    PutCell(0, 0, 0xDB, 0x01);  // full block in text colour 1 = DAC entry 1
    struct Case { std::uint8_t r, g, b; Pixel want; };
    const Case cases[] = {{63, 21, 0, {255, 85, 0, 255}}, {0x2A, 0x15, 1, {0xAA, 0x55, 4, 255}}, {0, 0, 0, kBlack}};
    for (const Case& c : cases) {
        SetEntry(1, c.r, c.g, c.b);
        pc::web::DrawChangedCells();
        EXPECT_EQ(At(4, 4), c.want);
        EXPECT_EQ(pc::web::TextColourRgb(1), static_cast<std::uint32_t>(c.want.r << 16 | c.want.g << 8 | c.want.b));
    }
    // Text colour 6 goes through palette register 14h, not DAC entry 6.
    PutCell(0, 0, 0xDB, 0x06);
    SetEntry(0x14, 10, 20, 30);
    pc::web::DrawChangedCells();
    EXPECT_EQ(At(4, 4), (Pixel{40, 81, 121, 255}));
}

TEST_F(Screen, OnlyCellsWhoseLookChangedAreRedrawn) {
    EXPECT_EQ(pc::web::DrawChangedCells().width, 0) << "nothing changed";
    PutCell(10, 5, 'x', 0x07);
    pc::web::Rect r = pc::web::DrawChangedCells();
    EXPECT_EQ(r.x, 10 * kCellWidth);
    EXPECT_EQ(r.y, 5 * kCellHeight);
    EXPECT_EQ(r.width, kCellWidth);
    EXPECT_EQ(r.height, kCellHeight);

    // A colour that only blanks use as foreground changes nothing they show.
    PutCell(20, 7, ' ', 0x0C);
    PutCell(30, 9, 'y', 0x0E);
    pc::web::DrawChangedCells();
    SetEntry(0x3C, 1, 2, 3);  // text colour 12
    EXPECT_EQ(pc::web::DrawChangedCells().width, 0);
    // A fade step redraws just the cells its colours touch.
    SetEntry(0x3E, 1, 2, 3);  // text colour 14
    r = pc::web::DrawChangedCells();
    EXPECT_EQ(r.x, 30 * kCellWidth);
    EXPECT_EQ(r.y, 9 * kCellHeight);
    EXPECT_EQ(r.width, kCellWidth);
    // Light grey is every blank's background here: the whole screen.
    SetEntry(0, 1, 1, 1);
    r = pc::web::DrawChangedCells();
    EXPECT_EQ(r.width, pc::web::kWidth);
    EXPECT_EQ(r.height, pc::web::kHeight);
}

}  // namespace
