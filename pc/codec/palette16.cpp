#include "pc/codec/palette16.h"

namespace pc::codec {
namespace {

// Squared distance weighted by the mean red, a cheap stand-in for how far
// apart two colours look (blue differences count for less in the reds).
long Distance(std::uint32_t a, std::uint32_t b) {
    const long r1 = a >> 16 & 0xFF, g1 = a >> 8 & 0xFF, b1 = a & 0xFF;
    const long r2 = b >> 16 & 0xFF, g2 = b >> 8 & 0xFF, b2 = b & 0xFF;
    const long mean = (r1 + r2) / 2, dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return (512 + mean) * dr * dr + 1024 * dg * dg + (767 - mean) * db * db;
}

}  // namespace

int Nearest16(std::uint32_t rgb, const Palette16& terminal) {
    int best = 0;
    long bestDistance = Distance(rgb, terminal[0]);
    for (int i = 1; i < 16; ++i) {
        long d = Distance(rgb, terminal[static_cast<std::size_t>(i)]);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace pc::codec
