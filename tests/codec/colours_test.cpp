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

}  // namespace
