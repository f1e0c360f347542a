/*
 * Checks that ReplyReader lifts a terminal's answers out of the bytes it sends and gives the rest
 * back in order. The tests are tables of byte strings. For each entry a fresh reader goes through
 * FeedAll, which calls Feed piece by piece, then Finish once, and joins what both give back. The
 * accessors are read after that, when the whole input has been seen. Values that no answer set are
 * expected too: Answer::None, -1 for a style, mode or model, 0 for a column.
 */
#include "pc/codec/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::codec::Answer;
using pc::codec::ReplyReader;

// Feeds text in pieces of `step` bytes; what is not an answer comes back.
std::string FeedAll(ReplyReader& reader, const std::string& text, std::size_t step) {
    std::string other;
    // One call can give back more than it was fed: bytes held from earlier pieces come out once
    // they prove to be no answer. So there is room for a piece, kMaxReply held bytes and two more;
    // Finish writes into the same buffer.
    std::vector<std::uint8_t> out(step + ReplyReader::kMaxReply + 2);
    for (std::size_t at = 0; at < text.size(); at += step) {
        // The last piece may be shorter: 10 bytes in steps of 4 go in as 4, 4 and 2.
        std::size_t n = std::min(step, text.size() - at);
        std::size_t got = reader.Feed(reinterpret_cast<const std::uint8_t*>(text.data() + at), n, out.data());
        other.append(reinterpret_cast<const char*>(out.data()), got);
    }
    // Without this an unfinished sequence would stay in the reader and be missing from the result;
    // a lone Esc at the end of the input comes out only here.
    std::size_t got = reader.Finish(out.data());
    other.append(reinterpret_cast<const char*>(out.data()), got);
    return other;
}

std::string Hex(std::uint32_t rgb) {
    // Six digits and the closing zero take seven bytes. The padding keeps leading zeros, so
    // 0x0a0b0c reads "0a0b0c".
    char s[8];
    std::snprintf(s, sizeof s, "%06x", rgb);
    return s;
}

// What real terminals sent back to the start-up questions (24-bit SGR read
// back, XTGETTCAP RGB, cursor style, OSC 4 for colours 0, 7 and 8, Primary DA).
TEST(Replies, RealTerminalsAnswersInAnySplit) {
    struct Case {
        const char* name;
        std::string input;
        Answer sgr, rgb;
        int cursorStyle;
        const char* colour7;  // "" when not answered
    };
    const Case cases[] = {
        {"xterm 379",
         "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP1$r2 q\x1b\\\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;7;rgb:e5e5/e5e5/e5e5\a"
         "\x1b]4;8;rgb:7f7f/7f7f/7f7f\a\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         Answer::Yes, Answer::None, 2, "e5e5e5"},
        {"mlterm 3.9",
         "\x1bP1$r0;38;5;16m\x1b\\\x1bP0+r\x1b\\\x1bP1$r2 q\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         Answer::No, Answer::None, 2, ""},
        {"zutty 0.14: an invalid request", "\x1bP0$r\x1b\\\x1bP0$r\x1b\\\x1b[?64;1;9;15;21;22c", Answer::None,
         Answer::None, -1, ""},
        {"kitty 0.26",
         "\x1bP1$r38:2:1:2:3m\x1b\\\x1bP0+r524742\x1b\\\x1bP1$r1 q\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\"
         "\x1b]4;7;rgb:dddd/dddd/dddd\x1b\\\x1b]4;8;rgb:7676/7676/7676\x1b\\\x1b[?62;c",
         Answer::Yes, Answer::No, 1, "dddddd"},
        {"alacritty 0.11",
         "\x1b]4;0;rgb:1d1d/1f1f/2121\a\x1b]4;7;rgb:c5c5/c8c8/c6c6\a\x1b]4;8;rgb:6666/6666/6666\a\x1b[?6c",
         Answer::None, Answer::None, -1, "c5c8c6"},
        {"GNU screen 4.9", "\x1b[?1;2c", Answer::None, Answer::None, -1, ""},
        {"a 256-colour SGR read back", "\x1bP1$r0;38;5;16m\x1b\\\x1bP1+r524742=38\x1b\\\x1b[?1c", Answer::No,
         Answer::Yes, -1, ""},
        {"short colour components", "\x1b]4;7;rgb:a/b/c\a\x1b[?1c", Answer::None, Answer::None, -1, "aabbcc"},
    };
    for (const Case& c : cases) {
        // Step 1 cuts between any two bytes, even inside the closing Esc and backslash; the last
        // step hands over the whole input at once.
        for (std::size_t step = 1; step <= c.input.size(); ++step) {
            ReplyReader reader;
            EXPECT_EQ(FeedAll(reader, c.input, step), "") << c.name << " in pieces of " << step;
            EXPECT_TRUE(reader.DeviceAttributes()) << c.name;
            EXPECT_EQ(reader.Colour().directSgr, c.sgr) << c.name;
            EXPECT_EQ(reader.Colour().rgbCapability, c.rgb) << c.name;
            // The table has no column for indexedSgr, as it follows from the rest. A read-back
            // with 38;5;16m makes it Yes, a direct colour read back makes it No, and with no SGR
            // answer it stays None, like directSgr.
            const bool indexed = c.input.find("38;5;16m") != std::string::npos;
            EXPECT_EQ(reader.Colour().indexedSgr, indexed ? Answer::Yes : c.sgr == Answer::Yes ? Answer::No : c.sgr)
                << c.name;
            EXPECT_EQ(reader.CursorStyle(), c.cursorStyle) << c.name;
            std::uint32_t rgb = 0;
            // Components of any length end as 8 bits: e5e5 gives e5, and the single digit a gives
            // aa. An unanswered colour is compared as "".
            EXPECT_EQ(reader.PaletteColour(7, rgb) ? Hex(rgb) : "", c.colour7) << c.name;
        }
    }
}

// DECRQM of synchronized output: the state as the terminal gave it (what it
// means is DrawingFor's); an answer about another mode is none of ours: it
// goes on to the decoder.
TEST(Replies, SynchronizedOutputOnlyWhereTheTerminalSaysItHasIt) {
    struct Case {
        const char* name;
        std::string input;
        int state;
        // Empty where the reader keeps everything. Only the row for mode 2027 expects bytes back,
        // and the DA behind them must still be taken.
        std::string other = "";
    };
    const Case cases[] = {
        {"kitty: reset", "\x1b[?2026;2$y\x1b[?62;c", 2},
        {"set", "\x1b[?2026;1$y\x1b[?62;c", 1},
        {"always set", "\x1b[?2026;3$y\x1b[?62;c", 3},
        {"xterm: not recognised", "\x1b[?2026;0$y\x1b[?64;1c", 0},
        {"always reset", "\x1b[?2026;4$y\x1b[?62;c", 4},
        {"another mode", "\x1b[?2027;2$y\x1b[?62;c", -1, "\x1b[?2027;2$y"},
        {"no answer", "\x1b[?6c", -1},
    };
    for (const Case& c : cases) {
        ReplyReader reader;
        EXPECT_EQ(FeedAll(reader, c.input, 1), c.other) << c.name;
        EXPECT_TRUE(reader.DeviceAttributes()) << c.name;
        // 0, asked and not recognised, has to stay distinct from -1, no answer at all.
        EXPECT_EQ(reader.Drawing().syncMode, c.state) << c.name;
    }
}

// Keys typed while the answers come go on to the key decoder untouched,
// and nothing that is not an answer of ours counts as one.
TEST(Replies, EverythingElseIsGivenBack) {
    struct Case {
        const char* name;
        std::string input, other;
        bool deviceAttributes;
        int cursorStyle;
    };
    const Case cases[] = {
        {"keys around the answers", "a\x1b[A\x1bP1$r2 q\x1b\\\xc3\xab\x1bOP\x1b[?1;2cz", "a\x1b[A\xc3\xab\x1bOPz", true, 2},
        {"Alt+x and a lone Esc", "\x1bx\x1b", "\x1bx\x1b", false, -1},
        {"a DA answer without its ?", "\x1b[1;2c", "\x1b[1;2c", false, -1},
        {"a private CPR-like report", "\x1b[?1;2R", "\x1b[?1;2R", false, -1},
        {"F3 with Shift has one number too few for a CPR", "\x1b[2R", "\x1b[2R", false, -1},
        {"an Esc that ends no string", "\x1b]4;7;rgb:\x1bq", "\x1bq", false, -1},
        // Unfinished at the end of the wait: back to the decoder, which swallows strings.
        {"a string still coming", "\x1bP1$r", "\x1bP1$r", false, -1},
        {"a CSI still coming", "\x1b[1;", "\x1b[1;", false, -1},
    };
    for (const Case& c : cases) {
        ReplyReader reader;
        // A string broken by an Esc is dropped and the Esc starts afresh, so "\x1b]4;7;rgb:\x1bq"
        // gives back just "\x1bq". A string merely cut off comes back whole.
        EXPECT_EQ(FeedAll(reader, c.input, 1), c.other) << c.name;
        EXPECT_EQ(reader.DeviceAttributes(), c.deviceAttributes) << c.name;
        EXPECT_EQ(reader.CursorStyle(), c.cursorStyle) << c.name;
    }
}

// The drawing questions' answers as real terminals sent them (CPR after a
// block and CSI 1 b, DECRQM 2026, the secondary DA, then the primary one).
TEST(Replies, DrawingAnswersInAnySplit) {
    struct Case {
        const char* name;
        std::string input;
        // Column and tab are taken from the first and second CPR, so the order of the answers
        // matters: 2;3R then 2;9R gives 3 and 9. The model is the first number of the secondary
        // DA: 41 for >41;379;0c, 0 when the DA has no numbers, -1 when none came.
        int column, tab, sync, model;
    };
    const Case cases[] = {
        {"xterm 379", "\x1b[2;3R\x1b[2;9R\x1b[?2026;0$y\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 3, 9, 0, 41},
        {"kitty 0.26", "\x1b[2;3R\x1b[2;9R\x1b[?2026;2$y\x1b[>1;4000;26c\x1b[?62;c", 3, 9, 2, 1},
        {"VTE 0.70", "\x1b[2;3R\x1b[2;9R\x1b[?2026;4$y\x1b[>65;7006;1c\x1b[?65;1;9c", 3, 9, 4, 65},
        {"rxvt-unicode 9.30", "\x1b[2;2R\x1b[2;9R\x1b[?2026;0$y\x1b[>85;95;0c\x1b[?1;2c", 2, 9, 0, 85},
        {"tmux 3.3a", "\x1b[2;2R\x1b[2;9R\x1b[>84;0;0c\x1b[?1;2c", 2, 9, -1, 84},
        {"GNU screen 4.9", "\x1b[2;2R\x1b[2;9R\x1b[>83;40900;0c\x1b[?1;2c", 2, 9, -1, 83},
        {"mosh 1.4", "\x1b[2;2R\x1b[2;9R\x1b[>1;10;0c\x1b[?62c", 2, 9, -1, 1},
        {"st 0.9: CPR alone", "\x1b[2;3R\x1b[2;9R\x1b[?6c", 3, 9, -1, -1},
        {"a secondary DA without numbers", "\x1b[>c\x1b[?6c", 0, 0, -1, 0},
        {"the first two CPRs count", "\x1b[2;3R\x1b[2;9R\x1b[2;2R\x1b[?6c", 3, 9, -1, -1},
        {"one CPR only", "\x1b[2;3R\x1b[?6c", 3, 0, -1, -1},
    };
    for (const Case& c : cases) {
        for (std::size_t step = 1; step <= c.input.size(); ++step) {
            ReplyReader reader;
            EXPECT_EQ(FeedAll(reader, c.input, step), "") << c.name << " in pieces of " << step;
            EXPECT_TRUE(reader.DeviceAttributes()) << c.name;
            EXPECT_EQ(reader.Drawing().cursorColumn, c.column) << c.name;
            EXPECT_EQ(reader.Drawing().tabColumn, c.tab) << c.name;
            EXPECT_EQ(reader.Drawing().syncMode, c.sync) << c.name;
            EXPECT_EQ(reader.Drawing().model, c.model) << c.name;
        }
    }
}

// All of these are finished strings, so they are dropped and not handed to the decoder, yet they
// must leave no value behind.
TEST(Replies, NoAnswerOfOursIsTakenFromAnything) {
    const std::string junk[] = {
        "\x1bP1$r9 q\x1b\\",          // no such style
        "\x1bP0$r\x1b\\",             // an invalid request
        "\x1b]4;16;rgb:ff/ff/ff\a",   // not one of the 16
        "\x1b]4;7;rgb:ff/ff\a",       // not a colour
        "\x1b]4;7;rgb:ff/ff/ffg\a",
        "\x1b]4;7;#ffffff\a",
        "\x1b]10;rgb:ff/ff/ff\a",
        "\x1bP1$r" + std::string(200, '1') + " q\x1b\\",  // too long
    };
    for (const std::string& j : junk) {
        ReplyReader reader;
        EXPECT_EQ(FeedAll(reader, j, 3), "") << j;
        // Left unset on purpose of the check below: PaletteColour has to return false for all 16,
        // so no value is read from it.
        std::uint32_t rgb;
        EXPECT_EQ(reader.CursorStyle(), -1) << j;
        for (int n = 0; n < 16; ++n) EXPECT_FALSE(reader.PaletteColour(n, rgb)) << j;
        EXPECT_EQ(reader.Colour().directSgr, Answer::None) << j;
    }
}

}  // namespace
