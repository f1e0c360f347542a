// The references must describe real screens: each frame they produce, fed to a
// terminal, has to give exactly the screen it was computed for.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bench/references.h"
#include "bench/terminal_model.h"

namespace {

using bench::Cell;
using bench::Colour;
using bench::Snapshot;

// Both members of each half-block pair are here (0x2580 with 0x2584, 0x258C with 0x2590), so
// random screens reach cells that can be drawn as the opposite half with the colours swapped.
const std::uint32_t kGlyphs[] = {' ', 'A', 'z', '0', '.', 0x2591, 0x2592, 0x2593, 0x2588, 0x2580,
                                 0x2584, 0x258C, 0x2590, 0x2550, 0x00B7, 0x263A};

// levels: how many values each of red, green and blue takes.
Colour RandomColour(std::mt19937& rng, unsigned levels = 4) {
    Colour c;
    c.isDefault = rng() % 8 == 0;
    if (!c.isDefault) {
        // The step is 255 / (levels - 1): four levels give 0, 85, 170 and 255, two give 0 and 255.
        // levels must be at least 2, or the division is by zero.
        c.red = static_cast<std::uint8_t>(rng() % levels * (255 / (levels - 1)));
        c.green = static_cast<std::uint8_t>(rng() % levels * (255 / (levels - 1)));
        c.blue = static_cast<std::uint8_t>(rng() % levels * (255 / (levels - 1)));
    }
    return c;
}

void Randomise(Cell& c, std::mt19937& rng, unsigned levels = 4) {
    c.chars = {};
    c.chars[0] = kGlyphs[rng() % std::size(kGlyphs)];
    if (c.chars[0] == ' ') c.chars[0] = 0;  // as a terminal reports a blank it was never sent
    c.fg = RandomColour(rng, levels);
    c.bg = RandomColour(rng, levels);
}

void RandomCursor(Snapshot& s, std::mt19937& rng) {
    // A position is drawn for a hidden cursor too, so a call takes three numbers from rng whatever
    // the first one says.
    s.cursorVisible = rng() % 2 == 0;
    s.cursorRow = static_cast<int>(rng() % bench::kRows);
    s.cursorColumn = static_cast<int>(rng() % bench::kColumns);
}

// What the terminal shows must look like the target, cell by cell.
void ExpectShows(const Snapshot& shown, const Snapshot& want, const std::string& where) {
    for (std::size_t i = 0; i < want.cells.size(); ++i) {
        // An ASSERT that fails leaves only this function, so the calling test still goes on to its
        // next round. Places are named from 1: with 80 columns, index 85 is row 2 column 6.
        ASSERT_FALSE(bench::LooksDifferent(shown.cells[i], want.cells[i]))
            << where << ": cell row " << i / bench::kColumns + 1 << " column " << i % bench::kColumns + 1;
    }
    ASSERT_EQ(shown.cursorVisible, want.cursorVisible) << where;
    // A hidden cursor may rest anywhere, so its position is not compared.
    if (want.cursorVisible) {
        ASSERT_EQ(shown.cursorRow, want.cursorRow) << where;
        ASSERT_EQ(shown.cursorColumn, want.cursorColumn) << where;
    }
}

// Each way of drawing keeps its own terminal through all five rounds, so from the second round on
// a frame must cover the random screen left by the one before. Both get the same target, and the
// seed is fixed so that a failure repeats.
TEST(References, PlainRedrawAndRendererBeforeDrawAnyScreenOverAnother) {
    std::mt19937 rng(7);
    bench::TerminalModel plainTerm, beforeTerm;
    bench::PlainRedraw plain;
    bench::RendererBefore before;
    for (int round = 0; round < 5; ++round) {
        Snapshot want;
        for (Cell& c : want.cells) Randomise(c, rng);
        RandomCursor(want, rng);
        plainTerm.Feed(plain.Frame(want));
        ExpectShows(plainTerm.Snap(), want, "plain, round " + std::to_string(round));
        beforeTerm.Feed(before.Frame(want));
        ExpectShows(beforeTerm.Snap(), want, "before, round " + std::to_string(round));
    }
}

TEST(References, EncoderFramesTakeTheTerminalFromScreenToScreen) {
    // Sparse and dense changes, runs across row ends, colour-only changes,
    // runs of one cell (REP, erases) and half blocks (drawn swapped), with
    // REP and without. Few colours, as a screen of art has: the encoder's
    // layers are one per pair of them.
    struct Case {
        const char* name;
        int changesPerFrame;
        bool coloursOnly;
        int runLength = 1;
    };
    // Cells are picked with replacement, so even 4000 picks on 2000 cells can leave some as they
    // were. A run length of 2000 fills the whole screen from one pick.
    const Case cases[] = {{"one cell", 1, false},      {"a few cells", 7, false},
                          {"half the screen", 1000, false}, {"every cell", 4000, false},
                          {"colours only", 300, true}, {"runs of one cell", 30, false, 37},
                          {"whole screens of one cell", 1, false, 2000}};
    for (const bool repeat : {true, false}) {
    for (const Case& k : cases) {
        // Reseeded for each case, so the runs with and without REP go through the same screens.
        std::mt19937 rng(11);
        bench::TerminalModel term;
        bench::LayerEncoder lower(repeat);
        Snapshot want = term.Snap();
        for (int frame = 0; frame < 6; ++frame) {
            // The starting screen is read back from the terminal, while want carries its changes
            // on from frame to frame.
            Snapshot before = term.Snap();
            for (int n = 0; n < k.changesPerFrame; ++n) {
                std::size_t at = rng() % want.cells.size();
                Cell& c = want.cells[at];
                if (k.coloursOnly) {
                    c.fg = RandomColour(rng, 2);
                    c.bg = RandomColour(rng, 2);
                } else {
                    // Two levels give eight colours plus the default, so at most 9 x 9 = 81 pairs
                    // of foreground and background.
                    Randomise(c, rng, 2);
                }
                // The run wraps from the last cell to the first: 37 cells from index 1990 fill
                // 1990 to 1999, then 0 to 26.
                for (int r = 1; r < k.runLength; ++r) want.cells[(at + static_cast<std::size_t>(r)) % want.cells.size()] = c;
            }
            RandomCursor(want, rng);
            term.Feed(lower.Frame(before, want));
            ExpectShows(term.Snap(), want,
                        std::string(k.name) + (repeat ? "" : ", no REP") + ", frame " + std::to_string(frame));
        }
    }
    }
}

TEST(References, EncoderBeatsTheOthersAndSendsNothingForWhatCannotBeSeen) {
    bench::TerminalModel term;
    bench::LayerEncoder lower;
    Snapshot screen;
    std::mt19937 rng(3);
    for (Cell& c : screen.cells) Randomise(c, rng);
    term.Feed(lower.Frame(term.Snap(), screen));
    Snapshot shown = term.Snap();
    // Same screen again; then only the foreground of blanks changed.
    EXPECT_EQ(lower.Frame(shown, shown), "");
    // Copying keeps the cursor as shown, so the foregrounds of blanks are the only difference.
    Snapshot blanksRecoloured = shown;
    int blanks = 0;
    for (Cell& c : blanksRecoloured.cells) {
        if (bench::IsBlank(c)) {
            c.fg = RandomColour(rng);
            ++blanks;
        }
    }
    // Without a single blank the next check would compare two equal screens and prove nothing.
    ASSERT_GT(blanks, 0);
    EXPECT_EQ(lower.Frame(shown, blanksRecoloured), "");
    // From a blank terminal, no more than either other way of drawing the screen.
    bench::TerminalModel fresh;
    bench::LayerEncoder encoder;
    bench::PlainRedraw plain;
    bench::RendererBefore before;
    // The encoder needs a screen to start from, here that of a new terminal; the other two take
    // only the target.
    std::size_t ours = encoder.Frame(fresh.Snap(), screen).size();
    EXPECT_LE(ours, plain.Frame(screen).size());
    EXPECT_LE(ours, before.Frame(screen).size());
}

TEST(References, WhatLooksDifferent) {
    Cell a;
    a.chars[0] = 'A';
    a.fg = {false, 255, 255, 255};
    a.bg = {false, 0, 0, 170};
    Cell blank = a;
    blank.chars[0] = ' ';
    struct Case {
        const char* name;
        Cell left, right;
        bool different;
    };
    Cell otherFg = a;
    otherFg.fg.red = 0;
    Cell otherBg = a;
    otherBg.bg.blue = 0;
    Cell otherGlyph = a;
    otherGlyph.chars[0] = 'B';
    Cell blankOtherFg = blank;
    blankOtherFg.fg = {false, 1, 2, 3};
    Cell blankNul = blank;
    blankNul.chars[0] = 0;
    Cell blankOtherBg = blank;
    blankOtherBg.bg = {true, 0, 0, 0};
    Cell upper = a;
    upper.chars[0] = 0x2580;
    // In white on blue, an upper half has white above blue. A lower half shows the same once its
    // foreground is blue and its background white.
    Cell lowerSwapped = upper;
    lowerSwapped.chars[0] = 0x2584;
    std::swap(lowerSwapped.fg, lowerSwapped.bg);
    Cell lowerSame = upper;
    lowerSame.chars[0] = 0x2584;
    Cell left = a;
    left.chars[0] = 0x258C;
    Cell rightSwapped = left;
    rightSwapped.chars[0] = 0x2590;
    std::swap(rightSwapped.fg, rightSwapped.bg);
    const Case cases[] = {
        {"same", a, a, false},
        {"foreground of a glyph", a, otherFg, true},
        {"background", a, otherBg, true},
        {"glyph", a, otherGlyph, true},
        {"glyph to blank", a, blank, true},
        {"foreground of a blank", blank, blankOtherFg, false},
        {"blank as NUL or space", blank, blankNul, false},
        {"background of a blank", blank, blankOtherBg, true},
        {"upper half on B as lower half on A", upper, lowerSwapped, false},
        {"lower half in the same colours", upper, lowerSame, true},
        {"left half as right half swapped", left, rightSwapped, false},
        {"upper half as right half swapped", upper, rightSwapped, true},
    };
    // EXPECT lets the later rows run after a failure, and the name tells which row failed.
    for (const Case& k : cases) EXPECT_EQ(bench::LooksDifferent(k.left, k.right), k.different) << k.name;
}

}  // namespace
