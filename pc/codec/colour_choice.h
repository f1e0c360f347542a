// Which terminal colour each of the 16 text colours goes out as, chosen for
// all of them at once: the nearest as they look, except that colours which
// differ on the PC and meet on the screen never go out as one, so no text
// sinks into its background and no patch into its neighbour.
#pragma once

#include <array>
#include <cstdint>

namespace pc::codec {

// How far apart two 0xRRGGBB colours look: their squared distance in CIE
// L*a*b*, lightness weighing less than hue (colour_choice.cpp).
long LooksApart(std::uint32_t a, std::uint32_t b);

// Bit j of entry i: text colour i shows against text colour j in a cell, or
// beside it in the next cell across or down.
using Meetings = std::array<std::uint16_t, 16>;
Meetings MeetingsOf(const std::uint8_t* video);

// The terminal colours on offer: their looks, and the token each is sent as.
struct ColourChoices {
    const std::uint32_t* rgb;
    int count;
    std::uint32_t firstToken;  // candidate k is token firstToken + k
};

// The token of each text colour (given as 0xRRGGBB), the sum of how far each
// looks from what it stands for as small as it can be while meeting colours
// that differ stay apart. No heap; a bounded search, cheap enough to run at
// every step of a fade.
std::array<std::uint32_t, 16> ChooseColours(const std::array<std::uint32_t, 16>& rgb, const Meetings& meets,
                                            const ColourChoices& choices);

}  // namespace pc::codec
