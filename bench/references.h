// The two references the renderer's bytes are held against, computed from the
// screens a terminal shows after each frame.
//
// Naive: every frame rewrites every cell with full colour. Per row a cursor move
// "CSI r;1H"; per cell "CSI <fg>;<bg>m" then the glyph in UTF-8, where a colour
// is "38;2;R;G;B" / "48;2;R;G;B" (or 39 / 49 for the terminal's default); then
// the cursor: "CSI ?25l" when hidden, "CSI ?25h" and "CSI r;cH" when shown.
//
// Lower bound: the fewest bytes that redraw only the cells whose look changed,
// in reading order. A cell's look is what a person sees: a blank, a glyph in
// its own background colour and a full block all show one solid colour (drawn
// as a space on it or a full block in it); any other glyph is glyph,
// foreground and background. Between changed cells the cursor takes the
// cheapest of an absolute move (CSI r;cH, shortest form), relative moves (LF or
// CSI nB, CSI nA, CR, CSI nC, CSI nD), autowrap from column 80, or rewriting
// the few unchanged cells between when the colours in effect draw them as they
// are. Colours go out as SGR only when they differ from those in effect (which
// carry over between frames), both in one SGR when both change; the choice of
// colours in effect is made optimally over the whole frame (dynamic programming
// over the (foreground, background) in effect after each cell). The cursor
// costs only when it changes: "CSI ?25l/h", "CSI n SP q", the cheapest move.
// A renderer could still beat it only by means outside this list: erasing
// (ECH, EL, ED), drawing cells out of reading order, or SGR 0 resets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Colour {
    bool isDefault = true;  // the terminal's own default colour
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};

struct Cell {
    std::array<std::uint32_t, 6> chars{};  // code points; chars[0] 0 or 20h is a blank
    Colour fg, bg;
    bool operator==(const Cell&) const = default;
};

struct Snapshot {
    std::array<Cell, kRows * kColumns> cells{};
    bool cursorVisible = true;
    int cursorRow = 0, cursorColumn = 0;  // 0-based
    int cursorStyle = 0;                  // DECSCUSR parameter; 0 = terminal default
};

bool IsBlank(const Cell& c);
// Whether a person would see the two cells differ.
bool LooksDifferent(const Cell& a, const Cell& b);

std::string NaiveFrame(const Snapshot& s);

class LowerBound {
public:
    // Bytes that take a terminal showing `before` to `after`.
    std::string Frame(const Snapshot& before, const Snapshot& after);

private:

    bool fgKnown_ = false, bgKnown_ = false;
    Colour fg_, bg_;
    int row_ = -1, column_ = -1;  // where the cursor is; -1 unknown
    bool pendingWrap_ = false;
    // A terminal starts with a visible blinking block cursor.
    int visible_ = 1;
    int style_ = 1;
};

}  // namespace bench
