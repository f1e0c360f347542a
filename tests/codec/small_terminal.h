// A small terminal made by hand, enough of ECMA-48 and xterm to read what the
// renderer sends, and a screen of the machine's to hold it against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pc/codec/colours.h"
#include "pc/codec/palette16.h"
#include "pc/codec/render.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace codec_test {

using pc::kColumns;
using pc::kRows;
using pc::codec::ColourMode;
using pc::codec::FrameInput;
using pc::codec::Widen;
using pc::machine::Rgb6;

// A small terminal: enough of ECMA-48 and xterm to read what the renderer sends.
class Terminal {
public:
    // The defaults match no real colour, so a cell the renderer never drew shows up as "solid
    // junk" in ExpectShows. Printing, ECH and EL set written; clearing the screen resets it.
    struct Cell {
        char32_t glyph = U'?';
        std::string fg = "junk", bg = "junk";
        bool written = false;
    };

    Terminal(int columns, int rows) { Resize(columns, rows); }
    // The contents are lost; modes and colours stay, as in a real terminal.
    void Resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        cells_.assign(static_cast<std::size_t>(columns * rows), Cell{});
        row_ = column_ = 0;
        pendingWrap_ = false;
    }

    // Bytes may come in any split: a sequence or character cut off waits for its rest.
    void Feed(std::string_view in) {
        // Bytes wait in held_ until a whole character or sequence is there; only then does
        // Interpret see them.
        held_.append(in);
        std::size_t whole = 0;
        for (std::size_t i = 0; i < held_.size();) {
            unsigned char b = static_cast<unsigned char>(held_[i]);
            // The lead byte gives the length of a UTF-8 character: 0xC3 means 2 bytes, 0xE2 means
            // 3. Malformed input is caught later, in Interpret.
            std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (b == 0x1B) {
                // Starts behind Esc and [, since [ is itself above 0x3F and would pass for a final
                // byte. The loop skips parameters and the last step adds the final byte: for Esc
                // [1;2H n goes from 2 to 5, then 6. If the final byte is still to come, n ends
                // past the held bytes and the sequence waits.
                n = 2;
                while (i + n < held_.size() && static_cast<unsigned char>(held_[i + n]) < 0x40) ++n;
                ++n;
            }
            if (i + n > held_.size()) break;
            i += n;
            whole = i;
        }
        // Copied out before the erase, because Interpret reads through a view.
        std::string bytes = held_.substr(0, whole);
        held_.erase(0, whole);
        Interpret(bytes);
    }

    // Takes whole characters and sequences only; one cut off counts as a test failure here, so
    // split input has to go through Feed.
    void Interpret(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = Escape(bytes, i);
            } else if (b == '\r') {
                column_ = 0;
                pendingWrap_ = false;
                ++i;
            } else if (b == '\n') {
                // Only the row changes; a renderer that wants column 0 must send \r as well. The
                // screen never scrolls: going below the last row fails the test.
                ++row_;
                pendingWrap_ = false;
                ++i;
                EXPECT_LT(row_, rows_) << "scrolled";
            } else if (b == '\t') {  // the first tab stops: every 8 columns
                // From column 3 to 8, from 8 to 16; past the last stop the cursor stays in the
                // last column.
                column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
                pendingWrap_ = false;
                ++i;
            } else if (b == '\b') {
                // With a wrap pending, only the wrap is dropped and the cursor stays in the last
                // column.
                if (column_ > 0 && !pendingWrap_) --column_;
                pendingWrap_ = false;
                ++i;
            } else if (b == '\a') {
                ++bells;
                ++i;
            } else if (b == '\0') {  // filler: terminals ignore it
                ++i;
            } else {
                ASSERT_GE(b, 0x20) << "control byte " << int(b);
                char32_t cp = 0;
                const std::size_t n = pc::cp437::DecodeUtf8(bytes.substr(i), cp);
                ASSERT_GT(n, 0u) << "malformed UTF-8 at byte " << i;
                Print(cp);
                i += n;
            }
        }
    }

    // Column first, both counted from 0. The reference is good until the next Resize.
    Cell& At(int column, int row) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    void ClearWritten() {
        for (Cell& c : cells_) c.written = false;
    }
    // Counts cells, not writes: a cell drawn twice since ClearWritten counts once.
    int Written() const {
        int n = 0;
        for (const Cell& c : cells_) n += c.written;
        return n;
    }

    int bells = 0;
    // -1 until mode 25 is first set or reset, then 1 or 0.
    int cursorVisible = -1;
    int cursorStyle = -1;
    // Counted from 0, while CUP, CHA and VPA count from 1.
    int row_ = 0, column_ = 0;
    int moves = 0;  // CUP sequences seen
    int sgrs = 0;   // SGR sequences seen
    int requests = 0;  // Primary DA requests
    int frameEnds = 0;  // synchronized output ended

private:
    void Print(char32_t cp) {
        // The wrap is put off until the next character. On 80 columns the 80th character leaves
        // the cursor in column 79 and the 81st goes to column 0 of the next row, so the bottom
        // right cell can be filled without scrolling.
        if (pendingWrap_) {
            column_ = 0;
            ++row_;
            pendingWrap_ = false;
            ASSERT_LT(row_, rows_) << "wrapped off the bottom";
        }
        Cell& c = At(column_, row_);
        c = Cell{cp, fg_, bg_, true};
        last_ = cp;
        if (column_ == columns_ - 1) pendingWrap_ = true;
        else ++column_;
    }

    // Carries out the sequence at i and returns the index behind its final byte, where Interpret
    // goes on. Its checks are EXPECT ones because ASSERT needs a function that returns void.
    std::size_t Escape(std::string_view s, std::size_t i) {
        EXPECT_LT(i + 1, s.size());
        EXPECT_EQ(s[i + 1], '[') << "only CSI is sent";
        std::size_t j = i + 2;
        std::string params;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) < 0x40)) params += s[j++];
        EXPECT_LT(j, s.size()) << "sequence cut off";
        char final = s[j];
        std::vector<int> p;
        bool priv = !params.empty() && params[0] == '?';
        std::string digits = priv ? params.substr(1) : params;
        // The space before the final byte belongs to the cursor style sequence; it is taken off so
        // that only digits and semicolons are left to parse.
        bool space = !digits.empty() && digits.back() == ' ';
        if (space) digits.pop_back();
        // -1 marks a parameter left out, and the added semicolon closes the last one: "1;;25"
        // gives 1, -1, 25, and no parameters at all give a single -1.
        int v = -1;
        for (char ch : digits + ";") {
            if (ch == ';') {
                p.push_back(v);
                v = -1;
            } else {
                v = (v < 0 ? 0 : v * 10) + (ch - '0');
            }
        }
        auto arg = [&](std::size_t k, int fallback) { return k < p.size() && p[k] >= 0 ? p[k] : fallback; };
        // A colour change between the last column and the next character must not lose the wrap;
        // every other sequence cancels it.
        pendingWrap_ = pendingWrap_ && final == 'm';
        switch (final) {
        case 'H':
            row_ = arg(0, 1) - 1;
            column_ = arg(1, 1) - 1;
            ++moves;
            break;
        case 'C':
            column_ = std::min(columns_ - 1, column_ + arg(0, 1));
            break;
        case 'D':
            column_ = std::max(0, column_ - arg(0, 1));
            break;
        case 'A':
            row_ = std::max(0, row_ - arg(0, 1));
            break;
        case 'B':
            row_ = std::min(rows_ - 1, row_ + arg(0, 1));
            break;
        case 'I':  // CHT
            for (int k = arg(0, 1); k > 0; --k) column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
            break;
        case 'G':
            // Clipped to the row: on 80 columns, 100 ends in column 79.
            column_ = std::min(columns_, arg(0, 1)) - 1;
            break;
        case 'd':
            row_ = std::min(rows_, arg(0, 1)) - 1;
            break;
        case 'X':  // ECH: from the cursor on, which stays
            // Erased cells get the background as both colours, so Visible sees them as solid. They
            // count as written, unlike those cleared by J.
            for (int k = 0; k < arg(0, 1) && column_ + k < columns_; ++k) At(column_ + k, row_) = Cell{U' ', bg_, bg_, true};
            break;
        case 'K':  // EL 0: to the row's end
            EXPECT_EQ(arg(0, 0), 0);
            for (int c = column_; c < columns_; ++c) At(c, row_) = Cell{U' ', bg_, bg_, true};
            break;
        case 'J':
            // Erased in the background colour in effect, as xterm does.
            EXPECT_EQ(arg(0, 0), 2);
            for (Cell& c : cells_) c = Cell{U' ', bg_, bg_, false};
            break;
        case 'b':
            // last_ is set by Print alone, so moves and colour changes in between do not clear it.
            EXPECT_NE(last_, 0u) << "REP with nothing to repeat";
            // Goes through Print, so repeated characters take the current colours and wrap like
            // sent ones.
            for (int k = arg(0, 1); k > 0; --k) Print(last_);
            break;
        case 'c':
            EXPECT_FALSE(priv);
            ++requests;
            break;
        case 'm':
            ++sgrs;
            Sgr(p);
            break;
        case 'h':
        case 'l':
            EXPECT_TRUE(priv);
            // Other private modes are accepted and have no effect.
            if (arg(0, 0) == 25) cursorVisible = final == 'h';
            if (arg(0, 0) == 2026 && final == 'l') ++frameEnds;
            break;
        case 'q':
            EXPECT_TRUE(space);
            cursorStyle = arg(0, 0);
            break;
        default:
            // A sequence not listed above fails the test, so new output from the renderer needs a
            // case here first.
            ADD_FAILURE() << "unexpected final " << final;
        }
        return j + 1;
    }

    void Sgr(const std::vector<int>& p) {
        for (std::size_t k = 0; k < p.size(); ++k) {
            // An empty parameter means 0, so a bare CSI m resets both colours.
            int n = p[k] < 0 ? 0 : p[k];
            if (n == 0) {
                fg_ = bg_ = "default";
            } else if ((n == 38 || n == 48) && k + 1 < p.size()) {
                // The names written here are compared as text with those from Expected, so both
                // must keep the same form. 48;2;1;2;3 sets the background to "rgb:010203"; k then
                // skips the numbers used up, and the loop goes on with the next attribute.
                std::string& target = n == 38 ? fg_ : bg_;
                char text[32];
                if (p[k + 1] == 2) {
                    std::snprintf(text, sizeof text, "rgb:%02X%02X%02X", p[k + 2], p[k + 3], p[k + 4]);
                    k += 4;
                } else {
                    std::snprintf(text, sizeof text, "idx:%d", p[k + 2]);
                    k += 2;
                }
                target = text;
            } else if (n >= 30 && n <= 37) {
                fg_ = "ansi:" + std::to_string(n - 30);
            } else if (n >= 90 && n <= 97) {
                // Bright colours follow the first eight: 93 gives "ansi:11".
                fg_ = "ansi:" + std::to_string(n - 90 + 8);
            } else if (n >= 40 && n <= 47) {
                bg_ = "ansi:" + std::to_string(n - 40);
            } else if (n >= 100 && n <= 107) {
                bg_ = "ansi:" + std::to_string(n - 100 + 8);
            } else {
                ADD_FAILURE() << "unexpected SGR " << n;
            }
        }
    }

    int columns_ = 0, rows_ = 0;
    std::vector<Cell> cells_;
    std::string fg_ = "default", bg_ = "default";
    bool pendingWrap_ = false;
    char32_t last_ = 0;
    // The unfinished tail between two calls of Feed; Resize leaves it alone.
    std::string held_;
};

// The DAC colour a text colour shows as at power-on, as the machine has it
// after a reset; worked out from its tables so the codec's tests need no machine.
inline Rgb6 PowerOnColour(int colour) { return pc::machine::EgaColour(pc::machine::kPowerOnPalette[colour & 15]); }

// What each text colour should reach the terminal as on this screen, by the
// public colour rules (a terminal that did not answer is taken to show the
// PC's own 16).
inline std::array<std::string, 16> Expected(ColourMode mode, const std::array<Rgb6, 16>& colours,
                                            const std::uint8_t* video) {
    // The colours used on screen together play a part through MeetingsOf, so the names hold for
    // this video content only and must be worked out again when it changes.
    const auto shown = pc::codec::ColoursShown(mode, colours, pc::codec::MeetingsOf(video), pc::codec::kStandard16);
    std::array<std::string, 16> name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char text[32] = "";
        switch (mode) {
        case ColourMode::TrueColour: std::snprintf(text, sizeof text, "rgb:%06X", shown[i]); break;
        case ColourMode::Palette256: std::snprintf(text, sizeof text, "idx:%u", shown[i]); break;
        case ColourMode::Ansi16:
            std::snprintf(text, sizeof text, "ansi:%d", pc::codec::AnsiColour(static_cast<int>(shown[i])));
            break;
        }
        name[i] = text;
    }
    return name;
}

// What a person sees in a cell: one solid colour, or a glyph in two.
inline std::string Visible(char32_t glyph, const std::string& fg, const std::string& bg) {
    // In all these cases the foreground cannot be seen, so a space in any foreground equals any
    // glyph drawn in its own background.
    bool blank = glyph == U' ' || glyph == 0xA0 || glyph == 0 || fg == bg;
    if (blank) return "solid " + bg;
    if (glyph == 0x2588) return "solid " + fg;
    // A lower half in A on B is an upper half in B on A; right and left likewise.
    if (glyph == 0x2584) return Visible(0x2580, bg, fg);
    // Swapping ends after one step, as 0x2580 and 0x258C are not swapped again: 0x2584 in ansi:1
    // on ansi:4 becomes "9600 ansi:4 on ansi:1".
    if (glyph == 0x2590) return Visible(0x258C, bg, fg);
    return std::to_string(static_cast<unsigned>(glyph)) + " " + fg + " on " + bg;
}

struct Machine {
    std::array<std::uint8_t, pc::kVideoBytes> video{};
    std::array<Rgb6, 16> colours{};
    pc::machine::Cursor cursor{0x20, 0, 0, 0};

    Machine() {
        // Two bytes a cell, glyph then attribute: spaces in colour 7 on 0.
        for (std::size_t i = 0; i < video.size(); i += 2) {
            video[i] = ' ';
            video[i + 1] = 0x07;
        }
        for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = PowerOnColour(i);
    }
    void Set(int column, int row, std::uint8_t glyph, std::uint8_t attribute) {
        video[static_cast<std::size_t>((row * kColumns + column) * 2)] = glyph;
        video[static_cast<std::size_t>((row * kColumns + column) * 2 + 1)] = attribute;
    }
    FrameInput Input() const {
        FrameInput in;
        // A pointer into this object, so the Machine must outlive the FrameInput.
        in.video = video.data();
        in.colours = colours;
        in.cursor = cursor;
        return in;
    }
};

// Checks that the terminal shows, cell by cell, what the machine's screen looks like.
inline void ExpectShows(Terminal& t, const Machine& m, ColourMode mode) {
    int wrong = 0;
    const std::array<std::string, 16> colour = Expected(mode, m.colours, m.video.data());
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            std::size_t i = static_cast<std::size_t>((row * kColumns + column) * 2);
            std::uint8_t a = m.video[i + 1];
            // The low four bits are the foreground and bits 4 to 6 the background; bit 7 is left
            // out. 0x9E is colour 14 on 1.
            std::string want = Visible(pc::cp437::ToUnicode(m.video[i]), colour[a & 15], colour[a >> 4 & 7]);
            const Terminal::Cell& c = t.At(column, row);
            std::string got = Visible(c.glyph, c.fg, c.bg);
            // Reports the first three wrong cells only, so a screen that is wrong all over does
            // not flood the output.
            if (want != got && ++wrong <= 3) ADD_FAILURE() << "cell " << column << "," << row << ": " << got << " for " << want;
        }
    }
    bool hidden = pc::machine::CursorHidden(m.cursor);
    EXPECT_EQ(t.cursorVisible, hidden ? 0 : 1);
    // A hidden cursor may be left anywhere; its position counts only when it shows.
    if (!hidden) {
        EXPECT_EQ(t.row_, m.cursor.row);
        EXPECT_EQ(t.column_, m.cursor.column);
    }
}

inline constexpr ColourMode kModes[] = {ColourMode::TrueColour, ColourMode::Palette256, ColourMode::Ansi16};

// Repeatable pseudo-random numbers: the same starting state gives the same run. The arithmetic
// wraps at 32 bits, and the lowest bits of such a generator repeat quickly, so eight are dropped
// and 24 remain. From state 0 the first result is 1013904223 >> 8 = 3960563.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

}  // namespace codec_test
