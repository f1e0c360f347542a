/*
 * Draws a grid of text cells into an RGB picture, using glyphs from a PSF console font, and saves
 * pictures as PNG. Font::Load unpacks the file into raw glyph bytes and a sorted map from code
 * point to glyph number, and Font::Bitmap searches that map, so a font must be loaded before it is
 * drawn with. RenderCells asks the font for each cell's glyph and falls back on computed shapes,
 * then on a hollow box, when the font has none. Load and WritePng report failure as a message and
 * success as an empty string.
 */
#include "tools/cell_render.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "pc/codec/colours.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace render {
namespace {

// Least significant byte first: 72 B5 4A 86 gives 0x864AB572. The caller must make sure that at +
// 3 is inside the data. The top byte is widened to unsigned before its shift, since 0x80 or more
// shifted by 24 would not fit a signed int.
std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool ReadGzip(const std::string& path, std::vector<std::uint8_t>& out) {
    gzFile file = gzopen(path.c_str(), "rb");  // reads plain files as they are, too
    if (file == nullptr) return false;
    std::uint8_t buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(file);
    // gzread returns 0 at the end of the data and -1 on an error, so the value that ended the loop
    // tells the two apart.
    return n == 0;
}

// Shapes that fonts without block elements still need: a fraction of the cell,
// or a shade pattern as the VGA ROM draws it.
bool SynthesisedBit(char32_t glyph, int x, int y, int w, int h, bool& known) {
    // Set first and cleared only by the default case. The caller needs it to tell an unlit pixel
    // of a known shape from a glyph that has no shape here.
    known = true;
    switch (glyph) {
        case 0x2588: return true;
        case 0x2580: return y < h / 2;
        case 0x2584: return y >= h / 2;
        case 0x258C: return x < w / 2;
        case 0x2590: return x >= w / 2;
        case 0x25A0: return x >= 1 && x <= w - 2 && y >= h / 4 && y < h - h / 4;
        // One pixel in four is lit, shifted by two columns on alternate lines. The next two cases
        // light a half, as a checkerboard, and three quarters.
        case 0x2591: return y % 2 == 0 ? x % 4 == 2 : x % 4 == 0;
        case 0x2592: return (x + y) % 2 == 0;
        case 0x2593: return y % 2 == 0 ? x % 4 != 0 : x % 4 != 2;
        case U' ': return false;
        default: known = false; return false;
    }
}

}  // namespace

std::string Font::Load(const std::string& path) {
    std::vector<std::uint8_t> d;
    if (!ReadGzip(path, d)) return path + ": cannot read";
    std::size_t glyphCount = 0, glyphBytes = 0, tableAt = 0;
    bool hasTable = false;
    // PSF version 1 has a 4-byte header: two magic bytes, the mode and the glyph height. The width
    // is not stored because it is fixed at 8.
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const std::uint8_t mode = d[2];
        width_ = 8;
        height_ = d[3];
        // Mode bit 0 selects 512 glyphs, and either of the next two bits announces a Unicode
        // table. For 256 glyphs of 16 lines the table starts at 4 + 256 * 16 = 4100.
        glyphCount = mode & 1 ? 512 : 256;
        glyphBytes = static_cast<std::size_t>(height_);
        hasTable = (mode & 6) != 0;
        tableAt = 4 + glyphCount * glyphBytes;
        if (d.size() < tableAt) return path + ": truncated";
        glyphs_.assign(d.begin() + 4, d.begin() + static_cast<long>(tableAt));
        // The table is a run of 16-bit little-endian values in glyph order. Glyph numbers are not
        // stored: the count moves on only at an FFFF terminator, so skipping one would shift the
        // labels of all later glyphs.
        for (std::size_t at = tableAt, glyph = 0; hasTable && at + 1 < d.size() && glyph < glyphCount; at += 2) {
            const char32_t v = d[at] | d[at + 1] << 8;
            // The sequence skip below stops one value short of the terminator, so that the loop's
            // own step lands on it and this branch still counts the glyph.
            if (v == 0xFFFF) {
                ++glyph;
            } else if (v == 0xFFFE) {
                // a sequence follows up to the glyph's end; its first code point alone
                // would mislabel the glyph, so skip to the next entry
                while (at + 3 < d.size() && !(d[at + 2] == 0xFF && d[at + 3] == 0xFF)) at += 2;
            } else {
                map_.emplace_back(v, static_cast<int>(glyph));
            }
        }
    } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572u) {
        // PSF version 2 stores 32-bit fields, the last of them ending at byte 31, hence the
        // 32-byte minimum above. The glyphs start at the header size given in the file, which
        // allows for a longer header.
        const std::uint32_t headerSize = Le32(d, 8), flags = Le32(d, 12);
        glyphCount = Le32(d, 16);
        glyphBytes = Le32(d, 20);
        height_ = static_cast<int>(Le32(d, 24));
        width_ = static_cast<int>(Le32(d, 28));
        hasTable = flags & 1;
        tableAt = headerSize + glyphCount * glyphBytes;
        if (d.size() < tableAt) return path + ": truncated";
        glyphs_.assign(d.begin() + headerSize, d.begin() + static_cast<long>(tableAt));
        for (std::size_t at = tableAt, glyph = 0; hasTable && at < d.size() && glyph < glyphCount;) {
            // Version 2 tables hold UTF-8, in which the bytes FFh and FEh cannot occur, so they
            // serve as terminator and sequence mark. Entries differ in length, so each branch
            // advances the position itself. The sequence skip stops on the FFh and leaves it for
            // this branch to count.
            if (d[at] == 0xFF) {
                ++glyph, ++at;
            } else if (d[at] == 0xFE) {
                while (at < d.size() && d[at] != 0xFF) ++at;
            } else {
                char32_t cp = 0;
                const std::string_view rest(reinterpret_cast<const char*>(d.data() + at), d.size() - at);
                const std::size_t length = pc::cp437::DecodeUtf8(rest, cp);
                if (length > 0) map_.emplace_back(cp, static_cast<int>(glyph));
                at += length > 0 ? length : 1;  // a malformed byte labels nothing
            }
        }
    } else {
        return path + ": not a PSF font";
    }
    // Bitmap packs a glyph line into one 32-bit value, which sets the upper limit on the width.
    if (width_ < 1 || width_ > 32 || height_ < 1) return path + ": unusable glyph size";
    // Lines are padded to whole bytes: a width of 8 takes 1 byte, 9 takes 2.
    bytesPerRow_ = (width_ + 7) / 8;
    if (!hasTable) {
        // No table: take the glyphs as code page 437 would be wrong for most fonts,
        // so only ASCII is trusted.
        for (char32_t c = 0x20; c < 0x7F; ++c) map_.emplace_back(c, static_cast<int>(c));
    }
    // Bitmap's binary search needs this order. Being stable, the sort keeps file order among equal
    // code points, so the first glyph that claims a code point is the one found.
    std::stable_sort(map_.begin(), map_.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return {};
}

// Gives one value per glyph line, with the leftmost pixel in bit width - 1. When the font lacks
// the code point it returns false and leaves rows as it was, so the contents must not be used
// then.
bool Font::Bitmap(char32_t codePoint, std::vector<std::uint32_t>& rows) const {
    const auto it = std::lower_bound(map_.begin(), map_.end(), codePoint,
                                     [](const auto& entry, char32_t cp) { return entry.first < cp; });
    if (it == map_.end() || it->first != codePoint) return false;
    const std::size_t base = static_cast<std::size_t>(it->second) * static_cast<std::size_t>(bytesPerRow_ * height_);
    rows.assign(static_cast<std::size_t>(height_), 0);
    for (int y = 0; y < height_; ++y) {
        std::uint32_t bits = 0;
        for (int k = 0; k < bytesPerRow_; ++k) bits = bits << 8 | glyphs_[base + static_cast<std::size_t>(y * bytesPerRow_ + k)];
        // Drops the padding bits on the right. A 9-pixel line is read as 16 bits and shifted by 7,
        // which puts its leftmost pixel in bit 8.
        rows[static_cast<std::size_t>(y)] = bits >> (bytesPerRow_ * 8 - width_);
    }
    return true;
}

std::string DefaultFontPath() {
    // FullGreek-VGA16 is the VGA ROM's shapes with every code page 437 glyph;
    // Uni2-VGA16 lacks some block elements, which the renderer draws itself.
    for (const char* path : {"/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
                             "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
                             "/usr/share/consolefonts/Lat15-VGA16.psf.gz"}) {
        // Opening the file is the test, so the first path in the list that can be read wins. An
        // empty result means that none could.
        if (std::ifstream(path)) return path;
    }
    return {};
}

const std::array<Rgb, 16>& VgaColours() {
    // The DAC entries the BIOS's palette registers point the text colours at.
    static const std::array<Rgb, 16> colours = [] {
        // Runs once, on the first call; later calls return a reference to the same static table.
        std::array<Rgb, 16> c{};
        for (std::size_t i = 0; i < c.size(); ++i) {
            const pc::machine::Rgb6 e = pc::machine::EgaColour(pc::machine::kPowerOnPalette[i]);
            c[i] = {pc::codec::Widen(e.red), pc::codec::Widen(e.green), pc::codec::Widen(e.blue)};
        }
        return c;
    }();
    return colours;
}

namespace {
// Full and half blocks only. The shades and the small square are left out, so they still come from
// the font when exact blocks are asked for.
bool IsBlock(char32_t glyph) {
    return glyph == 0x2580 || glyph == 0x2584 || glyph == 0x2588 || glyph == 0x258C || glyph == 0x2590;
}
}  // namespace

Picture RenderCells(const std::vector<Cell>& cells, int columns, int rows, const Font& font, int cellWidth,
                    bool exactBlocks) {
    const int w = font.width(), h = font.height();
    // A cell may be wider than the glyph but not narrower, so a cellWidth of 0 simply means the
    // font's own width.
    const int cw = std::max(cellWidth, w);
    Picture picture;
    picture.width = columns * cw;
    picture.height = rows * h;
    picture.pixels.assign(static_cast<std::size_t>(picture.width * picture.height), Rgb{});
    std::vector<std::uint32_t> bitmap;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>(row * columns + column)];
            const bool exact = exactBlocks && IsBlock(cell.glyph);
            // The bitmap buffer is reused from cell to cell and may still hold an earlier glyph,
            // so it is read only when this flag is set.
            const bool fromFont = !exact && font.Bitmap(cell.glyph, bitmap);
            // The VGA's ninth column repeats the eighth for line drawing and blocks.
            const bool extend = cell.glyph >= 0x2500 && cell.glyph <= 0x259F;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < cw; ++x) {
                    // Maps a cell column to a font column. With an 8-pixel font in a 9-pixel cell,
                    // column 8 reads font column 7 for glyphs 2500h to 259Fh; for others it
                    // becomes -1, which leaves the pixel in the background colour.
                    const int fx = x < w ? x : (extend ? w - 1 : -1);
                    bool on = false;
                    bool known;
                    if (exact) {
                        // over the whole cell, so that each half is the other's complement
                        on = SynthesisedBit(cell.glyph, x, y, cw, h, known);
                    } else if (fx >= 0) {
                        if (fromFont) {
                            // Undoes Bitmap's packing, where the leftmost pixel is the highest
                            // bit: for w = 8, column 0 is bit 7 and column 7 is bit 0.
                            on = (bitmap[static_cast<std::size_t>(y)] >> (w - 1 - fx)) & 1;
                        } else {
                            // The box drawn for an unknown glyph has its lines on columns 1 and 6
                            // and rows 2 and 13 of an 8 x 16 glyph.
                            on = SynthesisedBit(cell.glyph, fx, y, w, h, known);
                            // an unknown glyph: a hollow box, so it is seen to be missing
                            if (!known) on = fx == 1 || fx == w - 2 || y == 2 || y == h - 3;
                        }
                    }
                    picture.pixels[static_cast<std::size_t>((row * h + y) * picture.width + column * cw + x)] =
                        on ? cell.foreground : cell.background;
                }
            }
        }
    }
    return picture;
}

std::string WritePng(const Picture& picture, const std::string& path) {
    std::vector<std::uint8_t> raw;
    // PNG wants a filter byte ahead of each line, then 3 bytes a pixel.
    raw.reserve(static_cast<std::size_t>(picture.height * (picture.width * 3 + 1)));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            raw.insert(raw.end(), {p.r, p.g, p.b});
        }
    }
    // compress2 takes the buffer's capacity in packedSize and overwrites it with the length used.
    // The buffer starts at zlib's worst case and is cut to the real length afterwards; without the
    // cut, the tail would end up in the IDAT chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return "compression failed";
    packed.resize(packedSize);

    std::string png = "\x89PNG\r\n\x1a\n";
    // PNG integers are big-endian, the opposite of what Le32 reads.
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    };
    // The length field counts the data alone, while the checksum also covers the four type
    // letters, so the two are taken from different strings.
    auto chunk = [&](const char* type, const std::string& data) {
        put32(png, static_cast<std::uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        png += body;
        put32(png, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    put32(header, static_cast<std::uint32_t>(picture.width));
    put32(header, static_cast<std::uint32_t>(picture.height));
    // The explicit length is needed because the literal contains zero bytes, and a plain
    // conversion would stop at the first. With width and height this makes the 13 bytes that IHDR
    // requires.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    // The order is fixed by the format: IHDR first, IEND last with no data.
    chunk("IHDR", header);
    chunk("IDAT", std::string(packed.begin(), packed.end()));
    chunk("IEND", "");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(png.data(), static_cast<std::streamsize>(png.size()))) return path + ": cannot write";
    return {};
}

}  // namespace render
