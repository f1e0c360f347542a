// Records on disk when runs meet (two runs that would write one name) and when
// a run is ended from outside in the middle of the form.
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "flows.h"

namespace e2e {
namespace {

const std::array<std::string, 4> kAnsiLabels = {"How many pics: ", "Time: ", "Fonts/Full Pics: ", "Comics: "};
constexpr char kAnsiTitle[] = "..Lumo Ansi Application..";

// Answers of run n: each field its own, so that a splice of two runs shows.
std::array<std::string, 20> AnswersOf(int n) {
    std::array<std::string, 20> a;
    for (std::size_t f = 0; f < 20; ++f) a[f] = "run" + std::to_string(n) + " field" + std::to_string(f + 1);
    a[1] = "XY";
    return a;
}

// Types the fields from..to (1-based), each after the cursor shows at its place.
bool TypeFields(Session& s, const std::array<std::string, 20>& answers, int from, int to) {
    for (int f = from; f <= to; ++f) {
        auto [column, row] = kFields[static_cast<std::size_t>(f - 1)];
        if (!WaitCursor(s, column, row)) return false;
        s.Send(answers[static_cast<std::size_t>(f - 1)] + "\r");
    }
    return true;
}

// The second run stops as a failed create while the first holds the record;
// the first run's record stays whole.
TEST(TwoRuns, TheSecondOnOneNameStopsAndTheFirstRecordStaysWhole) {
    Session first;
    Options options;
    options.dir = first.Dir();
    Session second(options);
    ASSERT_TRUE(ToMenu(first) && OpenForm(first, 1));
    ASSERT_TRUE(ToMenu(second) && OpenForm(second, 1));
    const auto one = AnswersOf(1), two = AnswersOf(2);
    ASSERT_TRUE(TypeFields(first, one, 1, 3));
    ASSERT_TRUE(TypeFields(second, two, 1, 2));

    std::optional<int> status = second.WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(DescribeStatus(*status), "exit 5");
    EXPECT_EQ(second.StdoutText(), "Runtime error 005 at 0001:0000.\r\n");
    ExpectTerminalRestored(second);

    ASSERT_TRUE(TypeFields(first, one, 4, 20));
    ASSERT_TRUE(WaitHighlight(first, 6)) << "back at the menu";
    EXPECT_EQ(JoinLines(CheckRecord(ReadFile(first.Dir() + "/XY-ansi.app"), kAnsiTitle, one, kAnsiLabels)), "");
}

// Several runs typing into one name at once, field by field in turn, so that
// their writes would interleave: the record left is one run's, whole.
TEST(TwoRuns, RunsRacingOnOneNameLeaveOneWholeRecord) {
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<Session>> runs;
    runs.push_back(std::make_unique<Session>());
    Options options;
    options.dir = runs[0]->Dir();
    for (int n = 1; n < kRuns; ++n) runs.push_back(std::make_unique<Session>(options));
    // Every terminal is read while any is waited for: a program whose terminal
    // is not read falls behind.
    auto pumpUntil = [&](const std::function<bool(Session&)>& ready, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (bool all = false; !all && std::chrono::steady_clock::now() < end;) {
            all = true;
            for (auto& s : runs) all = (s->PumpOnce(2), ready(*s)) && all;
        }
    };
    auto anyStatus = [](Session& s) { return s.PumpOnce(0); };
    pumpUntil([](Session& s) { return s.Row(23).find(kTitlePrompt) != std::string::npos; }, 30000);
    for (auto& s : runs) s->Send(" \r");  // the title's key, then Ansi as soon as the menu reads
    pumpUntil([](Session& s) { return CursorAt(s, 13, 8); }, 30000);
    for (auto& s : runs) ASSERT_TRUE(CursorAt(*s, 13, 8)) << s->Screen();
    for (std::size_t f = 0; f < 20; ++f) {
        for (int n = 0; n < kRuns; ++n) runs[static_cast<std::size_t>(n)]->Send(AnswersOf(n)[f] + "\r");
        pumpUntil([](Session&) { return false; }, 30);
    }
    for (auto& s : runs) s->Send(std::string(kUp) + "\r");  // Exit, once back at the menu
    pumpUntil(anyStatus, 60000);
    int whole = 0;
    for (auto& s : runs) {
        std::optional<int> status = s->WaitStatus();
        ASSERT_TRUE(status.has_value());
        std::string how = DescribeStatus(*status);
        EXPECT_TRUE(how == "exit 1" || how == "exit 5") << how;
        whole += how == "exit 1";
    }
    EXPECT_GE(whole, 1);
    const std::string bytes = ReadFile(runs[0]->Dir() + "/XY-ansi.app");
    std::vector<std::string> problems{"no run's handle on line 27"};
    for (int n = 0; n < kRuns; ++n) {
        if (bytes.find("\r\nHandle: run" + std::to_string(n) + " ") == std::string::npos) continue;
        problems = CheckRecord(bytes, kAnsiTitle, AnswersOf(n), kAnsiLabels);
    }
    EXPECT_EQ(JoinLines(problems), "") << Show(bytes.substr(bytes.size() > 700 ? 1400 : 0));
}

// Ended from outside mid-form: the record holds every answer given, each line
// whole (not cut at the 128-byte buffer), and the terminal is put back.
struct EndCase {
    const char* name;
    std::function<void(Session&)> end;
    const char* status;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndedMidForm : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndedMidForm, TheRecordHoldsEveryAnswerGiven) {
    const EndCase& c = GetParam();
    Session s;
    ASSERT_TRUE(ToMenu(s) && OpenForm(s, 1));
    const auto answers = AnswersOf(1);
    constexpr int kGiven = 13;  // up to the Nup: line 39, in the middle of a buffer
    ASSERT_TRUE(TypeFields(s, answers, 1, kGiven));
    ASSERT_TRUE(WaitCursor(s, 43, 10));
    s.Send("half an answ");
    ASSERT_TRUE(WaitCursor(s, 55, 10));
    c.end(s);
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(DescribeStatus(*status), c.status);
    const std::string bytes = ReadFile(s.Dir() + "/XY-ansi.app");
    EXPECT_NE(bytes.size() % 128, 0u) << "cut at the buffer";
    EXPECT_EQ(JoinLines(CheckRecord(bytes, kAnsiTitle, answers, kAnsiLabels, kGiven)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndedMidForm,
    ::testing::Values(EndCase{"sighup", [](Session& s) { s.Signal(SIGHUP); }, "signal 1"},
                      EndCase{"sigterm", [](Session& s) { s.Signal(SIGTERM); }, "signal 15"},
                      EndCase{"window_closed", [](Session& s) { s.HangUp(); }, "signal 1"},
                      // As a window's own command: the kernel's SIGHUP and SIGCONT follow.
                      EndCase{"window_closed_own_command",
                              [](Session& s) {
                                  s.HangUp();
                                  s.Signal(SIGHUP);
                                  s.Signal(SIGCONT);
                              },
                              "signal 1"},
                      // As a session ends with the program stopped: a second
                      // request must not cut the answers the first is writing.
                      EndCase{"stopped_then_term_cont_hup",
                              [](Session& s) {
                                  s.Send("\x1a");  // Ctrl-Z
                                  s.WaitStatus();
                                  s.Signal(SIGTERM);
                                  s.Continue();  // the shell's fg: the terminal and SIGCONT
                                  s.Signal(SIGHUP);
                              },
                              "signal 15"},
                      // A terminal that reads nothing holds no way out.
                      EndCase{"never_read_then_term_term_hup",
                              [](Session& s) {
                                  s.StopReading();
                                  // Full redraws the pty cannot take.
                                  for (int i = 0; i < 6; ++i) {
                                      s.Resize(i % 2 == 0 ? 100 : 80, i % 2 == 0 ? 40 : 30);
                                      usleep(50000);
                                  }
                                  s.Signal(SIGTERM);
                                  usleep(300000);
                                  s.Signal(SIGTERM);
                                  s.Signal(SIGHUP);
                              },
                              "signal 15"}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

// The window closed at the form (the kernel's SIGHUP, and a SIGCONT that forces
// a redraw), with the terminal taking the output or stalled: the program ends
// as a hang-up does, at once, with the answers given. (tmux_hangup.sh closes
// the window at the other moments, with the program its own command.)
struct HangUpCase {
    const char* name;
    std::function<bool(Session&)> reach;
    bool stalled;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HungUp : public ::testing::TestWithParam<HangUpCase> {};

// Three answers given, the fourth begun (its echo shows the third was taken).
bool AtTheForm(Session& s) {
    if (!ToMenu(s) || !OpenForm(s, 1) || !TypeFields(s, AnswersOf(1), 1, 3)) return false;
    s.Send("Half");
    return s.WaitFor([&] { return s.Shows("Half"); }, "the fourth answer begun");
}

TEST_P(HungUp, EndsAtOnceAsAHangUp) {
    const HangUpCase& c = GetParam();
    Session s;
    ASSERT_TRUE(c.reach(s));
    if (c.stalled) {
        s.StopReading();
        for (int i = 0; i < 4; ++i) {
            s.Resize(i % 2 == 0 ? 100 : 80, i % 2 == 0 ? 40 : 30);
            usleep(50000);
        }
    }
    s.HangUp();  // the kernel's SIGHUP goes to the program
    s.Signal(SIGCONT);
    s.deadline = std::chrono::seconds(5);
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_EQ(DescribeStatus(*status), "signal 1");
    if (std::string(c.name).rfind("form", 0) == 0) {
        const std::string bytes = ReadFile(s.Dir() + "/XY-ansi.app");
        EXPECT_EQ(JoinLines(CheckRecord(bytes, kAnsiTitle, AnswersOf(1), kAnsiLabels, 3)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, HungUp,
    ::testing::Values(HangUpCase{"form", AtTheForm, false},
                      HangUpCase{"form_stalled", AtTheForm, true}),
    [](const ::testing::TestParamInfo<HangUpCase>& p) { return std::string(p.param.name); });

// The start-up questions answered over a link that stalled, so that all the
// answers come late, when the form is open, a byte every gapMs: nothing of
// them is typed, and no Esc of theirs erases a field (each answer lands in
// its own field, the Nup among them, never shown).
class LateAnswers : public ::testing::TestWithParam<int> {};

TEST_P(LateAnswers, AreNeverTypedIntoTheForm) {
    Options options;
    options.env = {"TERM=xterm-256color"};  // every colour question asked
    options.holdAnswers = true;
    options.answerGapMs = GetParam();
    Session s(options);
    // The colours are what start-up could tell without its answers: the
    // menu is known by its labels.
    auto atMenu = [&] { return s.WaitFor([&] { return s.Shows(kLabels[5]); }, "the menu"); };
    ASSERT_TRUE(WaitTitle(s));
    s.Send(" ");
    ASSERT_TRUE(atMenu());
    s.Send("\r");
    ASSERT_TRUE(WaitCursor(s, 13, 8));
    s.ReleaseAnswers();
    ASSERT_TRUE(s.WaitFor([&] { return s.AnswersSent(); }, "the answers sent"));
    const auto answers = AnswersOf(1);
    ASSERT_TRUE(TypeFields(s, answers, 1, 20));
    ASSERT_TRUE(atMenu()) << "back at the menu";
    EXPECT_EQ(JoinLines(CheckRecord(ReadFile(s.Dir() + "/XY-ansi.app"), kAnsiTitle, answers, kAnsiLabels)), "");
}

INSTANTIATE_TEST_SUITE_P(Links, LateAnswers, ::testing::Values(30, 200),
                         [](const ::testing::TestParamInfo<int>& p) { return "a_byte_every_" + std::to_string(p.param) + "ms"; });

}  // namespace
}  // namespace e2e
