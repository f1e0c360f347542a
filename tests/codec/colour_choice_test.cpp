// The 16- and 256-colour choices over the screens as the program shows them,
// through both fades: what differs on the PC and meets stays apart, and the
// logo's reds stay red.
#include "pc/codec/colour_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "app/colours.h"
#include "display/screens_data.h"
#include "pc/codec/colours.h"
#include "small_terminal.h"

namespace {

using codec_test::PowerOnColour;
using pc::codec::ColourMode;
using pc::codec::Palette16;
using pc::machine::Rgb6;
using Image = std::array<std::uint8_t, 4000>;

// xterm's own 16 as it answers OSC 4, in the PC's order of text colours.
constexpr Palette16 kXterm = {0x000000, 0x0000ee, 0x00cd00, 0x00cdcd, 0xcd0000, 0xcd00cd, 0xcdcd00, 0xe5e5e5,
                              0x7f7f7f, 0x5c5cff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00, 0xffffff};

std::uint8_t Attribute(app::ColourPair p) { return static_cast<std::uint8_t>(p.background << 4 | p.foreground); }

// A screen with what the program writes over it: a word in the given colours
// over the first cells in colours `over`.
Image Overlaid(const Image& image, std::uint8_t over, app::ColourPair pair) {
    Image out = image;
    for (std::size_t i = 0; i + 10 < out.size(); i += 2) {
        if (out[i + 1] != over) continue;
        for (std::size_t k = 0; k < 5; ++k) out[i + 2 * k] = "Lumo!"[k], out[i + 2 * k + 1] = Attribute(pair);
        break;
    }
    return out;
}

struct Screen {
    const char* name;
    Image image;
};

const Screen kScreens[] = {
    {"title", display::TitleScreen},
    {"menu with its highlight", Overlaid(display::MenuScreen, 0x0F, app::kHighlightColours)},
    {"form with an answer typed", Overlaid(display::FormScreen, Attribute(app::kPanelColours), app::kAnswerColours)},
    {"exit", display::ExitScreen},
};

// The 16 text colours `step` steps into the fade-out (each component one
// lower a step) or the fade-in from black (one higher, up to its own).
std::array<Rgb6, 16> Faded(int step, bool in) {
    std::array<Rgb6, 16> dac{};
    for (int i = 0; i < 16; ++i) {
        const Rgb6 c = PowerOnColour(i);
        auto move = [&](std::uint8_t v) {
            return static_cast<std::uint8_t>(in ? (v < step ? v : step) : (v > step ? v - step : 0));
        };
        dac[static_cast<std::size_t>(i)] = Rgb6{move(c.red), move(c.green), move(c.blue)};
    }
    return dac;
}

bool Same(const Rgb6& a, const Rgb6& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// The text colours a cell shows, worked out here: its background where the
// glyph is a blank, its foreground where a full block, else both.
std::uint16_t Shows(const Image& image, int row, int column) {
    const std::size_t i = static_cast<std::size_t>(row * 80 + column) * 2;
    const int fg = image[i + 1] & 15, bg = image[i + 1] >> 4 & 7;
    if (image[i] == 0x00 || image[i] == 0x20 || image[i] == 0xFF) return static_cast<std::uint16_t>(1u << bg);
    if (image[i] == 0xDB) return static_cast<std::uint16_t>(1u << fg);
    return static_cast<std::uint16_t>(1u << fg | 1u << bg);
}

// The first place where two colours that differ on the PC and meet on the
// screen go out as one, or "".
std::string FirstMerged(const Image& image, const std::array<Rgb6, 16>& dac,
                        const std::array<std::uint32_t, 16>& shown) {
    auto Apart = [&](std::uint16_t a, std::uint16_t b, int row, int column) -> std::string {
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                if ((a >> i & 1) == 0 || (b >> j & 1) == 0 || Same(dac[i], dac[j])) continue;
                if (shown[static_cast<std::size_t>(i)] == shown[static_cast<std::size_t>(j)])
                    return "colours " + std::to_string(i) + " and " + std::to_string(j) + " both as " +
                           std::to_string(shown[static_cast<std::size_t>(i)]) + " at column " +
                           std::to_string(column + 1) + ", row " + std::to_string(row + 1);
            }
        }
        return "";
    };
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const std::uint16_t here = Shows(image, row, column);
            std::string merged = Apart(here, here, row, column);
            if (merged.empty() && column + 1 < 80) merged = Apart(here, Shows(image, row, column + 1), row, column);
            if (merged.empty() && row + 1 < 25) merged = Apart(here, Shows(image, row + 1, column), row, column);
            if (!merged.empty()) return merged;
        }
    }
    return "";
}

struct Terminal {
    const char* name;
    ColourMode mode;
    const Palette16& palette;
};
const Terminal kTerminals[] = {
    {"16 of the PC's own", ColourMode::Ansi16, pc::codec::kStandard16},
    {"16 of xterm's", ColourMode::Ansi16, kXterm},
    {"256", ColourMode::Palette256, pc::codec::kStandard16},
};

TEST(ColourChoice, ColoursThatDifferAndMeetStayApartThroughBothFades) {
    for (const Terminal& t : kTerminals) {
        for (const Screen& s : kScreens) {
            const pc::codec::Meetings meets = pc::codec::MeetingsOf(s.image.data());
            for (bool in : {false, true}) {
                for (int step = 0; step <= 63; ++step) {
                    const auto dac = Faded(step, in);
                    const auto shown = pc::codec::ColoursShown(t.mode, dac, meets, t.palette);
                    const std::string merged = FirstMerged(s.image, dac, shown);
                    EXPECT_EQ(merged, "") << t.name << ", " << s.name << ", " << (in ? "fade-in" : "fade-out")
                                          << " step " << step;
                }
            }
        }
    }
}

// Where nothing forces it apart, a colour is the nearest as it looks: the
// PC's own 16 are themselves, and xterm's grey stands for the panel's grey
// only because its dark grey is taken by the labels.
TEST(ColourChoice, NearestAsTheyLookAmongThoseThatKeepApart) {
    struct Case {
        const char* what;
        const Screen& screen;
        const Terminal& terminal;
        int colour;
        std::uint32_t shown;  // text colour of the terminal's 16, or xterm index
    };
    const Screen &title = kScreens[0], &form = kScreens[2];
    const Terminal &pc16 = kTerminals[0], &xterm16 = kTerminals[1], &x256 = kTerminals[2];
    const Case cases[] = {
        {"the form's panel, PC", form, pc16, 7, 7},
        {"the form's labels, PC", form, pc16, 8, 8},
        {"the form's answers, PC", form, pc16, 1, 1},
        {"the form's panel, xterm", form, xterm16, 7, 7},
        {"the form's labels, xterm", form, xterm16, 8, 8},
        {"the logo's red, xterm", title, xterm16, 4, 4},
        {"the logo's light red, xterm", title, xterm16, 12, 12},
        {"the logo's red, 256", title, x256, 4, 124},          // AF0000
        {"the logo's light red, 256", title, x256, 12, 203},   // FF5F5F
    };
    for (const Case& c : cases) {
        const auto shown = pc::codec::ColoursShown(c.terminal.mode, Faded(0, false),
                                                   pc::codec::MeetingsOf(c.screen.image.data()), c.terminal.palette);
        EXPECT_EQ(shown[static_cast<std::size_t>(c.colour)], c.shown) << c.what;
    }
}

// In 256 colours the logo's red and light red fade in through reds: where the
// PC shows a clear red, so does the terminal, and never another hue.
TEST(ColourChoice, TheLogosRedsKeepTheirHueThroughTheFadeIn) {
    const pc::codec::Meetings meets = pc::codec::MeetingsOf(display::TitleScreen.data());
    for (int step = 0; step <= 63; ++step) {
        const auto dac = Faded(step, true);
        const auto shown = pc::codec::ColoursShown(ColourMode::Palette256, dac, meets, pc::codec::kStandard16);
        for (int colour : {4, 12}) {
            const Rgb6& c = dac[static_cast<std::size_t>(colour)];
            const int r = pc::codec::Widen(c.red), g = pc::codec::Widen(c.green), b = pc::codec::Widen(c.blue);
            const pc::codec::Rgb8 x = pc::codec::Xterm256Colour(static_cast<int>(shown[static_cast<std::size_t>(colour)]));
            const bool clearRed = r >= 0x30 && r >= 2 * std::max(g, b);
            SCOPED_TRACE(testing::Message() << "colour " << colour << " at step " << step << ": " << r << "," << g
                                            << "," << b << " as " << int(x.red) << "," << int(x.green) << ","
                                            << int(x.blue));
            EXPECT_TRUE(x.green <= x.red && x.blue <= x.red) << "another hue";
            if (clearRed) {
                EXPECT_TRUE(x.red > x.green && x.red > x.blue) << "a grey for a clear red";
            }
        }
    }
}

}  // namespace
