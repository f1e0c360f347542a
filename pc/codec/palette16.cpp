/*
 * Scores a colour against each of the terminal's 16 with LooksApart and returns the lowest
 * scorer's index.
 */
#include "pc/codec/palette16.h"

#include "pc/codec/colour_choice.h"

namespace pc::codec {

int Nearest16(std::uint32_t rgb, const Palette16& terminal) {
    int best = 0;
    long bestDistance = LooksApart(rgb, terminal[0]);
    for (int i = 1; i < 16; ++i) {
        long d = LooksApart(rgb, terminal[static_cast<std::size_t>(i)]);
        // Strictly less: of entries equally near, the lowest number stays.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace pc::codec
