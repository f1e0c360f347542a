#include "pc/codec/colours.h"

#include <cstdlib>
#include <iterator>

namespace pc::codec {
namespace {

// The cube's six levels, as its first row holds them.
constexpr std::uint8_t CubeLevel(int i) { return Xterm256Colour(16 + i).blue; }

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

int NearestLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(v - CubeLevel(i)) < std::abs(v - CubeLevel(best))) best = i;
    }
    return best;
}

std::uint32_t TrueColourToken(const machine::Rgb6& c, const Palette16&) {
    return static_cast<std::uint32_t>(Widen(c.red)) << 16 | static_cast<std::uint32_t>(Widen(c.green)) << 8 |
           Widen(c.blue);
}

void TrueColourSgr(TextOut& out, bool background, std::uint32_t token) {
    out.Put(background ? "48;2;" : "38;2;");
    out.PutNumber(token >> 16 & 0xFF);
    out.Put(";");
    out.PutNumber(token >> 8 & 0xFF);
    out.Put(";");
    out.PutNumber(token & 0xFF);
}

std::uint32_t Palette256Token(const machine::Rgb6& c, const Palette16&) {
    return static_cast<std::uint32_t>(Nearest256(Widen(c.red), Widen(c.green), Widen(c.blue)));
}

void Palette256Sgr(TextOut& out, bool background, std::uint32_t token) {
    out.Put(background ? "48;5;" : "38;5;");
    out.PutNumber(token);
}

// The nearest of the terminal's own 16 colours, by its text colour number.
std::uint32_t Ansi16Token(const machine::Rgb6& c, const Palette16& terminal16) {
    return static_cast<std::uint32_t>(Nearest16(TrueColourToken(c, terminal16), terminal16));
}

void Ansi16Sgr(TextOut& out, bool background, std::uint32_t token) {
    const auto ansi = static_cast<std::uint32_t>(AnsiColour(static_cast<int>(token & 15)));
    out.PutNumber((background ? (ansi < 8 ? 40u : 100u) : (ansi < 8 ? 30u : 90u)) + (ansi & 7));
}

constexpr ColourModeRules kRules[] = {
    {TrueColourToken, TrueColourSgr},  // ColourMode::TrueColour
    {Palette256Token, Palette256Sgr},  // ColourMode::Palette256
    {Ansi16Token, Ansi16Sgr},          // ColourMode::Ansi16
};
static_assert(static_cast<int>(ColourMode::TrueColour) == 0 && static_cast<int>(ColourMode::Palette256) == 1 &&
              static_cast<int>(ColourMode::Ansi16) == 2 && std::size(kRules) == 3);

}  // namespace

const ColourModeRules& RulesOf(ColourMode mode) { return kRules[static_cast<std::size_t>(mode)]; }

int Nearest256(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int ri = NearestLevel(red), gi = NearestLevel(green), bi = NearestLevel(blue);
    const int cubeIndex = 16 + 36 * ri + 6 * gi + bi;
    const Rgb8 c = Xterm256Colour(cubeIndex);
    int cube = Distance(red, green, blue, c.red, c.green, c.blue);
    int bestGrey = 232, greyDistance = -1;
    for (int index = 232; index < 256; ++index) {
        const Rgb8 g = Xterm256Colour(index);
        int d = Distance(red, green, blue, g.red, g.green, g.blue);
        if (greyDistance < 0 || d < greyDistance) {
            greyDistance = d;
            bestGrey = index;
        }
    }
    return greyDistance < cube ? bestGrey : cubeIndex;
}

}  // namespace pc::codec
