// The machine's screen -> the bytes that bring a terminal up to date with it.
// Pure: the caller hands in the machine state and the terminal's size and writes
// the bytes out. It keeps what the terminal shows, as a person sees it, and sends
// only the difference, into one fixed buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/codec/colours.h"
#include "pc/codec/palette16.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc::codec {

// What the renderer reads of the machine; the host fills it in. Blink
// (attribute bit 7) is not shown; the background is bits 4-6.
struct FrameInput {
    const std::uint8_t* video = nullptr;      // kVideoBytes: character, attribute
    std::array<machine::Rgb6, 16> colours{};  // text colour -> its DAC colour now
    machine::Cursor cursor{6, 7, 0, 0};
};

class Renderer {
public:
    // Worst case of a frame: every cell with a cursor move and both colours
    // in 24-bit, plus the frame's head and tail.
    static constexpr std::size_t kBufferSize = 128 * 1024;

    explicit Renderer(ColourMode mode = ColourMode::TrueColour) : mode_(mode) { Invalidate(); }
    void SetMode(ColourMode mode) {
        mode_ = mode;
        choiceKnown_ = false;
        looksKnown_ = false;
        Invalidate();
    }
    // The terminal's 16 colours as they look, for the 16-colour mode.
    void SetPalette16(const Palette16& palette) {
        palette16_ = palette;
        choiceKnown_ = false;
        Invalidate();
    }
    // Whether the BIOS cursor shape may go out as a DECSCUSR style; without,
    // the terminal's own cursor shows, only hidden and shown.
    // thinUnderline: its underline is too thin to find on the form (VTE's is
    // one pixel), so the underline shape goes out as a block.
    void SetCursorStyles(bool on, bool thinUnderline = false) {
        if (on != cursorStyles_ || thinUnderline != thinUnderline_) kept_.valid = false;
        cursorStyles_ = on;
        thinUnderline_ = thinUnderline;
    }

    // The terminal's contents are unknown (start, resize, resume): the next
    // frame clears it and draws everything.
    void Invalidate();
    // A BEL goes out with the next frame.
    void Bell() { bell_ = true; }
    // What the terminal offers for fewer bytes: an erase that fills with the
    // background in effect (the first frame of a clear screen is then one
    // erase), and REP (runs of one cell within a row sent once).
    void SetDrawing(bool eraseInColour, bool repeat) {
        if (eraseInColour != eraseInColour_ || repeat != repeat_) kept_.valid = false;
        eraseInColour_ = eraseInColour;
        repeat_ = repeat;
    }
    // Whether the terminal's tab stops are its first ones, every 8 columns:
    // HT is then a move of one byte.
    void SetTabStops(bool every8) {
        if (every8 != tabStops_) kept_.valid = false;
        tabStops_ = every8;
    }
    // Whether the terminal said it shows a frame only once it is whole
    // (synchronized output, DECRQM): a run may then go over cells a later
    // colour repaints in the same frame. Elsewhere such a cell would show a
    // third look while the frame is on its way.
    void SetWholeFrames(bool whole) {
        if (whole != wholeFrames_) kept_.valid = false;
        wholeFrames_ = whole;
    }
    // Whether the terminal is behind a link so slow that a frame's bytes
    // count for more than the CPU of making it twice: a screen shown over
    // another is then also made from an erase, and the shorter goes. On a
    // fast terminal that would double the cost of the frames that cost most.
    void SetSlowLink(bool slow) { slowLink_ = slow; }
    // About how many bytes a frame may take (0: any): past it the frame goes
    // in parts, cut between colours or else in reading order (the screen's
    // top first), the rest in the frames after. Each part leaves every cell
    // in its old look or its new one.
    void SetByteBudget(std::size_t bytes) { byteBudget_ = bytes; }
    // The last frame was cut short by the budget: more follows for the same screen.
    bool Cut() const { return cut_; }
    // A fade step changes colours only: the same cells change, and every
    // choice of how to draw them goes as in the step before, whose bytes are
    // kept with the places of their colours and sent again in the new ones,
    // for a fraction of the CPU. Off (for tests), every frame is made anew.
    void SetKeepFrames(bool on) {
        keepFrames_ = on;
        kept_.valid = false;
    }
    // How many frames so far went as a kept one's bytes.
    std::size_t KeptSent() const { return keptSent_; }

    // The bytes for one frame on a terminal of columns x rows; empty when
    // nothing visible changed. Valid until the next call.
    std::string_view Render(const FrameInput& in, int columns, int rows);

    // How many rows from the top show anything on the terminal, as the frames
    // so far have drawn it (0 for none): a row of blanks on black, or of full
    // blocks in black, shows nothing.
    int RowsShowing() const;

private:
    static constexpr std::uint32_t kAny = 0xFFFFFFFFu;      // not visible: anything matches
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFEu;  // the terminal's state is not known
    static constexpr std::uint16_t kNoGlyph = 0x100;
    // Fewer changed cells than this go row by row; more than the other, colour
    // by colour; in between, whichever is shorter.
    static constexpr std::size_t kWorthGrouping = 8;
    static constexpr std::size_t kOnlyByColour = 300;
    // Colour by colour, a column of this many cells alone in their rows
    // under one goes down the column (fewest bytes over the art here).
    static constexpr int kColumnDown = 4;

    struct Cell {
        std::uint16_t glyph;  // code page 437, blanks as 20h; kNoGlyph when unknown
        std::uint32_t fg, bg;  // colour tokens of the mode; kAny where not visible
        bool operator==(const Cell&) const = default;
    };

    using Tokens = std::array<std::uint32_t, 16>;  // text colour -> its colour token

    // The stages of a frame, in order.
    Tokens ColourTokens(const FrameInput& in);
    void AttributeLooks(const Tokens& token);
    void BuildLooks(std::uint8_t attribute);
    // The cells as a person sees them; with listChanges, the cells that differ
    // from what the terminal shows listed in pending_. How many.
    std::size_t ResolveCells(const std::uint8_t* video, const Tokens& token, bool listChanges);
    void HideCursor();
    void SendChanges(std::size_t count);
    void SendByColour(std::size_t count, const Tokens& token);
    bool WorthErasing(std::size_t count) const;
    void SendAll(std::size_t count, const Tokens& tokens);
    void SendWithinBudget(std::size_t count, const Tokens& tokens);
    void SendErasedOrNot(std::size_t count, const Tokens& token);
    bool TakeShorter(std::size_t start);
    void PriceMoves();
    int RepeatAfter(int row, int column, const Cell& drawn);
    void PlaceCursor(const machine::Cursor& cursor);
    static std::uint8_t IdOf(const Tokens& tokens, std::uint32_t token);
    bool SendKept(const FrameInput& in, std::size_t count, const Tokens& tokens, bool budgeted);
    void KeepShorter(std::size_t start, bool byColour, std::size_t byRowsBytes, std::size_t byColourBytes);
    void Keep(const FrameInput& in, std::size_t count, const Tokens& tokens);

    void Put(const char* s, std::size_t n) { sink_->Put(s, n); }
    void Put(std::string_view s) { sink_->Put(s); }
    void PutNumber(unsigned n) { sink_->PutNumber(n); }
    // CSI n and a final byte (seq::kForward, kRepeat, ...).
    void PutCsi(unsigned n, std::string_view final);
    void PutColour(bool background, std::uint32_t token);
    void PutGlyph(std::uint16_t glyph);
    void MoveTo(int row, int column);
    // How a cell goes out: a half block either way round; `next`, the cell
    // drawn after it, settles a tie.
    Cell Drawn(const Cell& want, const Cell* next = nullptr) const;
    void Clear();
    std::size_t ClearAndList();
    int RepeatRun(int row, int column, const Cell& drawn, std::uint64_t (&repeats)[2]) const;
    bool Repeats(std::size_t i, const Cell& drawn) const;
    bool Covered(std::size_t i) const;
    bool PenDraws(std::size_t i) const;
    int Erase(int row, int column, const Cell& blank);
    bool Matches(const Cell& want) const;
    // The one colour a blank or a full block shows; kUnknown for any other glyph.
    static std::uint32_t SolidColour(const Cell& c);
    static bool Same(const Cell& a, const Cell& b);
    static bool Same(const Cell& a, const Cell& b, std::uint32_t bSolid);  // b's SolidColour known
    void SetColours(const Cell& want);
    void RenderNotice(int columns, int rows);

    ColourMode mode_;
    Palette16 palette16_ = kStandard16;
    // The last choice of colours, and what it was made for.
    bool choiceKnown_ = false;
    std::array<machine::Rgb6, 16> choiceDac_{};
    Meetings choiceMeets_{};
    Tokens choiceTokens_{};
    bool cursorStyles_ = true;
    bool thinUnderline_ = false;
    bool bell_ = false;
    bool clear_ = true;
    bool eraseInColour_ = false, repeat_ = false, tabStops_ = false, wholeFrames_ = false, slowLink_ = false;
    std::size_t byteBudget_ = 0;
    bool cut_ = false;
    static constexpr std::size_t kFewestCut = 64;  // a frame this small is never cut
    // Colour by colour stops before colours that would take a part past
    // partBytes_ (0: never), by the bytes a cell cost the frame made whole.
    std::size_t partBytes_ = 0, partStart_ = 0, bytesPerCell16_ = 16;
    static constexpr int kLastTabStop = 72;  // past it HT goes to the last column
    bool noticeShown_ = false;
    int columns_ = kColumns, rows_ = kRows;  // the terminal's, as of this frame
    int noticeColumns_ = 0, noticeRows_ = 0;

    std::array<Cell, kColumns * kRows> shown_{};
    std::array<Cell, kColumns * kRows> want_{};
    // The terminal's colours in effect and where its cursor is, which the next
    // bytes go from: one value, so that a frame made both ways starts each
    // way from the same.
    struct Pen {
        std::uint32_t fg = kUnknown, bg = kUnknown;  // SGR
        bool cursorKnown = false;
        int row = 0, column = 0;  // column 80: just wrote the last column
    };
    Pen pen_;
    int cursorVisible_ = -1;                        // -1 unknown
    int cursorStyle_ = -1;

    char buffer_[kBufferSize];
    TextOut out_{buffer_, kBufferSize};
    // A frame's changes are made both ways (row by row, and colour by colour)
    // and the shorter goes: the other is made here, from the state kept before.
    char spare_[kBufferSize];
    TextOut spareOut_{spare_, kBufferSize};
    TextOut* sink_ = &out_;
    std::array<Cell, kColumns * kRows> before_{};  // what the changed cells showed
    std::array<Cell, kColumns * kRows> shownBefore_{};  // the whole screen, for a frame made from an erase too
    std::array<Cell, kColumns * kRows> shownAtStart_{};  // and for one made again within the budget
    std::array<std::uint16_t, kColumns * kRows> pendingAtStart_{};
    std::array<std::uint16_t, kColumns * kRows> pending_{};  // the changed cells, in reading order
    // Colour by colour: the colours as text colour numbers, and the lists of
    // cells each pair, or foreground or background alone, can draw.
    static constexpr std::uint8_t kAnyId = 0xFF, kNoId = 0xFE;
    static constexpr int kIds = 16;
    static constexpr int kFgKeys = kIds * kIds, kBgKeys = kFgKeys + kIds, kKeys = kBgKeys + kIds;
    struct Ways {  // how a changed cell may be drawn: one way, or a half block either way round
        std::uint16_t glyph;  // the first way's
        std::uint8_t fg[2], bg[2];
        std::uint8_t n;
        std::uint16_t key[2];  // the lists it waits on
        // Whether a way (0 or 1) goes in the colours of these ids.
        bool Fits(int way, const std::uint8_t (&ids)[2]) const {
            return (fg[way] == kAnyId || fg[way] == ids[0]) && (bg[way] == kAnyId || bg[way] == ids[1]);
        }
    };
    std::array<Ways, kColumns * kRows> ways_{};
    std::array<bool, kColumns * kRows> waiting_{};
    // What an attribute makes of a kind of glyph (blank, half block, full
    // block, any other): the cell with its colours' ids (the first text
    // colour of each token), and whether it keeps the video's glyph.
    struct Look {
        Cell cell;
        std::array<std::uint8_t, 2> ids;
        bool ownGlyph;
    };
    std::array<std::array<Look, 4>, 256> looks_{};
    Tokens looksFor_{};
    bool looksKnown_ = false;
    std::uint8_t looksIds_[16] = {};  // text colour -> its id
    // Which choice of colours each attribute's looks were made for: only the
    // attributes on the screen are made.
    std::uint32_t looksGeneration_ = 0;
    std::array<std::uint32_t, 256> looksBuilt_{};
    // The ids of each wanted cell's foreground and background (kAnyId where any will do).
    std::array<std::array<std::uint8_t, 2>, kColumns * kRows> wantIds_{};
    // Colour by colour, the ids of the colours in effect: a run may go over
    // cells that wait for other colours.
    bool covering_ = false;
    std::uint8_t penIds_[2] = {kAnyId, kAnyId};
    std::array<std::uint16_t, 2 * kColumns * kRows> lists_{};
    std::array<std::uint16_t, kColumns * kRows> pass_{};  // the cells of one pair, in reading order
    std::array<std::uint8_t, (kColumns + 1) * kColumns> along_{};  // PriceMoves
    int alongTabs_ = -1;  // the tab stops along_ is priced for; -1 not yet

    // The last frame made without an erase or a cut, for the steps after it
    // (SetKeepFrames): what it was made from, as far as its choices went by
    // it, and its bytes with the places of the colours in them.
    static constexpr std::size_t kKeptBytes = 16 * 1024;
    static constexpr int kKeptColours = 256;
    struct KeptFrame {
        bool valid = false;
        std::array<std::uint8_t, kVideoBytes> video;
        machine::Cursor cursor;
        std::uint8_t ids[16];  // which text colours looked alike
        std::size_t count;  // the changed cells
        std::array<std::uint16_t, kColumns * kRows> pending;
        Pen pen;  // the pen it started from, its colours as ids
        std::uint8_t penIds[2];
        int cursorVisible, cursorStyle;
        int columns, rows;
        bool slowLink;
        // What it left: the pen (colours as ids; kNoId, the pen's colour as
        // it started), the cursor, and the cells left as wanted.
        Pen end;
        std::uint8_t endIds[2];
        int endVisible, endStyle;
        std::array<bool, kColumns * kRows> drawn;
        std::size_t size;
        char bytes[kKeptBytes];
        struct Colour {
            std::uint16_t at, length;
            bool background;
            std::uint8_t id;
        };
        int colours;
        Colour colour[kKeptColours];
        // Made both ways (row by row, colour by colour) and the shorter went:
        // which, the two sizes, and the other way's colours.
        bool twoWays, byColour;
        std::size_t wentSize, otherSize;
        int others;
        Colour other[kKeptColours];
    };
    bool keepFrames_ = true;
    std::size_t keptSent_ = 0;
    // While a frame that may be kept is made: where its colours went.
    bool keeping_ = false;
    bool keptOverflow_ = false;
    const Tokens* frameTokens_ = nullptr;
    KeptFrame kept_;
    KeptFrame::Colour spareColours_[kKeptColours];
    int spareColourCount_ = 0;
};

}  // namespace pc::codec
