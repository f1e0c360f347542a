// Code page 437 -> the UTF-8 the terminal is sent, one table for all 256 glyphs.
#pragma once

#include <array>
#include <cstdint>

namespace pc::codec {

struct Utf8Glyph {
    char bytes[4];
    std::uint8_t length;
};

// Built before main (a frame looks a glyph up for every cell it sends, so
// not behind a function-local static's guard).
extern const std::array<Utf8Glyph, 256> kUtf8Glyphs;

// 00h has no picture and shows as a blank.
inline const Utf8Glyph& Utf8GlyphOf(std::uint8_t glyph) { return kUtf8Glyphs[glyph]; }

}  // namespace pc::codec
