// The terminal's colour modes: which one a terminal gets, and the colour
// arithmetic behind them.
#pragma once

#include <array>
#include <cstdint>

#include "pc/codec/colour_choice.h"
#include "pc/codec/palette16.h"
#include "pc/codec/text_out.h"
#include "pc/machine.h"

namespace pc::codec {

// How colours reach the terminal, chosen once at start-up (detect.h):
//   TrueColour: 24-bit, every DAC value exact (6 bits widened as
//      v << 2 | v >> 4, so 3Fh -> FFh, 15h -> 55h, 0Dh -> 34h).
//   Palette256: xterm's 6x6x6 cube and grey ramp (16-255; 0-15 are left
//      alone, users retheme them), so fades go by in visible steps.
//   Ansi16: the terminal's own 16 colours at each step (palette16.h), so a
//      fade goes by in steps between them (SGR 30-37, 90-97, 40-47, 100-107).
// In both, the nearest as they look, chosen for the screen's colours together
// so that those which differ and meet stay apart (colour_choice.h).
enum class ColourMode : std::uint8_t { TrueColour, Palette256, Ansi16 };

// Each mode's two rules side by side, indexed by the mode: a DAC colour (and
// the terminal's 16, for the mode that uses them) -> the token the renderer
// compares (equal tokens look the same on the terminal), and a token -> its
// SGR parameters.
struct ColourModeRules {
    std::uint32_t (*token)(const machine::Rgb6& dac, const Palette16& terminal16);
    void (*sgr)(TextOut& out, bool background, std::uint32_t token);
};
const ColourModeRules& RulesOf(ColourMode mode);

// A DAC value (6 bits) as 8 bits.
constexpr std::uint8_t Widen(std::uint8_t v) {
    return static_cast<std::uint8_t>((v & 0x3F) << 2 | (v & 0x3F) >> 4);
}

// The PC numbers its colours blue first (1 blue, 4 red), ANSI red first: the
// ANSI colour number (0-15) of a text colour. The swap is its own inverse.
constexpr int AnsiColour(int textColour) {
    constexpr std::uint8_t kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (textColour & 8) | kSwap[textColour & 7];
}

struct Rgb8 {
    std::uint8_t red, green, blue;
};
// xterm's colours 16-255: the 6x6x6 cube (levels 0, 95, 135, 175, 215, 255)
// and the grey ramp from 08h in steps of 10. 0-15 are the user's theme.
constexpr Rgb8 Xterm256Colour(int index) {
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    auto level = [](int i) { return static_cast<std::uint8_t>(i == 0 ? 0 : 55 + 40 * i); };
    const int i = index - 16;
    return {level(i / 36), level(i / 6 % 6), level(i % 6)};
}
// The xterm 256-colour index (16-255) nearest as it looks to an 8-bit colour.
int Nearest256(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// What each text colour goes out as on a screen where they meet as `meets`
// says (MeetingsOf): the token of the mode, as RulesOf(mode).sgr takes it.
std::array<std::uint32_t, 16> ColoursShown(ColourMode mode, const std::array<machine::Rgb6, 16>& dac,
                                           const Meetings& meets, const Palette16& terminal16);

}  // namespace pc::codec
