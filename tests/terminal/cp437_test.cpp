#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pc/cp437.h"
#include "pc/codec/keys.h"

namespace {

// Every code page 437 glyph goes out as UTF-8 and, typed back, comes in as its code.
TEST(CodePage437, AllGlyphsRoundTripThroughUtf8) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        char32_t cp = pc::cp437::ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(seen.insert(cp).second) << "two codes share U+" << std::hex << static_cast<unsigned>(cp);
        EXPECT_EQ(pc::cp437::FromUnicode(cp), code);
        char utf8[4];
        std::size_t n = pc::cp437::EncodeUtf8(cp, utf8);
        pc::codec::KeyDecoder d;
        // A paste, so that the glyphs at control-code positions come in as typed text too.
        std::string typed = "\x1b[200~" + std::string(utf8, n) + "\x1b[201~";
        d.Feed(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size());
        std::uint16_t word = 0;
        ASSERT_TRUE(d.Pop(word));
        EXPECT_EQ(word & 0xFF, code);
        EXPECT_FALSE(d.Pop(word));
    }
    EXPECT_EQ(static_cast<unsigned>(pc::cp437::ToUnicode(0)), 0u);
}

}  // namespace
