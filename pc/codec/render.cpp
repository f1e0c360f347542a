#include "pc/codec/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/codec/glyphs.h"
#include "pc/codec/sequences.h"

namespace pc::codec {

void Renderer::Invalidate() {
    for (Cell& c : shown_) c = Cell{kNoGlyph, kUnknown, kUnknown};
    pen_ = Pen{};
    cursorVisible_ = -1;
    cursorStyle_ = -1;
    noticeShown_ = false;
    clear_ = true;
    kept_.valid = false;
}

void Renderer::PutColour(bool background, std::uint32_t token) {
    const std::size_t at = sink_->View().size();
    RulesOf(mode_).sgr(*sink_, background, token);
    if (!keeping_) return;
    // The frame's other way, made into the spare, keeps its colours apart.
    KeptFrame::Colour* colour = sink_ == &out_ ? kept_.colour : spareColours_;
    int& n = sink_ == &out_ ? kept_.colours : spareColourCount_;
    const std::uint8_t id = IdOf(*frameTokens_, token);
    if (id >= kIds || n == kKeptColours) {
        keptOverflow_ = true;
        return;
    }
    colour[n++] = {static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(sink_->View().size() - at), background, id};
}

// The first text colour of a token: colours that look alike are one.
std::uint8_t Renderer::IdOf(const Tokens& tokens, std::uint32_t token) {
    if (token == kAny) return kAnyId;
    for (std::size_t k = 0; k < tokens.size(); ++k)
        if (tokens[k] == token) return static_cast<std::uint8_t>(k);
    return kNoId;
}

void Renderer::PutCsi(unsigned n, std::string_view final) {
    Put(seq::kCsi);
    PutNumber(n);
    Put(final);
}

void Renderer::PutGlyph(std::uint16_t glyph) {
    const Utf8Glyph& g = Utf8GlyphOf(glyph & 0xFF);
    sink_->PutShort(g.bytes, g.length);
}

namespace {

// Code page 437's half blocks: an upper half in A on B looks the same as a
// lower half in B on A, and the left and right halves likewise. Cells keep
// the upper and left forms; each is sent the way round that needs fewer
// colour changes.
constexpr std::uint16_t kLowerHalf = 0xDC, kLeftHalf = 0xDD, kRightHalf = 0xDE, kUpperHalf = 0xDF;
// All background, and all foreground: one colour each, the other one unseen.
constexpr std::uint16_t kBlank = 0x20, kFullBlock = 0xDB;

std::uint16_t OtherHalf(std::uint16_t glyph) {
    switch (glyph) {
    case kUpperHalf: return kLowerHalf;
    case kLowerHalf: return kUpperHalf;
    case kLeftHalf: return kRightHalf;
    case kRightHalf: return kLeftHalf;
    default: return 0;
    }
}

// The glyph that shows the same with the colours swapped: the other half
// block, and a blank on the colour of a full block (three bytes fewer; a
// blank is never sent as a full block, for three more).
std::uint16_t OtherWay(std::uint16_t glyph) {
    if (glyph == kFullBlock) return kBlank;
    return OtherHalf(glyph);
}

}  // namespace

std::uint32_t Renderer::SolidColour(const Cell& c) {
    return c.glyph == kBlank ? c.bg : c.glyph == kFullBlock ? c.fg : kUnknown;
}

// Whether a person would see the two alike: a blank and a full block in its colour are.
bool Renderer::Same(const Cell& a, const Cell& b) { return Same(a, b, SolidColour(b)); }

bool Renderer::Same(const Cell& a, const Cell& b, std::uint32_t bSolid) {
    if (a == b) return true;
    const std::uint32_t solid = SolidColour(a);
    return solid != kUnknown && solid != kAny && solid == bSolid;
}

namespace {

// The 16 ANSI colours have no bright backgrounds everywhere: a cell that
// shows one goes the way round that keeps it in front.
bool Bright(std::uint32_t token) { return token >= 8 && token < 16; }

}  // namespace

bool Renderer::Matches(const Cell& want) const {
    Cell w = Drawn(want);
    return (w.fg == kAny || w.fg == pen_.fg) && (w.bg == kAny || w.bg == pen_.bg);
}

Renderer::Cell Renderer::Drawn(const Cell& want, const Cell* next) const {
    std::uint16_t other = OtherWay(want.glyph);
    if (other == 0) return want;
    const Cell swapped{other, want.bg, want.fg};
    if (mode_ == ColourMode::Ansi16 && (Bright(want.bg) || Bright(want.fg))) return Bright(want.bg) ? swapped : want;
    auto Change = [](std::uint32_t need, std::uint32_t in) { return need != kAny && need != in; };
    int keep = Change(want.fg, pen_.fg) + Change(want.bg, pen_.bg);
    int swap = Change(want.bg, pen_.fg) + Change(want.fg, pen_.bg);
    if (want.glyph == kFullBlock) return swap <= keep ? swapped : want;  // a blank: two bytes fewer
    if (swap == keep && next != nullptr && keep > 0) {
        // Either way costs the same here: the way that leaves the colours the
        // next cell needs in effect.
        auto Fits = [next](const Cell& d) {
            return (next->fg == kAny || next->fg == d.fg) + (next->bg == kAny || next->bg == d.bg);
        };
        return Fits(swapped) > Fits(want) ? swapped : want;
    }
    return swap < keep ? swapped : want;
}

void Renderer::SetColours(const Cell& want) {
    bool fg = want.fg != kAny && want.fg != pen_.fg;
    bool bg = want.bg != kAny && want.bg != pen_.bg;
    if (!fg && !bg) return;
    Put(seq::kCsi);
    if (fg) PutColour(false, want.fg);
    if (fg && bg) Put(seq::kParameterSeparator);
    if (bg) PutColour(true, want.bg);
    Put(seq::kSgr);
    if (fg) pen_.fg = want.fg;
    if (bg) pen_.bg = want.bg;
}

void Renderer::MoveTo(int row, int column) {
    if (pen_.cursorKnown && pen_.row == row && pen_.column == column) return;
    // The cheapest of an absolute move (CUP, a parameter of 1 left out) and a
    // vertical part (LF: output is raw, so it keeps the column; CUD, CUU, VPA)
    // with a horizontal one (CUF, CUB, BS, CHA, or CR and CUF). From column 80
    // (the last column written) only CR goes first: terminals differ on what
    // a pending wrap does to the other moves.
    auto Digits = [](int n) -> std::size_t { return n < 10 ? 1 : n < 100 ? 2 : 3; };
    auto Csi = [&Digits](int n) -> std::size_t { return n == 1 ? 3 : 3 + Digits(n); };  // a count of 1 left out
    const std::size_t absolute = 3 + (row != 0 ? Digits(row + 1) : 0) + (column != 0 ? 1 + Digits(column + 1) : 0);
    enum class V { None, Feeds, Down, Up, Line } v = V::None;
    enum class H { None, Forward, Backs, Back, Column, Return, Tabs, ReturnTabs } h = H::Return;
    std::size_t vertical = 0, horizontal = 1 + (column != 0 ? Csi(column) : 0);
    // With the terminal's tab stops every 8 columns: up to three HT, then
    // forward, or back with BS from the stop past it. Never CHT: tmux 3.3a
    // ignores it.
    auto ByTabs = [this, &Csi](int from, int to, int& tabs, int& rest) -> std::size_t {
        constexpr std::size_t kNone = 1000;
        if (!tabStops_ || to <= from) return kNone;
        auto Cost = [](int n) { return n <= 3 ? static_cast<std::size_t>(n) : kNone; };
        std::size_t best = kNone;
        const int stop = to / 8 * 8;
        if (stop > from && stop <= kLastTabStop) {
            tabs = stop / 8 - from / 8, rest = to - stop;
            best = Cost(tabs) + (rest == 0 ? 0 : Csi(rest));
        }
        const int past = stop + 8;
        if (past - to <= 3 && past <= kLastTabStop && Cost(past / 8 - from / 8) + static_cast<std::size_t>(past - to) < best) {
            tabs = past / 8 - from / 8, rest = to - past;
            best = Cost(tabs) + static_cast<std::size_t>(past - to);
        }
        return best;
    };
    int tabs = 0, rest = 0;
    if (const std::size_t t = 1 + ByTabs(0, column, tabs, rest); t < horizontal) horizontal = t, h = H::ReturnTabs;
    if (pen_.cursorKnown) {
        const int dr = row - pen_.row, dc = column - pen_.column;
        if (dr > 0) vertical = dr <= 3 ? static_cast<std::size_t>(dr) : Csi(dr), v = dr <= 3 ? V::Feeds : V::Down;
        if (dr < 0) vertical = Csi(-dr), v = V::Up;
        if (dr != 0 && Csi(row + 1) < vertical) vertical = Csi(row + 1), v = V::Line;
        if (pen_.column < kColumns) {
            std::size_t along = dc == 0 ? 0 : dc > 0 ? Csi(dc) : -dc <= 3 ? static_cast<std::size_t>(-dc) : Csi(-dc);
            H way = dc == 0 ? H::None : dc > 0 ? H::Forward : -dc <= 3 ? H::Backs : H::Back;
            if (dc != 0 && Csi(column + 1) < along) along = Csi(column + 1), way = H::Column;
            int t = 0, r = 0;
            if (const std::size_t byTabs = ByTabs(pen_.column, column, t, r); byTabs < along)
                along = byTabs, way = H::Tabs, tabs = t, rest = r;
            if (along <= horizontal) horizontal = along, h = way;
            else if (h == H::ReturnTabs) ByTabs(0, column, tabs, rest);  // what the call above overwrote
        }
    }
    if (pen_.cursorKnown && pen_.row == row && pen_.column < column) {
        // Forward on the same row: rewriting the cells between is cheaper
        // than a move when they are few and look the same in the colours in
        // effect, or are repainted later in the frame (a blank, then).
        const std::size_t move = std::min(absolute, vertical + horizontal);
        std::size_t cost = 0;
        for (int c = pen_.column; c < column && cost <= move; ++c) {
            const std::size_t i = static_cast<std::size_t>(row * kColumns + c);
            if (Matches(want_[i])) cost += Utf8GlyphOf(Drawn(want_[i]).glyph & 0xFF).length;
            else if (Covered(i)) cost += 1;
            else cost = move + 1;
        }
        if (cost <= move) {
            for (int c = pen_.column; c < column; ++c) {
                const std::size_t i = static_cast<std::size_t>(row * kColumns + c);
                if (Matches(want_[i])) {
                    PutGlyph(Drawn(want_[i]).glyph);
                } else {
                    Put(" ");
                    shown_[i] = Cell{kNoGlyph, kUnknown, kUnknown};
                }
            }
            pen_.column = column;
            return;
        }
    }
    if (!pen_.cursorKnown || absolute <= vertical + horizontal) {
        Put(seq::kCsi);
        if (row != 0) PutNumber(static_cast<unsigned>(row + 1));
        if (column != 0) {
            Put(seq::kParameterSeparator);
            PutNumber(static_cast<unsigned>(column + 1));
        }
        Put(seq::kPosition);
    } else {
        const int dr = row - pen_.row, dc = column - pen_.column;
        auto Count = [this](int n, std::string_view final) {
            if (n == 1) {
                Put(seq::kCsi);
                Put(final);
            } else {
                PutCsi(static_cast<unsigned>(n), final);
            }
        };
        auto Tab = [&]() {
            Put("\t\t\t", static_cast<std::size_t>(tabs));
            if (rest > 0) Count(rest, seq::kForward);
            if (rest < 0) Put("\b\b\b", static_cast<std::size_t>(-rest));
        };
        if (h == H::Return) {
            Put("\r");
            if (column != 0) Count(column, seq::kForward);
        }
        if (h == H::ReturnTabs) {
            Put("\r");
            Tab();
        }
        switch (v) {
        case V::None: break;
        case V::Feeds: Put("\n\n\n", static_cast<std::size_t>(dr)); break;
        case V::Down: Count(dr, seq::kDown); break;
        case V::Up: Count(-dr, seq::kUp); break;
        case V::Line: Count(row + 1, seq::kLine); break;
        }
        switch (h) {
        case H::None:
        case H::Return:
        case H::ReturnTabs: break;
        case H::Tabs: Tab(); break;
        case H::Forward: Count(dc, seq::kForward); break;
        case H::Backs: Put("\b\b\b", static_cast<std::size_t>(-dc)); break;
        case H::Back: Count(-dc, seq::kBack); break;
        case H::Column: Count(column + 1, seq::kColumn); break;
        }
    }
    pen_.row = row;
    pen_.column = column;
    pen_.cursorKnown = true;
}

void Renderer::RenderNotice(int columns, int rows) {
    if (noticeShown_ && noticeColumns_ == columns && noticeRows_ == rows) return;
    Invalidate();
    Put(seq::kResetColours);
    Put(seq::kHideCursor);
    Put(seq::kHome);
    Put(seq::kEraseScreen);
    // The message centred: on one line where it fits, else its two halves
    // each word-wrapped to the width.
    char text[96];
    int n = std::snprintf(text, sizeof text, "lumo-app needs a terminal of at least %d x %d (this one is %d x %d)",
                          kColumns, kRows, columns, rows);
    std::string_view message(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 1;
    std::size_t half = message.find(" (");
    std::string_view parts[2] = {message, {}};
    if (message.size() > width && half != std::string_view::npos) {
        parts[0] = message.substr(0, half);
        parts[1] = message.substr(half + 1);
    }
    constexpr int kMaxLines = 16;
    std::string_view lines[kMaxLines];
    int count = 0;
    for (std::string_view part : parts) {
        while (!part.empty() && count < kMaxLines) {
            std::size_t take = part.size();
            if (take > width) {
                take = part.rfind(' ', width);
                if (take == std::string_view::npos || take == 0) take = width;
            }
            lines[count++] = part.substr(0, take);
            part.remove_prefix(take);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        }
    }
    int top = rows > count ? (rows - count) / 2 : 0;
    for (int i = 0; i < count && top + i < rows; ++i) {
        Put(seq::kCsi);
        PutNumber(static_cast<unsigned>(top + i + 1));
        Put(seq::kParameterSeparator);
        PutNumber(static_cast<unsigned>((width - lines[i].size()) / 2 + 1));
        Put(seq::kPosition);
        Put(lines[i]);
    }
    noticeShown_ = true;
    noticeColumns_ = columns;
    noticeRows_ = rows;
    cursorVisible_ = 0;
}

int Renderer::RowsShowing() const {
    const std::uint32_t black = RulesOf(mode_).token(machine::Rgb6{0, 0, 0}, palette16_);
    for (int row = kRows; row >= 1; --row) {
        for (int column = 0; column < kColumns; ++column) {
            const Cell& c = shown_[static_cast<std::size_t>((row - 1) * kColumns + column)];
            if (SolidColour(c) != black) return row;
        }
    }
    return 0;
}

// The frame's stages: the colours as the mode shows them, the cells as a person
// sees them, the difference sent, and the cursor put where the BIOS has it.
std::string_view Renderer::Render(const FrameInput& in, int columns, int rows) {
    out_.Clear();
    cut_ = false;
    const bool bell = bell_;
    if (bell_) {
        Put("\a");
        bell_ = false;
    }
    if (columns < kColumns || rows < kRows) {
        RenderNotice(columns, rows);
        return out_.View();
    }
    columns_ = columns;
    rows_ = rows;
    const Tokens tokens = ColourTokens(in);
    // The changed cells are listed as the cells are resolved, but after a
    // clear, which changes what the terminal shows, only then.
    const bool clearing = clear_;
    std::size_t count = ResolveCells(in.video, tokens, !clearing);
    const bool budgeted = byteBudget_ != 0 && byteBudget_ < kBufferSize && count > kFewestCut;
    // Frames of a few cells are made again for less than keeping them costs;
    // the 16 colours' choices go by which colours are bright, not only by
    // which are alike.
    keeping_ = keepFrames_ && !bell && !clearing && count >= kWorthGrouping && mode_ != ColourMode::Ansi16;
    if (keeping_) {
        keeping_ = false;
        if (SendKept(in, count, tokens, budgeted)) return out_.View();
        keeping_ = true;
        kept_.valid = false;
        kept_.colours = 0;
        kept_.twoWays = false;
        kept_.pen = pen_;
        kept_.penIds[0] = IdOf(tokens, pen_.fg), kept_.penIds[1] = IdOf(tokens, pen_.bg);
        kept_.cursorVisible = cursorVisible_, kept_.cursorStyle = cursorStyle_;
        keptOverflow_ = false;
        frameTokens_ = &tokens;
    }
    const bool hidden = machine::CursorHidden(in.cursor);
    if (hidden) HideCursor();  // before drawing, so it does not flit over the screen
    if (clearing) count = ClearAndList();
    if (budgeted) SendWithinBudget(count, tokens);
    else SendAll(count, tokens);
    if (!hidden) PlaceCursor(in.cursor);
    if (keeping_) Keep(in, count, tokens);
    return out_.View();
}

// The frame just made, kept for the steps after it where it was made
// without an erase or a cut, every cell left known and its colours the frame's.
void Renderer::Keep(const FrameInput& in, std::size_t count, const Tokens& tokens) {
    keeping_ = false;
    frameTokens_ = nullptr;
    KeptFrame& k = kept_;
    const std::string_view bytes = out_.View();
    if (keptOverflow_ || bytes.size() > kKeptBytes) return;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i].glyph == kNoGlyph) return;
        k.drawn[i] = shown_[i] == want_[i];
    }
    k.endIds[0] = IdOf(tokens, pen_.fg), k.endIds[1] = IdOf(tokens, pen_.bg);
    if ((k.endIds[0] >= kIds && pen_.fg != k.pen.fg) || (k.endIds[1] >= kIds && pen_.bg != k.pen.bg)) return;
    k.end = pen_;
    k.endVisible = cursorVisible_, k.endStyle = cursorStyle_;
    std::memcpy(k.video.data(), in.video, kVideoBytes);
    k.cursor = in.cursor;
    std::memcpy(k.ids, looksIds_, sizeof k.ids);
    k.count = count;
    std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count), k.pending.begin());
    k.columns = columns_, k.rows = rows_;
    k.slowLink = slowLink_;
    k.size = bytes.size();
    std::memcpy(k.bytes, bytes.data(), bytes.size());
    k.valid = true;
}

// A frame whose every choice would go as the kept one's: the same screen
// and cursor, the same cells changed, the same colours alike, the pen and
// cursor where they were. Its bytes go in this frame's colours, within the
// budget where there is one.
bool Renderer::SendKept(const FrameInput& in, std::size_t count, const Tokens& tokens, bool budgeted) {
    const KeptFrame& k = kept_;
    if (!k.valid || k.count != count || k.columns != columns_ || k.rows != rows_ || k.slowLink != slowLink_) return false;
    if (k.cursorVisible != cursorVisible_ || k.cursorStyle != cursorStyle_) return false;
    if (k.pen.cursorKnown != pen_.cursorKnown || k.pen.row != pen_.row || k.pen.column != pen_.column) return false;
    if (k.penIds[0] != IdOf(tokens, pen_.fg) || k.penIds[1] != IdOf(tokens, pen_.bg)) return false;
    const machine::Cursor& c = in.cursor;
    if (c.startLine != k.cursor.startLine || c.endLine != k.cursor.endLine || c.column != k.cursor.column ||
        c.row != k.cursor.row)
        return false;
    if (std::memcmp(looksIds_, k.ids, sizeof k.ids) != 0 || std::memcmp(in.video, k.video.data(), kVideoBytes) != 0)
        return false;
    if (!std::equal(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count), k.pending.begin()))
        return false;
    if (WorthErasing(count)) return false;
    if (k.twoWays) {
        // Each way's size in these colours: the shorter must be the one that went.
        std::size_t length[2][kIds];  // a colour's parameters, foreground and background
        for (int id = 0; id < kIds; ++id) {
            for (int background = 0; background < 2; ++background) {
                char scratch[32];
                TextOut t(scratch, sizeof scratch);
                RulesOf(mode_).sgr(t, background != 0, tokens[static_cast<std::size_t>(id)]);
                length[background][id] = t.View().size();
            }
        }
        auto Size = [&length](std::size_t size, const KeptFrame::Colour* colours, int n) {
            for (int j = 0; j < n; ++j) size += length[colours[j].background][colours[j].id] - colours[j].length;
            return size;
        };
        const std::size_t went = Size(k.wentSize, k.colour, k.colours), other = Size(k.otherSize, k.other, k.others);
        if (k.byColour ? went >= other : other < went) return false;
    }
    std::size_t from = 0;
    for (int n = 0; n < k.colours; ++n) {
        const KeptFrame::Colour& colour = k.colour[n];
        Put(k.bytes + from, colour.at - from);
        PutColour(colour.background, tokens[colour.id]);
        from = colour.at + colour.length;
    }
    Put(k.bytes + from, k.size - from);
    // In these colours, past the budget: made anew, to be cut.
    if (budgeted && out_.View().size() > byteBudget_) {
        out_.Clear();
        return false;
    }
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (k.drawn[i]) shown_[i] = want_[i];
    const Pen before = pen_;
    pen_ = k.end;
    pen_.fg = k.endIds[0] < kIds ? tokens[k.endIds[0]] : before.fg;
    pen_.bg = k.endIds[1] < kIds ? tokens[k.endIds[1]] : before.bg;
    cursorVisible_ = k.endVisible;
    cursorStyle_ = k.endStyle;
    ++keptSent_;
    return true;
}

// The changes made row by row and colour by colour from the same start, and
// the shorter goes (both leave the terminal showing want_); past a few
// hundred cells colour by colour is always the shorter.
void Renderer::SendAll(std::size_t count, const Tokens& tokens) {
    if (count >= kOnlyByColour) {
        if (WorthErasing(count)) {
            keeping_ = false;
            SendErasedOrNot(count, tokens);
        } else {
            SendByColour(count, tokens);
        }
    } else if (count >= kWorthGrouping) {
        for (std::size_t k = 0; k < count; ++k) before_[k] = shown_[pending_[k]];
        const Pen from = pen_;
        const std::size_t start = out_.View().size();
        SendChanges(count);
        const Pen byRows = pen_;
        for (std::size_t k = 0; k < count; ++k) shown_[pending_[k]] = before_[k];
        pen_ = from;
        spareOut_.Clear();
        sink_ = &spareOut_;
        spareColourCount_ = 0;
        SendByColour(count, tokens);
        const std::size_t byRowsBytes = out_.View().size() - start, byColourBytes = spareOut_.View().size();
        const bool byColour = TakeShorter(start);
        if (!byColour) pen_ = byRows;
        if (keeping_) KeepShorter(start, byColour, byRowsBytes, byColourBytes);
    } else {
        SendChanges(count);
    }
}

// Made whole first; past the budget, again from the same start colour by
// colour (never from an erase), as many colours as fit, the rest in the
// frames after. Where the cells runs went over then cost too much to mend,
// again with only the first of the changed cells in reading order (the
// screen's top), as many as fit by the bytes per cell.
void Renderer::SendWithinBudget(std::size_t count, const Tokens& tokens) {
    shownAtStart_ = shown_;
    const Pen from = pen_;
    const std::size_t start = out_.View().size();
    // A frame made from an erase, and the colour by colour cut, list other cells in pending_.
    std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count), pendingAtStart_.begin());
    SendAll(count, tokens);
    std::size_t took = out_.View().size() - start;
    if (took <= byteBudget_) return;
    keeping_ = false;
    auto Again = [&] {
        shown_ = shownAtStart_;
        pen_ = from;
        out_.Truncate(start);
        std::copy(pendingAtStart_.begin(), pendingAtStart_.begin() + static_cast<std::ptrdiff_t>(count), pending_.begin());
    };
    Again();
    bytesPerCell16_ = took * 16 / count;
    partStart_ = start;
    partBytes_ = byteBudget_;
    SendByColour(count, tokens);
    partBytes_ = 0;
    if (out_.View().size() - start <= byteBudget_ * 5 / 4) return;
    std::size_t cells = count;
    for (int attempt = 0; attempt < 3 && took > byteBudget_ && cells > kFewestCut; ++attempt) {
        cells = cells * byteBudget_ * 15 / (took * 16);  // a part's cells cost more than the whole's
        if (cells < kFewestCut) cells = kFewestCut;
        Again();
        cut_ = true;
        SendByColour(cells, tokens);
        took = out_.View().size() - start;
    }
}

// A frame that puts new glyphs in much of the screen (a screen shown over
// another, not a fade step) may be shorter drawn from an erase of it all in
// its commonest colour. Only behind a slow link (SetSlowLink), and where the
// terminal erases in colour and shows frames whole: elsewhere the erased
// cells would show neither their old nor their new look while the frame is
// on its way.
bool Renderer::WorthErasing(std::size_t count) const {
    if (!slowLink_ || !eraseInColour_ || !wholeFrames_ || columns_ != kColumns || rows_ != kRows) return false;
    std::size_t replaced = 0;
    for (std::size_t k = 0; k < count; ++k) replaced += shown_[pending_[k]].glyph != want_[pending_[k]].glyph;
    return replaced >= kOnlyByColour;
}

// The frame made both ways, colour by colour each, and the shorter goes.
void Renderer::SendErasedOrNot(std::size_t count, const Tokens& token) {
    shownBefore_ = shown_;
    const Pen from = pen_;
    const std::size_t start = out_.View().size();
    SendByColour(count, token);
    const Pen changed = pen_;
    std::swap(shown_, shownBefore_);  // shownBefore_ now holds what the changes leave
    pen_ = from;
    spareOut_.Clear();
    sink_ = &spareOut_;
    SendByColour(ClearAndList(), token);
    if (!TakeShorter(start)) {
        shown_ = shownBefore_;
        pen_ = changed;
    }
}

// The terminal cleared, and the cells that then differ listed in pending_. How many.
std::size_t Renderer::ClearAndList() {
    Clear();
    std::size_t count = 0;
    for (std::size_t i = 0; i < want_.size(); ++i)
        if (!Same(shown_[i], want_[i])) pending_[count++] = static_cast<std::uint16_t>(i);
    return count;
}

// For a frame kept that was made both ways: the colours of the way that
// went, and the other way's size and colours, to tell in new colours
// whether it would have been the shorter.
void Renderer::KeepShorter(std::size_t start, bool byColour, std::size_t byRowsBytes, std::size_t byColourBytes) {
    KeptFrame& k = kept_;
    int rows = 0;  // the colours before the row by row way's (none: the bell is not kept)
    while (rows < k.colours && k.colour[rows].at < start) ++rows;
    k.twoWays = true;
    k.byColour = byColour;
    k.wentSize = byColour ? byColourBytes : byRowsBytes;
    k.otherSize = byColour ? byRowsBytes : byColourBytes;
    if (!byColour) {
        std::copy(spareColours_, spareColours_ + spareColourCount_, k.other);
        k.others = spareColourCount_;
        return;
    }
    k.others = 0;
    for (int n = rows; n < k.colours; ++n) k.other[k.others++] = k.colour[n];
    k.colours = rows;
    for (int n = 0; n < spareColourCount_; ++n) {
        KeptFrame::Colour c = spareColours_[n];
        c.at = static_cast<std::uint16_t>(c.at + start);
        k.colour[k.colours++] = c;
    }
}

// The frame's other way, made into spareOut_, replaces what went out from
// `start` on where it is shorter. Whether it did.
bool Renderer::TakeShorter(std::size_t start) {
    sink_ = &out_;
    if (spareOut_.View().size() >= out_.View().size() - start) return false;
    out_.Truncate(start);
    out_.Put(spareOut_.View());
    return true;
}

// Fewer colours than the PC's are chosen for the screen's colours together,
// so the choice is kept until the colours or the screen's pairings change:
// once for each step of a fade, not for every frame.
Renderer::Tokens Renderer::ColourTokens(const FrameInput& in) {
    const Meetings meets = mode_ == ColourMode::TrueColour ? Meetings{} : MeetingsOf(in.video);
    bool same = choiceKnown_ && meets == choiceMeets_;
    for (std::size_t i = 0; i < in.colours.size() && same; ++i) {
        const machine::Rgb6 &a = in.colours[i], &b = choiceDac_[i];
        same = a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    if (!same) {
        choiceTokens_ = ColoursShown(mode_, in.colours, meets, palette16_);
        choiceDac_ = in.colours;
        choiceMeets_ = meets;
        choiceKnown_ = true;
    }
    return choiceTokens_;
}

namespace {

// What a glyph is to the look of its cell.
enum GlyphKind : std::uint8_t { kOther, kBlankGlyph, kSwappedHalf, kSolidBlock };
constexpr std::array<std::uint8_t, 256> kGlyphKinds = [] {
    std::array<std::uint8_t, 256> k{};
    k[0x00] = k[kBlank] = k[0xFF] = kBlankGlyph;  // 00h and FFh have no picture
    k[kLowerHalf] = k[kRightHalf] = kSwappedHalf;
    k[kFullBlock] = kSolidBlock;
    return k;
}();
// The glyph a cell keeps: lower and right halves as the upper and left ones
// with the colours swapped.
constexpr std::array<std::uint8_t, 256> kShownGlyphs = [] {
    std::array<std::uint8_t, 256> g{};
    for (int i = 0; i < 256; ++i) g[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    g[kLowerHalf] = kUpperHalf;
    g[kRightHalf] = kLeftHalf;
    return g;
}();

}  // namespace

// What each attribute makes of each kind of glyph, as a cell and the ids
// colour by colour goes by: worked out once for the 256 attributes when the
// colours change, not for every cell.
void Renderer::AttributeLooks(const Tokens& token) {
    if (looksKnown_ && token == looksFor_) return;
    for (int k = 0; k < kIds; ++k) {
        int first = 0;
        while (token[static_cast<std::size_t>(first)] != token[static_cast<std::size_t>(k)]) ++first;
        looksIds_[k] = static_cast<std::uint8_t>(first);
    }
    looksFor_ = token;
    looksKnown_ = true;
    ++looksGeneration_;  // each attribute's looks are made anew when a cell first needs them
}

void Renderer::BuildLooks(std::uint8_t a) {
    const std::uint32_t fg = looksFor_[a & 15u], bg = looksFor_[a >> 4 & 7u];
    const std::uint8_t fgId = looksIds_[a & 15u], bgId = looksIds_[a >> 4 & 7u];
    std::array<Look, 4>& look = looks_[a];
    // What a person sees: 00h and FFh are blanks, and so is any glyph in
    // its own background colour; a blank has no foreground, a full block no background.
    const Look blank{Cell{kBlank, kAny, bg}, {kAnyId, bgId}, false};
    look[kBlankGlyph] = blank;
    look[kSwappedHalf] = Look{Cell{0, bg, fg}, {bgId, fgId}, true};
    // A full block goes as a blank in its colour: a font's block glyph can
    // leave seams between cells (mlterm, st, qterminal). Not where that
    // colour has no background (a bright one of the 16).
    look[kSolidBlock] = mode_ == ColourMode::Ansi16 && Bright(fg) ? Look{Cell{kFullBlock, fg, kAny}, {fgId, kAnyId}, false}
                                                                : Look{Cell{kBlank, kAny, fg}, {kAnyId, fgId}, false};
    look[kOther] = Look{Cell{0, fg, bg}, {fgId, bgId}, true};
    if (fg == bg) look.fill(blank);
    looksBuilt_[a] = looksGeneration_;
}

std::size_t Renderer::ResolveCells(const std::uint8_t* video, const Tokens& token, bool listChanges) {
    AttributeLooks(token);
    std::size_t count = 0;
    // Block art repeats a cell along its row most of the time: a cell like
    // the one before it (its glyph and attribute, compared as the two bytes
    // they are) is that one's look again.
    auto CodeAt = [video](std::size_t i) {
        std::uint16_t code;
        std::memcpy(&code, video + 2 * i, sizeof code);
        return code;
    };
    auto Resolve = [&]<bool kList>() {
        std::uint16_t last = static_cast<std::uint16_t>(~CodeAt(0));
        Cell want{};
        std::uint32_t solid = kUnknown;  // want's
        std::array<std::uint8_t, 2> ids{};
        for (std::size_t i = 0; i < want_.size(); ++i) {
            if (const std::uint16_t code = CodeAt(i); code != last) {
                last = code;
                const std::uint8_t glyph = video[2 * i], attribute = video[2 * i + 1];
                if (looksBuilt_[attribute] != looksGeneration_) BuildLooks(attribute);
                const Look& look = looks_[attribute][kGlyphKinds[glyph]];
                want = look.cell;
                if (look.ownGlyph) want.glyph = kShownGlyphs[glyph];
                ids = look.ids;
                solid = SolidColour(want);
            }
            want_[i] = want;
            wantIds_[i] = ids;
            if constexpr (kList)
                if (!Same(shown_[i], want, solid)) pending_[count++] = static_cast<std::uint16_t>(i);
        }
    };
    if (listChanges) Resolve.operator()<true>();
    else Resolve.operator()<false>();
    return count;
}

void Renderer::HideCursor() {
    if (cursorVisible_ == 0) return;
    Put(seq::kHideCursor);
    cursorVisible_ = 0;
}

// The terminal cleared. Where its erase fills with the background in effect,
// with the screen's commonest solid colour, so those cells need no drawing;
// not in a larger terminal, whose cells outside the screen would take it.
void Renderer::Clear() {
    std::uint32_t colour = kUnknown;
    if (eraseInColour_ && columns_ == kColumns && rows_ == kRows) {
        constexpr int kMost = 16;  // the text colours
        std::uint32_t seen[kMost];
        int count[kMost] = {};
        int kinds = 0, best = -1;
        for (const Cell& c : want_) {
            // A full block stays one only where its colour has no background
            // everywhere (a bright one of the 16): not a colour to erase in.
            const std::uint32_t solid = c.glyph == kFullBlock ? kUnknown : SolidColour(c);
            if (solid == kUnknown) continue;
            int k = 0;
            while (k < kinds && seen[k] != solid) ++k;
            if (k == kinds) {
                if (kinds == kMost) continue;
                seen[kinds++] = solid;
            }
            if (++count[k] > (best < 0 ? 0 : count[best])) best = k;
        }
        if (best >= 0) colour = seen[best];
    }
    Put(seq::kResetColours);
    pen_.fg = pen_.bg = kUnknown;
    if (colour != kUnknown) SetColours(Cell{kBlank, kAny, colour});
    Put(seq::kHome);
    Put(seq::kEraseScreen);
    if (colour != kUnknown) {
        for (Cell& c : shown_) c = Cell{kBlank, kAny, colour};
    }
    pen_.row = pen_.column = 0;
    pen_.cursorKnown = true;
    clear_ = false;
}

// How many cells after this one, in its row, the terminal can repeat it into
// (REP): they look the same in the colours in effect, or (colour by colour,
// frames shown whole) a later colour repaints them, and the run ends at the last of them
// that needs drawing. Not up to the column before the last: the cursor would
// then stand on the last column, where libvterm takes it as past it.
// `repeats`: which of the columns it goes over repeat the cell (the others
// are repainted later).
int Renderer::RepeatRun(int row, int column, const Cell& drawn, std::uint64_t (&repeats)[2]) const {
    int run = 0, end = column + 1;
    repeats[0] = repeats[1] = 0;
    // Block art repeats a cell along its row: one like the cell before it
    // repeats the drawn one if that did.
    bool repeated = false;
    for (int c = column + 1; c < kColumns; ++c) {
        const std::size_t i = static_cast<std::size_t>(row * kColumns + c);
        if (c == column + 1 || !(want_[i] == want_[i - 1])) repeated = Repeats(i, drawn);
        if (!repeated) {
            if (Covered(i)) continue;
            break;
        }
        repeats[c >> 6] |= std::uint64_t{1} << (c & 63);
        if (!Same(shown_[i], want_[i])) run = c - column, end = c + 1;
    }
    if (end == kColumns - 1) --run;
    return run;
}

bool Renderer::Repeats(std::size_t i, const Cell& drawn) const {
    const Cell d = Drawn(want_[i]);
    return d.glyph == drawn.glyph && (d.fg == kAny || d.fg == pen_.fg) && (d.bg == kAny || d.bg == pen_.bg);
}

// A cell that waits for later colours than these, on a terminal that shows
// frames whole: what goes there meanwhile is never seen.
bool Renderer::Covered(std::size_t i) const {
    return covering_ && wholeFrames_ && waiting_[i] && !PenDraws(i);
}

// Colour by colour: whether the colours in effect draw the cell one of its ways.
bool Renderer::PenDraws(std::size_t i) const {
    const Ways& w = ways_[i];
    for (int n = 0; n < w.n; ++n)
        if (w.Fits(n, penIds_)) return true;
    return false;
}

// Row by row: the changed cells (pending_) in reading order, each but those
// a run has drawn already.
void Renderer::SendChanges(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = pending_[k];
        if (Same(shown_[i], want_[i])) continue;
        const int row = static_cast<int>(i) / kColumns, column = static_cast<int>(i) % kColumns;
        MoveTo(row, column);
        // The next cell of the row that changes, to settle a tie: nothing
        // after this one in its row has been drawn yet.
        const Cell* next = nullptr;
        if (k + 1 < count && pending_[k + 1] / kColumns == row) next = &want_[pending_[k + 1]];
        Cell drawn = Drawn(want_[i], next);
        SetColours(drawn);
        PutGlyph(drawn.glyph);
        shown_[i] = want_[i];
        pen_.column = RepeatAfter(row, column, drawn) + 1;  // 80: only a carriage return or a full move goes on from here
    }
}

// After a cell just drawn: the run of it the terminal can repeat, where CSI n b
// is shorter than the run written out. The last column the run reaches.
int Renderer::RepeatAfter(int row, int column, const Cell& drawn) {
    std::uint64_t repeats[2];  // RepeatRun sets it
    int run = repeat_ ? RepeatRun(row, column, drawn, repeats) : 0;
    std::size_t literal = static_cast<std::size_t>(run) * Utf8GlyphOf(drawn.glyph & 0xFF).length;
    std::size_t rep = run < 10 ? 4 : run < 100 ? 5 : 6;
    if (run <= 0 || rep >= literal) return column;
    PutCsi(static_cast<unsigned>(run), seq::kRepeat);
    for (int c = column + 1; c <= column + run; ++c) {
        const std::size_t j = static_cast<std::size_t>(row * kColumns + c);
        shown_[j] = repeats[c >> 6] >> (c & 63) & 1 ? want_[j] : Cell{kNoGlyph, kUnknown, kUnknown};
    }
    return column + run;
}

// Colour by colour: every cell the colours in effect can draw goes, in reading
// order, then the colours that can draw the most of the rest are set, and so
// on. A screen of many small patches in few colours then takes a colour change
// per colour rather than one per patch, and the moves between cost less than
// the changes they save. Synchronized output shows the frame whole; a terminal
// without it is drawing for no longer than a frame's bytes take.
// The horizontal part of a move from each column (80: just wrote the last)
// to each, roughly as MoveTo goes: CUF/CUB, up to three BS or HT, or CR and
// CUF or HT; for colour by colour to weigh where a row starts.
void Renderer::PriceMoves() {
    if (alongTabs_ == static_cast<int>(tabStops_)) return;
    alongTabs_ = tabStops_;
    auto Csi = [](int steps) { return steps == 1 ? 3 : steps < 10 ? 4 : 5; };
    for (int from = 0; from <= kColumns; ++from) {
        for (int column = 0; column < kColumns; ++column) {
            const int dc = column - from;
            int horizontal = 1 + (column != 0 ? Csi(column) : 0);
            if (from < kColumns) {
                int along = dc == 0 ? 0 : dc < 0 && dc >= -3 ? -dc : Csi(dc < 0 ? -dc : dc);
                if (tabStops_ && dc > 0 && column % 8 == 0 && column <= kLastTabStop && column / 8 - from / 8 <= 3)
                    along = column / 8 - from / 8;
                if (along < horizontal) horizontal = along;
            }
            if (tabStops_ && column % 8 == 0 && column <= kLastTabStop && column / 8 <= 3 && 1 + column / 8 < horizontal)
                horizontal = 1 + column / 8;
            along_[static_cast<std::size_t>(from * kColumns + column)] = static_cast<std::uint8_t>(horizontal);
        }
    }
}

void Renderer::SendByColour(std::size_t count, const Tokens& token) {
    PriceMoves();
    // Colours as small numbers: the first text colour of each token, so that
    // two text colours that look the same are one (the cells' ids come from
    // their attributes' looks; this is for the colours in effect).
    auto Id = [&token](std::uint32_t t) { return IdOf(token, t); };
    int firsts[kIds], colours = 0;  // the text colours that stand for their token
    for (int f = 0; f < kIds; ++f)
        if (looksIds_[f] == f) firsts[colours++] = f;
    // Each cell waits on the lists of the colours that can draw it: a pair,
    // or a foreground or background alone (a full block, a blank); a half
    // block on two pairs, one for each way round.
    auto KeyOf = [](std::uint8_t fg, std::uint8_t bg) {
        return fg == kAnyId ? kBgKeys + bg : bg == kAnyId ? kFgKeys + fg : fg * kIds + bg;
    };
    std::uint16_t size[kKeys] = {};
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = pending_[k];
        const Cell& want = want_[i];
        Ways& w = ways_[i];
        // The 16 ANSI colours have no bright backgrounds: such a half block
        // goes the one way round that keeps the bright colour in front.
        const bool forced = mode_ == ColourMode::Ansi16 && OtherWay(want.glyph) != 0 && (Bright(want.bg) || Bright(want.fg));
        const Cell one = forced ? Drawn(want) : want;
        const bool swapped = one.glyph != want.glyph;  // Drawn's other way round
        w.glyph = one.glyph;
        w.n = 1;
        w.fg[0] = wantIds_[i][swapped], w.bg[0] = wantIds_[i][!swapped];
        if (OtherWay(one.glyph) != 0 && !forced) {
            w.n = 2;
            w.fg[1] = w.bg[0], w.bg[1] = w.fg[0];
        }
        for (int n = 0; n < w.n; ++n) ++size[w.key[n] = static_cast<std::uint16_t>(KeyOf(w.fg[n], w.bg[n]))];
        waiting_[i] = true;
    }
    std::uint16_t start[kKeys + 1];
    std::uint16_t alive[kKeys];
    // What is left for each foreground, in pairs or alone: a foreground with
    // nothing left draws only what its background would with any other. A
    // background's list alone counts for none (the slot past them).
    static constexpr auto kRowOfKey = [] {  // the foreground each list counts for
        std::array<std::uint8_t, kKeys> rows{};
        for (int key = 0; key < kKeys; ++key)
            rows[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(key < kFgKeys ? key / kIds : key < kBgKeys ? key - kFgKeys : kIds);
        return rows;
    }();
    int rowAlive[kIds + 1] = {};
    start[0] = 0;
    for (int key = 0; key < kKeys; ++key) {
        start[key + 1] = static_cast<std::uint16_t>(start[key] + size[key]);
        alive[key] = size[key];
        rowAlive[kRowOfKey[static_cast<std::size_t>(key)]] += size[key];
        size[key] = start[key];  // where the key's next cell goes
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t i = pending_[k];
        const Ways& w = ways_[i];
        lists_[size[w.key[0]]++] = i;
        if (w.n == 2) lists_[size[w.key[1]]++] = i;
    }
    auto Done = [&](std::size_t i) {
        waiting_[i] = false;
        const Ways& w = ways_[i];
        --alive[w.key[0]];
        --rowAlive[kRowOfKey[w.key[0]]];
        if (w.n == 2) {
            --alive[w.key[1]];
            --rowAlive[kRowOfKey[w.key[1]]];
        }
    };
    // Everything the colours in effect draw, in reading order: the three
    // lists merged.
    bool stopped = false;  // past the part's bytes (partBytes_)
    auto DrawAll = [&]() {
        const std::uint8_t fg = Id(pen_.fg), bg = Id(pen_.bg);
        penIds_[0] = fg, penIds_[1] = bg;
        // A list whose cells are all drawn (a colour alone, after an
        // earlier pass with it) is not gone through again.
        int keys[3], n = 0;
        if (fg < kIds && bg < kIds && alive[fg * kIds + bg] > 0) keys[n++] = fg * kIds + bg;
        if (fg < kIds && alive[kFgKeys + fg] > 0) keys[n++] = kFgKeys + fg;
        if (bg < kIds && alive[kBgKeys + bg] > 0) keys[n++] = kBgKeys + bg;
        // The lists merged, each by its next cell (past its end, none); one
        // list alone is most passes, and two most of the rest.
        std::size_t cells = 0;
        auto Take = [&](std::uint16_t i) {
            if (waiting_[i]) pass_[cells++] = i;
        };
        if (n == 1) {
            for (std::size_t a = start[keys[0]], e = start[keys[0] + 1]; a < e; ++a) Take(lists_[a]);
        } else if (n == 2) {
            std::size_t a = start[keys[0]], b = start[keys[1]];
            const std::size_t ae = start[keys[0] + 1], be = start[keys[1] + 1];
            while (a < ae && b < be) Take(lists_[b] < lists_[a] ? lists_[b++] : lists_[a++]);
            for (; a < ae; ++a) Take(lists_[a]);
            for (; b < be; ++b) Take(lists_[b]);
        } else if (n == 3) {
            constexpr std::uint16_t kNone = 0xFFFF;
            std::uint16_t at[3], end[3], head[3] = {kNone, kNone, kNone};
            for (int k = 0; k < n; ++k) {
                at[k] = start[keys[k]], end[k] = start[keys[k] + 1];
                if (at[k] < end[k]) head[k] = lists_[at[k]];
            }
            for (;;) {
                int k = head[1] < head[0] ? 1 : 0;
                if (head[2] < head[k]) k = 2;
                const std::uint16_t i = head[k];
                if (i == kNone) break;
                head[k] = ++at[k] < end[k] ? lists_[at[k]] : kNone;
                Take(i);
            }
        }
        auto DrawOne = [&](std::size_t i) {
            if (!waiting_[i]) return;
            Done(i);
            const Ways& w = ways_[i];
            const Cell& want = want_[i];
            Cell drawn = w.glyph == want.glyph ? want : Cell{w.glyph, want.bg, want.fg};
            if (w.n == 2 && !w.Fits(0, penIds_))
                drawn = Cell{OtherWay(drawn.glyph), drawn.bg, drawn.fg};
            const int row = static_cast<int>(i) / kColumns;
            const int column = static_cast<int>(i) % kColumns;
            MoveTo(row, column);
            if (const int erased = drawn.glyph == kBlank ? Erase(row, column, drawn) : 0; erased > 0) {
                for (std::size_t j = i + 1; j < i + static_cast<std::size_t>(erased); ++j)
                    if (waiting_[j] && Same(shown_[j], want_[j])) Done(j);
                return;
            }
            PutGlyph(drawn.glyph);
            shown_[i] = want_[i];
            const int last = RepeatAfter(row, column, drawn);
            for (std::size_t j = i + 1; j <= i + static_cast<std::size_t>(last - column); ++j)
                if (waiting_[j] && Same(shown_[j], want_[j])) Done(j);
            pen_.column = last + 1;
        };
        // A cell alone in its row among the colours in effect, with more such
        // cells below it (the edge of a box): those go down the column, a
        // line feed and a backspace each, not a move from each row's cells.
        auto InPass = [this](std::size_t j) { return waiting_[j] && PenDraws(j); };
        auto Alone = [&](std::size_t j) {
            const std::size_t c = j % kColumns;
            return (c == 0 || !InPass(j - 1)) && (c == kColumns - 1 || !InPass(j + 1));
        };
        auto Draw = [&](std::size_t i) {
            if (!waiting_[i]) return;
            const bool alone = Alone(i);
            DrawOne(i);
            if (!alone || pen_.column != static_cast<int>(i % kColumns) + 1) return;  // it went on as a run
            int below = 0;
            for (std::size_t j = i + kColumns; j < want_.size() && InPass(j) && Alone(j); j += kColumns) ++below;
            if (below < kColumnDown) return;
            for (std::size_t j = i + kColumns; below > 0; j += kColumns, --below) DrawOne(j);
        };
        // What a move costs, roughly: CUP, or CUD/CUU or up to three LF with
        // the horizontal part priced once (PriceMoves).
        auto Cost = [this](int fromRow, int fromColumn, std::size_t to) -> long {
            const int row = static_cast<int>(to) / kColumns, column = static_cast<int>(to) % kColumns;
            const int dr = row - fromRow, up = dr < 0 ? -dr : dr;
            const long absolute = 3 + (row != 0 ? (row < 9 ? 1 : 2) : 0) + (column != 0 ? (column < 9 ? 2 : 3) : 0);
            const long vertical = dr == 0 ? 0 : dr > 0 && dr <= 3 ? dr : up == 1 ? 3 : up < 10 ? 4 : 5;
            const long along = along_[static_cast<std::size_t>(fromColumn * kColumns + column)];
            return absolute < vertical + along ? absolute : vertical + along;
        };
        // Row by row, each row's stretches from the one that is cheapest to
        // reach, on to the row's end and back to its start: a column of
        // patches then goes down with short moves, not back to its left
        // edge on every row.
        for (std::size_t a = 0; a < cells;) {
            // A colour with more cells than a part takes stops at a row.
            if (partBytes_ != 0 && sink_->View().size() - partStart_ > partBytes_) {
                stopped = true;
                return;
            }
            const int row = pass_[a] / kColumns;
            const std::size_t rowEnd = static_cast<std::size_t>(row + 1) * kColumns;
            std::size_t e = a + 1;
            while (e < cells && pass_[e] < rowEnd) ++e;
            std::size_t from = a;
            // A stretch goes on over cells a later colour repaints, where
            // frames are shown whole: a run may cross them.
            auto Joined = [&](std::size_t j) {
                for (std::size_t i = pass_[j - 1] + 1u; i < pass_[j]; ++i)
                    if (!wholeFrames_ || !waiting_[i]) return false;
                return true;
            };
            std::size_t j = a + 1;
            while (j < e && Joined(j)) ++j;
            if (pen_.cursorKnown && j < e) {
                const long back = Cost(row, pass_[e - 1] % kColumns + 1, pass_[a]);
                auto Next = [&](std::size_t last) { return e < cells ? Cost(row, pass_[last] % kColumns + 1, pass_[e]) : 0; };
                long best = Cost(pen_.row, pen_.column, pass_[a]) + Next(e - 1);
                for (; j < e; ++j) {
                    if (Joined(j)) continue;
                    const long cost = back + Cost(pen_.row, pen_.column, pass_[j]) - Cost(row, pass_[j - 1] % kColumns + 1, pass_[j]) + Next(j - 1);
                    if (cost < best) best = cost, from = j;
                }
            }
            for (std::size_t k = from; k < e; ++k) Draw(pass_[k]);
            for (std::size_t k = a; k < from; ++k) Draw(pass_[k]);
            a = e;
        }
    };

    covering_ = true;
    DrawAll();
    while (!stopped) {
        // The colours that draw the most of what is left, a change of colour
        // weighed as some cells drawn (its bytes, and the pass it may spare);
        // of two alike, the one that changes fewer of the colours in effect.
        // The best few are weighed with the best pair that could follow each:
        // a pair that leaves a good next one (sharing a colour with it) wins
        // over one a little better alone.
        constexpr int kCellsPerChange = 10;
        const std::uint8_t penFg = Id(pen_.fg), penBg = Id(pen_.bg);
        constexpr int kTop = 3;
        int topF[kTop], topB[kTop], topScore[kTop], topChanges[kTop], tops = 0;
        int cover[kIds][kIds];  // of the foregrounds tried
        int tried[kIds], triedCount = 0;
        // The pairs that draw the most, of foregrounds with cells of their own.
        constexpr int kMost = 4;
        int mostF[kMost], mostB[kMost], mostCover[kMost], mosts = 0;
        bool emptyTried = false;
        for (int x = 0; x < colours; ++x) {
            const int f = firsts[x];
            // Foregrounds with nothing left all score alike: the first of them
            // stands for the rest (and the one in effect, which changes less).
            if (rowAlive[f] == 0 && f != penFg) {
                if (emptyTried) continue;
                emptyTried = true;
            }
            tried[triedCount++] = f;
            for (int y = 0; y < colours; ++y) {
                const int b = firsts[y];
                const int drawn = alive[f * kIds + b] + alive[kFgKeys + f] + alive[kBgKeys + b];
                cover[f][b] = drawn;
                if (drawn == 0) continue;
                if (rowAlive[f] > 0) {
                    int at = mosts < kMost ? mosts++ : kMost;
                    for (; at > 0 && drawn > mostCover[at - 1]; --at)
                        if (at < kMost) mostF[at] = mostF[at - 1], mostB[at] = mostB[at - 1], mostCover[at] = mostCover[at - 1];
                    if (at < kMost) mostF[at] = f, mostB[at] = b, mostCover[at] = drawn;
                }
                const int changes = (f != penFg) + (b != penBg);
                const int score = drawn - kCellsPerChange * changes;
                int at = tops < kTop ? tops++ : kTop;
                for (; at > 0 && (score > topScore[at - 1] || (score == topScore[at - 1] && changes < topChanges[at - 1])); --at)
                    if (at < kTop) topF[at] = topF[at - 1], topB[at] = topB[at - 1], topScore[at] = topScore[at - 1], topChanges[at] = topChanges[at - 1];
                if (at < kTop) topF[at] = f, topB[at] = b, topScore[at] = score, topChanges[at] = changes;
            }
        }
        if (tops == 0) break;
        int pick = 0, bestTotal = 0;
        for (int t = 0; t < tops; ++t) {
            const int f1 = topF[t], b1 = topB[t];
            // What a pair still draws once the first has drawn its cells:
            // one that keeps its foreground, or its background, or neither.
            int next = 0;
            for (int y = 0; y < colours; ++y) {
                const int b = firsts[y];
                if (b != b1) next = std::max(next, cover[f1][b] - alive[kFgKeys + f1] - kCellsPerChange);
            }
            for (int x = 0; x < triedCount; ++x) {
                const int f = tried[x];
                if (f != f1 && rowAlive[f] > 0) next = std::max(next, cover[f][b1] - alive[kBgKeys + b1] - kCellsPerChange);
            }
            int m = 0;
            while (m < mosts && (mostF[m] == f1 || mostB[m] == b1)) ++m;
            if (m < mosts) {
                next = std::max(next, mostCover[m] - 2 * kCellsPerChange);
            } else if (mosts == kMost) {
                for (int x = 0; x < triedCount; ++x) {
                    const int f = tried[x];
                    if (f == f1 || rowAlive[f] == 0) continue;
                    for (int y = 0; y < colours; ++y)
                        if (firsts[y] != b1) next = std::max(next, cover[f][firsts[y]] - 2 * kCellsPerChange);
                }
            }
            if (t == 0 || topScore[t] + next > bestTotal) bestTotal = topScore[t] + next, pick = t;
        }
        const int bestFg = topF[pick], bestBg = topB[pick];
        // Within the part's bytes: the next colours' cells, at the bytes a
        // cell has cost, would go past them.
        if (partBytes_ != 0) {
            const std::size_t used = sink_->View().size() - partStart_;
            const std::size_t next = static_cast<std::size_t>(cover[bestFg][bestBg]) * bytesPerCell16_ / 16;
            if (used > 0 && used + next > partBytes_) {
                stopped = true;
                break;
            }
        }
        SetColours(Cell{kBlank, token[static_cast<std::size_t>(bestFg)], token[static_cast<std::size_t>(bestBg)]});
        DrawAll();
    }
    covering_ = false;
    if (!stopped) return;
    // The rest waits for the next frame as it shows now; but the cells runs
    // went over, for colours that now do not come, are drawn (runs may go
    // over those only, all of which are drawn).
    std::size_t covered = 0;
    for (std::size_t i = 0; i < want_.size(); ++i) {
        if (!waiting_[i]) continue;
        waiting_[i] = false;
        if (shown_[i].glyph == kNoGlyph) pending_[covered++] = static_cast<std::uint16_t>(i);
    }
    cut_ = true;
    if (covered == 0) return;
    const std::size_t part = partBytes_;
    partBytes_ = 0;
    SendByColour(covered, token);
    partBytes_ = part;
}

// Blanks from here on in the background in effect, erased where the terminal
// erases in it and that is shorter than writing them: EL to the row's end,
// or (no REP) ECH and a move past them. The cursor stays. How many cells
// went, 0 for none.
int Renderer::Erase(int row, int column, const Cell& blank) {
    if (!eraseInColour_) return 0;
    // With REP only EL is ever shorter, and only if the row's end can go.
    const std::size_t last = static_cast<std::size_t>(row * kColumns + kColumns - 1);
    if (repeat_ && !Repeats(last, blank) && !Covered(last)) return 0;
    int reach = column + 1, need = column;  // past the last that may go, the last that must
    while (reach < kColumns) {
        const std::size_t i = static_cast<std::size_t>(row * kColumns + reach);
        if (Repeats(i, blank)) {
            if (!Same(shown_[i], want_[i])) need = reach;
        } else if (!Covered(i)) {
            break;
        }
        ++reach;
    }
    const int cells = need - column + 1;
    const std::size_t written = repeat_ && cells > 1 ? 1 + (cells - 1 == 1 ? 3 : cells - 1 < 10 ? 4 : cells - 1 < 100 ? 5 : 6)
                                                     : static_cast<std::size_t>(cells);
    // To the row's end only where that is the screen's: EL in a wider
    // terminal would paint the columns past it.
    const bool toEnd = reach == kColumns && columns_ == kColumns && written > 3;
    if (!toEnd && (repeat_ || cells < 12)) return 0;
    if (toEnd) {
        Put(seq::kEraseLine);
    } else {
        PutCsi(static_cast<unsigned>(cells), seq::kErase);
        reach = need + 1;
    }
    for (int c = column; c < reach; ++c) {
        const std::size_t i = static_cast<std::size_t>(row * kColumns + c);
        shown_[i] = Repeats(i, blank) ? want_[i] : Cell{kNoGlyph, kUnknown, kUnknown};
    }
    return reach - column;
}

void Renderer::PlaceCursor(const machine::Cursor& cursor) {
    int row = cursor.row < kRows ? cursor.row : kRows - 1;
    int column = cursor.column < kColumns ? cursor.column : kColumns - 1;
    MoveTo(row, column);
    // The BIOS cursor blinks: a block when it starts in the top half of
    // the cell's 8 lines, else an underline (the default 6-7), where the
    // terminal draws one that can be seen.
    int style = (cursor.startLine & 0x1F) <= 3 || thinUnderline_ ? 1 : 3;
    if (cursorStyles_ && cursorStyle_ != style) {
        PutCsi(static_cast<unsigned>(style), seq::kCursorStyle);
        cursorStyle_ = style;
    }
    if (cursorVisible_ != 1) {
        Put(seq::kShowCursor);
        cursorVisible_ = 1;
    }
}

}  // namespace pc::codec
