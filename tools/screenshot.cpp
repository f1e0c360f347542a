// screenshot: renders a 4000-byte cell image (.bin, or a .screen source) to a PNG
// in the VGA's text colours and a code page 437 console font.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/codec/colours.h"
#include "pc/cp437.h"
#include "tools/art_format.h"
#include "tools/cell_render.h"

namespace {

constexpr const char* kUsage =
    "usage: screenshot [--font FILE.psf[.gz]] [--cell 8|9] IN.screen|IN.bin|IN.capture OUT.png\n"
    "  .capture: what `tmux capture-pane -p -e -N` printed of an 80 x 25 screen\n";

// The size test must come first: for "a.bin" and ".capture", 5 - 8 would wrap around as an
// unsigned number and compare() would throw on a position past the end.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Each cell is two bytes, the character and then its attribute, in row order. Cell 81, the second
// of the second row, is read from bytes 162 and 163.
std::vector<render::Cell> CellsOf(const art::CellImage& image) {
    const auto& colours = render::VgaColours();
    std::vector<render::Cell> cells(art::kImageBytes / 2);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint8_t attribute = image[2 * i + 1];
        cells[i].glyph = pc::cp437::ToUnicode(image[2 * i]);
        // The low four bits pick one of 16 foregrounds, the next three one of 8 backgrounds, and
        // the top bit is masked off. Attribute 0x9F gives foreground 15 on background 1.
        cells[i].foreground = colours[attribute & 0x0F];
        cells[i].background = colours[(attribute >> 4) & 0x07];  // blink shown in its visible phase
    }
    return cells;
}

// xterm's 256 colours: its default 16 system colours (the capture's stand-in
// for a terminal theme), then the cube and the grey ramp.
render::Rgb Xterm256(int n) {
    static const render::Rgb kSystem[16] = {
        {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},   {0, 0, 238},     {205, 0, 205},
        {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0}, {0, 255, 0},     {255, 255, 0},
        {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // Only 0 to 15 may index the table; higher numbers go to the codec's function.
    if (n < 16) return kSystem[n];
    const pc::codec::Rgb8 c = pc::codec::Xterm256Colour(n);
    return {c.red, c.green, c.blue};
}

// Reads the cells of a terminal capture: UTF-8 text with SGR colour sequences.
// Cells the capture leaves out stay blank in the terminal's default colours.
std::vector<render::Cell> CellsOfCapture(const std::string& text) {
    // light grey on black, as the screen starts
    const render::Rgb kDefaultFg = render::VgaColours()[7], kDefaultBg = render::VgaColours()[0];
    std::vector<render::Cell> cells(art::kImageBytes / 2, render::Cell{U' ', kDefaultFg, kDefaultBg});
    // The current colours live outside the loop, so they carry over from character to character
    // and across newlines until a sequence changes them.
    render::Rgb fg = kDefaultFg, bg = kDefaultBg;
    int row = 0, column = 0;
    std::size_t i = 0;
    // Also keeps the row index in bounds: text after the last row's newline is ignored.
    while (i < text.size() && row < art::kRows) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++row;
            column = 0;
            ++i;
            continue;
        }
        if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            // Finds the first byte that is neither a digit nor a semicolon. If it is 'm' the
            // parameters are applied; otherwise the sequence is stepped over without touching
            // cells or colours.
            std::size_t end = i + 2;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) ++end;
            if (end < text.size() && text[end] == 'm') {
                std::vector<int> params;
                int value = 0;
                bool any = false;
                for (std::size_t k = i + 2; k < end; ++k) {
                    if (text[k] == ';') {
                        // An empty parameter counts as 0, so "1;;31" yields 1, 0, 31.
                        params.push_back(any ? value : 0);
                        value = 0;
                        any = false;
                    } else {
                        value = value * 10 + (text[k] - '0');
                        any = true;
                    }
                }
                // The last parameter has no semicolon after it, so it is stored here. A bare
                // "ESC[m" thus yields a single 0, which resets both colours.
                params.push_back(any ? value : 0);
                for (std::size_t k = 0; k < params.size(); ++k) {
                    const int p = params[k];
                    // 38 and 48 take their colour from the parameters that follow: 2 with red,
                    // green and blue, or 5 with a palette number. As the last parameter, either
                    // one matches no branch below and changes nothing.
                    render::Rgb* target = (p == 38) ? &fg : (p == 48) ? &bg : nullptr;
                    if (target != nullptr && k + 1 < params.size()) {
                        if (params[k + 1] == 2 && k + 4 < params.size()) {
                            *target = {static_cast<std::uint8_t>(params[k + 2]), static_cast<std::uint8_t>(params[k + 3]),
                                       static_cast<std::uint8_t>(params[k + 4])};
                            k += 4;
                        } else if (params[k + 1] == 5 && k + 2 < params.size()) {
                            *target = Xterm256(params[k + 2]);
                            // Steps over the operands, which would otherwise be read as codes
                            // themselves: in "38;5;31" the 31 would set the foreground to system
                            // colour 1.
                            k += 2;
                        }
                    } else if (p == 0) {
                        fg = kDefaultFg;
                        bg = kDefaultBg;
                    } else if (p == 39) {
                        fg = kDefaultFg;
                    } else if (p == 49) {
                        bg = kDefaultBg;
                    } else if (p >= 30 && p <= 37) {
                        fg = Xterm256(p - 30);
                    } else if (p >= 90 && p <= 97) {
                        // The bright codes map to the upper half of the system colours: 91 becomes
                        // 9, while 31 becomes 1. Codes that no branch matches, such as 1 for bold,
                        // leave the colours alone.
                        fg = Xterm256(p - 90 + 8);
                    } else if (p >= 40 && p <= 47) {
                        bg = Xterm256(p - 40);
                    } else if (p >= 100 && p <= 107) {
                        bg = Xterm256(p - 100 + 8);
                    }
                }
            }
            // Moves past the final byte too. If the text ended inside the sequence, this lands
            // beyond its size and the loop stops.
            i = end + 1;
            continue;
        }
        // One UTF-8 character, one cell; a malformed byte shows as U+FFFD.
        char32_t cp = 0xFFFD;
        const std::size_t length = pc::cp437::DecodeUtf8(std::string_view(text).substr(i), cp);
        // Moving at least one byte keeps the loop from sticking when nothing could be decoded.
        i += length > 0 ? length : 1;
        // Characters past the last column are dropped rather than wrapped, because the next row
        // starts only at a newline.
        if (column < art::kColumns) cells[static_cast<std::size_t>(row * art::kColumns + column)] = render::Cell{cp, fg, bg};
        ++column;
    }
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fontPath = render::DefaultFontPath();
    int cellWidth = 9;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--font" && i + 1 < argc) {
            fontPath = argv[++i];
        } else if (arg == "--cell" && i + 1 < argc) {
            cellWidth = std::stoi(argv[++i]);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2 || (cellWidth != 8 && cellWidth != 9)) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set but not end-of-file, so it is reported
    // here and not as an input of 0 bytes.
    if (!in && !in.eof()) {
        std::cerr << files[0] << ": cannot read\n";
        return 1;
    }
    art::CellImage image{};
    std::vector<render::Cell> cells;
    if (EndsWith(files[0], ".capture")) {
        cells = CellsOfCapture(data);
    } else if (EndsWith(files[0], ".screen")) {
        const art::Parsed parsed = art::ParseScreen(data);
        if (!parsed.ok()) {
            std::cerr << art::FormatError(files[0], parsed) << "\n";
            return 1;
        }
        image = parsed.image;
    } else if (data.size() == art::kImageBytes) {
        // Any other file name is accepted as a raw cell image, judged by its length alone.
        std::copy(data.begin(), data.end(), image.begin());
    } else {
        std::cerr << files[0] << ": " << data.size() << " bytes, not " << art::kImageBytes << "\n";
        return 1;
    }
    if (fontPath.empty()) {
        std::cerr << "no console font found; install console-setup-linux or pass --font\n";
        return 1;
    }
    render::Font font;
    if (const std::string error = font.Load(fontPath); !error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    // A capture is what a terminal shows, and the program may send a half block
    // either way round: drawn as terminals draw blocks, both ways look the same.
    const bool capture = cells.size() > 0;
    // Only the capture branch has filled cells by now, and always with a full screen, even for an
    // empty file. The other inputs have filled image instead and are converted here.
    if (!capture) cells = CellsOf(image);
    const render::Picture picture =
        render::RenderCells(cells, art::kColumns, art::kRows, font, cellWidth, /*exactBlocks=*/capture);
    if (const std::string error = render::WritePng(picture, files[1]); !error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
