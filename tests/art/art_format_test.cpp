// The .screen reader and the .bin/.ans/header writers.
#include "tools/art_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using art::CellImage;

// Every glyph code and every attribute at least once, so every key and every glyph
// spelling is exercised.
CellImage Sampler() {
    // Cells are byte pairs, glyph at 2 * cell and attribute at 2 * cell + 1, for 80 x 25 = 2000
    // cells.
    CellImage image{};
    for (std::size_t cell = 0; cell < 2000; ++cell) {
        // 7 shares no factor with 256, so the truncated product takes all 256 glyph codes within
        // 256 cells.
        image[2 * cell] = static_cast<std::uint8_t>(cell * 7);
        // % and / bind tighter than ^. The block number flips low bits, so a glyph meets a
        // different attribute in the next block: cell 0 is glyph 0 with attribute 00h, cell 256
        // glyph 0 with 01h.
        image[2 * cell + 1] = static_cast<std::uint8_t>(cell % 256 ^ cell / 256);
    }
    return image;
}

// A final newline yields no empty last entry, so Join(Lines(text)) gives back a text that ends in
// a newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Index of the n-th line (0-based) after the line holding only the section name.
std::size_t LineOf(const std::vector<std::string>& lines, const std::string& section, int n) {
    // With n = -1 the unsigned sum wraps back to i, the section line itself; n = 25 is the line
    // just past a full layer.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == section) return i + 1 + static_cast<std::size_t>(n);
    }
    // ADD_FAILURE does not stop the test, so the caller goes on with index 0.
    ADD_FAILURE() << "no section " << section;
    return 0;
}

// A plain source: blanks, then a few letters, in two colours.
std::string GoodSource() {
    CellImage image{};
    for (std::size_t cell = 0; cell < 2000; ++cell) {
        // 81 is one row plus one column, so the letters run down a diagonal: cell 0 is row 0,
        // column 0, and cell 1944 is row 24, column 24.
        image[2 * cell] = cell % 81 == 0 ? 'L' : ' ';
        image[2 * cell + 1] = cell % 81 == 0 ? 0x4C : 0x0F;
    }
    return art::WriteScreen(image, "test");
}

TEST(ScreenSource, WrittenImageReadsBackTheSame) {
    const CellImage image = Sampler();
    // The note has two lines, so the writer must keep the second from being read as content.
    const art::Parsed parsed = art::ParseScreen(art::WriteScreen(image, "round trip\nsecond line"));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.image, image);
}

TEST(ScreenSource, CommentsCarriageReturnsAndSectionOrderDoNotMatter) {
    std::vector<std::string> lines = Lines(GoodSource());
    const art::Parsed plain = art::ParseScreen(Join(lines));
    ASSERT_TRUE(plain.ok()) << plain.error;

    // attributes first, legend last, comments inside the layers, CR LF ends
    std::vector<std::string> legend, glyphs, attributes, *into = nullptr;
    // Lines before the first section name are dropped, since `into` is still null. A name line
    // switches the target first and so lands at the head of its own part.
    for (const std::string& line : lines) {
        if (line == "legend") into = &legend;
        if (line == "glyphs") into = &glyphs;
        if (line == "attributes") into = &attributes;
        if (into != nullptr) into->push_back(line);
    }
    // Index 0 is the section name, so the note falls between the fourth and fifth rows.
    glyphs.insert(glyphs.begin() + 5, "   # a note between rows");
    std::string text;
    for (auto* part : {&attributes, &glyphs, &legend}) {
        for (const std::string& line : *part) text += line + "\r\n";
    }
    const art::Parsed shuffled = art::ParseScreen(text);
    ASSERT_TRUE(shuffled.ok()) << shuffled.error;
    EXPECT_EQ(shuffled.image, plain.image);
}

TEST(ScreenSource, BarsInsideARowAreGlyphs) {
    std::vector<std::string> lines = Lines(GoodSource());
    std::string& row = lines[LineOf(lines, "glyphs", 0)];
    // Position 0 is the opening bar, so this overwrites the first three cells and keeps the row at
    // 80. Only the outermost bars may count as delimiters, and # must not start a comment here.
    row.replace(1, 3, "|#|");
    const art::Parsed parsed = art::ParseScreen(Join(lines));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.image[0], '|');
    EXPECT_EQ(parsed.image[2], '#');
    EXPECT_EQ(parsed.image[4], '|');
}

// One way to break a source, with the message and line that the reader must give for it.
struct BadSource {
    const char* what;
    // Spoils a good source; returns the index of the line the reader must blame.
    std::function<std::size_t(std::vector<std::string>&)> spoil;
    const char* message;  // a piece of the message
};

// Hands the index back so that a case can replace a line and name it as the blamed one in a single
// return.
std::size_t Replace(std::vector<std::string>& lines, std::size_t at, const std::string& line) {
    lines[at] = line;
    return at;
}

// Lambdas return 0-based indexes, taken after their own insertions and erasures, so they match the
// text that is parsed.
const BadSource kBadSources[] = {
    {"glyph row one short",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 3);
         return Replace(l, at, "|" + std::string(79, ' ') + "|");
     },
     "has 79 characters, not 80"},
    {"attribute row one long",
     [](auto& l) {
         const std::size_t at = LineOf(l, "attributes", 24);
         return Replace(l, at, "|" + std::string(81, '.') + "|");
     },
     "has 81 characters, not 80"},
    {"glyph row without its closing bar",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 0);
         l[at].pop_back();
         return at;
     },
     "must end with '|'"},
    {"24 glyph rows",
     [](auto& l) {
         const std::size_t header = LineOf(l, "glyphs", -1);
         // Removes the tenth row. A missing row has no line of its own, so the section name is
         // blamed.
         l.erase(l.begin() + static_cast<long>(header) + 10);
         return header;
     },
     "glyph layer has 24 rows, not 25"},
    {"24 attribute rows at the end of the file",
     [](auto& l) {
         const std::size_t header = LineOf(l, "attributes", -1);
         while (l.back().empty()) l.pop_back();
         // Here the shortage shows only when the input ends, yet the blame still goes to the
         // section name and not to the last line.
         l.pop_back();
         return header;
     },
     "attribute layer has 24 rows, not 25"},
    {"26 glyph rows",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 25);
         // Copies the last row to just below itself; the copy is well formed, so only the count is
         // wrong.
         l.insert(l.begin() + static_cast<long>(at), l[at - 1]);
         return at;
     },
     "more than 25 glyph rows"},
    {"a glyph outside code page 437",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 7);
         // 40 blanks, the snowman and 39 blanks make 80 characters but 82 bytes, so both the
         // length and column 41 must be counted in characters.
         return Replace(l, at, "|" + std::string(40, ' ') + "\u2603" + std::string(39, ' ') + "|");
     },
     "column 41: U+2603 is not in code page 437"},
    {"a tab in a glyph row",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 2);
         // The tab counts as one of the 80 characters, so the length is right and only the
         // character is at fault.
         return Replace(l, at, "|\t" + std::string(79, ' ') + "|");
     },
     "column 1: U+0009 is not in code page 437"},
    {"broken UTF-8",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 1);
         // E2 96 opens a three-byte character, but a blank follows where the last continuation
         // byte belongs.
         return Replace(l, at, "|\xE2\x96" + std::string(79, ' ') + "|");
     },
     "invalid UTF-8"},
    {"an overlong UTF-8 blank",
     [](auto& l) {
         const std::size_t at = LineOf(l, "glyphs", 1);
         // C0 A0 would decode to 20h, an ordinary blank, if the reader did not insist on the
         // shortest form.
         return Replace(l, at, "|\xC0\xA0" + std::string(79, ' ') + "|");
     },
     "invalid UTF-8"},
    {"an unknown legend letter",
     [](auto& l) {
         const std::size_t at = LineOf(l, "attributes", 12);
         // The opening bar is at index 0, so index 80 is the last key and equals its 1-based
         // column.
         l[at][80] = 'Z';
         return at;
     },
     "column 80: 'Z' is not in the legend"},
    {"a legend key given twice",
     [](auto& l) {
         const std::size_t at = LineOf(l, "legend", 1);
         // Takes the key and the space of the first entry and gives them another attribute; the
         // second entry is the one blamed.
         l.insert(l.begin() + static_cast<long>(at), l[at - 1].substr(0, 2) + "07");
         return at;
     },
     "given twice"},
    {"a legend attribute that is not hex",
     [](auto& l) { return Replace(l, LineOf(l, "legend", 0), "x 0G"); },
     "two-digit hex attribute"},
    {"a row before any layer",
     [](auto& l) {
         l.insert(l.begin(), "|" + std::string(80, ' ') + "|");
         return std::size_t{0};
     },
     "outside the glyphs and attributes sections"},
    {"stray words outside the legend",
     [](auto& l) { return Replace(l, LineOf(l, "glyphs", 25), "hello"); },
     "unexpected text"},
    {"a second glyph section",
     [](auto& l) {
         // The repeated name is refused as such, before its lack of rows can matter.
         l.push_back("glyphs");
         return l.size() - 1;
     },
     "a second glyphs section"},
    {"no attributes section",
     [](auto& l) {
         // Cuts off the section name and what follows. The absence is noticed only at the end, so
         // the last remaining line is blamed.
         l.resize(LineOf(l, "attributes", -1));
         return l.size() - 1;
     },
     "no attributes section"},
};

TEST(ScreenSource, BadSourcesAreRefusedAtTheLineAtFault) {
    for (const BadSource& bad : kBadSources) {
        SCOPED_TRACE(bad.what);
        // A fresh copy for each case, because spoil edits the lines in place.
        std::vector<std::string> lines = Lines(GoodSource());
        const std::size_t blamed = bad.spoil(lines);
        const art::Parsed parsed = art::ParseScreen(Join(lines));
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error.find(bad.message), std::string::npos) << parsed.error;
        // The reader counts lines from 1: a spoiler that returns 0 expects errorLine 1.
        EXPECT_EQ(parsed.errorLine, static_cast<int>(blamed) + 1) << parsed.error;
        EXPECT_EQ(art::FormatError("x.screen", parsed),
                  "x.screen:" + std::to_string(blamed + 1) + ": " + parsed.error);
    }
}

TEST(BinForm, ImportedBinWritesBackTheSameBytes) {
    // import-bin writes a source from the bytes, bin writes the bytes of a source.
    const CellImage image = Sampler();
    const std::string source = art::WriteScreen(image, "imported from sampler.bin");
    const art::Parsed parsed = art::ParseScreen(source);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.image, image);
    // and once more: a source written from the read image is the same text
    EXPECT_EQ(art::WriteScreen(parsed.image, "imported from sampler.bin"), source);
}

TEST(AnsiForm, EncodedImageDecodesToTheSameCells) {
    CellImage image = Sampler();
    for (std::size_t cell = 0; cell < 2000; ++cell) {
        // CR, LF, Esc and the end-of-file mark steer the terminal; art keeps off them.
        const std::uint8_t g = image[2 * cell];
        // Only the glyph is swapped; the attribute stays, so the colours are still tested in full.
        if (g == 0x0A || g == 0x0D || g == 0x1A || g == 0x1B || g == 0x00) image[2 * cell] = 'x';
    }
    // rows that end in plain blanks are cut short; make a few, one after a full row
    for (int row : {3, 9, 10, 24}) {
        // Row 10 is blank from its first column, the others from column 40. 0Fh matters: it is
        // what the decoder leaves in untouched cells, so cells that were cut off still compare
        // equal.
        for (int column = row == 10 ? 0 : 40; column < 80; ++column) {
            image[static_cast<std::size_t>((row * 80 + column) * 2)] = ' ';
            image[static_cast<std::size_t>((row * 80 + column) * 2 + 1)] = 0x0F;
        }
    }
    const std::string ans = art::EncodeAnsi(image);
    // find returns npos, the largest value, when there is no line end, so the comparison then
    // fails.
    EXPECT_LT(ans.find("\r\n"), ans.size()) << "short rows end with a line end";
    const art::Parsed decoded = art::DecodeAnsi(ans);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Turns a byte index into a 1-based column and row: i = 563 is cell 281, reported as 42,4.
        ASSERT_EQ(decoded.image[i], image[i]) << "cell " << i / 2 % 80 + 1 << "," << i / 160 + 1;
    }
}

struct AnsiCell {
    const char* what;
    // A std::string, since the wrapping case is built by concatenation.
    std::string ans;
    int column, row;  // 1-based
    std::uint8_t glyph, attribute;
};

// Attributes are in PC order, not ANSI order: 1;31;44 is bold (8) plus red (4) on blue (1), hence
// 1Ch. Text drawn without any colour gets 07h, while cells never drawn hold 0Fh.
const AnsiCell kAnsiCells[] = {
    {"bold red on blue", "\x1b[1;31;44mA", 1, 1, 'A', 0x1C},
    {"ANSI yellow is brown", "\x1b[33mB", 1, 1, 'B', 0x06},
    {"a reset in the middle", "\x1b[1;37;41m\x1b[0;36mC", 1, 1, 'C', 0x03},
    {"blink sets bit 7", "\x1b[5;30;47mD", 1, 1, 'D', 0xF0},
    {"cursor forward", "\x1b[10CE", 11, 1, 'E', 0x07},
    {"absolute position", "\x1b[5;20HF", 20, 5, 'F', 0x07},
    {"the 81st character wraps", std::string(80, '-') + "G", 1, 2, 'G', 0x07},
    {"CR LF starts a row", "ab\r\ncd", 2, 2, 'd', 0x07},
    {"block glyphs are bytes", "\x1b[0;1;31m\xDB\xDC", 2, 1, 0xDC, 0x0C},
    {"nothing after the end-of-file mark", "\x1a" "HH", 1, 1, ' ', 0x0F},
    {"untouched cells are blanks in 0Fh", "x", 2, 1, ' ', 0x0F},
};

TEST(AnsiForm, DecodesSgrColoursAndCursorMoves) {
    for (const AnsiCell& c : kAnsiCells) {
        SCOPED_TRACE(c.what);
        const art::Parsed decoded = art::DecodeAnsi(c.ans);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        // Row 5, column 20 is byte (4 * 80 + 19) * 2 = 678.
        const std::size_t at = static_cast<std::size_t>(((c.row - 1) * 80 + (c.column - 1)) * 2);
        EXPECT_EQ(decoded.image[at], c.glyph);
        EXPECT_EQ(decoded.image[at + 1], c.attribute);
    }
}

TEST(AnsiForm, ArtTallerThanTheScreenIsRefused) {
    std::string ans;
    for (int row = 0; row < 26; ++row) ans += "row\r\n";
    EXPECT_FALSE(art::DecodeAnsi(ans).ok());
    // 25 rows of five bytes each. The last line end moves below the screen, which is accepted
    // because nothing is drawn there.
    EXPECT_TRUE(art::DecodeAnsi(ans.substr(0, 25 * 5)).ok());
}

TEST(Header, HoldsEachImageByteForByte) {
    const CellImage first = Sampler();
    CellImage second{};
    // A constant fill differs from the sampler, so swapped or mixed arrays would show.
    second.fill(0xA5);
    const std::string header = art::WriteHeader({{"TitleScreen", first}, {"ExitScreen", second}});
    for (const auto& [name, image] : {std::pair{"TitleScreen", first}, std::pair{"ExitScreen", second}}) {
        SCOPED_TRACE(name);
        const std::string opening =
            std::string("inline constexpr std::array<std::uint8_t, 4000> ") + name + " = {";
        const std::size_t start = header.find(opening);
        ASSERT_NE(start, std::string::npos);
        // Searching from `start` finds the end of this array and not that of an earlier one.
        const std::size_t end = header.find("};", start);
        const std::string body = header.substr(start + opening.size(), end - start - opening.size());
        std::vector<std::uint8_t> bytes;
        // Needs exactly two digits per byte; one written as 0x5 would be missed and leave the
        // vector short. The iterators refer to this object and to `body`, so both must outlive the
        // loop.
        const std::regex hex("0x([0-9A-Fa-f]{2})");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), hex); it != std::sregex_iterator(); ++it) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi((*it)[1].str(), nullptr, 16)));
        }
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(image.begin(), image.end()));
    }
    EXPECT_NE(header.find("namespace display {"), std::string::npos);
    EXPECT_NE(header.find("#include <array>"), std::string::npos);
    EXPECT_NE(header.find("#include <cstdint>"), std::string::npos);
}

}  // namespace
