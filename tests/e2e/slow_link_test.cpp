// Over a slow link (the terminal takes 7000 bytes a second from the pty, as
// at 56 kbit/s) the program drops fade steps rather than time: each screen
// arrives whole within the harness's usual deadline, keys typed during a fade
// are neither lost nor taken for others, and the way out leaves nothing behind.
#include "flows.h"

namespace e2e {
namespace {

// A terminal that answers CSI c, and one that never does (paced by the local
// writes alone).
class SlowLink : public ::testing::TestWithParam<bool> {};

TEST_P(SlowLink, ScreensArriveWholeKeysAreKeptAndTheWayOutIsClean) {
    // The menu with its second entry lit, as a fast terminal shows it.
    std::vector<CellState> menu;
    {
        Session fast;
        ASSERT_TRUE(ToMenu(fast));
        fast.Send(kDown);
        ASSERT_TRUE(WaitHighlight(fast, 7));
        menu = Snapshot(fast);
    }
    Options options;
    options.drainRate = 7000;
    options.answers = GetParam();
    Session s(options);
    ASSERT_TRUE(WaitTitle(s));
    // Typed while the menu fades in: read as they came, acted on once it is in.
    s.Send(" ");
    s.Send(kDown);
    s.Send(kDown);
    s.Send(kUp);
    ASSERT_TRUE(s.WaitFor([&] { return Snapshot(s) == menu; }, "the menu whole, second entry lit"));

    // Up to "Exit Lumo-App" and out: the exit screen faded in, then the terminal as found.
    s.Send(kUp);
    s.Send(kUp);
    ASSERT_TRUE(WaitHighlight(s, 11));
    s.Send("\r");
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(DescribeStatus(*status), "exit 1");
    EXPECT_NE(s.Row(23).find(kExitFooter), std::string::npos) << s.Screen();
    ExpectTerminalRestored(s);
}

INSTANTIATE_TEST_SUITE_P(Terminals, SlowLink, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "answering" : "silent"); });

}  // namespace
}  // namespace e2e
