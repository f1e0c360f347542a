/*
 * Converts text-mode screens, held as pairs of glyph and attribute bytes, to and from an editable
 * text form and an ANSI escape stream, and writes them out as a C++ header. The text form is a
 * legend that gives each attribute a one-character key, then one grid of glyphs and one of keys.
 * Reader takes it line by line, collects the three sections and builds the image only when all are
 * complete, so they may come in any order. Both readers hand back a Parsed that holds either the
 * image or the first error.
 */
#include "tools/art_format.h"

#include <cstdio>
#include <map>

#include "pc/codec/colours.h"
#include "pc/cp437.h"

namespace art {
namespace {

constexpr std::array<const char*, 16> kColourNames = {
    "black",      "blue",        "green",       "cyan",          "red",        "magenta",
    "brown",      "light grey",  "dark grey",   "light blue",    "light green", "light cyan",
    "light red",  "light magenta", "yellow",    "white"};

using pc::codec::AnsiColour;

// The mask keeps the value to the two digits the buffer has room for; 1F0h would otherwise be cut
// to "1F" instead of giving "F0".
std::string Hex2(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string CodePointName(char32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

// Four bytes are the longest UTF-8 sequence; the return value of EncodeUtf8 is how many of them
// are appended.
void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, pc::cp437::EncodeUtf8(cp, bytes));
}

// Splits UTF-8 into code points; false on a malformed sequence (an overlong
// form would let two spellings mean one glyph).
bool SplitUtf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = pc::cp437::DecodeUtf8(text.substr(i), cp);
        // Besides reporting the bad sequence, this return keeps the loop finite, since a length of
        // 0 would never move i on. The code points found before it stay in out.
        if (length == 0) return false;
        out.push_back(cp);
        i += length;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Dropping '\r' at the end lets files with CR LF line ends parse like those with LF. Blanks at
    // the edges of a grid row survive because the row's bars enclose them.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string KeyName(char32_t key) {
    std::string name = "'";
    AppendUtf8(name, key);
    name += "'";
    return name;
}

enum class Section { kNone, kLegend, kGlyphs, kAttributes };

// One grid as read so far. The cells and lines vectors grow together, one entry per accepted row,
// so lines[r] is the source line of cells[r]. A headerLine of 0 means the section has not been
// opened.
struct Layer {
    int headerLine = 0;
    int rows = 0;
    std::vector<std::vector<char32_t>> cells;
    std::vector<int> lines;
};

// The state of one parse. Its members are never reset, so each text needs a new Reader, as
// ParseScreen makes.
class Reader {
public:
    Parsed Run(std::string_view text) {
        int lineNumber = 0;
        std::size_t start = 0;
        while (start <= text.size() && result_.ok()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            // A text that ends in '\n' leaves start at its very end. Without this break an empty
            // extra line would be counted, and the errors from Finish would name a line that does
            // not exist.
            if (start == text.size() && end == start) break;
            ++lineNumber;
            Line(text.substr(start, end - start), lineNumber);
            start = end + 1;
        }
        if (result_.ok()) Finish(lineNumber);
        return result_;
    }

private:
    // The first error wins. Finish relies on this: it may report several absent sections in a row,
    // and only the first is kept.
    void Fail(int line, std::string message) {
        if (!result_.ok()) return;
        result_.errorLine = line;
        result_.error = std::move(message);
    }

    void Line(std::string_view raw, int number) {
        const std::string_view line = Trim(raw);
        // '#' opens a comment only as the first character of a trimmed line. Inside a grid row it
        // is an ordinary cell, since such a line starts with '|'.
        if (line.empty() || line.front() == '#') return;
        // Section names are matched before legend entries, otherwise the word ending the legend
        // would be taken for a malformed entry.
        if (line == "legend" || line == "glyphs" || line == "attributes") {
            Open(line, number);
            return;
        }
        if (line.front() == '|') {
            Row(line, number);
            return;
        }
        if (section_ == Section::kLegend) {
            LegendEntry(line, number);
            return;
        }
        Fail(number, "unexpected text; expected a |row|, a comment or a section name");
    }

    void Open(std::string_view name, int number) {
        const Section next = name == "legend"   ? Section::kLegend
                             : name == "glyphs" ? Section::kGlyphs
                                                : Section::kAttributes;
        // A reference to the header line of the section being opened: 0 if it is new, else the
        // line to name in the error. It is set below once the checks are done.
        int& seen = next == Section::kLegend   ? legendLine_
                    : next == Section::kGlyphs ? glyphs_.headerLine
                                               : attributes_.headerLine;
        if (seen != 0) {
            Fail(number, std::string("a second ") + std::string(name) + " section (the first is at line " +
                             std::to_string(seen) + ")");
            return;
        }
        // This must come before section_ changes, because CloseLayer looks at the section being
        // left to see whether its grid is complete.
        CloseLayer();
        seen = number;
        section_ = next;
    }

    void LegendEntry(std::string_view line, int number) {
        // Positions are counted in code points, not bytes: the key U+00C0 takes two bytes but is
        // still one character, with the blank at index 1.
        std::vector<char32_t> cps;
        if (!SplitUtf8(line, cps)) {
            Fail(number, "invalid UTF-8");
            return;
        }
        // key, blank, two hex digits, then optional words after a blank.
        if (cps.size() < 4 || cps[1] != ' ' || cps[2] > 0x7F || cps[3] > 0x7F ||
            (cps.size() > 4 && cps[4] != ' ' && cps[4] != '\t')) {
            Fail(number, "a legend entry is a key, a blank and a two-digit hex attribute");
            return;
        }
        const char32_t key = cps[0];
        // The limit of 7Fh above makes this narrowing lossless. Without it U+0130 would shrink to
        // 30h and pass for the digit '0'.
        const int high = HexDigit(static_cast<char>(cps[2]));
        const int low = HexDigit(static_cast<char>(cps[3]));
        if (high < 0 || low < 0) {
            Fail(number, "a legend entry is a key, a blank and a two-digit hex attribute");
            return;
        }
        if (key == '|' || key == '#') {
            Fail(number, "'|' and '#' cannot be legend keys");
            return;
        }
        // The digits 1 and F give 1 * 16 + 15 = 31, which is 1Fh. If the key exists already,
        // emplace changes nothing and returns the earlier entry, whose line the message names.
        auto [it, added] = legend_.emplace(key, LegendValue{static_cast<std::uint8_t>(high * 16 + low), number});
        if (!added) {
            Fail(number, "legend key " + KeyName(key) + " given twice (first at line " +
                             std::to_string(it->second.line) + ")");
        }
    }

    void Row(std::string_view line, int number) {
        if (section_ != Section::kGlyphs && section_ != Section::kAttributes) {
            Fail(number, "a |row| outside the glyphs and attributes sections");
            return;
        }
        Layer& layer = section_ == Section::kGlyphs ? glyphs_ : attributes_;
        const char* what = section_ == Section::kGlyphs ? "glyph" : "attribute";
        // A lone '|' is both first and last character of its line, so the length has to be tested
        // too before both bars are cut off.
        if (line.size() < 2 || line.back() != '|') {
            Fail(number, std::string(what) + " row must end with '|'");
            return;
        }
        std::vector<char32_t> cps;
        // Only the outer bars go; a '|' between them is a cell like any other.
        if (!SplitUtf8(line.substr(1, line.size() - 2), cps)) {
            Fail(number, "invalid UTF-8");
            return;
        }
        // Counted before the row is checked, so the messages can give its 1-based number within
        // the layer. A refused row is counted but not stored, which does no harm since parsing
        // ends there.
        ++layer.rows;
        if (layer.rows > kRows) {
            Fail(number, std::string("more than ") + std::to_string(kRows) + " " + what + " rows");
            return;
        }
        if (cps.size() != static_cast<std::size_t>(kColumns)) {
            Fail(number, std::string(what) + " row " + std::to_string(layer.rows) + " has " +
                             std::to_string(cps.size()) + " characters, not " + std::to_string(kColumns));
            return;
        }
        layer.cells.push_back(std::move(cps));
        layer.lines.push_back(number);
    }

    // Fails a grid that has too few rows, and does nothing when the section being left is the
    // legend or none. The error points at the layer's header, as there is no row to point at.
    void CloseLayer() {
        const Layer* layer = section_ == Section::kGlyphs       ? &glyphs_
                             : section_ == Section::kAttributes ? &attributes_
                                                                : nullptr;
        if (layer == nullptr || layer->rows == kRows) return;
        Fail(layer->headerLine, std::string(section_ == Section::kGlyphs ? "glyph" : "attribute") +
                                    " layer has " + std::to_string(layer->rows) + " rows, not " +
                                    std::to_string(kRows));
    }

    void Finish(int lastLine) {
        // No later section name closes the last section, so its grid is checked here.
        CloseLayer();
        if (legendLine_ == 0) Fail(lastLine, "no legend section");
        if (glyphs_.headerLine == 0) Fail(lastLine, "no glyphs section");
        if (attributes_.headerLine == 0) Fail(lastLine, "no attributes section");
        if (!result_.ok()) return;
        // From here on both grids are known to have kRows rows of kColumns cells, which the
        // unchecked indexing below depends on. Keys are looked up only now, so the legend may
        // stand after the grid that uses it.
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const std::size_t at = 2 * static_cast<std::size_t>(r * kColumns + c);
                const char32_t glyph = glyphs_.cells[r][c];
                // The visible kNulGlyph stands for code 00h in the text, and WriteScreen writes
                // the same character for it.
                const int code = glyph == kNulGlyph ? 0 : pc::cp437::FromUnicode(glyph);
                // U+0000 would be code 00h too, but it cannot be seen or typed.
                if (code < 0 || glyph == 0) {
                    Fail(glyphs_.lines[r], "column " + std::to_string(c + 1) + ": " + CodePointName(glyph) +
                                               " is not in code page 437");
                    return;
                }
                const char32_t key = attributes_.cells[r][c];
                const auto found = legend_.find(key);
                if (found == legend_.end()) {
                    Fail(attributes_.lines[r],
                         "column " + std::to_string(c + 1) + ": " + KeyName(key) + " is not in the legend");
                    return;
                }
                // After a failure further on, the image keeps the cells stored so far, so the
                // result must be tested with ok() before the image is used.
                result_.image[at] = static_cast<std::uint8_t>(code);
                result_.image[at + 1] = found->second.attribute;
            }
        }
    }

    struct LegendValue {
        std::uint8_t attribute;
        int line;
    };

    Parsed result_;
    Section section_ = Section::kNone;
    int legendLine_ = 0;
    std::map<char32_t, LegendValue> legend_;
    Layer glyphs_;
    Layer attributes_;
};

// Keys for WriteScreen: letters and digits first, then the rest of printable ASCII,
// then Latin letters, which is room for all 256 attributes.
char32_t KeyFor(int index) {
    static const std::string_view kAscii =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        "!\"$%&'()*+,-./:;<=>?@[\\]^_`{}~";
    // The list leaves out '|', '#' and the blank: the first two would turn a legend line into a
    // row or a comment, and Trim would drop the third. It has 92 characters, so index 92 gives
    // U+00C0 and index 255 gives U+0163.
    if (index < static_cast<int>(kAscii.size())) return static_cast<unsigned char>(kAscii[index]);
    return 0xC0 + static_cast<char32_t>(index - kAscii.size());
}

// Each sequence starts from a reset, so it does not depend on the colours before it and can switch
// bold or blink off. Attribute 1Fh, white on blue, becomes ESC[0;1;37;44m.
std::string Sgr(std::uint8_t attribute) {
    std::string s = "\x1b[0";
    if (attribute & 0x08) s += ";1";
    if (attribute & 0x80) s += ";5";
    s += ";3" + std::to_string(AnsiColour(attribute & 7));
    s += ";4" + std::to_string(AnsiColour((attribute >> 4) & 7));
    s += "m";
    return s;
}

}  // namespace

Parsed ParseScreen(std::string_view text) { return Reader().Run(text); }

std::string FormatError(std::string_view fileName, const Parsed& parsed) {
    std::string out(fileName);
    if (parsed.errorLine > 0) {
        out += ':';
        out += std::to_string(parsed.errorLine);
    }
    out += ": ";
    out += parsed.error;
    return out;
}

std::string DescribeAttribute(std::uint8_t attribute) {
    std::string words = kColourNames[attribute & 0x0F];
    words += " on ";
    // Bit 7 is blink, not part of the background: 9Fh gives "white on blue, blinking".
    words += kColourNames[(attribute >> 4) & 0x07];
    if (attribute & 0x80) words += ", blinking";
    return words;
}

std::string WriteScreen(const CellImage& image, std::string_view heading) {
    std::map<std::uint8_t, char32_t> keys;
    std::vector<std::uint8_t> order;
    for (std::size_t i = 1; i < image.size(); i += 2) {
        // Keys are handed out in order of first appearance, so the top left cell's attribute gets
        // 'a'. For a repeated attribute emplace discards the new key and the map does not grow,
        // which leaves no gaps in the numbering.
        if (keys.emplace(image[i], KeyFor(static_cast<int>(keys.size()))).second) order.push_back(image[i]);
    }
    std::string out;
    std::size_t start = 0;
    while (start < heading.size()) {
        std::size_t end = heading.find('\n', start);
        if (end == std::string_view::npos) end = heading.size();
        // The mark goes before each line of the heading, so that the reader skips them all as
        // comments.
        out += "# ";
        out += heading.substr(start, end - start);
        out += "\n";
        start = end + 1;
    }
    out += "\nlegend\n";
    for (std::uint8_t attribute : order) {
        AppendUtf8(out, keys[attribute]);
        out += ' ';
        out += Hex2(attribute);
        out += "  ";
        out += DescribeAttribute(attribute);
        out += '\n';
    }
    out += "\nglyphs\n";
    for (int r = 0; r < kRows; ++r) {
        out += "|";
        for (int c = 0; c < kColumns; ++c) {
            const std::uint8_t code = image[2 * static_cast<std::size_t>(r * kColumns + c)];
            AppendUtf8(out, code == 0 ? kNulGlyph : pc::cp437::ToUnicode(code));
        }
        out += "|\n";
    }
    out += "\nattributes\n";
    for (int r = 0; r < kRows; ++r) {
        out += "|";
        for (int c = 0; c < kColumns; ++c) {
            // The first loop entered each attribute of the image, so this lookup always finds its
            // key and never inserts an empty one.
            AppendUtf8(out, keys[image[2 * static_cast<std::size_t>(r * kColumns + c) + 1]]);
        }
        out += "|\n";
    }
    return out;
}

std::string EncodeAnsi(const CellImage& image) {
    std::string out = "\x1b[0m";
    // An int, so that -1 differs from every attribute byte and the next cell is sure to send its
    // colours.
    int current = -1;  // attribute in effect; unknown at the start of the file
    for (int r = 0; r < kRows; ++r) {
        // Trailing blanks in 0Fh are left off; DecodeAnsi starts from an image full of them, so
        // they come back.
        int last = kColumns - 1;
        auto at = [&](int c) { return 2 * static_cast<std::size_t>(r * kColumns + c); };
        while (last > 0 && image[at(last)] == ' ' && image[at(last) + 1] == 0x0F) --last;
        // At least one cell a row: after a full row the wrap is pending, and only a
        // character (not CR LF) moves on to the next row on every kind of terminal.
        for (int c = 0; c <= last; ++c) {
            const std::uint8_t attribute = image[at(c) + 1];
            if (attribute != current) {
                out += Sgr(attribute);
                current = attribute;
            }
            out += static_cast<char>(image[at(c)]);
        }
        if (last < kColumns - 1) {
            // Blanks in the terminal's own colours would show where the image has black.
            out += "\x1b[0m\r\n";
            // The reset just written has replaced the colours in effect, so the next row must send
            // its own even if its attribute is the same.
            current = -1;
        }
    }
    out += "\x1b[0m";
    return out;
}

Parsed DecodeAnsi(std::string_view bytes) {
    Parsed result;
    for (std::size_t i = 0; i < result.image.size(); i += 2) {
        result.image[i] = ' ';
        result.image[i + 1] = 0x0F;
    }
    // The cursor counts from 0. A column equal to kColumns means the row is full and the wrap is
    // still pending.
    int row = 0, column = 0, savedRow = 0, savedColumn = 0;
    int fg = 7, bg = 0;
    bool bold = false, blink = false;
    // There is no lower limit for the row: moving below the art is no error until a character is
    // drawn there.
    auto clampCursor = [&] {
        if (column < 0) column = 0;
        if (column > kColumns - 1) column = kColumns - 1;
        if (row < 0) row = 0;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1A) break;  // end of the art; a SAUCE record may follow
        if (byte == '\r') {
            column = 0;
            continue;
        }
        if (byte == '\n') {
            ++row;
            continue;
        }
        // Only ESC followed by '[' starts a sequence; any other ESC is drawn as glyph 1Bh.
        if (byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            std::vector<int> params;
            // -1 marks a parameter that was left out: ESC[;5H yields -1 and 5, which puts the
            // cursor in row 0, column 4.
            int value = -1;
            bool privateMode = false;
            while (j < bytes.size()) {
                const char c = bytes[j];
                if (c >= '0' && c <= '9') {
                    value = (value < 0 ? 0 : value * 10) + (c - '0');
                } else if (c == ';') {
                    params.push_back(value);
                    value = -1;
                } else if (c == '?' || c == '=' || c == '>') {
                    privateMode = true;
                } else {
                    break;
                }
                ++j;
            }
            // A sequence cut off by the end of the bytes ends the art without an error.
            if (j >= bytes.size()) break;
            // The last parameter has no ';' after it. Pushing it here also means params is never
            // empty, so params[0] exists even for ESC[m.
            params.push_back(value);
            const char command = bytes[j];
            i = j;
            if (privateMode) continue;
            // A count that is 0 or left out means 1 for the moves. Colour codes read params
            // directly, because there 0 is a reset.
            const int n = params[0] < 1 ? 1 : params[0];
            switch (command) {
                case 'm':
                    for (int p : params) {
                        if (p <= 0) bold = blink = false, fg = 7, bg = 0;
                        else if (p == 1) bold = true;
                        else if (p == 5) blink = true;
                        else if (p == 22) bold = false;
                        else if (p == 25) blink = false;
                        else if (p >= 30 && p <= 37) fg = AnsiColour(p - 30);  // the swap is its own inverse
                        else if (p == 39) fg = 7;
                        else if (p >= 40 && p <= 47) bg = AnsiColour(p - 40);
                        else if (p == 49) bg = 0;
                    }
                    break;
                case 'A': row -= n; break;
                case 'B': row += n; break;
                case 'C': column += n; break;
                case 'D': column -= n; break;
                case 'H':
                case 'f':
                    row = n - 1;
                    column = (params.size() > 1 && params[1] > 0 ? params[1] : 1) - 1;
                    break;
                case 's': savedRow = row, savedColumn = column; break;
                case 'u': row = savedRow, column = savedColumn; break;
                default: break;  // erase commands and the rest change nothing we keep
            }
            // Colours leave a pending wrap alone; only a move ends it.
            if (command != 'm') clampCursor();
            continue;
        }
        // The wrap waits for the next character, so art that fills the last row to its end is not
        // taken for one row too many.
        if (column >= kColumns) {
            column = 0;
            ++row;
        }
        if (row >= kRows) {
            result.error = "the art is taller than " + std::to_string(kRows) + " rows (byte " +
                           std::to_string(i) + ")";
            return result;
        }
        const std::size_t at = 2 * static_cast<std::size_t>(row * kColumns + column);
        result.image[at] = byte;
        // Bold with foreground 7 on background 1 gives 10h | 08h | 07h = 1Fh.
        result.image[at + 1] = static_cast<std::uint8_t>((blink ? 0x80 : 0) | bg << 4 | (bold ? 8 : 0) | fg);
        ++column;
    }
    return result;
}

std::string WriteHeader(const std::vector<std::pair<std::string, CellImage>>& images) {
    std::string out =
        "// Generated by artc from display/art/*.screen; edit those, not this.\n"
        "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace display {\n";
    // Each name goes into the header unchanged, so it has to be a valid C++ identifier, and no two
    // may be alike.
    for (const auto& [name, image] : images) {
        out += "\ninline constexpr std::array<std::uint8_t, " + std::to_string(kImageBytes) + "> " + name +
               " = {\n";
        // Twenty cells a line, four lines a screen row.
        for (std::size_t at = 0; at < image.size(); at += 40) {
            out += "   ";
            // The inner loop does not look at the image's end, so the size must be a multiple of
            // 40 bytes.
            for (std::size_t k = at; k < at + 40; ++k) out += " 0x" + Hex2(image[k]) + ",";
            out += "\n";
        }
        out += "};\n";
    }
    out += "\n}  // namespace display\n";
    return out;
}

}  // namespace art
