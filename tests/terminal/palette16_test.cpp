#include "pc/terminal/palette16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::terminal::Palette16;

// xterm's own 16 as it answers OSC 4, in the PC's order of text colours.
constexpr Palette16 kXterm = {0x000000, 0x0000ee, 0x00cd00, 0x00cdcd, 0xcd0000, 0xcd00cd, 0xcdcd00, 0xe5e5e5,
                              0x7f7f7f, 0x5c5cff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00, 0xffffff};

// A DAC colour after `step` steps of the fade-out (each takes one off every
// component above 0), widened to 8 bits as the renderer does.
std::uint32_t FadedOut(int r6, int g6, int b6, int step) {
    auto widen = [&](int v) {
        v = v > step ? v - step : 0;
        return static_cast<std::uint32_t>(v << 2 | v >> 4);
    };
    return widen(r6) << 16 | widen(g6) << 8 | widen(b6);
}

TEST(Fade16, EachStepShowsTheNearestOfTheTerminals16) {
    struct Case {
        const char* what;
        const Palette16& terminal;
        int r6, g6, b6, step;
        int shown;  // text colour number
    };
    const Palette16& pc = pc::terminal::kStandard16;
    const Case cases[] = {
        // White through the fade-out, in the PC's own colours: white, grey, dark grey.
        {"white", pc, 63, 63, 63, 0, 15},
        {"white", pc, 63, 63, 63, 10, 15},
        {"white", pc, 63, 63, 63, 11, 7},
        {"white", pc, 63, 63, 63, 31, 7},
        {"white", pc, 63, 63, 63, 32, 8},
        {"white", pc, 63, 63, 63, 50, 8},
        {"light blue", pc, 21, 21, 63, 0, 9},
        {"light blue", pc, 21, 21, 63, 5, 9},
        {"light blue", pc, 21, 21, 63, 21, 1},  // exactly the PC's blue
        {"light blue", pc, 21, 21, 63, 30, 1},
        {"light blue", pc, 21, 21, 63, 50, 0},
        {"brown", pc, 42, 21, 0, 0, 6},
        {"brown", pc, 42, 21, 0, 5, 6},
        {"brown", pc, 42, 21, 0, 15, 4},
        {"brown", pc, 42, 21, 0, 42, 0},
        // The terminal's own 16 as it answered them.
        {"white in xterm", kXterm, 63, 63, 63, 0, 15},
        {"white in xterm", kXterm, 63, 63, 63, 5, 7},
        // The PC's colours keep their numbers, in the user's theme...
        {"grey in xterm", kXterm, 42, 42, 42, 0, 7},
        {"brown in xterm", kXterm, 42, 21, 0, 0, 6},
        // ...the steps between take the nearest as it looks.
        {"grey in xterm", kXterm, 42, 42, 42, 1, 8},
        {"grey in xterm", kXterm, 42, 42, 42, 42, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::terminal::Nearest16(FadedOut(c.r6, c.g6, c.b6, c.step), c.terminal), c.shown)
            << c.what << " after " << c.step << " steps";
    }
}

}  // namespace
