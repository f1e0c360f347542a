// Code page 437 <-> Unicode, the full 256 glyphs as the PC's character ROM draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc::cp437 {

char32_t ToUnicode(std::uint8_t code);
// The code page 437 byte for a code point, or -1 when the code page lacks it.
int FromUnicode(char32_t codePoint);
// Writes the UTF-8 form of a code point (at most 4 bytes); returns its length.
std::size_t EncodeUtf8(char32_t codePoint, char* out);

// UTF-8 read back, strictly: an overlong form, a surrogate or a code point past
// U+10FFFF is no character, so no text has two spellings.
//
// The length (1-4) of the character a byte begins, or 0 for a byte that cannot
// begin one (a continuation byte, C0h, C1h, F5h-FFh).
std::size_t Utf8Length(std::uint8_t lead);
// The code point bits a lead byte of that length carries.
constexpr char32_t Utf8LeadBits(std::uint8_t lead, std::size_t length) {
    return length == 1 ? lead : lead & (0x7Fu >> length);
}
// Whether a code point read from length bytes is a character in that length.
bool Utf8Allowed(char32_t codePoint, std::size_t length);
// The character at the front of text: its length, with codePoint set; 0 when
// the bytes there are not a whole, well-formed character.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint);
// How much of text is whole characters: a character cut off at the end (a
// read that stopped inside it) is left for the next.
std::size_t WholeUtf8Prefix(std::string_view text);

}  // namespace pc::cp437
