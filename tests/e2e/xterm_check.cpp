// Reads screenshots of xterm showing the program (PPM files, 80 x 25 cells
// filling the window) and checks them against the title screen's own colours.
//
//   xterm_check 24|16 FINAL.ppm [FADE.ppm...]
//
// FINAL: the title faded in. In 24-bit colour every pixel of a cell must be
// exactly its DAC colour (foreground or background); in 16 colours xterm's
// default colour of that number. FADE: shots taken while the title faded in,
// in order; the white "A" of "Application" (column 26, row 16) must rise
// through visible steps: many grey levels in 24-bit colour, xterm's dark grey,
// grey and white in 16.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "display/screens_data.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/facts.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t At(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

bool Load(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> image.width >> image.height >> max) || magic != "P6" || max != 255) return false;
    in.get();
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size())));
}

using facts::kXterm16;  // xterm's 16 colours as it comes, by ANSI number
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool trueColour = true;

// The colour text colour n of the power-on palette shows as.
std::uint32_t Shown(int n) {
    if (!trueColour) return kXterm16[(n & 8) | kPcToAnsi[n & 7]];
    const pc::machine::Rgb6& c = pc::machine::TextColour(n);
    auto widen = [](int v) { return static_cast<std::uint32_t>(v << 2 | v >> 4); };
    return widen(c.red) << 16 | widen(c.green) << 8 | widen(c.blue);
}

std::string Hex(std::uint32_t c) {
    char s[8];
    std::snprintf(s, sizeof s, "%06x", c);
    return s;
}

// The colours in cell (column, row), 0-based.
std::set<std::uint32_t> CellColours(const Image& image, int column, int row) {
    const int w = image.width / pc::kColumns, h = image.height / pc::kRows;
    std::set<std::uint32_t> colours;
    for (int y = row * h; y < (row + 1) * h; ++y)
        for (int x = column * w; x < (column + 1) * w; ++x) colours.insert(image.At(x, y));
    return colours;
}

int CheckFinal(const Image& image) {
    if (image.width % pc::kColumns != 0 || image.height % pc::kRows != 0) {
        std::fprintf(stderr, "a window of %d x %d pixels is not 80 x 25 whole cells\n", image.width, image.height);
        return 1;
    }
    int bad = 0;
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) {
            const std::uint8_t attribute = display::TitleScreen[static_cast<std::size_t>((row * pc::kColumns + column) * 2 + 1)];
            const std::uint32_t fg = Shown(attribute & 15), bg = Shown(attribute >> 4 & 7);
            for (std::uint32_t c : CellColours(image, column, row)) {
                if (c == fg || c == bg) continue;
                if (bad++ < 10)
                    std::fprintf(stderr, "cell %d,%d (attribute %02x) shows %s, not %s or %s\n", column + 1, row + 1,
                                 attribute, Hex(c).c_str(), Hex(fg).c_str(), Hex(bg).c_str());
            }
        }
    }
    if (bad > 0) std::fprintf(stderr, "%d colours out of place\n", bad);
    return bad > 0;
}

int CheckFade(const std::vector<Image>& shots) {
    std::vector<std::uint32_t> levels;  // the A's ink, each change once
    bool drawn = false;  // shots before the program's first frame show xterm's own white
    for (const Image& image : shots) {
        const std::set<std::uint32_t> colours = CellColours(image, 25, 15);
        drawn = drawn || colours.count(0) > 0;
        if (!drawn) continue;
        std::uint32_t ink = 0;
        for (std::uint32_t c : colours)
            if (c != 0) ink = c;
        if (levels.empty() || levels.back() != ink) levels.push_back(ink);
    }
    std::string seen;
    for (std::uint32_t c : levels) {
        seen += ' ';
        seen += Hex(c);
    }
    std::printf("the A through the fade-in:%s\n", seen.c_str());
    bool ok = true;
    int last = -1;
    for (std::uint32_t c : levels) {
        int r = static_cast<int>(c >> 16), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
        ok = ok && r == g && g == b && r > last;  // grey, and ever lighter
        last = r;
    }
    if (!ok) std::fprintf(stderr, "not a rise through greys\n");
    if (trueColour) {
        if (levels.size() < 10) ok = !std::fprintf(stderr, "only %zu levels seen\n", levels.size());
    } else {
        const std::vector<std::uint32_t> want = {0x000000, 0x7f7f7f, 0xe5e5e5, 0xffffff};
        std::vector<std::uint32_t> got = levels;
        if (!got.empty() && got.front() != 0) got.insert(got.begin(), 0);
        if (got != want) ok = !std::fprintf(stderr, "not xterm's black, dark grey, grey and white\n");
    }
    if (levels.empty() || levels.back() != 0xffffff) ok = !std::fprintf(stderr, "the fade did not end in white\n");
    return ok ? 0 : 1;
}

}  // namespace

// Only the power-on palette is read here: the machine needs no back end.
namespace pc::backend {
void PortWritten(std::uint16_t, std::uint8_t) {}
void CursorShapeSet(std::uint8_t, std::uint8_t) {}
}  // namespace pc::backend

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xterm_check 24|16 FINAL.ppm [FADE.ppm...]\n");
        return 2;
    }
    trueColour = std::string(argv[1]) == "24";
    pc::machine::Reset();
    Image final;
    if (!Load(argv[2], final)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    int failed = CheckFinal(final);
    std::vector<Image> shots;
    for (int i = 3; i < argc; ++i) {
        Image image;
        if (!Load(argv[i], image)) continue;  // a shot cut short by the window closing
        shots.push_back(std::move(image));
    }
    if (!shots.empty()) failed |= CheckFade(shots);
    std::printf("%s\n", failed ? "FAIL" : "ok");
    return failed;
}
