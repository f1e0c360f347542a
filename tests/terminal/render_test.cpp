/*
 * Replays the bytes the renderer produces into a small in-memory terminal and compares the result
 * with the PC text screen they were drawn from. In the screen tests a Machine supplies a
 * FrameInput, Render turns it into bytes, Terminal interprets them, and ExpectShows compares both
 * sides through Expected and Visible, so that cells encoded differently but looking alike count as
 * equal. A Renderer sends only what differs from its earlier frames, so the order of Render calls
 * matters, and its output belongs on a terminal that received the earlier output unless Invalidate
 * came between. The terminal's counters run on across frames, so tests clear them just before the
 * frame they measure. Further tests cover frame pacing through FrameFlow and the colour
 * conversions that the modes rest on.
 */
#include "pc/codec/render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pc/codec/flow.h"
#include "pc/cp437.h"

namespace {

using pc::kColumns;
using pc::kRows;
using pc::machine::Rgb6;
using pc::codec::ColourMode;
using pc::codec::FrameInput;
using pc::codec::Renderer;

// A small terminal: enough of ECMA-48 and xterm to read what the renderer sends.
class Terminal {
public:
    // A cell that was never drawn has equal colours, so Visible turns it into "solid junk". No
    // colour from Expected is called that, so a cell the renderer forgot shows up as a mismatch
    // even where a blank was wanted.
    struct Cell {
        char32_t glyph = U'?';
        std::string fg = "junk", bg = "junk";
        // Set by Print even when the same glyph is printed again, so Written() counts what was
        // sent and not what changed. An erase leaves it false.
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
        held_.append(in);
        // Length of the part of held_ that ends on a complete character or sequence; only that
        // much goes on to Interpret.
        std::size_t whole = 0;
        for (std::size_t i = 0; i < held_.size();) {
            unsigned char b = static_cast<unsigned char>(held_[i]);
            // The lead byte alone gives the length of a UTF-8 character; whether the bytes are
            // well formed is left to DecodeUtf8 in Interpret.
            std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (b == 0x1B) {
                // Starts past ESC and '[', because '[' is itself 0x40 or above and would end the
                // scan for the final byte at once.
                n = 2;
                while (i + n < held_.size() && static_cast<unsigned char>(held_[i + n]) < 0x40) ++n;
                // Counts the final byte. With "\x1b[4;41" held, the scan stops at 6, the end of
                // the input, and this makes 7, so the check below keeps the sequence until its
                // final byte arrives.
                ++n;
            }
            if (i + n > held_.size()) break;
            i += n;
            whole = i;
        }
        // Copied out before the erase, since Interpret works on a view and must not look into
        // held_ while that changes.
        std::string bytes = held_.substr(0, whole);
        held_.erase(0, whole);
        Interpret(bytes);
    }

    // Expects whole characters and sequences, as Feed cuts them. CR, LF, BEL and ESC are the only
    // control bytes accepted; a failed ASSERT leaves this method and drops the rest of the piece.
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
                // A line feed keeps the column, so reaching the start of the next row takes a
                // carriage return as well. This terminal does not scroll: going below the last row
                // is a test failure.
                ++row_;
                pendingWrap_ = false;
                ++i;
                EXPECT_LT(row_, rows_) << "scrolled";
            } else if (b == '\a') {
                ++bells;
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

    // Column first, then row, both counted from 0 and both inside the current size, because the
    // cells lie row by row in one vector.
    Cell& At(int column, int row) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    void ClearWritten() {
        for (Cell& c : cells_) c.written = false;
    }
    int Written() const {
        int n = 0;
        for (const Cell& c : cells_) n += c.written;
        return n;
    }

    int bells = 0;
    // -1 until the terminal is told to show or hide its cursor, then 1 or 0, so a test can tell
    // "hidden" from "never mentioned".
    int cursorVisible = -1;
    // Stays -1 as long as no style sequence comes, which the cursor test uses to check that none
    // was sent.
    int cursorStyle = -1;
    // Where the next glyph goes, counted from 0. ExpectShows compares it with the machine's cursor
    // after a frame.
    int row_ = 0, column_ = 0;
    // Counts absolute moves only; relative ones, CR and LF leave it alone.
    int moves = 0;  // CUP sequences seen
    int sgrs = 0;   // SGR sequences seen
    int requests = 0;  // Primary DA requests
    int frameEnds = 0;  // synchronized output ended

private:
    void Print(char32_t cp) {
        // The wrap is put off until a further glyph arrives. After printing in column 79 of 80 the
        // cursor still stands on 79, and the next glyph lands in column 0 of the row below.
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

    // Reads one CSI sequence starting at index i, applies it and returns the index just past its
    // final byte, from which Interpret goes on.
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
        // The style sequence has a space between its number and the final 'q'. It is taken off
        // here so that the number loop meets only digits and semicolons.
        bool space = !digits.empty() && digits.back() == ' ';
        if (space) digits.pop_back();
        // -1 marks a number left out, which is not the same as a 0 that was sent.
        int v = -1;
        // The added semicolon flushes the last number: "4;41" gives {4, 41} and an empty string
        // gives {-1}, so p has at least one entry.
        for (char ch : digits + ";") {
            if (ch == ';') {
                p.push_back(v);
                v = -1;
            } else {
                v = (v < 0 ? 0 : v * 10) + (ch - '0');
            }
        }
        auto arg = [&](std::size_t k, int fallback) { return k < p.size() && p[k] >= 0 ? p[k] : fallback; };
        // A colour change between the last column and the next glyph keeps the wrap pending. Any
        // other sequence cancels it, so a glyph sent after one is not carried to the next row.
        pendingWrap_ = pendingWrap_ && final == 'm';
        switch (final) {
        case 'H':
            // Positions are sent counted from 1 and kept from 0: "4;41" means row 3, column 40.
            // With the numbers left out the cursor goes to the top left.
            row_ = arg(0, 1) - 1;
            column_ = arg(1, 1) - 1;
            ++moves;
            break;
        case 'C':
            // Relative moves stop at the edges and neither wrap nor scroll.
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
        case 'J':
            // Erased in the background colour in effect, as xterm does.
            EXPECT_EQ(arg(0, 0), 2);
            // Both colours become the background, so Visible sees one solid colour whatever the
            // foreground was. The cursor stays where it is, and the cells do not count as written.
            for (Cell& c : cells_) c = Cell{U' ', bg_, bg_, false};
            break;
        case 'b':
            EXPECT_NE(last_, 0u) << "REP with nothing to repeat";
            // Repeats go through Print, so they take the colours now in effect, wrap at the row's
            // end and count as written, as if the glyph had been sent that often.
            for (int k = arg(0, 1); k > 0; --k) Print(last_);
            break;
        case 'c':
            EXPECT_FALSE(priv);
            // A Primary DA request has no '?'. Nothing is answered here; the slow link test counts
            // the requests and hands the answers to FrameFlow itself.
            ++requests;
            break;
        case 'm':
            ++sgrs;
            Sgr(p);
            break;
        case 'h':
        case 'l':
            EXPECT_TRUE(priv);
            // Modes other than 25 and 2026 are accepted without effect. For 2026 just the end is
            // counted, one for a frame wrapped in synchronized output.
            if (arg(0, 0) == 25) cursorVisible = final == 'h';
            if (arg(0, 0) == 2026 && final == 'l') ++frameEnds;
            break;
        case 'q':
            EXPECT_TRUE(space);
            cursorStyle = arg(0, 0);
            break;
        default:
            ADD_FAILURE() << "unexpected final " << final;
        }
        return j + 1;
    }

    // Keeps colours as text in the form Expected builds, so the two can be compared directly.
    // Attributes such as bold are not expected from the renderer and fail the test.
    void Sgr(const std::vector<int>& p) {
        for (std::size_t k = 0; k < p.size(); ++k) {
            // A number left out counts as 0, so a bare "\x1b[m" resets the colours.
            int n = p[k] < 0 ? 0 : p[k];
            if (n == 0) {
                fg_ = bg_ = "default";
            } else if ((n == 38 || n == 48) && k + 1 < p.size()) {
                std::string& target = n == 38 ? fg_ : bg_;
                char text[32];
                if (p[k + 1] == 2) {
                    std::snprintf(text, sizeof text, "rgb:%02X%02X%02X", p[k + 2], p[k + 3], p[k + 4]);
                    // Together with the loop's own step this passes all five numbers of
                    // 38;2;r;g;b. Otherwise a component of 0 would be read as a reset and one of
                    // 48 as a new background.
                    k += 4;
                } else {
                    std::snprintf(text, sizeof text, "idx:%d", p[k + 2]);
                    k += 2;
                }
                target = text;
            } else if (n >= 30 && n <= 37) {
                fg_ = "ansi:" + std::to_string(n - 30);
            } else if (n >= 90 && n <= 97) {
                // Bright colours follow the first eight: 97 gives 97 - 90 + 8 = 15, white.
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
    // The colours in effect, taken by each glyph printed and by an erase. They outlast a resize.
    std::string fg_ = "default", bg_ = "default";
    bool pendingWrap_ = false;
    // The last glyph printed, for REP; 0 until there is one.
    char32_t last_ = 0;
    std::string held_;
};

using pc::codec::Widen;

// The colour a text colour should reach the terminal as, worked out here on its own.
std::string Expected(ColourMode mode, const Rgb6& c) {
    char text[32];
    switch (mode) {
    case ColourMode::TrueColour:
        // Must match the text Sgr stores, down to the upper-case digits. A component of 13 widens
        // to 0x34, so a grey of 13, 13, 13 reads "rgb:343434".
        std::snprintf(text, sizeof text, "rgb:%02X%02X%02X", Widen(c.red), Widen(c.green), Widen(c.blue));
        return text;
    case ColourMode::Palette256:
        return "idx:" + std::to_string(pc::codec::Nearest256(Widen(c.red), Widen(c.green), Widen(c.blue)));
    case ColourMode::Ansi16: {
        // The nearest of the PC's own 16, as a terminal that did not answer
        // is taken to show them.
        const std::uint32_t rgb = static_cast<std::uint32_t>(Widen(c.red) << 16 | Widen(c.green) << 8 | Widen(c.blue));
        // Nearest16 gives a colour in the PC's order and the terminal numbers them in ANSI order,
        // so blue goes from 1 to 4 before the comparison.
        return "ansi:" + std::to_string(pc::codec::AnsiColour(pc::codec::Nearest16(rgb, pc::codec::kStandard16)));
    }
    }
    return "";
}

// What a person sees in a cell: one solid colour, or a glyph in two.
std::string Visible(char32_t glyph, const std::string& fg, const std::string& bg) {
    // Equal colours hide any glyph, so this comes before the block cases. 0xA0 is the no-break
    // space that FFh maps to. A blank's foreground is left out of the result because it cannot be
    // seen.
    bool blank = glyph == U' ' || glyph == 0xA0 || glyph == 0 || fg == bg;
    if (blank) return "solid " + bg;
    if (glyph == 0x2588) return "solid " + fg;
    // A lower half in A on B is an upper half in B on A; right and left likewise.
    if (glyph == 0x2584) return Visible(0x2580, bg, fg);
    // The swap goes one level deep, as 0x2580 and 0x258C are not turned again. A lower half blue
    // on red and an upper half red on blue both end as the upper half, red on blue.
    if (glyph == 0x2590) return Visible(0x258C, bg, fg);
    return std::to_string(static_cast<unsigned>(glyph)) + " " + fg + " on " + bg;
}

// The PC's side of a comparison: text memory, the sixteen DAC colours and the cursor. It starts as
// blanks in grey on black with the cursor hidden.
struct Machine {
    // Two bytes a cell, row by row: the glyph at the even offset, its attribute right after it.
    std::array<std::uint8_t, pc::kVideoBytes> video{};
    std::array<Rgb6, 16> colours{};
    // In the order start, end, column, row. Bit 0x20 in the start hides the cursor.
    pc::machine::Cursor cursor{0x20, 0, 0, 0};

    Machine() {
        for (std::size_t i = 0; i < video.size(); i += 2) {
            video[i] = ' ';
            video[i + 1] = 0x07;
        }
        pc::machine::Reset();
        // Tests fade this copy and leave the machine's own colours alone, so the patch test can
        // still read the full colours from TextColour in the middle of a fade.
        for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = pc::machine::TextColour(i);
    }
    // Takes the column before the row. With 80 columns, column 40 of row 3 has its glyph at (3 *
    // 80 + 40) * 2 = 560 and its attribute at 561.
    void Set(int column, int row, std::uint8_t glyph, std::uint8_t attribute) {
        video[static_cast<std::size_t>((row * kColumns + column) * 2)] = glyph;
        video[static_cast<std::size_t>((row * kColumns + column) * 2 + 1)] = attribute;
    }
    FrameInput Input() const {
        FrameInput in;
        // A pointer into this Machine, so the Machine must live as long as the FrameInput is used.
        // The tests build a new one for each frame.
        in.video = video.data();
        in.colours = colours;
        in.cursor = cursor;
        return in;
    }
};

// Checks that the terminal shows, cell by cell, what the machine's screen looks like.
void ExpectShows(Terminal& t, const Machine& m, ColourMode mode) {
    // Counts cells that look wrong. The first three are reported; a broken frame would otherwise
    // print up to 2000 lines.
    int wrong = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            std::size_t i = static_cast<std::size_t>((row * kColumns + column) * 2);
            std::uint8_t a = m.video[i + 1];
            // The low four bits of the attribute are the foreground and the next three the
            // background. Bit 7 is ignored, so 0x9E has to look the same as 0x1E: yellow on blue.
            std::string want = Visible(pc::cp437::ToUnicode(m.video[i]), Expected(mode, m.colours[a & 15]),
                                       Expected(mode, m.colours[a >> 4 & 7]));
            const Terminal::Cell& c = t.At(column, row);
            std::string got = Visible(c.glyph, c.fg, c.bg);
            if (want != got && ++wrong <= 3) ADD_FAILURE() << "cell " << column << "," << row << ": " << got << " for " << want;
        }
    }
    bool hidden = pc::machine::CursorHidden(m.cursor);
    EXPECT_EQ(t.cursorVisible, hidden ? 0 : 1);
    // A hidden cursor may be left anywhere, so its place is checked only while it shows.
    if (!hidden) {
        EXPECT_EQ(t.row_, m.cursor.row);
        EXPECT_EQ(t.column_, m.cursor.column);
    }
}

// RowsShowing's table lists its expected values in this order; keep the two in step.
constexpr ColourMode kModes[] = {ColourMode::TrueColour, ColourMode::Palette256, ColourMode::Ansi16};

// A fixed seed gives the same screens on each run, so a failure can be repeated. The state wraps
// at 32 bits, and the low 8 bits are dropped because they repeat after short periods.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// One renderer and one terminal live through all twelve frames, so a cell wrongly left out of an
// update stays stale and is caught by the comparison after it.
TEST(Renderer, TerminalShowsTheScreenThroughManyChangesInEveryMode) {
    for (ColourMode mode : kModes) {
        for (int variant = 0; variant < 4; ++variant) {
            // Variants 0 and 2 are 80 wide, where a row's last cell leaves a wrap pending; 1 and 3
            // are 132 wide, where there is room to the right of the PC's screen.
            const int width = variant % 2 ? 132 : 80;
            const bool compact = variant >= 2;  // with erases in colour and REP
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " width " << width << " compact " << compact);
            auto r = std::make_unique<Renderer>(mode);
            r->SetDrawing(compact, compact);
            Terminal t(width, 30);
            Machine m;
            // The seed leaves compact out, so both ways of drawing are put through the same
            // frames.
            Lcg rng{static_cast<std::uint32_t>(width) * 7 + static_cast<std::uint32_t>(mode)};
            for (int frame = 0; frame < 12; ++frame) {
                int changes = frame == 0 ? 2000 : static_cast<int>(rng.Next() % 300);
                for (int k = 0; k < changes; ++k) {
                    m.Set(static_cast<int>(rng.Next() % 80), static_cast<int>(rng.Next() % 25),
                          static_cast<std::uint8_t>(rng.Next()), static_cast<std::uint8_t>(rng.Next()));
                }
                // Runs of one cell, some to the row's end or just short of it.
                for (int k = 0; k < 4; ++k) {
                    int row = static_cast<int>(rng.Next() % 25), from = static_cast<int>(rng.Next() % 80);
                    // The first run goes to the last column, the second stops one short of it, and
                    // the others are up to 30 cells long, cut off at column 79 by the loop below.
                    int to = k == 0 ? 79 : k == 1 ? 78 : from + static_cast<int>(rng.Next() % 30);
                    std::uint8_t glyph = static_cast<std::uint8_t>(k == 2 ? 0xDC : rng.Next());
                    std::uint8_t attribute = static_cast<std::uint8_t>(rng.Next());
                    for (int c = from; c <= to && c < 80; ++c) m.Set(c, row, glyph, attribute);
                }
                // Frames 2, 5, 8 and 11 also change a DAC colour, which alters how cells look
                // though their bytes in video memory stay the same.
                if (frame % 3 == 2) {
                    Rgb6& c = m.colours[rng.Next() % 16];
                    c = Rgb6{static_cast<std::uint8_t>(rng.Next() % 64), static_cast<std::uint8_t>(rng.Next() % 64),
                             static_cast<std::uint8_t>(rng.Next() % 64)};
                }
                // Every fourth frame hides the cursor; in the others it shows at a random place
                // that the frame has to end on.
                m.cursor = {static_cast<std::uint8_t>(frame % 4 == 0 ? 0x20 : rng.Next() % 8), 7,
                            static_cast<std::uint8_t>(rng.Next() % 80), static_cast<std::uint8_t>(rng.Next() % 25)};
                t.Feed(r->Render(m.Input(), width, 30));
                ExpectShows(t, m, mode);
            }
        }
    }
}

// Erasing in colour, REP and the half blocks' two ways round each make a
// frame shorter, and the terminal still shows the screen.
TEST(Renderer, CompactDrawingSendsFewerBytesForTheSameScreen) {
    struct Case {
        const char* name;
        void (*draw)(Machine&);
        std::size_t mostBytes;  // of the second frame, drawn compactly
    };
    // In the last case 0xDF in 0x14 and 0xDC in 0x41 both show red above blue, so the 80 cells are
    // one picture repeated and can go out as a single run.
    const Case cases[] = {
        {"a clear screen", [](Machine&) {}, 40},
        {"a row of one glyph", [](Machine& m) { for (int c = 0; c < 80; ++c) m.Set(c, 5, 0xB1, 0x1E); }, 90},
        {"half blocks drawn both ways round",
         [](Machine& m) { for (int c = 0; c < 80; ++c) m.Set(c, 7, c % 2 ? 0xDC : 0xDF, c % 2 ? 0x41 : 0x14); }, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::size_t bytes[2];
        for (bool compact : {false, true}) {
            auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
            r->SetDrawing(compact, compact);
            Terminal t(80, 25);
            Machine m;
            // Black on black throughout, so that only what draw adds can be seen.
            for (std::size_t i = 0; i < m.video.size(); i += 2) m.video[i + 1] = 0x00;  // black
            t.Feed(r->Render(m.Input(), 80, 25));
            std::size_t first = r->Render(m.Input(), 80, 25).size();
            EXPECT_EQ(first, 0u);
            k.draw(m);
            r->Invalidate();  // as after a resize: everything again
            // The full redraw goes to a new terminal whose cells are all junk, so anything it
            // leaves out is noticed.
            Terminal fresh(80, 25);
            std::string_view frame = r->Render(m.Input(), 80, 25);
            fresh.Feed(frame);
            ExpectShows(fresh, m, ColourMode::TrueColour);
            bytes[compact] = frame.size();
        }
        EXPECT_LE(bytes[1], k.mostBytes);
        // The plain frame comes first in the loop and lands in bytes[0]. A compact frame of 90
        // bytes passes only if the plain one took more than 900.
        EXPECT_LT(bytes[1] * 10, bytes[0]);
    }
}

// Block art is small patches in a few colours. Drawn row by row a fade step
// changes colour at every patch; drawn colour by colour, once per colour.
// Half blocks join either colour pair, blanks any foreground, full blocks any
// background; repeats and the last column still come out right.
TEST(Renderer, PatchesInFewColoursTakeAColourChangePerColour) {
    struct Patch {
        std::uint8_t glyph, attribute;
    };
    // 0xE4 has the blink bit set, so its background is 14 & 7 = 6, brown. Both 0x01 patches share
    // one pair, and the blank and the full block can join others, which leaves seven different
    // pairs.
    constexpr Patch kPatches[] = {{0xB0, 0x01}, {0xDE, 0x0E}, {0xDF, 0x4E}, {0xDC, 0xE4}, {' ', 0x40},
                                  {0xDB, 0x0C}, {'.', 0x07}, {0xDD, 0x1E}, {0xB1, 0x01}};
    for (ColourMode mode : kModes) {
        for (bool compact : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " compact " << compact);
            auto r = std::make_unique<Renderer>(mode);
            r->SetDrawing(compact, compact);
            Terminal t(80, 25);
            Machine m;
            Lcg rng{7u + static_cast<std::uint32_t>(mode)};
            for (int row = 0; row < 25; ++row) {
                for (int column = 0; column < 80;) {
                    const Patch& p = kPatches[rng.Next() % std::size(kPatches)];
                    // Patches are 1 to 4 cells long, 2.5 on average, and are cut at the row's end:
                    // 2000 cells make about 800 of them.
                    for (int n = 1 + static_cast<int>(rng.Next() % 4); n > 0 && column < 80; --n, ++column)
                        m.Set(column, row, p.glyph, p.attribute);
                }
            }
            t.Feed(r->Render(m.Input(), 80, 25));
            ExpectShows(t, m, mode);
            // A fade-in's steps: every colour moves, so every cell changes.
            for (int step = 0; step < 6; ++step) {
                for (std::size_t i = 0; i < 16; ++i) {
                    // Scaled from the full colours and not from the last step, so rounding does
                    // not add up. A component of 63 goes 9, 18, 27, 36, 45, 54.
                    Rgb6 full = pc::machine::TextColour(static_cast<int>(i));
                    auto Part = [step](std::uint8_t v) { return static_cast<std::uint8_t>(v * (step + 1) / 7); };
                    m.colours[i] = Rgb6{Part(full.red), Part(full.green), Part(full.blue)};
                }
                t.sgrs = 0;
                t.Feed(r->Render(m.Input(), 80, 25));
                ExpectShows(t, m, mode);
                // Seven colour pairs, each a change or two: far fewer than the
                // patches (about 800).
                if (mode == ColourMode::TrueColour) {
                    // Seven pairs at two changes each make 14; the limit leaves two to spare.
                    EXPECT_LE(t.sgrs, 16);
                }
            }
        }
    }
}

TEST(Renderer, FadeStepsShowTheDacColoursExactlyIn24Bit) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    m.Set(0, 0, 'A', 0x0F);  // white
    m.Set(1, 0, 'B', 0x09);  // light blue
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(0, 0).fg, "rgb:FFFFFF");
    EXPECT_EQ(t.At(1, 0).fg, "rgb:5555FF");
    // 13 widens to 13 << 2 | 13 >> 4 = 52, which is 0x34. Only the 'A' uses colour 15, so this one
    // cell is all the next frame may write.
    m.colours[15] = Rgb6{13, 13, 13};  // a step of the fade-out: 63 -> 13
    t.ClearWritten();
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(0, 0).fg, "rgb:343434");
    EXPECT_EQ(t.Written(), 1);
}

// Compares colour numbers directly and not through ExpectShows, because Expected assumes the PC's
// standard sixteen and this terminal has its own greys.
TEST(Renderer, SixteenColoursAreTheNearestOfTheTerminalsOwn) {
    auto r = std::make_unique<Renderer>(ColourMode::Ansi16);
    pc::codec::Palette16 xterm = pc::codec::kStandard16;
    xterm[7] = 0xE5E5E5;  // as xterm answers: a grey far lighter than the PC's
    xterm[8] = 0x7F7F7F;
    r->SetPalette16(xterm);
    Terminal t(80, 25);
    Machine m;
    m.Set(0, 0, 'A', 0x70);  // black on grey
    m.Set(1, 0, 'B', 0x0F);  // white
    t.Feed(r->Render(m.Input(), 80, 25));
    // The PC's grey is 0xAA = 170: 43 away from 0x7F but 59 from 0xE5, so the dark grey wins.
    EXPECT_EQ(t.At(0, 0).bg, "ansi:8") << "the PC's grey is nearer xterm's dark grey";
    EXPECT_EQ(t.At(1, 0).fg, "ansi:15");
    // 40 widens to 162, which is 35 from 0x7F and 67 from 0xE5. The 50 further down widens to 203,
    // only 26 from 0xE5, and so takes colour 7.
    m.colours[15] = Rgb6{40, 40, 40};  // a step of the fade-out
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(1, 0).fg, "ansi:8");
    m.colours[15] = Rgb6{50, 50, 50};
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(1, 0).fg, "ansi:7");
}

// Each change alters the machine's state but nothing a person could see in the mode given, so the
// second frame must be empty.
TEST(Renderer, SendsNothingWhenNothingVisibleChanged) {
    struct Change {
        const char* name;
        void (*apply)(Machine&);
        ColourMode mode;
    };
    const Change changes[] = {
        {"nothing", [](Machine&) {}, ColourMode::TrueColour},
        {"a blank's foreground", [](Machine& m) { m.Set(5, 5, ' ', 0x0F); }, ColourMode::TrueColour},
        {"00h, 20h and FFh are all blanks", [](Machine& m) { m.Set(6, 5, 0x00, 0x07); m.Set(7, 5, 0xFF, 0x07); }, ColourMode::Palette256},
        {"a full block's background", [](Machine& m) { m.Set(10, 10, 0xDB, 0x4E); }, ColourMode::TrueColour},
        {"a glyph in its own background colour", [](Machine& m) { m.Set(11, 10, 'B', 0x44); }, ColourMode::TrueColour},
        {"blink", [](Machine& m) { m.Set(12, 10, 'x', 0x9E); }, ColourMode::TrueColour},
        {"a DAC step too small for 16 colours", [](Machine& m) { m.colours[14] = Rgb6{60, 63, 24}; }, ColourMode::Ansi16},
        {"a DAC step too small for 256 colours", [](Machine& m) { m.colours[14] = Rgb6{63, 63, 20}; }, ColourMode::Palette256},
        {"a hidden cursor moving", [](Machine& m) { m.cursor.column = 40; }, ColourMode::TrueColour},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<Renderer>(c.mode);
        Machine m;
        // The cells that the changes build on. The full block and the 'x' are drawn in colour 14;
        // without them the DAC cases would pass simply because yellow is not on the screen.
        m.Set(10, 10, 0xDB, 0x1E);
        m.Set(11, 10, 'A', 0x44);
        m.Set(12, 10, 'x', 0x1E);
        m.colours[14] = Rgb6{63, 63, 21};  // yellow
        // The first frame must send something, or an empty second one would prove nothing.
        ASSERT_FALSE(r->Render(m.Input(), 80, 25).empty());
        c.apply(m);
        EXPECT_EQ(r->Render(m.Input(), 80, 25), "");
    }
}

TEST(Renderer, AChangedCellSendsOnlyItself) {
    for (ColourMode mode : kModes) {
        SCOPED_TRACE(int(mode));
        auto r = std::make_unique<Renderer>(mode);
        Terminal t(100, 30);
        Machine m;
        for (int column = 0; column < 80; ++column) m.Set(column, 3, static_cast<std::uint8_t>('a' + column % 26), 0x1F);
        t.Feed(r->Render(m.Input(), 100, 30));
        t.ClearWritten();
        t.moves = t.sgrs = 0;
        m.Set(40, 3, 'Z', 0x1F);
        std::string_view frame = r->Render(m.Input(), 100, 30);
        t.Feed(frame);
        EXPECT_EQ(t.Written(), 1);
        EXPECT_TRUE(t.At(40, 3).written);
        EXPECT_LE(t.moves, 1);
        // Eight bytes: a full move to row 4, column 41 and the glyph. That leaves no room for a
        // colour change beside such a move.
        EXPECT_LE(frame.size(), std::string_view("\x1b[4;41HZ").size()) << "more than one move to the cell";
        EXPECT_LE(t.sgrs, 1);
        ExpectShows(t, m, mode);
    }
}

TEST(Renderer, MovesAreCoalesced) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    t.Feed(r->Render(m.Input(), 80, 25));
    // Two cells close together on a row, then the last of a row and the first of the next.
    m.Set(10, 4, 'a', 0x07);
    m.Set(13, 4, 'b', 0x07);
    m.Set(79, 6, 'c', 0x07);
    m.Set(0, 7, 'd', 0x07);
    t.moves = 0;
    t.Feed(r->Render(m.Input(), 80, 25));
    // One move for each group. The two cells between 'a' and 'b' and the step from column 79 to
    // the next row have to be crossed without an absolute move, and the hidden cursor needs none
    // at the end.
    EXPECT_EQ(t.moves, 2);
    ExpectShows(t, m, ColourMode::TrueColour);
    // The cursor already where it must be: no move at all.
    m.cursor = {6, 7, 5, 9};
    t.Feed(r->Render(m.Input(), 80, 25));
    t.moves = 0;
    m.Set(5, 9, 'e', 0x07);
    m.cursor.column = 6;
    std::string_view bytes = r->Render(m.Input(), 80, 25);
    t.Feed(bytes);
    EXPECT_EQ(t.moves, 0);
    EXPECT_EQ(bytes, "e");  // colours set, cursor there and left where it must be
}

TEST(Renderer, CursorShapeAndVisibility) {
    struct Shape {
        std::uint8_t start, end;
        bool styles;  // the terminal told us its cursor style
        // What the terminal must end with: visible 1 or 0, and style 1 for a block, 3 for an
        // underline or -1 for none sent.
        int visible, style;
    };
    const Shape shapes[] = {{6, 7, true, 1, 3},     {0, 7, true, 1, 1},     {2, 7, true, 1, 1},
                            {7, 7, true, 1, 3},     {0x20, 0, true, 0, -1}, {0x26, 7, true, 0, -1},
                            // Otherwise its own cursor shows, whatever the shape.
                            {6, 7, false, 1, -1},   {0, 7, false, 1, -1},   {0x20, 0, false, 0, -1}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << int(s.start) << "-" << int(s.end) << (s.styles ? "" : " without styles"));
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        r->SetCursorStyles(s.styles);
        Terminal t(80, 25);
        Machine m;
        m.cursor = {s.start, s.end, 12, 20};
        t.Feed(r->Render(m.Input(), 80, 25));
        EXPECT_EQ(t.cursorVisible, s.visible);
        EXPECT_EQ(t.cursorStyle, s.style);
        ExpectShows(t, m, ColourMode::TrueColour);
    }
}

TEST(Renderer, InvalidateRedrawsEverything) {
    auto r = std::make_unique<Renderer>(ColourMode::Palette256);
    Machine m;
    // Fills all 2000 cells; the casts keep the low 8 bits, so glyphs and attributes run through
    // many values.
    for (int k = 0; k < 2000; ++k) m.Set(k % 80, k / 80, static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(k * 13));
    m.cursor = {6, 7, 3, 3};
    // This frame is thrown away: the renderer takes it as shown, while the terminal made below
    // never saw it. Without Invalidate the next frame would leave that terminal full of junk.
    r->Render(m.Input(), 80, 25);
    r->Invalidate();
    Terminal t(80, 25);  // the terminal has lost what it showed
    t.Feed(r->Render(m.Input(), 80, 25));
    ExpectShows(t, m, ColourMode::Palette256);
    // The cursor's style has to be sent again along with the cells.
    EXPECT_EQ(t.cursorStyle, 3);
}

TEST(Renderer, TooSmallATerminalGetsANoticeUntilItGrows) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Machine m;
    m.Set(0, 0, 'Q', 0x0F);
    Terminal t(70, 20);
    // One renderer goes through all the sizes. Resize empties the terminal each time, so the
    // notice must be drawn afresh for each size. The last one is wide enough but a row short,
    // which still counts as too small.
    for (auto [columns, rows] : {std::pair{70, 20}, std::pair{60, 20}, std::pair{30, 10}, std::pair{12, 24}, std::pair{200, 24}}) {
        SCOPED_TRACE(columns);
        t.Resize(columns, rows);
        t.Feed(r->Render(m.Input(), columns, rows));
        std::string all;
        std::vector<std::string> lines;
        for (int row = 0; row < rows; ++row) {
            std::string line;
            // A cell that was neither drawn nor erased reads as '?', so it would spoil the checks
            // for blank rows and centring.
            for (int column = 0; column < columns; ++column) line += static_cast<char>(t.At(column, row).glyph);
            // The first and last visible characters give the margins. The 45 characters of the
            // first sentence in 70 columns leave 25 over, 12 on one side and 13 on the other.
            std::size_t left = line.find_first_not_of(' '), right = line.find_last_not_of(' ');
            if (left == std::string::npos) continue;
            // Centred: as much room on the left as on the right, give or take one.
            EXPECT_LE(std::abs(static_cast<int>(left) - (columns - 1 - static_cast<int>(right))), 1) << line;
            lines.push_back(line.substr(left, right - left + 1));
            // Rows are joined by single spaces, so a sentence broken between words reads whole
            // again wherever the breaks fell.
            all += lines.back() + " ";
        }
        EXPECT_NE(all.find("lumo-app needs a terminal of at least 80 x 25"), std::string::npos) << all;
        std::string size = "(this one is " + std::to_string(columns) + " x " + std::to_string(rows) + ")";
        EXPECT_NE(all.find(size), std::string::npos) << all;
        // Where the size fits a line, it is not broken up.
        bool whole = false;
        for (const std::string& line : lines) whole = whole || line.find(size) != std::string::npos;
        // At 12 columns the 21 characters of "(this one is 12 x 24)" cannot fit on a row, so there
        // it may be broken.
        EXPECT_TRUE(whole || columns < static_cast<int>(size.size())) << all;
        EXPECT_EQ(all.find('Q'), std::string::npos);
        EXPECT_EQ(t.cursorVisible, 0);
        // The same size again sends nothing: the notice is drawn once.
        EXPECT_EQ(r->Render(m.Input(), columns, rows), "");
    }
    t.Resize(80, 25);
    t.Feed(r->Render(m.Input(), 80, 25));
    ExpectShows(t, m, ColourMode::TrueColour);
}

TEST(Renderer, EveryGlyphReachesTheTerminalAsItsUnicodeCharacter) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    for (int g = 0; g < 256; ++g) m.Set(g % 80, g / 80, static_cast<std::uint8_t>(g), 0x1E);
    t.Feed(r->Render(m.Input(), 80, 25));
    for (int g = 0; g < 256; ++g) {
        // Compared as sent and not through Visible, so half blocks must arrive as themselves. 00h
        // and FFh are both expected as a plain space.
        char32_t want = g == 0 || g == 0xFF ? U' ' : pc::cp437::ToUnicode(static_cast<std::uint8_t>(g));
        EXPECT_EQ(static_cast<unsigned>(t.At(g % 80, g / 80).glyph), static_cast<unsigned>(want)) << g;
    }
}

TEST(Renderer, BellGoesOutOnceWithTheNextFrame) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    t.Feed(r->Render(m.Input(), 80, 25));
    r->Bell();
    // Nothing on the screen changed, so the frame is the bell byte alone, and asking again does
    // not ring it a second time.
    EXPECT_EQ(r->Render(m.Input(), 80, 25), "\a");
    EXPECT_EQ(r->Render(m.Input(), 80, 25), "");
}

// The host's rule, run on a link that takes a fixed number of bytes a tick:
// a frame is drawn only once the last one is out and answered, from the
// machine as it stands then. A fade of 50 steps goes one step a tick whatever
// the link; the terminal must end on the fade's last step, and soon after it.
TEST(Renderer, ASlowLinkSkipsFadeStepsButEndsOnTheLastOne) {
    constexpr int kSteps = 50;
    constexpr std::int64_t kTickMs = 40;
    Machine start;
    Lcg rng{99};
    // Two cells in three are upper half blocks and the rest letters. The mask keeps the blink bit
    // clear.
    for (int k = 0; k < 2000; ++k)
        start.Set(k % 80, k / 80, static_cast<std::uint8_t>(rng.Next() % 3 ? 0xDF : 'a' + k % 26),
                  static_cast<std::uint8_t>(rng.Next() & 0x7F));
    const std::array<Rgb6, 16> full = start.colours;
    // Scales from black at step 0 to the full colours at step 50. A component of 63 changes at
    // every step, so no two steps give the same screen and a fast link gets a frame for each.
    auto Step = [&](Machine& m, int step) {
        for (std::size_t i = 0; i < 16; ++i) {
            auto Scale = [&](std::uint8_t v) { return static_cast<std::uint8_t>(v * step / kSteps); };
            m.colours[i] = Rgb6{Scale(full[i].red), Scale(full[i].green), Scale(full[i].blue)};
        }
    };
    // A whole frame's size, to set the links by.
    std::size_t frameBytes;
    {
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        Machine m = start;
        Step(m, 1);
        r->Render(m.Input(), 80, 25);
        Step(m, 2);
        // Taken from the second frame, a step from 1 to 2, because the first also has to set up a
        // terminal that shows nothing yet.
        frameBytes = r->Render(m.Input(), 80, 25).size();
    }
    struct Link {
        const char* name;
        std::size_t bytesPerTick;
        bool answers;
        int minFrames, maxFrames;  // fade steps the terminal gets
        int maxLateTicks;          // after the last step, until it shows
    };
    // The + 1 rounds up, so that the division's remainder does not cost an extra tick. At two
    // ticks a frame, 50 steps leave room for about 25 frames; at ten ticks, about 5.
    const Link links[] = {
        {"fast", 1 << 20, true, kSteps, kSteps, 1},
        {"a frame in two ticks", frameBytes / 2 + 1, true, kSteps / 3, kSteps / 2, 5},
        {"a frame in ten ticks", frameBytes / 10 + 1, true, 3, 6, 23},
        {"a frame in ten ticks, never answered", frameBytes / 10 + 1, false, 3, 6, 23},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        pc::codec::FrameFlow flow;
        Terminal t(80, 25);
        Machine m = start;
        Step(m, 0);
        int frames = 0, shownAt = -1, answersDue = 0;
        for (int tick = 0; tick < kSteps + 200 && shownAt < 0; ++tick) {
            std::int64_t now = tick * kTickMs;
            // The fade moves on whether or not a frame may be drawn, so steps that pass while the
            // link is busy are never rendered.
            if (tick <= kSteps) Step(m, tick);
            // The terminal's answers come back a tick after it drew what came before.
            flow.Replies(answersDue, now);
            answersDue = 0;
            if (flow.MayDraw(now)) {
                std::string_view bytes = r->Render(m.Input(), 80, 25);
                if (!bytes.empty()) {
                    flow.Frame(bytes, now);
                    // The black frame of tick 0 is not a fade step and is left out; the checks at
                    // the end add it back as frames + 1.
                    if (tick > 0) ++frames;
                } else if (tick >= kSteps) {
                    shownAt = tick;  // all out and answered: nothing left to draw
                }
            }
            // Lets through at most one tick's worth of bytes. A part may end in the middle of a
            // sequence, which Feed holds until the next one.
            for (std::size_t budget = link.bytesPerTick; budget > 0 && flow.Writing();) {
                std::string_view part = flow.Next().substr(0, budget);
                int before = t.requests;
                t.Feed(part);
                // Only requests completed by this part are counted, and their answers are
                // delivered at the start of the next tick.
                if (link.answers) answersDue += t.requests - before;
                flow.Wrote(part.size());
                budget -= part.size();
            }
        }
        ASSERT_GE(shownAt, 0) << "never caught up";
        ExpectShows(t, m, ColourMode::TrueColour);
        EXPECT_GE(frames, link.minFrames);
        EXPECT_LE(frames, link.maxFrames);
        EXPECT_LE(shownAt - kSteps, link.maxLateTicks);
        // Each frame whole inside synchronized output; requests only where answered.
        EXPECT_EQ(t.frameEnds, frames + 1);
        // A terminal that never answers is asked once, with the first frame, and not again.
        EXPECT_EQ(t.requests, link.answers ? frames + 1 : 1);
        EXPECT_FALSE(flow.ReplyDue());
    }
}

TEST(Renderer, RowsShowingEndsAtTheLastRowAPersonSeesAnythingIn) {
    struct Case {
        const char* what;
        int column, row;  // 0-based
        std::uint8_t glyph, attribute;
        // -1 leaves the colours alone, and -2 sets blue to 30 of 63.
        int dacBlackColour;  // a text colour faded to black; -1 none, -2 blue half faded
        // A count of rows and not an index: a letter in row 9 gives 10, and a screen with nothing
        // to see gives 0. The order is that of kModes.
        int rows[3];         // RowsShowing in TrueColour, Palette256, Ansi16
    };
    const Case cases[] = {
        {"all blank", 0, 0, ' ', 0x07, -1, {0, 0, 0}},
        {"a letter", 5, 9, 'A', 0x07, -1, {10, 10, 10}},
        {"a blank on blue", 79, 24, ' ', 0x17, -1, {25, 25, 25}},
        {"a letter in its background's colour", 3, 19, 'A', 0x00, -1, {0, 0, 0}},
        {"a full block", 0, 2, 0xDB, 0x01, -1, {3, 3, 3}},
        {"a full block in black", 0, 2, 0xDB, 0x10, -1, {0, 0, 0}},
        {"FFh, a blank", 7, 4, 0xFF, 0x07, -1, {0, 0, 0}},
        // A DAC gone black is black in every mode, the 16 colours' nearest too.
        {"a blank on blue faded to black", 0, 14, ' ', 0x17, 1, {0, 0, 0}},
        {"a blank on blue faded half way", 0, 14, ' ', 0x17, -2, {15, 15, 15}},
    };
    for (const Case& c : cases) {
        for (std::size_t mode = 0; mode < std::size(kModes); ++mode) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            auto r = std::make_unique<Renderer>(kModes[mode]);
            Machine m;
            m.Set(c.column, c.row, c.glyph, c.attribute);
            if (c.dacBlackColour >= 0) m.colours[static_cast<std::size_t>(c.dacBlackColour)] = Rgb6{0, 0, 0};
            // 30 widens to 0x79 = 121, which is nearer the PC's blue of 170 than black, so even
            // the sixteen colours still show the row.
            if (c.dacBlackColour == -2) m.colours[1] = Rgb6{0, 0, 30};
            // RowsShowing speaks of the last frame rendered, so the frame is drawn first and its
            // bytes are not needed.
            r->Render(m.Input(), 80, 25);
            EXPECT_EQ(r->RowsShowing(), c.rows[mode]);
        }
    }
}

// The numberings the colour modes rest on, as xterm and the VGA document them:
// the renderer's tests and the tools take them from the colour module.
TEST(ColourNumbers, AnsiOrderXtermPaletteAndDacWidening) {
    struct Swap {
        const char* name;
        int pc, ansi;
    };
    // The two orders swap the bits for red and blue: 3 is 011 and becomes 110, or 6, while 15
    // stays as it is.
    for (const Swap& c : {Swap{"blue", 1, 4}, Swap{"red", 4, 1}, Swap{"cyan", 3, 6}, Swap{"brown", 6, 3},
                          Swap{"light blue", 9, 12}, Swap{"yellow", 14, 11}, Swap{"white", 15, 15}}) {
        EXPECT_EQ(pc::codec::AnsiColour(c.pc), c.ansi) << c.name;
        // The swap undoes itself, so one function serves both directions.
        EXPECT_EQ(pc::codec::AnsiColour(c.ansi), c.pc) << c.name << ", back";
    }
    struct Xterm {
        int index;
        std::uint32_t rgb;
    };
    // The colour cube starts at 16 and counts 36, 6 and 1 for red, green and blue: 67 - 16 = 51 =
    // 36 + 2 * 6 + 3, levels 1, 2 and 3. From 232 on come greys in steps of 10: 8 + 23 * 10 = 238
    // = 0xEE.
    for (const Xterm& c : {Xterm{16, 0x000000}, Xterm{21, 0x0000FF}, Xterm{67, 0x5F87AF}, Xterm{196, 0xFF0000},
                           Xterm{231, 0xFFFFFF}, Xterm{232, 0x080808}, Xterm{255, 0xEEEEEE}}) {
        const pc::codec::Rgb8 x = pc::codec::Xterm256Colour(c.index);
        EXPECT_EQ(static_cast<std::uint32_t>(x.red << 16 | x.green << 8 | x.blue), c.rgb) << "index " << c.index;
    }
    // The top two bits are repeated at the bottom: 0x2A gives 0xA8 | 0x02 = 0xAA. This way 0x3F
    // reaches 0xFF and not just 0xFC.
    for (const auto& [dac, eight] : {std::pair{0x00, 0x00}, {0x0D, 0x34}, {0x15, 0x55}, {0x2A, 0xAA}, {0x3F, 0xFF}})
        EXPECT_EQ(Widen(static_cast<std::uint8_t>(dac)), eight) << dac;
}

// A terminal that answered and then stops (a multiplexer detached, a link
// stalled for good) holds frames back only until the answer counts as lost;
// then the local writes pace them, until an answer comes again.
TEST(FrameFlow, AnAnswerThatNeverComesHoldsFramesBackOnlyForAWhile) {
    using pc::codec::FrameFlow;
    FrameFlow flow;
    // Takes the whole frame out as a link without limit would. Next is read twice in a round,
    // which works because only Wrote moves it forward.
    auto WriteAll = [&flow] {
        std::string sent;
        while (flow.Writing()) {
            sent += flow.Next();
            flow.Wrote(flow.Next().size());
        }
        return sent;
    };
    const std::string body(3000, 'x');
    flow.Frame(body, 0);
    EXPECT_NE(WriteAll().find(FrameFlow::kRequest), std::string::npos);
    flow.Replies(1, 5);
    EXPECT_TRUE(flow.Answering());
    ASSERT_TRUE(flow.MayDraw(10));
    flow.Frame(body, 10);
    WriteAll();
    // All bytes are out, but the terminal has answered before, so its answer to this frame is
    // waited for.
    EXPECT_FALSE(flow.MayDraw(20));
    EXPECT_TRUE(flow.ReplyDue());
    // The wait counts from the frame's start at 10 and grows with its size: a fixed part plus the
    // milliseconds that 3000 bytes take at the slowest rate assumed.
    const std::int64_t lost = 10 + FrameFlow::kReplyLostMs + 3000 * 1000 / FrameFlow::kSlowestRate;
    // The time left from now, not a point in time.
    EXPECT_EQ(flow.TimeoutMs(20), lost - 20);
    EXPECT_FALSE(flow.MayDraw(lost - 1));
    // The answer counts as lost at exactly this moment; a millisecond earlier the frame is still
    // held back.
    EXPECT_TRUE(flow.MayDraw(lost));
    EXPECT_FALSE(flow.ReplyDue());
    flow.Frame(body, lost);
    EXPECT_EQ(WriteAll().find(FrameFlow::kRequest), std::string::npos) << "asked a terminal that stopped answering";
    flow.Replies(1, lost + 100);  // it answers after all
    flow.Frame(body, lost + 100);
    // One late answer is enough for requests to start again, and with them the waiting.
    EXPECT_NE(WriteAll().find(FrameFlow::kRequest), std::string::npos);
    EXPECT_FALSE(flow.MayDraw(lost + 101));
}

TEST(Nearest256, NoOtherPaletteColourIsCloser) {
    auto rgb = [](int index, int& red, int& green, int& blue) {
        const pc::codec::Rgb8 c = pc::codec::Xterm256Colour(index);
        red = c.red, green = c.green, blue = c.blue;
    };
    // Squared distance is enough to compare by. Its largest value, 3 * 255 * 255 = 195075, fits an
    // int with room to spare.
    auto distance = [](int r1, int g1, int b1, int r2, int g2, int b2) {
        return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
    };
    // Every third DAC level, both ends included: 22 levels a component make 10648 colours, each
    // checked against 240 palette entries.
    for (int red = 0; red < 64; red += 3) {
        for (int green = 0; green < 64; green += 3) {
            for (int blue = 0; blue < 64; blue += 3) {
                int r8 = Widen(static_cast<std::uint8_t>(red)), g8 = Widen(static_cast<std::uint8_t>(green)),
                    b8 = Widen(static_cast<std::uint8_t>(blue));
                int pick = pc::codec::Nearest256(static_cast<std::uint8_t>(r8), static_cast<std::uint8_t>(g8),
                                                    static_cast<std::uint8_t>(b8));
                // The first 16 entries are left out of the choice, since terminals let users give
                // them other colours.
                ASSERT_GE(pick, 16);
                ASSERT_LE(pick, 255);
                int pr, pg, pb;
                rgb(pick, pr, pg, pb);
                int best = distance(r8, g8, b8, pr, pg, pb);
                for (int other = 16; other < 256; ++other) {
                    int orr, og, ob;
                    rgb(other, orr, og, ob);
                    // Equal distances pass, so the test does not fix which of two equally near
                    // entries is picked.
                    ASSERT_LE(best, distance(r8, g8, b8, orr, og, ob)) << red << "," << green << "," << blue;
                }
            }
        }
    }
}

}  // namespace
