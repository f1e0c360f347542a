// The four screen images against their layout: every fixed text where it belongs,
// the attributes each art region may use, blanks where nothing is drawn.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "display/screens_data.h"
#include "tests/facts.h"

namespace {

using Image = std::array<std::uint8_t, 4000>;

// Columns and rows count from 1, so cell (1,1) is bytes 0 and 1 of the image and (80,25) is bytes
// 3998 and 3999. Nothing checks the range; callers have to stay within 80 by 25.
std::uint8_t Glyph(const Image& image, int column, int row) {
    return image[static_cast<std::size_t>(((row - 1) * 80 + (column - 1)) * 2)];
}
// The attribute follows its glyph: for cell (3,2) the glyph is byte (80 + 2) * 2 = 164 and the
// attribute byte 165.
std::uint8_t Attribute(const Image& image, int column, int row) {
    return image[static_cast<std::size_t>(((row - 1) * 80 + (column - 1)) * 2 + 1)];
}

bool IsPrintable(std::uint8_t glyph) { return glyph >= 0x20 && glyph <= 0x7E; }

// What a cell of the images may hold at all: text and the block graphics.
bool IsAllowedGlyph(std::uint8_t glyph) {
    // Shades B0h-B2h, blocks DBh-DFh and the small square FEh pass. Code 00h and line-drawing
    // glyphs such as C4h do not.
    return IsPrintable(glyph) || (glyph >= 0xB0 && glyph <= 0xB2) || (glyph >= 0xDB && glyph <= 0xDF) ||
           glyph == 0xFE;
}

enum class Kind {
    kText,   // exactly these characters; the two-dot marks at either end may differ in colour
    kWords,  // our own wording: printable, one attribute, not empty; optionally between ".." marks
    kBlank,  // blanks in one attribute
    kArt,    // anything drawn, in the attributes given
};

// An inclusive rectangle in 1-based cells, with what its cells must hold. Beyond the corners each
// kind reads its own fields: kText the text and both attributes, kWords attribute and marks,
// kBlank attribute alone, kArt allowed and blanksInWhite.
struct Rule {
    Kind kind = Kind::kBlank;
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    // This is a view, so the characters have to outlive the rule and its copies. String literals
    // do, and the box edges live in namespace-scope strings.
    std::string_view text;
    std::uint8_t attribute = 0;
    std::uint8_t markAttribute = 0;
    std::vector<std::uint8_t> allowed;
    bool blanksInWhite = false;  // empty cells of the art may stay plain 0Fh blanks
    bool marks = false;
};

Rule Area(Kind kind, int c0, int r0, int c1, int r1) {
    Rule rule;
    rule.kind = kind;
    rule.c0 = c0, rule.r0 = r0, rule.c1 = c1, rule.r1 = r1;
    return rule;
}
Rule MarkedText(int column, int row, std::string_view text, std::uint8_t words, std::uint8_t marks) {
    // The last column is inclusive: the 11 characters of "..Morvane.." from column 31 end at 31 +
    // 11 - 1 = 41.
    Rule rule = Area(Kind::kText, column, row, column + static_cast<int>(text.size()) - 1, row);
    rule.text = text;
    rule.attribute = words;
    rule.markAttribute = marks;
    return rule;
}
Rule Text(int column, int row, std::string_view text, std::uint8_t attribute) {
    return MarkedText(column, row, text, attribute, attribute);
}
Rule Words(int c0, int r0, int c1, int r1, std::uint8_t attribute, bool marks = false) {
    Rule rule = Area(Kind::kWords, c0, r0, c1, r1);
    rule.attribute = attribute;
    rule.marks = marks;
    return rule;
}
Rule Blank(int c0, int r0, int c1, int r1, std::uint8_t attribute) {
    Rule rule = Area(Kind::kBlank, c0, r0, c1, r1);
    rule.attribute = attribute;
    return rule;
}
Rule Art(int c0, int r0, int c1, int r1, std::vector<std::uint8_t> allowed, bool blanksInWhite = false) {
    Rule rule = Area(Kind::kArt, c0, r0, c1, r1);
    rule.allowed = std::move(allowed);
    rule.blanksInWhite = blanksInWhite;
    return rule;
}

struct Layout {
    const char* name;
    const Image* image;
    std::vector<Rule> rules;                  // the first rule that covers a cell owns it
    std::vector<std::uint8_t> otherBlanks;    // attributes of the blanks no rule covers
};

// Lower half blocks make the top edge and upper half blocks the bottom one, 16 cells each, so both
// span columns 61-76 around the menu entries.
const std::string kBoxTop(16, '\xDC');
const std::string kBoxBottom(16, '\xDF');

// Narrow rules stand before the wider ones they overlap. On row 8 of the form, "Handle:" owns
// columns 5-11, the Blank from column 5 is left with 12-29, and the next Art takes 30-33. With the
// Blank listed first, it would claim the label's cells and fail on its letters.
std::vector<Layout> Layouts() {
    return {
        {"Title",
         &display::TitleScreen,
         {
             Words(17, 2, 61, 2, 0x08, true),
             MarkedText(24, 16, "..Application Generator By..", 0x0F, 0x08),
             MarkedText(31, 17, "..Morvane..", 0x0F, 0x08),
             Text(26, 23, "..Hit ne Key 2 kontinue..", 0x08),
             Art(1, 4, 80, 14, {0x0C, 0x04, 0x4C, 0x48, 0x44, 0x40, 0x08}, true),
         },
         {0x0F, 0x08}},
        {"Menu",
         &display::MenuScreen,
         {
             Text(1, 1, "Morvane", 0x78),
             Text(61, 2, "Lumo Application", 0x78),
             Text(65, 3, "Generator", 0x78),
             Text(67, 4, "v1.00", 0x78),
             Text(61, 5, kBoxTop, 0x08),
             Text(61, 6, "Ansi Dept.", 0x0F),
             Text(61, 7, "VGA Dept.", 0x0F),
             Text(61, 8, "Coding Dept.", 0x0F),
             Text(61, 9, "Literature Dept.", 0x0F),
             Text(61, 10, "Music Dept.", 0x0F),
             Text(61, 11, "Exit Lumo-App", 0x0F),
             Blank(60, 6, 77, 11, 0x0F),
             Text(61, 12, kBoxBottom, 0x08),
             Words(59, 14, 80, 16, 0x78),
             Art(1, 1, 80, 23,
                 {0x0E, 0x06, 0x0C, 0x04, 0x01, 0x0F, 0x08, 0x07, 0x77, 0x78, 0x7E, 0x7F, 0x71, 0x7C, 0x6E}),
             Blank(1, 24, 80, 25, 0x0F),
         },
         {}},
        {"Form",
         &display::FormScreen,
         {
             Text(5, 8, "Handle:", 0x78),
             Text(5, 9, "Two Letter Abbreviation:", 0x78),
             Text(5, 10, "Real Name:", 0x78),
             Text(5, 11, "Voice Phone No:", 0x78),
             Text(5, 12, "Data Phone No:", 0x78),
             Text(5, 13, "City, Province:", 0x78),
             Text(5, 14, "Country:", 0x78),
             Text(5, 15, "Age:", 0x78),
             Text(5, 16, "Years BBSing:", 0x78),
             Text(5, 17, "Do You Run A BBS:", 0x78),
             Text(5, 18, "BBS Name:", 0x78),
             Text(5, 19, "BBS Phone No:", 0x78),
             Text(5, 20, "Nup:", 0x78),
             Text(37, 9, "List Your Affils (2 Lines)", 0x78),
             Text(37, 10, "Past:", 0x78),
             Text(37, 11, "Present:", 0x78),
             Text(37, 12, "How Long Have You Been An Ansi Artist", 0x78),
             Text(37, 13, ":", 0x78),
             Text(37, 14, "Normally, How Long Are Your Pictures", 0x78),
             Text(37, 15, ":", 0x78),
             Text(37, 16, "How Long Do You Spend On One Piece", 0x78),
             Text(37, 17, ":", 0x78),
             Text(37, 18, "Are You Better At Fonts Or Full Pics", 0x78),
             Text(37, 19, ":", 0x78),
             Text(37, 20, "Do You Use Comic Books", 0x78),
             Text(37, 21, ":", 0x78),
             Text(9, 23, "(c)", 0x08),
             Text(21, 23, "Lumo Application Generator By Morvane...", 0x08),
             Text(69, 23, "(c)", 0x08),
             Blank(5, 8, 29, 8, 0x78),
             Art(30, 8, 33, 8, {0x78}),
             Art(1, 8, 4, 21, {0x08, 0x07, 0x78, 0x0F}),
             Art(79, 8, 80, 21, {0x08, 0x07, 0x78, 0x0F}),
             Art(1, 1, 80, 7, {0x19, 0x09, 0x01, 0x08, 0x07, 0x0F, 0x78}),
             Art(34, 8, 80, 8, {0x19, 0x09, 0x01, 0x08, 0x07, 0x0F, 0x78}),
             Blank(5, 9, 78, 20, 0x78),
             Blank(37, 21, 63, 21, 0x78),
             Blank(67, 21, 77, 21, 0x78),
             Art(1, 21, 80, 22, {0x07, 0x08}),
             Blank(1, 24, 80, 25, 0x0F),
         },
         {0x0F}},
        {"Exit",
         &display::ExitScreen,
         {
             Words(40, 3, 49, 3, 0x0F),
             Text(6, 23, "..Lumo Application Generater Illustrated and Coded By Morvane of Lumo..", 0x08),
             Art(1, 1, 80, 22, {0x09, 0x0F, 0x07, 0x79, 0x7B, 0x7F}),
             Blank(1, 24, 80, 25, 0x0F),
         },
         {0x0F}},
    };
}

bool Covers(const Rule& rule, int column, int row) {
    return column >= rule.c0 && column <= rule.c1 && row >= rule.r0 && row <= rule.r1;
}

// One broken cell for a failure message, as (column,row)=glyph/attribute with both bytes in hex:
// the H of "Handle:" reads " (5,8)=48/78". The leading blank lets the caller string several
// together.
std::string Cell(const Image& image, int column, int row) {
    char text[48];
    std::snprintf(text, sizeof text, " (%d,%d)=%02X/%02X", column, row, Glyph(image, column, row),
                  Attribute(image, column, row));
    return text;
}

// Whether one cell is what its rule allows.
bool CellFits(const Rule& rule, const Image& image, int column, int row) {
    const std::uint8_t glyph = Glyph(image, column, row);
    const std::uint8_t attribute = Attribute(image, column, row);
    switch (rule.kind) {
        case Kind::kText: {
            const int i = column - rule.c0;
            // Marks go by position, not by glyph: in "..Morvane.." from column 31 they are columns
            // 31, 32, 40 and 41. Text() passes one attribute for both, so plain labels are not
            // affected.
            const bool mark = i < 2 || i >= static_cast<int>(rule.text.size()) - 2;
            // The cast matters for the box edges: where char is signed, '\xDC' is -36 and would
            // never equal the glyph 220.
            return glyph == static_cast<std::uint8_t>(rule.text[static_cast<std::size_t>(i)]) &&
                   attribute == (mark ? rule.markAttribute : rule.attribute);
        }
        case Kind::kWords: {
            // With marks on, the outer two cells at each end must be dots; for columns 17-61 these
            // are 17, 18, 60 and 61.
            const bool markCell = rule.marks && (column - rule.c0 < 2 || rule.c1 - column < 2);
            return attribute == rule.attribute && IsPrintable(glyph) && (!markCell || glyph == '.');
        }
        case Kind::kBlank:
            return glyph == ' ' && attribute == rule.attribute;
        case Kind::kArt:
            // Only the attribute is judged here, whatever the glyph.
            // NoBlinkAndOnlyTextOrBlockGlyphs limits the glyphs, and ArtRegionsAreDrawn sees that
            // larger regions are not empty.
            for (std::uint8_t allowed : rule.allowed) {
                if (attribute == allowed) return true;
            }
            // Blanks in 0Fh pass this way without making 0Fh a colour the art may draw with.
            return rule.blanksInWhite && glyph == ' ' && attribute == 0x0F;
    }
    return false;
}

// GoogleTest finds this overload by the argument's namespace and prints a parameter as its name
// instead of a dump of its bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class ScreenLayout : public ::testing::TestWithParam<Layout> {};

// Walks all 2000 cells, finds the one rule that owns each, and gathers the misfits per rule, so a
// shifted region gives one failure with a total rather than hundreds.
TEST_P(ScreenLayout, EveryCellKeepsToTheRuleThatOwnsIt) {
    const Layout& layout = GetParam();
    const Image& image = *layout.image;
    // One slot for each rule and a last one for cells without a rule, whose owner index ends up
    // equal to rules.size().
    std::vector<std::string> faults(layout.rules.size() + 1);
    std::vector<int> faultCounts(layout.rules.size() + 1);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            std::size_t owner = 0;
            while (owner < layout.rules.size() && !Covers(layout.rules[owner], column, row)) ++owner;
            bool fits;
            if (owner < layout.rules.size()) {
                fits = CellFits(layout.rules[owner], image, column, row);
            } else {
                // A cell without a rule must be a blank in one of the otherBlanks attributes. With
                // an empty list, as for the menu, no such cell could pass.
                fits = Glyph(image, column, row) == ' ';
                bool known = false;
                for (std::uint8_t a : layout.otherBlanks) known = known || Attribute(image, column, row) == a;
                fits = fits && known;
            }
            // Each misfit is counted but only the first six are spelled out, so the message stays
            // short and its total stays true.
            if (!fits && ++faultCounts[owner] <= 6) faults[owner] += Cell(image, column, row);
        }
    }
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (faultCounts[i] == 0) continue;
        const std::string what =
            i < layout.rules.size() ? "rule " + std::to_string(i + 1) + " (columns " +
                                          std::to_string(layout.rules[i].c0) + "-" +
                                          std::to_string(layout.rules[i].c1) + ", rows " +
                                          std::to_string(layout.rules[i].r0) + "-" +
                                          std::to_string(layout.rules[i].r1) + ")"
                                    : std::string("cells no rule covers (must be blank)");
        ADD_FAILURE() << layout.name << ": " << faultCounts[i] << " cells break " << what << ":" << faults[i];
    }
}

TEST_P(ScreenLayout, OwnWordingIsNotEmpty) {
    const Layout& layout = GetParam();
    for (const Rule& rule : layout.rules) {
        if (rule.kind != Kind::kWords) continue;
        // Rows are judged one by one: in the menu's block on rows 14-16, a single row without
        // words fails even if the other two have some.
        for (int row = rule.r0; row <= rule.r1; ++row) {
            int letters = 0;
            for (int column = rule.c0; column <= rule.c1; ++column) {
                const std::uint8_t glyph = Glyph(*layout.image, column, row);
                // The comparison adds 0 or 1. Dots, digits and blanks count for nothing, so the
                // marks alone cannot satisfy the test.
                letters += (glyph >= 'A' && glyph <= 'Z') || (glyph >= 'a' && glyph <= 'z');
            }
            EXPECT_GE(letters, 3) << layout.name << ": row " << row << " columns " << rule.c0 << "-" << rule.c1
                                  << " should say something";
        }
    }
}

TEST_P(ScreenLayout, NoBlinkAndOnlyTextOrBlockGlyphs) {
    const Layout& layout = GetParam();
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // Bit 7 is the blink bit of a text-mode attribute. It is tested apart from the rules,
            // so an attribute wrongly listed in a rule is still caught.
            EXPECT_EQ(Attribute(*layout.image, column, row) & 0x80, 0)
                << layout.name << Cell(*layout.image, column, row);
            EXPECT_TRUE(IsAllowedGlyph(Glyph(*layout.image, column, row)))
                << layout.name << Cell(*layout.image, column, row);
        }
    }
}

// An art region left empty is a region nobody drew.
TEST_P(ScreenLayout, ArtRegionsAreDrawn) {
    const Layout& layout = GetParam();
    for (const Rule& rule : layout.rules) {
        // Small regions are skipped: the form's right edge, columns 79-80 on rows 8-21, has 2 * 14
        // = 28 cells, while the left one has 4 * 14 = 56 and is tested.
        if (rule.kind != Kind::kArt || (rule.c1 - rule.c0 + 1) * (rule.r1 - rule.r0 + 1) < 40) continue;
        int drawn = 0;
        for (int row = rule.r0; row <= rule.r1; ++row) {
            for (int column = rule.c0; column <= rule.c1; ++column) {
                const std::uint8_t glyph = Glyph(*layout.image, column, row);
                // A blank on a coloured background is visible, so it counts as drawn. The whole
                // rectangle is scanned, including cells that an earlier rule owns, so a label
                // lying over the art counts as well.
                drawn += glyph != ' ' || (Attribute(*layout.image, column, row) & 0x70) != 0;
            }
        }
        EXPECT_GE(drawn, 10) << layout.name << ": art at columns " << rule.c0 << "-" << rule.c1 << ", rows "
                             << rule.r0 << "-" << rule.r1;
    }
}

// The generator names the tests after the layouts, as in
// Images/ScreenLayout.ArtRegionsAreDrawn/Menu. GoogleTest wants these names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Images, ScreenLayout, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

// The form reads each answer at its place; the blank room after it, this many
// cells by field, is what the applicant sees as the field.
constexpr int kFreeCells[] = {17, 7, 21, 16, 17, 16, 23, 27, 18, 14, 22, 18, 27, 37, 34, 41, 41, 41, 41, 25};
// This ties the two tables by length only. Entry n of kFreeCells must still describe entry n of
// kFieldPlaces, so reorder them together.
static_assert(std::size(kFreeCells) == facts::kFieldPlaces.size());

TEST(FormScreen, EachAnswerHasItsRoomUpToTheNextDrawnCell) {
    const Image& form = display::FormScreen;
    for (std::size_t field = 0; field < facts::kFieldPlaces.size(); ++field) {
        const facts::Place& place = facts::kFieldPlaces[field];
        const int freeCells = kFreeCells[field];
        SCOPED_TRACE("answer at column " + std::to_string(place.column) + ", row " + std::to_string(place.row));
        // Two columns after the label's colon.
        EXPECT_EQ(Glyph(form, place.column - 2, place.row), ':');
        EXPECT_EQ(Glyph(form, place.column - 1, place.row), ' ');
        for (int column = place.column; column < place.column + freeCells; ++column) {
            EXPECT_EQ(Glyph(form, column, place.row), ' ') << Cell(form, column, place.row);
            EXPECT_EQ(Attribute(form, column, place.row), 0x78) << Cell(form, column, place.row);
        }
        const int end = place.column + freeCells;
        // This has to stop the test: at column 81 Glyph would read the first cell of the next row,
        // or beyond the image on row 25.
        ASSERT_LE(end, 80);
        // Together with the loop above this makes the count exact: one cell fewer in the table
        // would find a blank here, one more would hit the drawn cell in the loop.
        EXPECT_NE(Glyph(form, end, place.row), ' ') << "the room ends at a drawn cell" << Cell(form, end, place.row);
    }
}

}  // namespace
