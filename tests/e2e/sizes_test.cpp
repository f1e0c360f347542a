// Terminal sizes: a resize redraws the whole screen at once; a terminal
// smaller than 80 x 25 gets a notice instead, until it is large enough.
#include <regex>

#include "flows.h"

namespace e2e {
namespace {

struct Size {
    int columns, rows;
};

struct ResizeCase {
    const char* name;
    Size start;
    std::vector<Size> steps;  // each followed by the screen or, when too small, the notice
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

const ResizeCase kCases[] = {
    {"larger", {80, 25}, {{100, 30}}},
    {"larger_then_exact", {80, 25}, {{120, 40}, {80, 25}}},
    {"too_small_and_back", {80, 30}, {{60, 20}, {80, 30}}},
    {"too_narrow_and_back", {80, 25}, {{79, 25}, {80, 25}}},
    {"too_short_and_back", {80, 25}, {{80, 24}, {100, 25}}},
};

bool TooSmall(Size s) { return s.columns < 80 || s.rows < 25; }

// A notice saying what size is needed, and nothing of the screen.
bool ShowsNotice(const Session& s) {
    static const std::regex needs("80[^0-9]{1,6}25");
    std::string screen = s.Screen();
    return std::regex_search(screen, needs) && screen.find("Dept.") == std::string::npos &&
           screen.find("\u2580") == std::string::npos;
}

class Resize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Resize, RedrawsInFullOrShowsTheNotice) {
    const ResizeCase& c = GetParam();
    Options options;
    options.columns = c.start.columns;
    options.rows = c.start.rows;
    Session s(options);
    ASSERT_TRUE(ToMenu(s));
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7));
    std::vector<CellState> menu = Snapshot(s);

    for (Size size : c.steps) {
        std::string where = std::to_string(size.columns) + " x " + std::to_string(size.rows);
        // As a terminal that forgets its contents when resized: only a full redraw brings them back.
        s.BlankLocally();
        s.Resize(size.columns, size.rows);
        if (TooSmall(size)) {
            ASSERT_TRUE(s.WaitFor([&] { return ShowsNotice(s); }, "the notice at " + where));
        } else {
            ASSERT_TRUE(s.WaitFor([&] { return Snapshot(s) == menu; }, "the menu redrawn whole at " + where));
        }
    }
    // Keys still work at the end.
    s.Send(kDown);
    EXPECT_TRUE(WaitHighlight(s, 8));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resize, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResizeCase>& p) { return std::string(p.param.name); });

// Started too small: the notice, then the title once the terminal is enlarged.
TEST(StartSize, TooSmallShowsTheNoticeUntilEnlarged) {
    Options options;
    options.columns = 60;
    options.rows = 20;
    Session s(options);
    ASSERT_TRUE(s.WaitFor([&] { return ShowsNotice(s); }, "the notice"));
    EXPECT_FALSE(s.Shows(kTitlePrompt));
    s.Resize(80, 25);
    ASSERT_TRUE(ToMenu(s));
}

// A terminal larger than the screen: nothing outside the 80 x 25 is ever
// painted in the screen's colours, on any screen, and after the break key.
TEST(LargerWindow, NothingOutsideTheScreenIsPainted) {
    Options options;
    options.columns = 100;
    options.rows = 30;
    Session s(options);
    auto Outside = [&s](const char* when) {
        for (int row = 1; row <= 30; ++row) {
            for (int column = row > 25 ? 1 : 81; column <= 100; ++column) {
                const CellState c = s.Cell(column, row);
                if (c.bg != "default") {
                    ADD_FAILURE() << when << ": column " << column << ", row " << row << " in " << c.bg;
                    return;
                }
            }
        }
    };
    ASSERT_TRUE(WaitTitle(s));
    Outside("the title");
    s.Send(" ");
    ASSERT_TRUE(WaitHighlight(s, 6));
    Outside("the menu");
    s.Send("\r");
    ASSERT_TRUE(WaitCursor(s, kFields[0].column, kFields[0].row));
    Outside("the form");
    s.Resize(100, 31);  // a redraw from scratch
    ASSERT_TRUE(WaitCursor(s, kFields[0].column, kFields[0].row));
    s.PumpOnce(200);
    Outside("the form redrawn");
    s.Send("\x03");
    ASSERT_TRUE(s.WaitStatus().has_value());
    Outside("after the break key");
}

}  // namespace
}  // namespace e2e
