#include "pc/codec/palette16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pc/codec/colours.h"
#include "tests/facts.h"

namespace {

using pc::codec::Palette16;

// xterm's own 16 as it answers OSC 4, in the PC's order of text colours.
constexpr Palette16 kXterm = [] {
    Palette16 p{};
    for (int colour = 0; colour < 16; ++colour)
        p[static_cast<std::size_t>(colour)] = facts::kXterm16[static_cast<std::size_t>(pc::codec::AnsiColour(colour))];
    return p;
}();
static_assert(kXterm[1] == 0x0000ee && kXterm[12] == 0xff0000, "blue and light red in the PC's places");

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
    const Palette16& pc = pc::codec::kStandard16;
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
        {"brown", pc, 42, 21, 0, 15, 6},  // still more brown than red
        {"brown", pc, 42, 21, 0, 21, 4},
        {"brown", pc, 42, 21, 0, 42, 0},
        // The terminal's own 16 as it answered them.
        {"white in xterm", kXterm, 63, 63, 63, 0, 15},
        {"white in xterm", kXterm, 63, 63, 63, 5, 7},
        // Its bright red is as light but far more vivid than the PC's light red.
        {"light red in xterm", kXterm, 63, 21, 21, 0, 4},
        {"light red in xterm", kXterm, 63, 21, 21, 10, 4},
        // The nearest as they look, not the same number: xterm's grey (e5e5e5)
        // is farther from the PC's (aaaaaa) than its dark grey (7f7f7f) is, and
        // its yellow from the PC's brown than its red is.
        {"grey in xterm", kXterm, 42, 42, 42, 0, 8},
        {"grey in xterm", kXterm, 42, 42, 42, 20, 8},
        {"grey in xterm", kXterm, 42, 42, 42, 42, 0},
        {"brown in xterm", kXterm, 42, 21, 0, 0, 4},
        // Fading in, white rises through xterm's greys in order, never back.
        {"white in xterm", kXterm, 63, 63, 63, 22, 8},
        {"white in xterm", kXterm, 63, 63, 63, 18, 7},
        {"white in xterm", kXterm, 63, 63, 63, 3, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::codec::Nearest16(FadedOut(c.r6, c.g6, c.b6, c.step), c.terminal), c.shown)
            << c.what << " after " << c.step << " steps";
    }
}

// How light a colour looks: its relative luminance (sRGB made linear).
double Luminance(std::uint32_t c) {
    auto linear = [](std::uint32_t v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c >> 16 & 0xFF) + 0.7152 * linear(c >> 8 & 0xFF) + 0.0722 * linear(c & 0xFF);
}

// A fade in, step by step, never shows a colour darker than the one before.
TEST(Fade16, FadesInNeverStepBack) {
    for (const Palette16* terminal : {&pc::codec::kStandard16, &kXterm}) {
        for (int colour = 0; colour < 16; ++colour) {
            const std::uint32_t c = pc::codec::kStandard16[static_cast<std::size_t>(colour)];
            const int r6 = static_cast<int>(c >> 16 & 0xFF) / 4, g6 = static_cast<int>(c >> 8 & 0xFF) / 4,
                      b6 = static_cast<int>(c & 0xFF) / 4;
            double last = -1;
            for (int step = 63; step >= 0; --step) {
                const std::uint32_t shown =
                    (*terminal)[static_cast<std::size_t>(pc::codec::Nearest16(FadedOut(r6, g6, b6, step), *terminal))];
                const double light = Luminance(shown);
                EXPECT_GE(light, last) << "colour " << colour << " at " << step << " steps from full";
                last = light;
            }
        }
    }
}

}  // namespace
