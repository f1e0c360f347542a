// The screen art source format (.screen) and the scene's own formats (.bin, .ans).
//
// A .screen file holds one 80 x 25 text screen as three sections, each opened by a
// line holding only its name:
//
//   legend        one entry a line: a key character, a two-digit hex attribute,
//                 then any words (e.g. "r 4C  light red on red")
//   glyphs        25 rows, each written |...| with exactly 80 characters between the
//                 bars: the code page 437 glyphs as UTF-8 (U+2400 stands for 00h)
//   attributes    25 rows, each |...| with 80 legend keys
//
// Lines whose first non-blank character is '#' are comments, blank lines are
// ignored, anywhere. The bars keep trailing blanks visible and safe from editors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/pc.h"

namespace art {

// An image is exactly what text video memory holds: character then attribute
// per cell, row by row.
inline constexpr int kColumns = pc::kColumns;
inline constexpr int kRows = pc::kRows;
inline constexpr std::size_t kImageBytes = pc::kVideoBytes;
static_assert(kImageBytes == 2 * kColumns * kRows);

using CellImage = std::array<std::uint8_t, kImageBytes>;

// Stands in the glyph layer for code page 437 byte 00h, which has no printable form.
inline constexpr char32_t kNulGlyph = 0x2400;

struct Parsed {
    CellImage image{};
    int errorLine = 0;  // 1-based line of the fault; 0 when the whole file is at fault
    std::string error;  // empty when the source was accepted
    bool ok() const { return error.empty(); }
};

// Reads a .screen source.
Parsed ParseScreen(std::string_view text);

// "file:line: what is wrong", for a source that was refused.
std::string FormatError(std::string_view fileName, const Parsed& parsed);

// Writes an image as a .screen source, with keys given in order of first use and
// the heading comment (each of its lines prefixed with "# ").
std::string WriteScreen(const CellImage& image, std::string_view heading);

// Code page 437 bytes with SGR colours, for ANSI editors and viewers. Each row ends
// with CR LF after its last cell that is not a blank in 0Fh (at least one cell is
// written); a row that fills all 80 columns relies on the wrap instead, as ANSI art
// does. Glyphs 0Ah, 0Dh, 1Ah and 1Bh steer the terminal and do not come back.
std::string EncodeAnsi(const CellImage& image);

// Reads .ans bytes back: SGR colours, cursor moves, CR, LF, the wrap at column 80;
// stops at the end-of-file mark before a SAUCE record. Cells never written stay
// blanks in 0Fh.
Parsed DecodeAnsi(std::string_view bytes);

// A C++ header with one constexpr std::array per image, in namespace display.
std::string WriteHeader(const std::vector<std::pair<std::string, CellImage>>& images);

// The words for an attribute, e.g. "light red on red".
std::string DescribeAttribute(std::uint8_t attribute);

}  // namespace art
