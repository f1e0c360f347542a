#include "bench/references.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {
namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendGlyph(std::string& out, const Cell& c) {
    if (IsBlank(c)) {
        out += ' ';
        return;
    }
    for (std::uint32_t cp : c.chars) {
        if (cp == 0) break;
        AppendUtf8(out, cp);
    }
}

void AppendColour(std::string& out, bool background, const Colour& c) {
    char b[32];
    if (c.isDefault) {
        std::snprintf(b, sizeof b, "%d", background ? 49 : 39);
    } else {
        std::snprintf(b, sizeof b, "%d;2;%u;%u;%u", background ? 48 : 38, c.red, c.green, c.blue);
    }
    out += b;
}

void AppendMove(std::string& out, int row, int column) {
    char b[32];
    std::snprintf(b, sizeof b, "\x1b[%d;%dH", row + 1, column + 1);
    out += b;
}

}  // namespace

bool IsBlank(const Cell& c) { return (c.chars[0] == 0 || c.chars[0] == 0x20) && c.chars[1] == 0; }

namespace {

constexpr std::uint32_t kFullBlock = 0x2588;

bool IsFullBlock(const Cell& c) { return c.chars[0] == kFullBlock && c.chars[1] == 0; }

// A solid cell shows one colour only: which one.
bool Solid(const Cell& c, Colour& colour) {
    if (IsBlank(c) || c.fg == c.bg) {
        colour = c.bg;
        return true;
    }
    if (IsFullBlock(c)) {
        colour = c.fg;
        return true;
    }
    return false;
}

// CSI n <final>, with n left out where it is 1.
std::string Csi(int n, char final) {
    char b[32];
    if (n == 1) std::snprintf(b, sizeof b, "\x1b[%c", final);
    else std::snprintf(b, sizeof b, "\x1b[%d%c", n, final);
    return b;
}

}  // namespace

bool LooksDifferent(const Cell& a, const Cell& b) {
    Colour ca, cb;
    bool sa = Solid(a, ca), sb = Solid(b, cb);
    if (sa != sb) return true;
    if (sa) return ca != cb;
    return a.chars != b.chars || a.fg != b.fg || a.bg != b.bg;
}

std::string NaiveFrame(const Snapshot& s) {
    std::string out;
    out.reserve(60000);
    for (int r = 0; r < kRows; ++r) {
        AppendMove(out, r, 0);
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = s.cells[static_cast<std::size_t>(r * kColumns + c)];
            out += "\x1b[";
            AppendColour(out, false, cell.fg);
            out += ';';
            AppendColour(out, true, cell.bg);
            out += 'm';
            AppendGlyph(out, cell);
        }
    }
    if (s.cursorVisible) {
        out += "\x1b[?25h";
        AppendMove(out, s.cursorRow, s.cursorColumn);
    } else {
        out += "\x1b[?25l";
    }
    return out;
}

namespace {

std::string ColourParam(bool background, const Colour& c) {
    std::string s;
    AppendColour(s, background, c);
    return s;
}

std::string Sgr(const Colour* fg, const Colour* bg) {
    if (!fg && !bg) return {};
    std::string s = "\x1b[";
    if (fg) s += ColourParam(false, *fg);
    if (fg && bg) s += ';';
    if (bg) s += ColourParam(true, *bg);
    s += 'm';
    return s;
}

// The cheapest cursor move that does not draw, from a known or unknown position.
std::string Move(bool known, int fromRow, int fromColumn, bool pending, int row, int column) {
    if (known) {
        if (pending && column == 0 && row == fromRow + 1) return {};  // autowrap takes it there
        if (!pending && row == fromRow && column == fromColumn) return {};
    }
    char absolute[32];
    if (column != 0) std::snprintf(absolute, sizeof absolute, "\x1b[%d;%dH", row + 1, column + 1);
    else if (row != 0) std::snprintf(absolute, sizeof absolute, "\x1b[%dH", row + 1);
    else std::snprintf(absolute, sizeof absolute, "\x1b[H");
    std::string best = absolute;
    if (!known) return best;
    int dr = row - fromRow;
    std::string vertical;
    if (dr > 0) {
        std::string lf(static_cast<std::size_t>(dr), '\n');
        std::string cud = Csi(dr, 'B');
        vertical = lf.size() <= cud.size() ? lf : cud;
    } else if (dr < 0) {
        vertical = Csi(-dr, 'A');
    }
    int dc = column - fromColumn;
    std::string horizontal;
    if (dc > 0) {
        horizontal = Csi(dc, 'C');
    } else if (dc < 0) {
        std::string cr = "\r";
        if (column > 0) cr += Csi(column, 'C');
        std::string cub = Csi(-dc, 'D');
        horizontal = cr.size() <= cub.size() ? cr : cub;
    }
    std::string relative = vertical + horizontal;
    if (!relative.empty() && relative.size() < best.size()) best = relative;
    return best;
}

std::size_t GlyphBytes(const Cell& c) {
    std::string g;
    AppendGlyph(g, c);
    return g.size();
}

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace

std::string LowerBound::Frame(const Snapshot& before, const Snapshot& after) {
    // The changed cells, in reading order.
    std::vector<int> changed;
    for (int i = 0; i < kRows * kColumns; ++i) {
        if (LooksDifferent(before.cells[static_cast<std::size_t>(i)], after.cells[static_cast<std::size_t>(i)]))
            changed.push_back(i);
    }
    // Colours that matter, as small numbers; the last number is "not known".
    std::vector<Colour> colours;
    auto Index = [&](const Colour& c) {
        for (std::size_t k = 0; k < colours.size(); ++k)
            if (colours[k] == c) return static_cast<int>(k);
        colours.push_back(c);
        return static_cast<int>(colours.size() - 1);
    };
    struct Look {
        bool solid;
        int fg, bg;  // solid: bg is its colour
    };
    std::vector<Look> looks(static_cast<std::size_t>(kRows * kColumns));
    for (int i = 0; i < kRows * kColumns; ++i) {
        const Cell& c = after.cells[static_cast<std::size_t>(i)];
        Colour solid;
        if (Solid(c, solid)) looks[static_cast<std::size_t>(i)] = {true, -1, Index(solid)};
        else looks[static_cast<std::size_t>(i)] = {false, Index(c.fg), Index(c.bg)};
    }
    int penFg = fgKnown_ ? Index(fg_) : -1, penBg = bgKnown_ ? Index(bg_) : -1;
    const int unknown = static_cast<int>(colours.size());
    const int side = unknown + 1;
    if (penFg < 0) penFg = unknown;
    if (penBg < 0) penBg = unknown;
    std::vector<std::size_t> paramBytes(colours.size() * 2);
    for (std::size_t k = 0; k < colours.size(); ++k) {
        paramBytes[2 * k] = ColourParam(false, colours[k]).size();
        paramBytes[2 * k + 1] = ColourParam(true, colours[k]).size();
    }
    auto SgrBytes = [&](int fromFg, int fromBg, int toFg, int toBg) -> std::size_t {
        bool f = fromFg != toFg, b = fromBg != toBg;
        if (!f && !b) return 0;
        return 3 + (f ? paramBytes[2 * static_cast<std::size_t>(toFg)] : 0) +
               (b ? paramBytes[2 * static_cast<std::size_t>(toBg) + 1] : 0) + (f && b ? 1 : 0);
    };
    auto Producible = [&](int i, int f, int b) {
        const Look& l = looks[static_cast<std::size_t>(i)];
        return l.solid ? (l.bg == b || l.bg == f) : (l.fg == f && l.bg == b);
    };
    auto RewriteBytes = [&](int i, int b) -> std::size_t {
        const Look& l = looks[static_cast<std::size_t>(i)];
        return l.solid ? (l.bg == b ? 1 : 3) : GlyphBytes(after.cells[static_cast<std::size_t>(i)]);
    };

    // Fewest bytes over every choice of colours in effect, cell by cell:
    // state = (foreground, background) in effect after the cell.
    const std::size_t states = static_cast<std::size_t>(side * side);
    const std::size_t n = changed.size();
    std::vector<std::uint32_t> cost(states, kInfinite), next(states);
    cost[static_cast<std::size_t>(penFg * side + penBg)] = 0;
    struct Step {
        std::uint32_t from;
        std::uint8_t how;  // bit 0: solid as a full block; bit 1: reached by rewriting the gap
    };
    std::vector<Step> back(n * states);
    for (std::size_t k = 0; k < n; ++k) {
        int target = changed[k];
        int row = target / kColumns, column = target % kColumns;
        bool known;
        int fromRow, fromColumn, gapFrom;
        bool pending;
        if (k == 0) {
            known = row_ >= 0;
            fromRow = row_;
            fromColumn = column_;
            pending = pendingWrap_;
            gapFrom = known ? (pending ? (row_ + 1) * kColumns : row_ * kColumns + column_) : target;
        } else {
            int last = changed[k - 1];
            known = true;
            fromRow = last / kColumns;
            pending = last % kColumns == kColumns - 1;
            fromColumn = pending ? kColumns - 1 : last % kColumns + 1;
            gapFrom = last + 1;
        }
        std::size_t moveBytes = Move(known, fromRow, fromColumn, pending, row, column).size();
        const Look& l = looks[static_cast<std::size_t>(target)];
        std::fill(next.begin(), next.end(), kInfinite);
        for (std::size_t s = 0; s < states; ++s) {
            if (cost[s] == kInfinite) continue;
            int f = static_cast<int>(s) / side, b = static_cast<int>(s) % side;
            std::size_t move = moveBytes;
            bool rewrite = false;
            if (gapFrom < target && target - gapFrom < static_cast<int>(moveBytes)) {
                std::size_t bytes = 0;
                bool ok = true;
                for (int i = gapFrom; i < target && ok; ++i) {
                    ok = Producible(i, f, b);
                    if (ok) bytes += RewriteBytes(i, b);
                }
                if (ok && bytes < move) move = bytes, rewrite = true;
            }
            auto Offer = [&](int toFg, int toBg, std::size_t glyph, std::uint8_t how) {
                std::uint32_t c = cost[s] + static_cast<std::uint32_t>(move + SgrBytes(f, b, toFg, toBg) + glyph);
                std::size_t t = static_cast<std::size_t>(toFg * side + toBg);
                if (c < next[t]) {
                    next[t] = c;
                    back[k * states + t] = {static_cast<std::uint32_t>(s), static_cast<std::uint8_t>(how | (rewrite ? 2 : 0))};
                }
            };
            if (l.solid) {
                Offer(f, l.bg, 1, 0);  // a space on it
                Offer(l.bg, b, 3, 1);  // a full block in it
            } else {
                Offer(l.fg, l.bg, GlyphBytes(after.cells[static_cast<std::size_t>(target)]), 0);
            }
        }
        cost.swap(next);
    }
    std::size_t best = 0;
    for (std::size_t s = 0; s < states; ++s)
        if (cost[s] < cost[best]) best = s;

    // Back through the choices, then out in order.
    std::vector<Step> path(n);
    std::vector<std::size_t> stateAfter(n);
    for (std::size_t k = n, s = best; k-- > 0;) {
        path[k] = back[k * states + s];
        stateAfter[k] = s;
        s = path[k].from;
    }
    std::string out;
    auto ColourOf = [&](int k) -> const Colour& { return colours[static_cast<std::size_t>(k)]; };
    for (std::size_t k = 0; k < n; ++k) {
        int target = changed[k];
        int row = target / kColumns, column = target % kColumns;
        std::size_t from = path[k].from;
        int f = static_cast<int>(from) / side, b = static_cast<int>(from) % side;
        if (path[k].how & 2) {
            int gapFrom = k == 0 ? (pendingWrap_ ? (row_ + 1) * kColumns : row_ * kColumns + column_) : changed[k - 1] + 1;
            for (int i = gapFrom; i < target; ++i) {
                const Look& g = looks[static_cast<std::size_t>(i)];
                if (g.solid && g.bg == b) out += ' ';
                else if (g.solid) AppendUtf8(out, kFullBlock);
                else AppendGlyph(out, after.cells[static_cast<std::size_t>(i)]);
            }
        } else {
            out += Move(row_ >= 0, row_, column_, pendingWrap_, row, column);
        }
        std::size_t to = stateAfter[k];
        int tf = static_cast<int>(to) / side, tb = static_cast<int>(to) % side;
        out += Sgr(tf != f ? &ColourOf(tf) : nullptr, tb != b ? &ColourOf(tb) : nullptr);
        const Look& l = looks[static_cast<std::size_t>(target)];
        if (l.solid) {
            if (path[k].how & 1) AppendUtf8(out, kFullBlock);
            else out += ' ';
        } else {
            AppendGlyph(out, after.cells[static_cast<std::size_t>(target)]);
        }
        row_ = row;
        pendingWrap_ = column == kColumns - 1;
        column_ = pendingWrap_ ? column : column + 1;
    }
    if (n > 0) {
        int f = static_cast<int>(best) / side, b = static_cast<int>(best) % side;
        fgKnown_ = f != unknown;
        bgKnown_ = b != unknown;
        if (fgKnown_) fg_ = ColourOf(f);
        if (bgKnown_) bg_ = ColourOf(b);
    }

    int style = after.cursorStyle == 0 ? 1 : after.cursorStyle;  // 0 and 1 are both the blinking block
    if (style != style_) {
        char b[16];
        std::snprintf(b, sizeof b, "\x1b[%d q", style);
        out += b;
        style_ = style;
    }
    int visible = after.cursorVisible ? 1 : 0;
    if (visible != visible_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        visible_ = visible;
    }
    if (after.cursorVisible) {
        bool atLastColumn = pendingWrap_ && after.cursorRow == row_ && after.cursorColumn == kColumns - 1;
        if (!atLastColumn) {
            out += Move(row_ >= 0, row_, column_, pendingWrap_, after.cursorRow, after.cursorColumn);
            row_ = after.cursorRow;
            column_ = after.cursorColumn;
            pendingWrap_ = false;
        }
    }
    return out;
}

}  // namespace bench
