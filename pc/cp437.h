// Code page 437 <-> Unicode, the full 256 glyphs as the PC's character ROM draws them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::cp437 {

char32_t ToUnicode(std::uint8_t code);
// The code page 437 byte for a code point, or -1 when the code page lacks it.
int FromUnicode(char32_t codePoint);
// Writes the UTF-8 form of a code point (at most 4 bytes); returns its length.
std::size_t EncodeUtf8(char32_t codePoint, char* out);

}  // namespace pc::cp437
