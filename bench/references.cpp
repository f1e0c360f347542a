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


}  // namespace

bool IsBlank(const Cell& c) { return (c.chars[0] == 0 || c.chars[0] == 0x20) && c.chars[1] == 0; }

namespace {

constexpr std::uint32_t kFullBlock = 0x2588;

bool IsFullBlock(const Cell& c) { return c.chars[0] == kFullBlock && c.chars[1] == 0; }

// The half block that looks the same with the colours swapped; 0 for none.
std::uint32_t SwappedHalf(const Cell& c) {
    if (c.chars[1] != 0) return 0;
    switch (c.chars[0]) {
    case 0x2580: return 0x2584;  // upper, lower
    case 0x2584: return 0x2580;
    case 0x258C: return 0x2590;  // left, right
    case 0x2590: return 0x258C;
    default: return 0;
    }
}

// Lower and right halves as the upper and left ones with the colours swapped.
Cell Canonical(const Cell& c) {
    if (c.chars[1] != 0 || (c.chars[0] != 0x2584 && c.chars[0] != 0x2590)) return c;
    Cell k = c;
    k.chars[0] = SwappedHalf(c);
    std::swap(k.fg, k.bg);
    return k;
}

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
    Cell x = Canonical(a), y = Canonical(b);
    return x.chars != y.chars || x.fg != y.fg || x.bg != y.bg;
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

std::string GlyphOf(const Cell& c) {
    std::string g;
    AppendGlyph(g, c);
    return g;
}

std::string Utf8(std::uint32_t cp) {
    std::string g;
    AppendUtf8(g, cp);
    return g;
}

// Cursor style, visibility and place at the end of a frame.
void FinishCursor(std::string& out, Pen& pen, const Snapshot& after) {
    int style = after.cursorStyle == 0 ? 1 : after.cursorStyle;  // 0 and 1 are both the blinking block
    if (style != pen.style) {
        char b[16];
        std::snprintf(b, sizeof b, "\x1b[%d q", style);
        out += b;
        pen.style = style;
    }
    int visible = after.cursorVisible ? 1 : 0;
    if (visible != pen.visible) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        pen.visible = visible;
    }
    if (after.cursorVisible) {
        bool atLastColumn = pen.pendingWrap && after.cursorRow == pen.row && after.cursorColumn == kColumns - 1;
        if (!atLastColumn) {
            out += Move(pen.row >= 0, pen.row, pen.column, pen.pendingWrap, after.cursorRow, after.cursorColumn);
            pen.row = after.cursorRow;
            pen.column = after.cursorColumn;
            pen.pendingWrap = false;
        }
    }
}

// Glyphs out in order, runs of one character within a row cut short by REP.
// A run is not repeated up to the column before the last: libvterm would then
// take the cursor as past the last column.
class Emitter {
public:
    explicit Emitter(std::string& out) : out_(out) {}
    ~Emitter() { Close(); }
    void Glyph(const std::string& g, int cell) {
        int row = cell / kColumns;
        if (count_ > 0 && g == run_ && row == row_) {
            ++count_;
            column_ = cell % kColumns;
            return;
        }
        Close();
        run_ = g;
        row_ = row;
        column_ = cell % kColumns;
        count_ = 1;
    }
    void Raw(const std::string& s) {
        if (s.empty()) return;
        Close();
        out_ += s;
    }
    void Close() {
        if (count_ == 0) return;
        int tail = count_ > 1 && column_ == kColumns - 2 ? 1 : 0;
        out_ += run_;
        std::string literal;
        for (int i = 1; i < count_ - tail; ++i) literal += run_;
        std::string rep = Csi(count_ - 1 - tail, 'b');
        out_ += count_ - tail > 1 && rep.size() < literal.size() ? rep : literal;
        if (tail) out_ += run_;
        count_ = 0;
    }

private:
    std::string& out_;
    std::string run_;
    int row_ = -1, column_ = 0, count_ = 0;
};

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The cell-by-cell stream from `before` to `after` for a terminal in `pen`.
std::string Encode(const Snapshot& before, const Snapshot& after, Pen& pen) {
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
        bool solid, swappable;
        int fg, bg;  // solid: bg is its colour
    };
    std::vector<Look> looks(static_cast<std::size_t>(kRows * kColumns));
    std::vector<std::string> glyph(looks.size()), swapped(looks.size());
    for (int i = 0; i < kRows * kColumns; ++i) {
        const Cell& c = after.cells[static_cast<std::size_t>(i)];
        Colour solid;
        std::size_t u = static_cast<std::size_t>(i);
        if (Solid(c, solid)) {
            looks[u] = {true, false, -1, Index(solid)};
        } else {
            std::uint32_t other = SwappedHalf(c);
            looks[u] = {false, other != 0, Index(c.fg), Index(c.bg)};
            glyph[u] = GlyphOf(c);
            if (other != 0) swapped[u] = Utf8(other);
        }
    }
    int penFg = pen.fgKnown ? Index(pen.fg) : -1, penBg = pen.bgKnown ? Index(pen.bg) : -1;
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
        if (l.solid) return l.bg == b || l.bg == f;
        return (l.fg == f && l.bg == b) || (l.swappable && l.fg == b && l.bg == f);
    };
    auto RewriteBytes = [&](int i, int b) -> std::size_t {
        const Look& l = looks[static_cast<std::size_t>(i)];
        return l.solid ? (l.bg == b ? 1 : 3) : glyph[static_cast<std::size_t>(i)].size();
    };

    // Fewest bytes over every choice of colours in effect, cell by cell:
    // state = (foreground, background) in effect after the cell.
    const std::size_t states = static_cast<std::size_t>(side * side);
    const std::size_t n = changed.size();
    std::vector<std::uint32_t> cost(states, kInfinite), next(states);
    cost[static_cast<std::size_t>(penFg * side + penBg)] = 0;
    // how, bit 0: solid as a full block, or a half block swapped; bit 1: reached by rewriting the gap
    struct Step {
        std::uint32_t from;
        std::uint8_t how;
    };
    std::vector<Step> back(n * states);
    auto GapFrom = [&](std::size_t k) {
        if (k > 0) return changed[k - 1] + 1;
        if (pen.row < 0) return changed[0];
        return pen.pendingWrap ? (pen.row + 1) * kColumns : pen.row * kColumns + pen.column;
    };
    for (std::size_t k = 0; k < n; ++k) {
        int target = changed[k];
        int row = target / kColumns, column = target % kColumns;
        bool known;
        int fromRow, fromColumn;
        bool pending;
        if (k == 0) {
            known = pen.row >= 0;
            fromRow = pen.row;
            fromColumn = pen.column;
            pending = pen.pendingWrap;
        } else {
            int last = changed[k - 1];
            known = true;
            fromRow = last / kColumns;
            pending = last % kColumns == kColumns - 1;
            fromColumn = pending ? kColumns - 1 : last % kColumns + 1;
        }
        int gapFrom = GapFrom(k);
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
            auto Offer = [&](int toFg, int toBg, std::size_t glyphBytes, std::uint8_t how) {
                std::uint32_t c = cost[s] + static_cast<std::uint32_t>(move + SgrBytes(f, b, toFg, toBg) + glyphBytes);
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
                std::size_t bytes = glyph[static_cast<std::size_t>(target)].size();
                Offer(l.fg, l.bg, bytes, 0);
                if (l.swappable) Offer(l.bg, l.fg, bytes, 1);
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
    {
        Emitter emit(out);
        auto ColourOf = [&](int k) -> const Colour& { return colours[static_cast<std::size_t>(k)]; };
        for (std::size_t k = 0; k < n; ++k) {
            int target = changed[k];
            int row = target / kColumns, column = target % kColumns;
            std::size_t from = path[k].from;
            int f = static_cast<int>(from) / side, b = static_cast<int>(from) % side;
            if (path[k].how & 2) {
                for (int i = GapFrom(k); i < target; ++i) {
                    std::size_t u = static_cast<std::size_t>(i);
                    const Look& g = looks[u];
                    if (g.solid) emit.Glyph(g.bg == b ? std::string(" ") : Utf8(kFullBlock), i);
                    else emit.Glyph(g.fg == f && g.bg == b ? glyph[u] : swapped[u], i);
                }
            } else {
                emit.Raw(Move(pen.row >= 0, pen.row, pen.column, pen.pendingWrap, row, column));
            }
            std::size_t to = stateAfter[k];
            int tf = static_cast<int>(to) / side, tb = static_cast<int>(to) % side;
            emit.Raw(Sgr(tf != f ? &ColourOf(tf) : nullptr, tb != b ? &ColourOf(tb) : nullptr));
            const Look& l = looks[static_cast<std::size_t>(target)];
            bool other = path[k].how & 1;
            if (l.solid) emit.Glyph(other ? Utf8(kFullBlock) : std::string(" "), target);
            else emit.Glyph(other ? swapped[static_cast<std::size_t>(target)] : glyph[static_cast<std::size_t>(target)], target);
            pen.row = row;
            pen.pendingWrap = column == kColumns - 1;
            pen.column = pen.pendingWrap ? column : column + 1;
        }
        if (n > 0) {
            int f = static_cast<int>(best) / side, b = static_cast<int>(best) % side;
            pen.fgKnown = f != unknown;
            pen.bgKnown = b != unknown;
            if (pen.fgKnown) pen.fg = ColourOf(f);
            if (pen.bgKnown) pen.bg = ColourOf(b);
        }
    }
    FinishCursor(out, pen, after);
    return out;
}

}  // namespace

std::string ReferenceEncoder::Frame(const Snapshot& before, const Snapshot& after) {
    Pen direct = pen_;
    std::string out = Encode(before, after, direct);
    // Or erase to the commonest solid colour first, and draw the rest on it.
    std::vector<std::pair<Colour, int>> counts;
    for (const Cell& c : after.cells) {
        Colour solid;
        if (!Solid(c, solid)) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == solid; });
        if (it == counts.end()) counts.push_back({solid, 1});
        else ++it->second;
    }
    if (!counts.empty()) {
        auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        Pen erased = pen_;
        std::string start;
        if (!erased.bgKnown || erased.bg != most->first) start = Sgr(nullptr, &most->first);
        start += "\x1b[2J";
        erased.bgKnown = true;
        erased.bg = most->first;
        Snapshot blank = before;
        for (Cell& c : blank.cells) {
            c = Cell{};
            c.bg = most->first;
        }
        std::string viaErase = start + Encode(blank, after, erased);
        if (viaErase.size() < out.size()) {
            pen_ = erased;
            return viaErase;
        }
    }
    pen_ = direct;
    return out;
}

std::string PlainRedraw::Frame(const Snapshot& after) {
    std::string out = "\x1b[H";
    for (int i = 0; i < kRows * kColumns; ++i) {
        const Cell& c = after.cells[static_cast<std::size_t>(i)];
        bool needFg = !IsBlank(c);
        const Colour* fg = needFg && (!pen_.fgKnown || pen_.fg != c.fg) ? &c.fg : nullptr;
        const Colour* bg = !pen_.bgKnown || pen_.bg != c.bg ? &c.bg : nullptr;
        out += Sgr(fg, bg);
        if (fg) pen_.fgKnown = true, pen_.fg = c.fg;
        if (bg) pen_.bgKnown = true, pen_.bg = c.bg;
        AppendGlyph(out, c);
    }
    pen_.row = kRows - 1;
    pen_.column = kColumns - 1;
    pen_.pendingWrap = true;
    FinishCursor(out, pen_, after);
    return out;
}

std::string RendererBefore::Frame(const Snapshot& after) {
    std::array<Want, kRows * kColumns> want{};
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Cell& c = after.cells[i];
        Want& w = want[i];
        w.known = true;
        if (IsBlank(c) || c.fg == c.bg) {
            w.chars[0] = ' ';
            w.anyFg = true;
            w.bg = c.bg;
        } else {
            w.chars = c.chars;
            w.fg = c.fg;
            w.bg = c.bg;
            w.anyBg = IsFullBlock(c);
            if (w.anyBg) w.bg = Colour{};
        }
    }
    auto GlyphBytes = [](const Want& w) {
        Cell c;
        c.chars = w.chars;
        return GlyphOf(c);
    };
    auto Matches = [&](const Want& w) {
        return (w.anyFg || (fgKnown_ && fg_ == w.fg)) && (w.anyBg || (bgKnown_ && bg_ == w.bg));
    };
    std::string out;
    auto MoveTo = [&](int row, int column) {
        if (cursorKnown_ && row_ == row && column_ == column) return;
        if (cursorKnown_ && row_ == row && column_ < column) {
            int gap = column - column_;
            std::size_t forwardCost = gap == 1 ? 3 : gap < 10 ? 4 : 5;
            std::size_t cost = 0;
            bool rewrite = true;
            for (int c = column_; c < column && rewrite; ++c) {
                const Want& w = want[static_cast<std::size_t>(row * kColumns + c)];
                cost += GlyphBytes(w).size();
                rewrite = Matches(w) && cost <= forwardCost;
            }
            if (rewrite) {
                for (int c = column_; c < column; ++c) out += GlyphBytes(want[static_cast<std::size_t>(row * kColumns + c)]);
            } else {
                out += Csi(gap, 'C');
            }
            column_ = column;
            return;
        }
        if (cursorKnown_ && column == 0 && row == row_ + 1) out += "\r\n";
        else if (cursorKnown_ && column == 0 && row == row_) out += "\r";
        else out += Move(false, 0, 0, false, row, column);
        row_ = row;
        column_ = column;
        cursorKnown_ = true;
    };
    if (!after.cursorVisible && visible_ != 0) {
        out += "\x1b[?25l";
        visible_ = 0;
    }
    if (first_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        fgKnown_ = bgKnown_ = false;
        row_ = column_ = 0;
        cursorKnown_ = true;
        first_ = false;
    }
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            std::size_t i = static_cast<std::size_t>(row * kColumns + column);
            if (shown_[i] == want[i]) continue;
            MoveTo(row, column);
            const Want& w = want[i];
            bool fg = !w.anyFg && (!fgKnown_ || fg_ != w.fg);
            bool bg = !w.anyBg && (!bgKnown_ || bg_ != w.bg);
            out += Sgr(fg ? &w.fg : nullptr, bg ? &w.bg : nullptr);
            if (fg) fgKnown_ = true, fg_ = w.fg;
            if (bg) bgKnown_ = true, bg_ = w.bg;
            out += GlyphBytes(w);
            shown_[i] = w;
            column_ = column + 1;
        }
    }
    if (after.cursorVisible) {
        MoveTo(after.cursorRow, after.cursorColumn);
        int style = after.cursorStyle == 0 ? 1 : after.cursorStyle;
        if (style_ != style) {
            char b[16];
            std::snprintf(b, sizeof b, "\x1b[%d q", style);
            out += b;
            style_ = style;
        }
        if (visible_ != 1) {
            out += "\x1b[?25h";
            visible_ = 1;
        }
    }
    return out;
}

}  // namespace bench
