#include "pc/web/text_view.h"

#include <string_view>

#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc::web {
namespace {

// The menu's place on its screen (0-based): six labels of up to 16 cells in a
// column, white on black, the highlighted one light blue.
constexpr int kMenuColumn = 60;
constexpr int kMenuFirstRow = 5;
constexpr int kMenuEntries = 6;
constexpr int kMenuWidth = 16;
constexpr std::uint8_t kMenuLabel = 0x0F;
constexpr std::uint8_t kMenuHighlight = 0x09;

// The form's two halves (0-based columns): a label ends in a colon and its
// answer starts two cells after it; a label of the right half with nothing
// before its colon is the question on the row above.
constexpr int kLeftHalf = 4;
constexpr int kRightHalf = 36;
constexpr int kRightEnd = 78;

std::uint8_t Glyph(int column, int row) { return machine::Video()[(row * kColumns + column) * 2]; }
std::uint8_t Attribute(int column, int row) { return machine::Video()[(row * kColumns + column) * 2 + 1]; }

bool IsText(std::uint8_t g) { return g >= 0x20 && g < 0x7F; }
bool IsAlnum(std::uint8_t g) { return (g >= '0' && g <= '9') || ((g | 0x20) >= 'a' && (g | 0x20) <= 'z'); }
bool IsTrim(std::uint8_t g) { return std::string_view(" .-~|+*`^_=").find(static_cast<char>(g)) != std::string_view::npos; }

class Writer {
public:
    Writer(char* out, std::size_t room) : out_(out), room_(room) {}
    void Byte(char c) {
        if (used_ < room_) out_[used_++] = c;
    }
    void Text(std::string_view s) {
        for (char c : s) Byte(c);
    }
    void Number(int n) {
        if (n >= 10) Number(n / 10);
        Byte(static_cast<char>('0' + n % 10));
    }
    void Glyph(std::uint8_t g) {
        char utf8[4];
        const std::size_t n = cp437::EncodeUtf8(cp437::ToUnicode(g), utf8);
        for (std::size_t i = 0; i < n; ++i) Byte(utf8[i]);
    }
    // Cells [from, to) of a row.
    void Cells(int row, int from, int to) {
        for (int c = from; c < to; ++c) Glyph(pc::web::Glyph(c, row));
    }
    std::size_t Used() const { return used_; }

private:
    char* out_;
    std::size_t room_;
    std::size_t used_ = 0;
};

// A phrase: text cells with single blanks between them, trimmed of the dots and
// dashes the art frames its words with; kept when two letters or digits show.
struct Span {
    int from = 0, to = 0;
};

Span Trimmed(int row, Span s) {
    while (s.from < s.to && IsTrim(Glyph(s.from, row))) ++s.from;
    while (s.to > s.from && IsTrim(Glyph(s.to - 1, row))) --s.to;
    return s;
}

bool Worded(int row, Span s) {
    int alnum = 0;
    for (int c = s.from; c < s.to; ++c) alnum += IsAlnum(Glyph(c, row)) ? 1 : 0;
    return alnum >= 2;
}

// The phrase that starts at or after column from, up to column end.
Span NextPhrase(int row, int from, int end) {
    int c = from;
    while (c < end && !(IsText(Glyph(c, row)) && Glyph(c, row) != ' ')) ++c;
    Span s{c, c};
    while (s.to < end && IsText(Glyph(s.to, row)) &&
           (Glyph(s.to, row) != ' ' || (s.to + 1 < end && IsText(Glyph(s.to + 1, row)) && Glyph(s.to + 1, row) != ' '))) {
        ++s.to;
    }
    return s;
}

void WritePhrases(Writer& w) {
    for (int row = 0; row < kRows; ++row) {
        for (int c = 0; c < kColumns;) {
            const Span s = NextPhrase(row, c, kColumns);
            if (s.from >= kColumns) break;
            const Span t = Trimmed(row, s);
            if (Worded(row, t)) {
                w.Cells(row, t.from, t.to);
                w.Byte('\n');
            }
            c = s.to > s.from ? s.to : s.from + 1;
        }
    }
}

// A label is written in its own colours over the box's white.
bool RowIs(int row, std::uint8_t attribute) {
    if (Attribute(kMenuColumn, row) != attribute) return false;
    for (int c = kMenuColumn; c < kMenuColumn + kMenuWidth; ++c) {
        const std::uint8_t a = Attribute(c, row);
        if (a != kMenuLabel && a != kMenuHighlight) return false;
    }
    return true;
}

// The highlighted entry (1-based) when the screen is the menu, else 0.
int MenuHighlight() {
    int highlighted = 0;
    for (int i = 0; i < kMenuEntries; ++i) {
        const int row = kMenuFirstRow + i;
        if (!Worded(row, {kMenuColumn, kMenuColumn + kMenuWidth})) return 0;
        if (RowIs(row, kMenuHighlight)) {
            if (highlighted) return 0;
            highlighted = i + 1;
        } else if (!RowIs(row, kMenuLabel)) {
            return 0;
        }
    }
    return highlighted;
}

void WriteMenu(Writer& w, int highlighted) {
    w.Text("menu\n");
    w.Number(highlighted);
    w.Byte('\n');
    for (int i = 0; i < kMenuEntries; ++i) {
        const int row = kMenuFirstRow + i;
        Span s{kMenuColumn, kMenuColumn + kMenuWidth};
        while (s.to > s.from && Glyph(s.to - 1, row) == ' ') --s.to;
        w.Number(row + 1);
        w.Byte('\t');
        w.Cells(row, s.from, s.to);
        w.Byte('\n');
    }
}

// The last field read: an answer that runs on past the end of its row (the
// echo wraps to the next) covers the labels there, and is still that field's.
struct Field {
    bool known = false;
    int row = 0, start = 0;
    int labelRow = 0;
    Span label;
};
Field lastField;
constexpr int kRunOnCells = 2 * kColumns;

void WriteHead(Writer& w, const Field& f) {
    w.Text("form\n");
    w.Cells(f.labelRow, f.label.from, f.label.to);
    w.Byte('\n');
}

// The field at the cursor: its label, and its answer up to the cursor.
bool WriteField(Writer& w, const machine::Cursor& cursor) {
    const int row = cursor.row, column = cursor.column;
    if (row >= kRows || column >= kColumns) return false;
    const int half = column >= kRightHalf ? kRightHalf : kLeftHalf;
    const int end = half == kRightHalf ? kRightEnd : kRightHalf;
    int colon = half;
    while (colon < column - 1 && Glyph(colon, row) != ':') ++colon;
    if (colon >= column - 1 || column > end) return false;
    Span label{colon, colon};
    while (label.from > half && IsText(Glyph(label.from - 1, row)) &&
           (Glyph(label.from - 1, row) != ' ' || (label.from - 2 >= half && Glyph(label.from - 2, row) != ' '))) {
        --label.from;
    }
    label = Trimmed(row, label);
    int labelRow = row;
    if (!Worded(row, label) && row > 0) {
        labelRow = row - 1;
        label = Trimmed(labelRow, NextPhrase(labelRow, half, end));
    }
    if (!Worded(labelRow, label)) return false;
    lastField = {true, row, colon + 2, labelRow, label};
    WriteHead(w, lastField);
    w.Cells(row, colon + 2, column);
    w.Byte('\n');
    return true;
}

bool WriteRunOn(Writer& w, const machine::Cursor& cursor) {
    const Field& f = lastField;
    const int offset = (cursor.row - f.row) * kColumns + cursor.column - f.start;
    if (!f.known || cursor.row <= f.row || offset > kRunOnCells) return false;
    WriteHead(w, f);
    for (int row = f.row; row <= cursor.row; ++row) {
        w.Cells(row, row == f.row ? f.start : 0, row == cursor.row ? cursor.column : kColumns);
    }
    w.Byte('\n');
    return true;
}

}  // namespace

std::size_t DescribeScreen(char* out, std::size_t room) {
    Writer w(out, room);
    const machine::Cursor& cursor = machine::CursorState();
    const bool hidden = machine::CursorHidden(cursor);
    if (hidden) lastField.known = false;
    if (const int highlighted = MenuHighlight()) {
        WriteMenu(w, highlighted);
    } else if (hidden || !(WriteField(w, cursor) || WriteRunOn(w, cursor))) {
        w.Text("screen\n");
    }
    WritePhrases(w);
    return w.Used();
}

}  // namespace pc::web
