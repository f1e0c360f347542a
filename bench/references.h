// The references the renderer's bytes are held against, computed from the
// screens a terminal shows after each frame.
//
// Plain redraw: what a simple full-screen program sends. Every frame rewrites
// every cell from "CSI H" in reading order, by autowrap, with an SGR only where
// a colour it needs differs from the one in effect (colours carry over between
// frames; a blank needs no foreground), then the cursor.
//
// Layer encoder: as few bytes as we know how to make, built apart from the
// renderer. It redraws only the cells whose look changed. A cell's look is what
// a person sees: a blank, a glyph in its own background colour and a full
// block all show one solid colour (drawn as a space on it or a full block in
// it); an upper half block in A on B looks like a lower half block in B on A
// (likewise the left and right halves); any other glyph is glyph, foreground
// and background. It draws in layers, one (foreground, background) in effect
// at a time: the pair that draws the most of what is left, or saves the most
// bytes, and so on. Within a layer each row is planned by dynamic programming
// over where the cursor is: runs of one glyph (REP where the terminal repeats),
// which may cover cells a later layer repaints, erases in the background (ECH,
// EL), and the cheapest move (CUP with parameters of 1 left out, VPA, CHA,
// CUU/CUD/CUF/CUB, LF, CR, BS, autowrap). A frame may start with the screen
// erased (ED 2) to its commonest solid colour. A few such orders are tried and
// the shortest goes. The cursor costs only when it changes.
//
// Renderer before: the renderer as it stood before frames were skipped and
// runs repeated (a copy of its rules over these screens, kept fixed), so a
// run prints progress as a ratio.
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

// What the terminal is known to be in: colours, cursor.
struct Pen {
    bool fgKnown = false, bgKnown = false;
    Colour fg, bg;
    int row = -1, column = -1;  // where the cursor is; -1 unknown
    bool pendingWrap = false;
    // A terminal starts with a visible blinking block cursor.
    int visible = 1;
    int style = 1;
};

class PlainRedraw {
public:
    std::string Frame(const Snapshot& after);

private:
    Pen pen_;
};

class LayerEncoder {
public:
    // repeat: the terminal repeats a glyph (REP).
    explicit LayerEncoder(bool repeat = true) : repeat_(repeat) {}
    // Bytes that take a terminal showing `before` to `after`.
    std::string Frame(const Snapshot& before, const Snapshot& after);

private:
    bool repeat_;
    Pen pen_;
};

class RendererBefore {
public:
    std::string Frame(const Snapshot& after);

private:
    struct Want {
        std::array<std::uint32_t, 6> chars{};
        Colour fg, bg;
        bool anyFg = false, anyBg = false, known = false;
        bool operator==(const Want&) const = default;
    };
    std::array<Want, kRows * kColumns> shown_{};
    bool first_ = true;
    bool fgKnown_ = false, bgKnown_ = false;
    Colour fg_, bg_;
    bool cursorKnown_ = false;
    int row_ = 0, column_ = 0;
    int visible_ = -1, style_ = -1;
};

}  // namespace bench
