#include "bench/references.h"

#include <algorithm>
#include <cstdio>
#include <limits>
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

// --- The layer encoder.

constexpr int kCells = kRows * kColumns;
constexpr int kNever = 1 << 28;

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }
// CSI n <final> with n left out where it is 1.
int CsiBytes(int n) { return n == 1 ? 3 : 3 + Digits(n); }

// A short control sequence, built without the heap (the encoder prices many).
struct Seq {
    char b[32];
    int n = 0;
    void Add(std::string_view s) {
        for (char ch : s) b[n++] = ch;
    }
    void Number(int v) {
        char t[8];
        int k = std::snprintf(t, sizeof t, "%d", v);
        Add(std::string_view(t, static_cast<std::size_t>(k)));
    }
    void Csi(int v, char final) {
        Add("\x1b[");
        if (v != 1) Number(v);
        b[n++] = final;
    }
    void Repeat(char ch, int count) {
        for (int i = 0; i < count; ++i) b[n++] = ch;
    }
    std::string_view View() const { return {b, static_cast<std::size_t>(n)}; }
};

// Where the cursor is: row -1 unknown; wrap: it wrote the last column and
// the next glyph goes to the next row's start.
struct At {
    int row = -1, column = 0;
    bool wrap = false;
};

// CUP in its shortest form: parameters of 1 left out, the first one empty.
Seq Cup(int row, int column) {
    Seq s;
    s.Add("\x1b[");
    if (row > 0) s.Number(row + 1);
    if (column > 0) {
        s.Add(";");
        s.Number(column + 1);
    }
    s.Add("H");
    return s;
}

// The cheapest move that draws nothing: CUP, or a vertical part (LF, CUD,
// CUU, VPA) and a horizontal one (CUF, CUB, BS, CHA, CR with CUF). From a
// pending wrap only CR goes first (terminals differ on what the others do there).
Seq CheapestMove(const At& from, int row, int column) {
    if (from.row == row && from.column == column && !from.wrap) return {};
    Seq best = Cup(row, column);
    if (from.row < 0) return best;
    Seq vertical;
    const int dr = row - from.row;
    if (dr > 0 && dr <= CsiBytes(dr)) vertical.Repeat('\n', dr);
    else if (dr > 0) vertical.Csi(dr, 'B');
    else if (dr < 0) vertical.Csi(-dr, 'A');
    if (dr != 0 && CsiBytes(row + 1) < vertical.n) {
        vertical = {};
        vertical.Csi(row + 1, 'd');
    }
    Seq horizontal;  // CR first
    horizontal.Add("\r");
    if (column > 0) horizontal.Csi(column, 'C');
    bool carriage = true;
    const int dc = column - from.column;
    if (!from.wrap) {
        Seq along;
        if (dc > 0) along.Csi(dc, 'C');
        else if (dc < 0 && -dc <= CsiBytes(-dc)) along.Repeat('\b', -dc);
        else if (dc < 0) along.Csi(-dc, 'D');
        if (dc != 0 && CsiBytes(column + 1) < along.n) {
            along = {};
            along.Csi(column + 1, 'G');
        }
        if (along.n <= horizontal.n) horizontal = along, carriage = false;
    }
    Seq move;
    if (carriage) move.Add(horizontal.View()), move.Add(vertical.View());
    else move.Add(vertical.View()), move.Add(horizontal.View());
    return move.n < best.n ? move : best;
}

// What a changed cell must come to look like.
struct Need {
    bool solid;
    int colour;        // solid: the one colour it shows
    int fg, bg;        // otherwise, in its upper or left form
    int glyph, other;  // glyph ids; other: the half block the other way round, or -1
};

constexpr int kSpace = 0, kBlock = 1;  // glyph ids

// A row's cells as one layer (a foreground and background in effect) sees them.
enum Kind : std::uint8_t {
    kTarget,  // to be drawn now
    kLater,   // to be drawn by a later layer: anything may go there meanwhile
    kKeep,    // shows what it must, and this layer could draw it so again
    kOther,   // shows what it must, and this layer could not draw it
};

struct Seen {
    Kind kind;
    int options;  // glyphs this layer draws it with
    int option[2];
    int spoil;  // bytes it would take to mend, once covered; kNever where it may not be
    bool Takes(int g) const { return (options > 0 && option[0] == g) || (options > 1 && option[1] == g); }
};

// How a row's drawing reached a column.
struct Step {
    enum Type : std::uint8_t { kIn, kMove, kRun, kErase } type = kIn;
    int from = 0;  // column; -1 for the row's start reached by autowrap
    int glyph = 0;
};

class Attempt {
public:
    Attempt(const std::vector<Colour>& colours, const std::vector<std::string>& glyphs, const std::vector<Need>& need,
            const std::vector<bool>& ok, int fg, int bg, At at, bool repeat)
        : colours_(colours), glyphs_(glyphs), need_(need), ok_(ok), touched_(kCells, false), fg_(fg), bg_(bg),
          at_(at), repeat_(repeat) {}

    // The whole screen erased first, in this colour.
    void EraseAll(int colour) {
        SetColours(-1, colour);
        out_ += "\x1b[2J";
        for (int i = 0; i < kCells; ++i) ok_[Index(i)] = need_[Index(i)].solid && need_[Index(i)].colour == colour;
    }

    // Layer after layer, until every cell shows what it must.
    void Draw(int strategy) {
        int f, b;
        while (Pick(strategy, f, b)) Layer(f, b);
    }

    const std::string& Out() const { return out_; }
    int Fg() const { return fg_; }
    int Bg() const { return bg_; }
    const At& Where() const { return at_; }

private:
    static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
    int Colours() const { return static_cast<int>(colours_.size()); }
    int GlyphBytes(int g) const { return static_cast<int>(glyphs_[Index(g)].size()); }

    void SetColours(int f, int b) {
        const Colour* fg = f >= 0 && f != fg_ ? &colours_[Index(f)] : nullptr;
        const Colour* bg = b >= 0 && b != bg_ ? &colours_[Index(b)] : nullptr;
        out_ += Sgr(fg, bg);
        if (fg) fg_ = f;
        if (bg) bg_ = b;
    }

    int Options(int i, int f, int b, int option[2]) const {
        const Need& n = need_[Index(i)];
        int count = 0;
        if (n.solid) {
            if (n.colour == b) option[count++] = kSpace;
            if (n.colour == f) option[count++] = kBlock;
        } else {
            if (n.fg == f && n.bg == b) option[count++] = n.glyph;
            if (n.other >= 0 && n.fg == b && n.bg == f) option[count++] = n.other;
        }
        return count;
    }

    // The next layer's colours: strategy 0 the pair that draws the most cells
    // (of two, the one that changes less), 1 the one that saves the most bytes.
    bool Pick(int strategy, int& bestF, int& bestB) const {
        const int c = Colours();
        std::vector<int> cells(Index(c * c), 0), bytes(Index(c * c), 0);
        bool any = false;
        for (int i = 0; i < kCells; ++i) {
            if (ok_[Index(i)]) continue;
            any = true;
            const Need& n = need_[Index(i)];
            if (n.solid) {
                for (int k = 0; k < c; ++k) {
                    ++cells[Index(k * c + n.colour)], bytes[Index(k * c + n.colour)] += 1;
                    if (k != n.colour) ++cells[Index(n.colour * c + k)], bytes[Index(n.colour * c + k)] += 3;
                }
            } else {
                ++cells[Index(n.fg * c + n.bg)], bytes[Index(n.fg * c + n.bg)] += GlyphBytes(n.glyph);
                if (n.other >= 0) ++cells[Index(n.bg * c + n.fg)], bytes[Index(n.bg * c + n.fg)] += GlyphBytes(n.other);
            }
        }
        if (!any) return false;
        long best = std::numeric_limits<long>::min();
        for (int f = 0; f < c; ++f) {
            for (int b = 0; b < c; ++b) {
                const int k = f * c + b;
                if (cells[Index(k)] == 0) continue;
                const int changes = (f != fg_) + (b != bg_);
                int sgr = 0;
                if (f != fg_) sgr += static_cast<int>(ColourParam(false, colours_[Index(f)]).size()) + 1;
                if (b != bg_) sgr += static_cast<int>(ColourParam(true, colours_[Index(b)]).size()) + 1;
                if (sgr > 0) sgr += 2;
                long score = strategy == 0 ? cells[Index(k)] * 4L + (2 - changes)
                                           : (bytes[Index(k)] + 2L * cells[Index(k)] - sgr) * 4L + (2 - changes);
                if (score > best) best = score, bestF = f, bestB = b;
            }
        }
        return true;
    }

    void Layer(int f, int b) {
        std::string body;
        bool needFg = false, needBg = false;
        for (int r = 0; r < kRows; ++r) {
            bool drawn = false;
            int option[2];
            for (int c = 0; c < kColumns && !drawn; ++c) {
                const int i = r * kColumns + c;
                drawn = !ok_[Index(i)] && Options(i, f, b, option) > 0;
            }
            if (drawn) Row(r, f, b, body, needFg, needBg);
        }
        SetColours(needFg ? f : -1, needBg ? b : -1);
        out_ += body;
    }

    // One row of a layer, by dynamic programming over where the cursor is:
    // runs of one glyph (REP, and through cells a later layer draws), erases
    // (ECH, EL) and the cheapest moves.
    void Row(int r, int f, int b, std::string& body, bool& needFg, bool& needBg) {
        Seen seen[kColumns];
        int firstT = -1;
        for (int c = 0; c < kColumns; ++c) {
            const int i = r * kColumns + c;
            Seen& s = seen[c];
            s.options = Options(i, f, b, s.option);
            const bool ok = ok_[Index(i)];
            s.kind = ok ? (s.options > 0 ? kKeep : kOther) : (s.options > 0 ? kTarget : kLater);
            const Need& n = need_[Index(i)];
            s.spoil = ok && !touched_[Index(i)] ? 1 + (n.solid ? 1 : GlyphBytes(n.glyph)) : kNever;
            if (s.kind == kTarget) {
                if (firstT < 0) firstT = c;
            }
        }
        int nextT[kColumns + 1];
        nextT[kColumns] = -1;
        for (int c = kColumns - 1; c >= 0; --c) nextT[c] = seen[c].kind == kTarget ? c : nextT[c + 1];

        // cost[c]: cursor at column c (80: past the last), every target left of it drawn.
        int cost[kColumns + 1];
        Step how[kColumns + 1];
        std::fill(cost, cost + kColumns + 1, kNever);
        int endCost = kNever, endFrom = 0, endErase = 0;  // the row done: from which column, erasing how many
        auto Reach = [&](int c, int value, Step step) {
            if (value < cost[c]) cost[c] = value, how[c] = step;
        };
        auto End = [&](int from, int value, int erase) {
            if (value < endCost) endCost = value, endFrom = from, endErase = erase;
        };
        for (int c : {firstT, 0, at_.row == r && !at_.wrap && at_.column <= firstT ? at_.column : firstT})
            Reach(c, CheapestMove(at_, r, c).n, Step{Step::kIn, 0, 0});
        const bool wrapsIn = at_.wrap && at_.row == r - 1;
        for (int s = wrapsIn ? -1 : 0; s <= kColumns; ++s) {
            const int c = s < 0 ? 0 : s;
            const int base = s < 0 ? 0 : cost[s];
            if (base >= kNever) continue;
            if (s == kColumns) {
                End(s, base, 0);
                continue;
            }
            // Runs of one glyph from here.
            int glyphs[4], count = 0;
            auto Offer = [&](int g) {
                for (int k = 0; k < count; ++k)
                    if (glyphs[k] == g) return;
                glyphs[count++] = g;
            };
            for (int k = 0; k < seen[c].options; ++k) Offer(seen[c].option[k]);
            if (seen[c].options == 0) {
                Offer(kSpace);
                for (int d = c + 1; d < kColumns; ++d) {
                    if (seen[d].options == 0) continue;
                    for (int k = 0; k < seen[d].options; ++k) Offer(seen[d].option[k]);
                    break;
                }
            }
            for (int k = 0; k < count; ++k) {
                const int g = glyphs[k];
                int penalty = 0;
                for (int e = c + 1; e <= kColumns; ++e) {
                    const Seen& cell = seen[e - 1];
                    if (!Cover(cell, g, penalty)) break;
                    const bool useful = e == kColumns || seen[e].kind == kTarget || cell.kind == kTarget || cell.kind == kKeep;
                    if (useful) Reach(e, base + RunBytes(g, e - c, e) + penalty, Step{Step::kRun, s, g});
                }
            }
            if (s < 0) continue;
            // A move to the next target, or the row done.
            if (seen[c].kind != kTarget) {
                if (nextT[c] < 0) End(c, base, 0);
                else Reach(nextT[c], base + CheapestMove(At{r, c, false}, r, nextT[c]).n, Step{Step::kMove, c, 0});
            }
            // An erase in the background from here: ECH, or EL to the row's end.
            int penalty = 0;
            for (int e = c + 1; e <= kColumns; ++e) {
                if (!Cover(seen[e - 1], kSpace, penalty)) break;
                if (e == kColumns) End(c, base + 3 + penalty, e - c);
                else if (seen[e].kind == kTarget)
                    Reach(e, base + CsiBytes(e - c) + CheapestMove(At{r, c, false}, r, e).n + penalty,
                          Step{Step::kErase, c, 0});
                else if (nextT[e] < 0) End(c, base + CsiBytes(e - c) + penalty, e - c);
            }
        }
        // Back from the end to the row's start, then out in order.
        struct Done {
            Step step;
            int to;
        };
        Done path[2 * kColumns + 4];
        int steps = 0;
        for (int c = endFrom; c >= 0;) {
            const Step& st = how[c];
            path[steps++] = {st, c};
            if (st.type == Step::kIn) break;
            if (st.from < 0) break;
            c = st.from;
        }
        for (int k = steps - 1; k >= 0; --k) {
            const Step& st = path[k].step;
            const int to = path[k].to;
            switch (st.type) {
            case Step::kIn: body += CheapestMove(at_, r, to).View(); break;
            case Step::kMove: body += CheapestMove(At{r, st.from, false}, r, to).View(); break;
            case Step::kRun: {
                const int from = st.from < 0 ? 0 : st.from;
                PutRun(body, st.glyph, to - from, to);
                for (int c = from; c < to; ++c) Paint(r * kColumns + c, seen[c].Takes(st.glyph));
                if (st.glyph == kSpace) needBg = true;
                else if (st.glyph == kBlock) needFg = true;
                else needFg = needBg = true;
                break;
            }
            case Step::kErase: {
                Seq s;
                s.Csi(to - st.from, 'X');
                body += s.View();
                body += CheapestMove(At{r, st.from, false}, r, to).View();
                for (int c = st.from; c < to; ++c) Paint(r * kColumns + c, seen[c].Takes(kSpace));
                needBg = true;
                break;
            }
            }
            at_ = to == kColumns ? At{r, kColumns - 1, true} : At{r, to, false};
        }
        if (endErase > 0) {
            Seq s;
            if (endFrom + endErase == kColumns) s.Add("\x1b[K");
            else s.Csi(endErase, 'X');
            body += s.View();
            for (int c = endFrom; c < endFrom + endErase; ++c) Paint(r * kColumns + c, seen[c].Takes(kSpace));
            needBg = true;
            at_ = At{r, endFrom, false};
        }
    }

    // Whether a run of glyph g may go over the cell: a target only with a
    // glyph that draws it; a cell that shows what it must at a price (mending it).
    static bool Cover(const Seen& cell, int g, int& penalty) {
        const bool fits = cell.Takes(g);
        if (cell.kind == kTarget && !fits) return false;
        if (cell.kind == kOther || (cell.kind == kKeep && !fits)) {
            if (cell.spoil >= kNever) return false;
            penalty += cell.spoil;
        }
        return true;
    }

    // A cell drawn over: it shows what it must, or it waits for a later layer.
    void Paint(int i, bool right) {
        ok_[Index(i)] = right;
        if (right) touched_[Index(i)] = true;
    }

    // A run of one glyph ending before column `end`; REP where shorter, and
    // never one that leaves the cursor on the last column (libvterm takes it as past it).
    int RunBytes(int g, int n, int end) const {
        const int one = GlyphBytes(g);
        int best = n * one;
        if (!repeat_ || n < 2) return best;
        if (end == kColumns - 1) {
            if (n >= 3) best = std::min(best, 2 * one + CsiBytes(n - 2));
        } else {
            best = std::min(best, one + CsiBytes(n - 1));
        }
        return best;
    }

    void PutRun(std::string& body, int g, int n, int end) const {
        const std::string& one = glyphs_[Index(g)];
        const int literal = n * GlyphBytes(g);
        if (RunBytes(g, n, end) == literal) {
            for (int k = 0; k < n; ++k) body += one;
            return;
        }
        Seq s;
        body += one;
        if (end == kColumns - 1) {
            s.Csi(n - 2, 'b');
            body += s.View();
            body += one;
        } else {
            s.Csi(n - 1, 'b');
            body += s.View();
        }
    }

    const std::vector<Colour>& colours_;
    const std::vector<std::string>& glyphs_;
    const std::vector<Need>& need_;
    std::vector<bool> ok_, touched_;
    int fg_, bg_;
    At at_;
    bool repeat_;
    std::string out_;
};

}  // namespace

std::string LayerEncoder::Frame(const Snapshot& before, const Snapshot& after) {
    // The frame's colours and glyphs as small numbers, each cell's look.
    std::vector<Colour> colours;
    auto ColourId = [&](const Colour& c) {
        for (std::size_t k = 0; k < colours.size(); ++k)
            if (colours[k] == c) return static_cast<int>(k);
        colours.push_back(c);
        return static_cast<int>(colours.size() - 1);
    };
    std::vector<std::string> glyphs = {" ", Utf8(kFullBlock)};
    auto GlyphId = [&](const std::string& g) {
        for (std::size_t k = 0; k < glyphs.size(); ++k)
            if (glyphs[k] == g) return static_cast<int>(k);
        glyphs.push_back(g);
        return static_cast<int>(glyphs.size() - 1);
    };
    std::vector<Need> need(static_cast<std::size_t>(kCells));
    std::vector<bool> ok(need.size());
    std::vector<int> solidCount;
    for (std::size_t i = 0; i < need.size(); ++i) {
        const Cell& c = after.cells[i];
        Colour solid;
        if (Solid(c, solid)) {
            need[i] = {true, ColourId(solid), -1, -1, kSpace, -1};
            if (solidCount.size() < colours.size()) solidCount.resize(colours.size());
            ++solidCount[static_cast<std::size_t>(need[i].colour)];
        } else {
            const Cell k = Canonical(c);
            const std::uint32_t other = SwappedHalf(k);
            need[i] = {false, -1, ColourId(k.fg), ColourId(k.bg), GlyphId(GlyphOf(k)), other ? GlyphId(Utf8(other)) : -1};
        }
        ok[i] = !LooksDifferent(before.cells[i], c);
    }
    const int fg = pen_.fgKnown ? ColourId(pen_.fg) : -1, bg = pen_.bgKnown ? ColourId(pen_.bg) : -1;
    const At at{pen_.row, pen_.row < 0 ? 0 : pen_.column, pen_.pendingWrap};
    // A few orders of layers, with and without the screen erased first to its
    // commonest solid colour; the shortest goes.
    int common = -1;
    for (std::size_t k = 0; k < solidCount.size(); ++k)
        if (common < 0 || solidCount[k] > solidCount[static_cast<std::size_t>(common)]) common = static_cast<int>(k);
    std::string best;
    bool found = false;
    int bestFg = fg, bestBg = bg;
    At bestAt = at;
    for (int erase = 0; erase < (common >= 0 ? 2 : 1); ++erase) {
        for (int strategy = 0; strategy < 2; ++strategy) {
            Attempt a(colours, glyphs, need, ok, fg, bg, at, repeat_);
            if (erase) a.EraseAll(common);
            a.Draw(strategy);
            if (!found || a.Out().size() < best.size()) {
                found = true;
                best = a.Out();
                bestFg = a.Fg(), bestBg = a.Bg(), bestAt = a.Where();
            }
        }
    }
    pen_.fgKnown = bestFg >= 0;
    pen_.bgKnown = bestBg >= 0;
    if (pen_.fgKnown) pen_.fg = colours[static_cast<std::size_t>(bestFg)];
    if (pen_.bgKnown) pen_.bg = colours[static_cast<std::size_t>(bestBg)];
    pen_.row = bestAt.row;
    pen_.column = bestAt.column;
    pen_.pendingWrap = bestAt.wrap;
    FinishCursor(best, pen_, after);
    return best;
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
