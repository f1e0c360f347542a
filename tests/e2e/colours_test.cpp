// Colour modes as a terminal shows them, read back cell by cell: the menu
// highlight (DAC entry 39h), and the title's white text through the fade-out
// to the menu (saved 63 sinks one step per frame to 13).
#include <climits>

#include "flows.h"
#include "pc/codec/colours.h"

namespace e2e {
namespace {

int Widen(int v) { return pc::codec::Widen(static_cast<std::uint8_t>(v)); }

int Distance(int index, int r, int g, int b) {
    const pc::codec::Rgb8 x = pc::codec::Xterm256Colour(index);
    const int xr = x.red, xg = x.green, xb = x.blue;
    return (xr - r) * (xr - r) + (xg - g) * (xg - g) + (xb - b) * (xb - b);
}

// Whether index is (one of) the nearest of xterm's 16-255 to the colour.
bool Nearest(int index, int r, int g, int b) {
    if (index < 16 || index > 255) return false;
    int best = INT_MAX;
    for (int i = 16; i < 256; ++i) best = std::min(best, Distance(i, r, g, b));
    return Distance(index, r, g, b) == best;
}

int IndexOf(const std::string& name) {
    int i = -1;
    return std::sscanf(name.c_str(), "index(%d)", &i) == 1 ? i : -1;
}

enum class Mode { TrueColour, Palette256, Ansi16 };

struct ColourCase {
    const char* name;
    std::vector<std::string> env;
    Mode mode;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

const ColourCase kCases[] = {
    {"colorterm_truecolor", {"TERM=xterm-256color", "COLORTERM=truecolor"}, Mode::TrueColour},
    {"colorterm_24bit", {"TERM=xterm", "COLORTERM=24bit"}, Mode::TrueColour},
    // libvterm reads a 24-bit SGR back when asked (DECRQSS): it has 24-bit colour.
    {"xterm_asked", {"TERM=xterm"}, Mode::TrueColour},
    {"xterm_256color_asked", {"TERM=xterm-256color"}, Mode::TrueColour},
    {"forced_256", {"TERM=xterm-256color", "COLORTERM=truecolor", "LUMO_COLOURS=256"}, Mode::Palette256},
    {"forced_16", {"TERM=xterm", "LUMO_COLOURS=16"}, Mode::Ansi16},
    {"linux_console", {"TERM=linux"}, Mode::Ansi16},
};

// The PC's own 16 colours: how a terminal that tells nothing of its own is
// taken to show them.
const int kPcColours[16][3] = {{0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                               {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                               {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                               {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// The ANSI number of the nearest of them.
int Nearest16(int r, int g, int b) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int best = 0, bestDistance = INT_MAX;
    for (int i = 0; i < 16; ++i) {
        int dr = kPcColours[i][0] - r, dg = kPcColours[i][1] - g, db = kPcColours[i][2] - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return (best & 8) | kAnsi[best & 7];
}

// The colour a DAC colour (6-bit components) shows as in the mode, checked.
testing::AssertionResult Shows(Mode mode, const std::string& got, int r6, int g6, int b6) {
    int r = Widen(r6), g = Widen(g6), b = Widen(b6);
    bool ok = false;
    switch (mode) {
    case Mode::TrueColour: ok = got == Rgb(r, g, b); break;
    case Mode::Palette256: ok = Nearest(IndexOf(got), r, g, b); break;
    case Mode::Ansi16: ok = got == Index(Nearest16(r, g, b)); break;
    }
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << got << " for DAC " << r6 << "," << g6 << "," << b6;
}

// Frame by frame, each of the levels 63 down to 13 in turn (a frame may look
// like the one before it only where the mode has no colour between them).
testing::AssertionResult FollowsFadeOut(Mode mode, const std::vector<std::string>& seen) {
    if (seen.empty()) return testing::AssertionFailure() << "nothing seen";
    std::size_t at = 0;
    for (int v = 63; v >= 13; --v) {
        if (Shows(mode, seen[at], v, v, v)) continue;
        if (at + 1 < seen.size() && Shows(mode, seen[at + 1], v, v, v)) {
            ++at;
            continue;
        }
        return testing::AssertionFailure() << "level " << v << " not shown after " << seen[at];
    }
    if (at + 1 != seen.size()) return testing::AssertionFailure() << "more frames than levels";
    return testing::AssertionSuccess();
}

class ColourMode : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourMode, HighlightAndFadeShowInTheTerminalsColours) {
    const ColourCase& c = GetParam();
    Options options;
    options.env = c.env;
    Session s(options);
    ASSERT_TRUE(WaitTitle(s));
    // The title's white ("Application" on row 16) at full strength, then its key.
    ASSERT_TRUE(s.WaitFor([&] { return Shows(c.mode, s.Fg(26, 16), 63, 63, 63); }, "the title faded in"));
    s.Watch(26, 16);
    s.Send(" ");

    auto highlightShows = [&] {
        for (int row = 6; row <= 11; ++row)
            if (!Shows(c.mode, s.Fg(61, row), row == 6 ? 0x15 : 63, row == 6 ? 0x15 : 63, 63)) return false;
        return s.Text(61, 6, 10) == "Ansi Dept.";
    };
    ASSERT_TRUE(s.WaitFor(highlightShows, "the menu: entry 1 in light blue, the others white"));
    EXPECT_TRUE(Shows(c.mode, s.Cell(61, 6).bg, 0, 0, 0));

    // The fade-out as the title's cell went through it, while it still held the title.
    std::vector<std::string> seen;
    for (const CellState& state : s.History()) {
        if (state.glyph != U'A') break;
        seen.push_back(state.fg);
    }
    EXPECT_TRUE(FollowsFadeOut(c.mode, seen)) << "the title's white through the fade-out:\n" << JoinLines(seen);
    if (c.mode == Mode::TrueColour) {
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), Rgb(0x34, 0x34, 0x34)) << "63 faded out shows as 13";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ColourMode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ColourCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
