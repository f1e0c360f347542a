// Runs whose streams are replayed into other terminals (differential.sh):
// every screen with its fades and a form typed and edited, a resize, a slow
// link; in 24-bit, 256 and 16 colours, with REP and without. Each run checks
// only that it got through; where LUMO_E2E_STREAMS names a folder, its
// stream is kept there.
#include "flows.h"

namespace e2e {
namespace {

struct StreamCase {
    const char* name;
    std::vector<std::string> env;
    std::string highlight;  // the menu's chosen label, as the mode shows its light blue
    bool repeats;           // whether the terminal repeats with REP
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// libvterm repeats any glyph (REP); without, the terminal ignores REP and
// has a multiplexer's TERM (TMUX itself not set, as over ssh), and the
// program uses neither REP nor erase in colour.
const StreamCase kCases[] = {
    {"rep_24bit", {"TERM=xterm-256color", "COLORTERM=truecolor"}, Rgb(85, 85, 255), true},
    {"norep_24bit", {"TERM=tmux-256color", "COLORTERM=truecolor"}, Rgb(85, 85, 255), false},
    {"rep_256", {"TERM=xterm-256color", "LUMO_COLOURS=256"}, Index(63), true},
    {"norep_256", {"TERM=screen-256color", "LUMO_COLOURS=256"}, Index(63), false},
    {"norep_16", {"TERM=screen-256color", "LUMO_COLOURS=16"}, Index(12), false},
};

class Recorded : public ::testing::TestWithParam<StreamCase> {};

// Title, menu, a form typed and edited to its record, the menu again, Exit.
TEST_P(Recorded, EveryScreen) {
    const StreamCase& c = GetParam();
    Options options;
    options.env = c.env;
    options.repeats = c.repeats;
    Session s(options);
    ASSERT_TRUE(ToMenu(s, c.highlight));
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7, c.highlight));
    s.Send(kUp);
    ASSERT_TRUE(WaitHighlight(s, 6, c.highlight));
    s.Send("\r");
    ASSERT_TRUE(WaitCursor(s, 13, 8));
    // Field 1 typed, erased back and typed again; field 2 wiped with Esc.
    const std::pair<const char*, const char*> edits[] = {{"Lumx", "Lumx"}, {"\x7fo", "Lumo"}};
    for (const auto& [bytes, shown] : edits) {
        s.Send(bytes);
        ASSERT_TRUE(s.WaitFor([&, shown = shown] { return s.Text(13, 8, 4) == shown; }, shown));
    }
    s.Send("\r");
    ASSERT_TRUE(WaitCursor(s, 30, 9));
    s.Send("junk");
    ASSERT_TRUE(s.WaitFor([&] { return s.Text(30, 9, 4) == "junk"; }, "junk"));
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitFor([&] { return s.Text(30, 9, 4) == "    "; }, "field 2 wiped"));
    s.Send("LM");
    for (std::size_t n = 1; n < kFields.size(); ++n) {
        ASSERT_TRUE(s.WaitFor([&] { return s.CursorVisible(); }, "the cursor in field " + std::to_string(n + 1)));
        s.Send("\r");
        if (n + 1 < kFields.size()) {
            const auto [column, row] = kFields[n + 1];
            ASSERT_TRUE(WaitCursor(s, column, row));
        }
    }
    ASSERT_TRUE(WaitHighlight(s, 6, c.highlight)) << "back at the menu";
    s.Send(kUp);
    ASSERT_TRUE(WaitHighlight(s, 11, c.highlight));
    s.Send("\r");
    ASSERT_TRUE(s.WaitStatus().has_value());
}

INSTANTIATE_TEST_SUITE_P(Streams, Recorded, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& p) { return std::string(p.param.name); });

// The menu in a larger terminal, a too small one, and the first size again.
TEST(Streams, Resized) {
    const StreamCase& c = kCases[1];
    Options options;
    options.env = c.env;
    options.repeats = c.repeats;
    Session s(options);
    ASSERT_TRUE(ToMenu(s, c.highlight));
    s.Resize(100, 35);
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7, c.highlight));
    s.Resize(70, 20);
    ASSERT_TRUE(s.WaitFor([&] { return !s.Shows("Dept."); }, "the notice"));
    s.Resize(80, 30);
    ASSERT_TRUE(WaitHighlight(s, 7, c.highlight));
}

// Over a slow link frames are skipped; the screens still arrive whole.
TEST(Streams, SlowLink) {
    const StreamCase& c = kCases[1];
    Options options;
    options.env = c.env;
    options.repeats = c.repeats;
    options.drainRate = 6000;
    Session s(options);
    ASSERT_TRUE(ToMenu(s, c.highlight));
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7, c.highlight));
}

}  // namespace
}  // namespace e2e
