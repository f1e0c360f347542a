// A locale that is not UTF-8: one line saying what to set, its own exit code,
// and nothing else sent to the terminal; LUMO_UTF8=1 insists.
#include "flows.h"

namespace e2e {
namespace {

TEST(Locale, NotUtf8SaysWhatToSetAndTouchesNothing) {
    for (const char* lang : {"LANG=C", "LANG=POSIX", "LC_ALL=C"}) {
        SCOPED_TRACE(lang);
        Options options;
        options.env = {"TERM=xterm-256color", "COLORTERM=truecolor", lang};
        Session s(options);
        std::optional<int> status = s.WaitStatus();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(DescribeStatus(*status), "exit 78");
        EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << "something was drawn: " << s.Output();
        EXPECT_EQ(s.Output(),
                  "lumo-app: the locale's character set is ANSI_X3.4-1968, not UTF-8: set LANG=C.UTF-8 "
                  "(or LUMO_UTF8=1 if this terminal is UTF-8 all the same)\r\n");
        EXPECT_EQ(JoinLines(TermiosDifferences(s.TermiosBefore(), s.TermiosNow())), "");
    }
}

TEST(Locale, InsistingDrawsInUtf8AllTheSame) {
    Options options;
    options.env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C", "LUMO_UTF8=1"};
    Session s(options);
    ASSERT_TRUE(ToMenu(s));
    EXPECT_EQ(s.Text(61, 6, 10), "Ansi Dept.");
    EXPECT_TRUE(s.Shows("\u2584\u2584\u2584")) << "the block art in UTF-8:\n" << s.Screen();
}

}  // namespace
}  // namespace e2e
