// The road through the program as a user walks it, and what every way out
// must leave behind, for the pseudo-terminal tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <vector>

#include "record.h"
#include "tests/facts.h"
#include "vterm_harness.h"

namespace e2e {

inline constexpr char kTitlePrompt[] = "..Hit ne Key 2 kontinue..";  // title, row 23
inline constexpr char kExitFooter[] = "..Lumo Application Generater Illustrated and Coded By Morvane of Lumo..";  // row 23
inline const std::array<std::string, 6> kLabels = {"Ansi Dept.", "VGA Dept.", "Coding Dept.", "Literature Dept.", "Music Dept.", "Exit Lumo-App"};

// Where the twenty fields are read, in order.
inline constexpr const auto& kFields = facts::kFieldPlaces;

inline constexpr char kDown[] = "\x1b[B";
inline constexpr char kUp[] = "\x1b[A";

// The row (6-11) whose label shows in the highlight colour; 0 if none or several.
inline int HighlightedRow(const Session& s, const std::string& highlight) {
    int found = 0;
    for (int row = 6; row <= 11; ++row) {
        if (s.Text(61, row, static_cast<int>(kLabels[static_cast<std::size_t>(row - 6)].size())) != kLabels[static_cast<std::size_t>(row - 6)]) return 0;
        if (s.Fg(61, row) == highlight) found = found == 0 ? row : -1;
    }
    return found < 0 ? 0 : found;
}

inline bool WaitHighlight(Session& s, int row, const std::string& highlight = Rgb(85, 85, 255)) {
    return s.WaitFor([&] { return HighlightedRow(s, highlight) == row; }, "the menu highlight on row " + std::to_string(row));
}

inline bool WaitTitle(Session& s) {
    return s.WaitFor([&] { return s.Row(23).find(kTitlePrompt) != std::string::npos; }, "the title screen");
}

// Title, a key, the menu faded in with entry 1 highlighted.
inline bool ToMenu(Session& s, const std::string& highlight = Rgb(85, 85, 255)) {
    if (!WaitTitle(s)) return false;
    s.Send(" ");
    return WaitHighlight(s, 6, highlight);
}

inline bool CursorAt(const Session& s, int column, int row) {
    return s.CursorVisible() && s.CursorColumn() == column && s.CursorRow() == row;
}
inline bool WaitCursor(Session& s, int column, int row) {
    return s.WaitFor([&] { return CursorAt(s, column, row); },
                     "the cursor shown at column " + std::to_string(column) + ", row " + std::to_string(row));
}

// From the menu's first entry into the form of entry (1-5), ready for field 1.
inline bool OpenForm(Session& s, int entry) {
    for (int row = 7; row <= entry + 5; ++row) {
        s.Send(kDown);
        if (!WaitHighlight(s, row)) return false;
    }
    s.Send("\r");
    return WaitCursor(s, 13, 8);
}

inline std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFSTOPPED(status)) return "stopped by " + std::to_string(WSTOPSIG(status));
    return "status " + std::to_string(status);
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

// What every way out must leave: the settings as found, nothing switched on,
// the cursor shown on a line of its own under the 25 rows (in a terminal of
// exactly 25 rows, on a blank one, with nothing scrolled away).
inline void ExpectTerminalRestored(const Session& s, int rows = 30) {
    EXPECT_EQ(JoinLines(TermiosDifferences(s.TermiosBefore(), s.TermiosNow())), "") << "terminal settings changed";
    EXPECT_EQ(JoinLines(s.LeftOn()), "") << "left switched on";
    if (rows > 25) {
        EXPECT_GT(s.CursorRow(), 25) << "the cursor (where the prompt comes) is over the screen";
    } else {
        EXPECT_EQ(s.Row(s.CursorRow()).find_first_not_of(' '), std::string::npos)
            << "the prompt's row " << s.CursorRow() << " is not blank:\n" << s.Screen();
    }
    EXPECT_EQ(s.CursorColumn(), 1);
    EXPECT_EQ(s.ScrolledLines(), 0) << "the screen scrolled";
}

inline std::string Describe(const CellState& c) {
    return "U+" + std::to_string(static_cast<unsigned>(c.glyph)) + " " + c.fg + " on " + c.bg;
}

// 80 x 25 cells as a person sees them (a blank has no foreground, a full
// block is a blank on its colour, a lower or right half block is an upper or
// left one in swapped colours), for comparing a redraw with what was there.
inline std::vector<CellState> Snapshot(const Session& s) {
    std::vector<CellState> cells;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            CellState c = s.Cell(column, row);
            if (c.glyph == 0) c.glyph = U' ';
            if (c.glyph == U' ') c.fg.clear();
            if (c.glyph == U'\u2588') c.glyph = U' ', c.bg = c.fg;
            if (c.glyph == U' ') c.fg.clear();
            if (c.glyph == U'\u2584' || c.glyph == U'\u2590') {
                c.glyph = c.glyph == U'\u2584' ? U'\u2580' : U'\u258C';
                std::swap(c.fg, c.bg);
            }
            cells.push_back(c);
        }
    }
    return cells;
}

}  // namespace e2e
