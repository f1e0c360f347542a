#include "pc/codec/colours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

using pc::codec::Widen;

// The numberings the colour modes rest on, as xterm and the VGA document them:
// the renderer's tests and the tools take them from the colour module.
TEST(ColourNumbers, AnsiOrderXtermPaletteAndDacWidening) {
    struct Swap {
        const char* name;
        int pc, ansi;
    };
    for (const Swap& c : {Swap{"blue", 1, 4}, Swap{"red", 4, 1}, Swap{"cyan", 3, 6}, Swap{"brown", 6, 3},
                          Swap{"light blue", 9, 12}, Swap{"yellow", 14, 11}, Swap{"white", 15, 15}}) {
        EXPECT_EQ(pc::codec::AnsiColour(c.pc), c.ansi) << c.name;
        EXPECT_EQ(pc::codec::AnsiColour(c.ansi), c.pc) << c.name << ", back";
    }
    struct Xterm {
        int index;
        std::uint32_t rgb;
    };
    for (const Xterm& c : {Xterm{16, 0x000000}, Xterm{21, 0x0000FF}, Xterm{67, 0x5F87AF}, Xterm{196, 0xFF0000},
                           Xterm{231, 0xFFFFFF}, Xterm{232, 0x080808}, Xterm{255, 0xEEEEEE}}) {
        const pc::codec::Rgb8 x = pc::codec::Xterm256Colour(c.index);
        EXPECT_EQ(static_cast<std::uint32_t>(x.red << 16 | x.green << 8 | x.blue), c.rgb) << "index " << c.index;
    }
    for (const auto& [dac, eight] : {std::pair{0x00, 0x00}, {0x0D, 0x34}, {0x15, 0x55}, {0x2A, 0xAA}, {0x3F, 0xFF}})
        EXPECT_EQ(Widen(static_cast<std::uint8_t>(dac)), eight) << dac;
}

TEST(Nearest256, NoOtherPaletteColourIsCloser) {
    auto rgb = [](int index, int& red, int& green, int& blue) {
        const pc::codec::Rgb8 c = pc::codec::Xterm256Colour(index);
        red = c.red, green = c.green, blue = c.blue;
    };
    auto distance = [](int r1, int g1, int b1, int r2, int g2, int b2) {
        return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
    };
    for (int red = 0; red < 64; red += 3) {
        for (int green = 0; green < 64; green += 3) {
            for (int blue = 0; blue < 64; blue += 3) {
                int r8 = Widen(static_cast<std::uint8_t>(red)), g8 = Widen(static_cast<std::uint8_t>(green)),
                    b8 = Widen(static_cast<std::uint8_t>(blue));
                int pick = pc::codec::Nearest256(static_cast<std::uint8_t>(r8), static_cast<std::uint8_t>(g8),
                                                    static_cast<std::uint8_t>(b8));
                ASSERT_GE(pick, 16);
                ASSERT_LE(pick, 255);
                int pr, pg, pb;
                rgb(pick, pr, pg, pb);
                int best = distance(r8, g8, b8, pr, pg, pb);
                for (int other = 16; other < 256; ++other) {
                    int orr, og, ob;
                    rgb(other, orr, og, ob);
                    ASSERT_LE(best, distance(r8, g8, b8, orr, og, ob)) << red << "," << green << "," << blue;
                }
            }
        }
    }
}

}  // namespace
