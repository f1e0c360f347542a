// The cursor's style: a terminal that tells its style (libvterm answers
// DECRQSS) shows the form's cursor as the BIOS shape and gets its own style
// back; one that is not asked never gets a style at all.
#include "flows.h"

namespace e2e {
namespace {

struct CursorCase {
    const char* name;
    std::vector<std::string> env;
    std::string highlight;
    bool styled;  // the form's cursor is drawn in the BIOS shape
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

const CursorCase kCases[] = {
    {"asked", {"TERM=xterm-256color", "COLORTERM=truecolor"}, Rgb(85, 85, 255), true},
    {"linux_console_not_asked", {"TERM=linux"}, Index(12), false},
    {"kitty_keeps_its_own", {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1", "COLORTERM=truecolor"}, Rgb(85, 85, 255), false},
};

class CursorStyle : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorStyle, OnTheFormAndAfter) {
    const CursorCase& c = GetParam();
    for (int userStyle : {2, 6}) {  // a steady block, as xterm's; a steady bar
        SCOPED_TRACE("the user's style " + std::to_string(userStyle));
        Options options;
        options.env = c.env;
        options.cursorStyle = userStyle;
        Session s(options);
        ASSERT_TRUE(ToMenu(s, c.highlight));
        s.Send("\r");
        ASSERT_TRUE(WaitCursor(s, 13, 8));
        if (c.styled) {
            EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE) << "the BIOS's underline";
            EXPECT_TRUE(s.CursorBlink());
        } else {
            EXPECT_EQ(s.Output().find(" q"), std::string::npos) << "a cursor style was sent";
        }
        s.Send("\x03");
        std::optional<int> status = s.WaitStatus();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(DescribeStatus(*status), "exit 255");
        ExpectTerminalRestored(s);
        if (!c.styled) {
            EXPECT_EQ(s.Output().find(" q"), std::string::npos) << "a cursor style was sent on the way out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CursorStyle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CursorCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
