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

// Whether the output repeats a glyph with REP (CSI digits b) anywhere from `from`.
bool Repeats(const std::string& output, std::size_t from) {
    for (std::size_t i = output.find("\x1b[", from); i != std::string::npos; i = output.find("\x1b[", i + 1)) {
        std::size_t k = i + 2;
        while (k < output.size() && output[k] >= '0' && output[k] <= '9') ++k;
        if (k > i + 2 && k < output.size() && output[k] == 'b') return true;
    }
    return false;
}

// The start-up answers all late, as over a far link: once the last of them is
// in, what they show is taken on (REP where the terminal has shown that it
// repeats, none where it ignores it), and the menu comes out whole either way.
class LateStartUpAnswers : public ::testing::TestWithParam<bool> {};

TEST_P(LateStartUpAnswers, AreTakenOnOnceTheLastIsIn) {
    const bool repeats = GetParam();
    std::vector<CellState> menu;
    {
        Options fast;
        fast.repeats = repeats;
        Session s(fast);
        ASSERT_TRUE(ToMenu(s));
        menu = Snapshot(s);
    }
    Options options;
    options.repeats = repeats;
    options.holdAnswers = true;
    Session s(options);
    for (int i = 0; i < 5; ++i) s.PumpOnce(100);  // well past start-up's wait
    s.ReleaseAnswers();
    ASSERT_TRUE(s.WaitFor([&] { return s.AnswersSent(); }, "the answers sent"));
    const std::size_t answered = s.Output().size();
    ASSERT_TRUE(ToMenu(s));
    EXPECT_EQ(Snapshot(s), menu);
    EXPECT_EQ(Repeats(s.Output(), answered), repeats);
}

INSTANTIATE_TEST_SUITE_P(Terminals, LateStartUpAnswers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "repeating" : "ignoring_rep"); });

}  // namespace
}  // namespace e2e
