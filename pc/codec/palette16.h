// The 16 colours of a terminal that has no more: each DAC colour shows as the
// nearest of them, so that a fade still goes down and up in visible steps.
#pragma once

#include <array>
#include <cstdint>

namespace pc::codec {

// 0xRRGGBB, in the PC's order of text colours (blue is 1, red is 4).
using Palette16 = std::array<std::uint32_t, 16>;

// The PC's own 16 colours: what a terminal's 16 are taken to look like until
// it says otherwise (the Linux console's are exactly these).
inline constexpr Palette16 kStandard16 = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The text colour (0-15) to show an 8-bit colour as: the nearest of the
// terminal's 16 as they look. Nearest, not the same number: a theme whose
// grey is far lighter than the PC's shows the PC's grey as its dark grey, and
// a fade then rises through them in order instead of jumping back and forth.
int Nearest16(std::uint32_t rgb, const Palette16& terminal);

}  // namespace pc::codec
