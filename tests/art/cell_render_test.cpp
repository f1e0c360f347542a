// The pictures' cell renderer, as the README's pictures of a terminal use it.
#include "tools/cell_render.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The program sends a half block either way round, whichever costs fewer bytes;
// a picture of the terminal must not change with that choice.
TEST(CellRender, AHalfBlockLooksTheSameEitherWayRound) {
    render::Font font;
    ASSERT_EQ(font.Load(render::DefaultFontPath()), "");
    const render::Rgb grey{85, 85, 85}, black{0, 0, 0};
    struct Case {
        char32_t glyph, other;
        int lit;  // of the 9 x 16 pixels
    };
    for (const Case c : {Case{U'▀', U'▄', 9 * 8}, Case{U'▌', U'▐', 4 * 16}}) {
        const render::Picture one = render::RenderCells({{c.glyph, grey, black}}, 1, 1, font, 9, true);
        const render::Picture other = render::RenderCells({{c.other, black, grey}}, 1, 1, font, 9, true);
        EXPECT_EQ(one.pixels, other.pixels) << static_cast<unsigned>(c.glyph);
        int lit = 0;
        for (const render::Rgb& p : one.pixels) lit += p == grey;
        EXPECT_EQ(lit, c.lit) << static_cast<unsigned>(c.glyph);
    }
}

}  // namespace
