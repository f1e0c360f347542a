/*
 * Checks the code page 437 table and the UTF-8 encoder and decoder against each other and against
 * the key decoder. A code is turned into a code point, back into the code, then into bytes that
 * are fed in as typed input. Further tests hold the decoder to strict UTF-8, run all code points
 * through encoding and decoding, and check where a read that ends inside a character is split.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pc/cp437.h"
#include "pc/codec/keys.h"

namespace {

// Every code page 437 glyph goes out as UTF-8 and, typed back, comes in as its
// code; those at control-code positions (below 20h) are dropped, never keys.
TEST(CodePage437, AllGlyphsRoundTripThroughUtf8) {
    // Two codes with the same code point could not both map back, so a failed insert names the
    // clash.
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        char32_t cp = pc::cp437::ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(seen.insert(cp).second) << "two codes share U+" << std::hex << static_cast<unsigned>(cp);
        EXPECT_EQ(pc::cp437::FromUnicode(cp), code);
        // Four bytes are enough for any code point; no terminator is relied on, so the length goes
        // along.
        char utf8[4];
        std::size_t n = pc::cp437::EncodeUtf8(cp, utf8);
        // A new decoder for each code, so no pending bytes or keys carry over.
        pc::codec::KeyDecoder d;
        d.Feed(reinterpret_cast<const std::uint8_t*>(utf8), n);
        std::uint16_t word = 0;
        if (code < 0x20) {
            EXPECT_FALSE(d.Pop(word)) << "typed as the control key " << word;
            continue;
        }
        ASSERT_TRUE(d.Pop(word));
        // The low byte of the key word holds the character code; the high byte is not checked.
        EXPECT_EQ(word & 0xFF, code);
        EXPECT_FALSE(d.Pop(word));
    }
    EXPECT_EQ(static_cast<unsigned>(pc::cp437::ToUnicode(0)), 0u);
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::size_t length;  // 0: not a character
    char32_t codePoint;
};

TEST(Utf8, DecodesOneCharacterStrictly) {
    // Refused cases sit next to the limits: E0 9F BF would be U+07FF, which fits in two bytes, and
    // F4 90 80 80 would be U+110000. A NUL has length 1, which sets it apart from a refusal.
    const DecodeCase cases[] = {
        {"ascii, rest ignored", "A\xC3", 1, U'A'},
        {"nul", std::string(1, '\0'), 1, 0},
        {"least of two bytes", "\xC2\x80", 2, 0x80},
        {"most of two bytes", "\xDF\xBF", 2, 0x7FF},
        {"three bytes", "\xE2\x96\x88", 3, 0x2588},
        {"last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"empty", "", 0, 0},
        {"stray continuation", "\x80", 0, 0},
        {"overlong two bytes", "\xC1\xBF", 0, 0},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"impossible lead", "\xF5\x80\x80\x80", 0, 0},
        {"cut short", "\xE2\x96", 0, 0},
        {"broken off by ascii", "\xE2\x96" "A", 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker no case decodes to, so a refusal that writes to the output is noticed.
        char32_t cp = 0xFFFF;
        EXPECT_EQ(pc::cp437::DecodeUtf8(c.bytes, cp), c.length);
        if (c.length > 0) EXPECT_EQ(static_cast<unsigned>(cp), static_cast<unsigned>(c.codePoint));
        else EXPECT_EQ(static_cast<unsigned>(cp), 0xFFFFu) << "left as it was";
    }
}

TEST(Utf8, EveryCharacterDecodesAsItWasEncoded) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not characters and the decoder refuses them.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char bytes[4];
        const std::size_t n = pc::cp437::EncodeUtf8(cp, bytes);
        char32_t back = 0;
        // ASSERT ends the run at the first mismatch rather than reporting up to a million.
        ASSERT_EQ(pc::cp437::DecodeUtf8(std::string_view(bytes, n), back), n) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(back, cp);
    }
}

}  // namespace

TEST(Utf8, ACharacterCutOffAtTheEndIsLeftForTheNextRead) {
    struct Case {
        std::string_view bytes;
        std::size_t whole;
    };
    const Case cases[] = {
        {"", 0},
        {"ab", 2},
        {"a\xe2\x96\x88", 4},    // a full block, whole
        {"a\xe2\x96", 1},        // cut after two of its three bytes
        {"a\xe2", 1},
        {"\xf0\x9f\x98", 0},     // four-byte character cut after three
        {"\xf0\x9f\x98\x80", 4},
        {"x\xc3", 1},
    };
    // The result counts bytes, not characters: "a" and a whole block give 4, and with the block
    // cut short only the 1 byte of "a".
    for (const Case& c : cases) EXPECT_EQ(pc::cp437::WholeUtf8Prefix(c.bytes), c.whole) << c.bytes.size();
}
