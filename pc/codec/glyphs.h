// Code page 437 -> the UTF-8 the terminal is sent, one table for all 256 glyphs.
#pragma once

#include <cstdint>

namespace pc::codec {

struct Utf8Glyph {
    char bytes[4];
    std::uint8_t length;
};

// 00h has no picture and shows as a blank.
const Utf8Glyph& Utf8GlyphOf(std::uint8_t glyph);

}  // namespace pc::codec
