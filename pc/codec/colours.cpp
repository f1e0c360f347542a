/*
 * Turns DAC colours into tokens of the terminal's colour mode, and tokens into SGR parameters. A
 * token means something only within its mode: packed 0xRRGGBB, an xterm index from 16 to 255, or a
 * text colour number from 0 to 15, so it must go to the sgr rule of the mode that made it. The
 * token rules judge one colour alone, while ColoursShown weighs all 16 together in the two indexed
 * modes and may settle on other tokens.
 */
#include "pc/codec/colours.h"

#include <array>
#include <iterator>

#include "pc/codec/colour_choice.h"

namespace pc::codec {
namespace {

// xterm's 16-255 as 0xRRGGBB, the choices of the 256-colour mode.
constexpr std::array<std::uint32_t, 240> kXterm256 = [] {
    std::array<std::uint32_t, 240> rgb{};
    for (int i = 0; i < 240; ++i) {
        const Rgb8 c = Xterm256Colour(16 + i);
        rgb[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(c.red) << 16 | c.green << 8 | c.blue;
    }
    return rgb;
}();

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
    // The 24-bit token serves here only as packed 0xRRGGBB to measure from; the result stays in
    // the PC's numbering.
    return static_cast<std::uint32_t>(Nearest16(TrueColourToken(c, terminal16), terminal16));
}

void Ansi16Sgr(TextOut& out, bool background, std::uint32_t token) {
    const auto ansi = static_cast<std::uint32_t>(AnsiColour(static_cast<int>(token & 15)));
    // Token 4 becomes ANSI 1, so 31 or 41; token 12 becomes ANSI 9, so 91 or 101.
    out.PutNumber((background ? (ansi < 8 ? 40u : 100u) : (ansi < 8 ? 30u : 90u)) + (ansi & 7));
}

constexpr ColourModeRules kRules[] = {
    {TrueColourToken, TrueColourSgr},  // ColourMode::TrueColour
    {Palette256Token, Palette256Sgr},  // ColourMode::Palette256
    {Ansi16Token, Ansi16Sgr},          // ColourMode::Ansi16
};
// RulesOf indexes by the enum's value, so a new or moved mode must fail here; the order of the
// rows themselves is not checked.
static_assert(static_cast<int>(ColourMode::TrueColour) == 0 && static_cast<int>(ColourMode::Palette256) == 1 &&
              static_cast<int>(ColourMode::Ansi16) == 2 && std::size(kRules) == 3);

}  // namespace

const ColourModeRules& RulesOf(ColourMode mode) { return kRules[static_cast<std::size_t>(mode)]; }

// The nearest as it looks, not by plain RGB distance: that takes a dark red
// for a grey and a fade through the reds loses its hue.
int Nearest256(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::uint32_t rgb = static_cast<std::uint32_t>(red) << 16 | green << 8 | blue;
    int best = 0;
    long bestDistance = LooksApart(rgb, kXterm256[0]);
    for (int i = 1; i < 240; ++i) {
        const long d = LooksApart(rgb, kXterm256[static_cast<std::size_t>(i)]);
        // Strictly less, so on a tie the lower index stays.
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return 16 + best;
}

std::array<std::uint32_t, 16> ColoursShown(ColourMode mode, const std::array<machine::Rgb6, 16>& dac,
                                           const Meetings& meets, const Palette16& terminal16) {
    std::array<std::uint32_t, 16> rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = TrueColourToken(dac[i], terminal16);
    if (mode == ColourMode::TrueColour) return rgb;
    // The first token makes a candidate's position a token: 0 keeps the text colour number, 16
    // skips the user's theme colours.
    const ColourChoices choices = mode == ColourMode::Ansi16 ? ColourChoices{terminal16.data(), 16, 0}
                                                             : ColourChoices{kXterm256.data(), 240, 16};
    return ChooseColours(rgb, meets, choices);
}

}  // namespace pc::codec
