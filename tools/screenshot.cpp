// screenshot: renders a 4000-byte cell image (.bin, or a .screen source) to a PNG
// in the VGA's text colours and a code page 437 console font.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tools/art_format.h"
#include "tools/cell_render.h"

namespace {

constexpr const char* kUsage = "usage: screenshot [--font FILE.psf[.gz]] [--cell 8|9] IN.screen|IN.bin OUT.png\n";

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::vector<render::Cell> CellsOf(const art::CellImage& image) {
    const auto& colours = render::VgaColours();
    std::vector<render::Cell> cells(2000);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint8_t attribute = image[2 * i + 1];
        cells[i].glyph = pc::cp437::ToUnicode(image[2 * i]);
        cells[i].foreground = colours[attribute & 0x0F];
        cells[i].background = colours[(attribute >> 4) & 0x07];  // blink shown in its visible phase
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
    if (!in && !in.eof()) {
        std::cerr << files[0] << ": cannot read\n";
        return 1;
    }
    art::CellImage image{};
    if (EndsWith(files[0], ".screen")) {
        const art::Parsed parsed = art::ParseScreen(data);
        if (!parsed.ok()) {
            std::cerr << art::FormatError(files[0], parsed) << "\n";
            return 1;
        }
        image = parsed.image;
    } else if (data.size() == art::kImageBytes) {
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
    const render::Picture picture = render::RenderCells(CellsOf(image), 80, 25, font, cellWidth);
    if (const std::string error = render::WritePng(picture, files[1]); !error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
