#include "pc/codec/colours.h"

#include <cstdlib>
#include <cstring>

namespace pc::codec {
namespace {

constexpr std::uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

int NearestLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(v - kCubeLevels[i]) < std::abs(v - kCubeLevels[best])) best = i;
    }
    return best;
}

bool Contains(const char* s, const char* part) { return s != nullptr && std::strstr(s, part) != nullptr; }

}  // namespace

ColourMode ChooseColourMode(const char* colorterm, const char* term, int terminfoColours) {
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColourMode::TrueColour;
    if (terminfoColours >= (1 << 24)) return ColourMode::TrueColour;
    if (Contains(term, "256color") || terminfoColours >= 256) return ColourMode::Palette256;
    return ColourMode::Ansi16;
}

int Nearest256(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int ri = NearestLevel(red), gi = NearestLevel(green), bi = NearestLevel(blue);
    int cube = Distance(red, green, blue, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    int bestGrey = 0, greyDistance = -1;
    for (int k = 0; k < 24; ++k) {
        int v = 8 + 10 * k;
        int d = Distance(red, green, blue, v, v, v);
        if (greyDistance < 0 || d < greyDistance) {
            greyDistance = d;
            bestGrey = k;
        }
    }
    if (greyDistance < cube) return 232 + bestGrey;
    return 16 + 36 * ri + 6 * gi + bi;
}

}  // namespace pc::codec
