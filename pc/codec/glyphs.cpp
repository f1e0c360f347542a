/*
 * Runs each code page 437 byte through Unicode into UTF-8, keeping the encoder's returned length
 * beside the bytes.
 */
#include "pc/codec/glyphs.h"

#include <array>

#include "pc/cp437.h"

namespace pc::codec {

const std::array<Utf8Glyph, 256> kUtf8Glyphs = [] {
    std::array<Utf8Glyph, 256> t{};
    // An int counter, since a std::uint8_t would wrap from 255 to 0 and never end the loop.
    for (int i = 0; i < 256; ++i) {
        char32_t cp = i == 0 ? U' ' : cp437::ToUnicode(static_cast<std::uint8_t>(i));
        t[i].length = static_cast<std::uint8_t>(cp437::EncodeUtf8(cp, t[i].bytes));
    }
    return t;
}();

}  // namespace pc::codec
