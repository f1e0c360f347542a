/*
 * Converts between code page 437 bytes, code points and UTF-8, keeping no state between calls. One
 * byte-to-glyph mapping serves both directions: the reverse lookup searches the forward one, so
 * the two cannot disagree. Decoding works in stages: the lead byte gives the length, the
 * continuation bytes add six bits each, and the finished code point is then checked against that
 * length. Input that arrives in pieces can be trimmed to whole characters before it is decoded.
 */
#include "pc/cp437.h"

#include <array>

namespace pc::cp437 {
namespace {

// 00h-1Fh and 7Fh are the ROM's pictures, not control codes; 00h stays U+0000.
constexpr std::array<char32_t, 32> kLow = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by the code less 80h: DBh is entry 5Bh, U+2588.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

char32_t ToUnicode(std::uint8_t code) {
    if (code < 0x20) return kLow[code];
    if (code == 0x7F) return 0x2302;
    if (code < 0x80) return code;
    return kHigh[code - 0x80u];
}

// Control code points 01h-1Fh and 7Fh give -1, since those bytes stand for pictures here; U+0000
// gives 0.
int FromUnicode(char32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
    // A short linear search: this runs once per typed character.
    for (int code = 0; code < 256; ++code) {
        // These codes map to themselves and were answered above.
        if (code >= 0x20 && code < 0x7F) continue;
        if (ToUnicode(static_cast<std::uint8_t>(code)) == codePoint) return code;
    }
    return -1;
}

// U+2588 takes the three-byte branch: E2h carries the top 4 bits, 96h the middle 6, 88h the last
// 6.
std::size_t EncodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

std::size_t Utf8Length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The length is tested before it indexes kLeast, whose entry 0 only fills the slot. E0h 82h A2h
// yields A2h in three bytes, below the 800h least, so it is refused as overlong.
bool Utf8Allowed(char32_t cp, std::size_t length) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    return length >= 1 && length <= 4 && cp >= kLeast[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// On failure codePoint keeps its old value, so test the returned length first.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    if (text.empty()) return 0;
    const std::size_t length = Utf8Length(static_cast<std::uint8_t>(text[0]));
    if (length == 0 || text.size() < length) return 0;
    char32_t cp = Utf8LeadBits(static_cast<std::uint8_t>(text[0]), length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (next & 0x3F);
    }
    if (!Utf8Allowed(cp, length)) return 0;
    codePoint = cp;
    return length;
}

// Steps back over continuation bytes to the last lead byte and compares the length it promises
// with the bytes present. For 41h E2h 96h, E2h needs 3 but has 2, so the result is 1.
std::size_t WholeUtf8Prefix(std::string_view text) {
    // Only the last three bytes can belong to a character still coming.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto b = static_cast<std::uint8_t>(text[text.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? text.size() - back : text.size();
    }
    // Reached with empty text or only continuation bytes in the stretch looked at; nothing is held
    // back, and malformed bytes are left for DecodeUtf8 to refuse.
    return text.size();
}

}  // namespace pc::cp437
