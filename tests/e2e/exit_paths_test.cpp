// Every way out of the program, each in a pseudo-terminal of its own: the
// exit status, the terminal as it was found, and the last screen left in view.
#include <csignal>
#include <functional>
#include <sys/stat.h>

#include "flows.h"

namespace e2e {
namespace {

struct ExitCase {
    const char* name;
    // Brings the program to where the case acts, and acts.
    std::function<bool(Session&)> act;
    bool signalled;  // ended by a signal rather than with a code
    int value;       // the code or the signal
    int row;         // where the last screen shows
    int column;
    const char* text;
    bool echoesBreak;          // "^C" on the screen
    const char* stdoutPattern;  // "" for nothing on standard output
    int rows = 30;              // the terminal's; 25 leaves no room under the screen
    bool stdoutGone = false;    // standard output a pipe whose reader has gone
};

bool AtMenu(Session& s) { return ToMenu(s); }

std::function<bool(Session&)> SignalAtMenu(int sig) {
    return [sig](Session& s) {
        if (!AtMenu(s)) return false;
        s.Signal(sig);
        return true;
    };
}

// A folder in the record's place: the create fails (not a regular file), also for root.
bool RecordCannotBeCreated(Session& s) {
    if (mkdir((s.Dir() + "/XY-Vga.app").c_str(), 0755) != 0) return false;
    if (!AtMenu(s) || !OpenForm(s, 2)) return false;
    s.Send("Nomad\r");
    if (!WaitCursor(s, 30, 9)) return false;
    // A prepared application pasted in one go: what the program never reads
    // must not be left for the shell, which would run it line by line.
    std::string paste = "XY\r";
    while (paste.size() < 12000) paste += "Real Name\rhunter2-password\rCity\rCountry\r";
    s.Send(paste);
    return true;
}

const ExitCase kCases[] = {
    {"exit_entry",
     [](Session& s) {
         if (!AtMenu(s)) return false;
         s.Send(kUp);
         if (!WaitHighlight(s, 11)) return false;
         s.Send("\r");
         return true;
     },
     false, 1, 23, 6, kExitFooter, false, ""},
    {"ctrl_c_at_title",
     [](Session& s) {
         if (!WaitTitle(s)) return false;
         s.Send("\x03");
         return true;
     },
     false, 255, 23, 26, kTitlePrompt, true, ""},
    {"ctrl_c_in_menu",
     [](Session& s) {
         if (!AtMenu(s)) return false;
         s.Send("\x03");
         return true;
     },
     false, 255, 7, 61, "VGA Dept.", true, ""},
    {"ctrl_c_in_field",
     [](Session& s) {
         if (!AtMenu(s) || !OpenForm(s, 2)) return false;
         s.Send("Nom");
         if (!WaitCursor(s, 16, 8)) return false;
         s.Send("\x03");
         return true;
     },
     false, 255, 8, 13, "Nom", true, ""},
    {"ctrl_c_during_fade",
     [](Session& s) {
         // The title's white text dims in the fade-out that follows its key.
         if (!WaitTitle(s) || !s.WaitFor([&] { return s.Fg(26, 16) == Rgb(255, 255, 255); }, "the title faded in"))
             return false;
         s.Send(" ");
         if (!s.WaitFor([&] { return s.Fg(26, 16) != Rgb(255, 255, 255); }, "the fade-out")) return false;
         s.Send("\x03");
         return true;
     },
     // Acts at the next key read or screen write: the menu's first label.
     false, 255, 7, 61, "VGA Dept.", true, ""},
    {"record_cannot_be_created",
     RecordCannotBeCreated,
     false, 5, 9, 30, "XY", false, "^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$"},
    {"sigterm", SignalAtMenu(SIGTERM), true, SIGTERM, 6, 61, "Ansi Dept.", false, ""},
    {"sighup", SignalAtMenu(SIGHUP), true, SIGHUP, 6, 61, "Ansi Dept.", false, ""},
    {"sigquit", SignalAtMenu(SIGQUIT), true, SIGQUIT, 6, 61, "Ansi Dept.", false, ""},
    {"sigsegv", SignalAtMenu(SIGSEGV), true, SIGSEGV, 6, 61, "Ansi Dept.", false, ""},
    {"sigabrt", SignalAtMenu(SIGABRT), true, SIGABRT, 6, 61, "Ansi Dept.", false, ""},
    // Every other signal that ends a process by default.
    {"sigxcpu", SignalAtMenu(SIGXCPU), true, SIGXCPU, 6, 61, "Ansi Dept.", false, ""},
    {"sigsys", SignalAtMenu(SIGSYS), true, SIGSYS, 6, 61, "Ansi Dept.", false, ""},
    {"sigtrap", SignalAtMenu(SIGTRAP), true, SIGTRAP, 6, 61, "Ansi Dept.", false, ""},
    {"sigusr1", SignalAtMenu(SIGUSR1), true, SIGUSR1, 6, 61, "Ansi Dept.", false, ""},
    {"sigusr2", SignalAtMenu(SIGUSR2), true, SIGUSR2, 6, 61, "Ansi Dept.", false, ""},
    {"sigalrm", SignalAtMenu(SIGALRM), true, SIGALRM, 6, 61, "Ansi Dept.", false, ""},
    {"sigvtalrm", SignalAtMenu(SIGVTALRM), true, SIGVTALRM, 6, 61, "Ansi Dept.", false, ""},
    {"sigprof", SignalAtMenu(SIGPROF), true, SIGPROF, 6, 61, "Ansi Dept.", false, ""},
    {"sigpwr", SignalAtMenu(SIGPWR), true, SIGPWR, 6, 61, "Ansi Dept.", false, ""},
    {"realtime_signal", SignalAtMenu(SIGRTMIN + 1), true, SIGRTMIN + 1, 6, 61, "Ansi Dept.", false, ""},
    // The two the C library keeps for its threads, which its sigaction refuses.
    {"kill_32", SignalAtMenu(32), true, 32, 6, 61, "Ansi Dept.", false, ""},
    {"kill_33", SignalAtMenu(33), true, 33, 6, 61, "Ansi Dept.", false, ""},
    // In exactly 25 rows the prompt goes on the first blank row: nothing scrolls.
    {"sigterm_80x25", SignalAtMenu(SIGTERM), true, SIGTERM, 6, 61, "Ansi Dept.", false, "", 25},
    {"sighup_80x25", SignalAtMenu(SIGHUP), true, SIGHUP, 6, 61, "Ansi Dept.", false, "", 25},
    {"sigquit_80x25", SignalAtMenu(SIGQUIT), true, SIGQUIT, 6, 61, "Ansi Dept.", false, "", 25},
    {"ctrl_c_in_menu_80x25", [](Session& s) {
         if (!AtMenu(s)) return false;
         s.Send("\x03");
         return true;
     }, false, 255, 7, 61, "VGA Dept.", true, "", 25},
    // The message cannot be delivered; the code still is the error's.
    {"record_cannot_be_created_stdout_gone",
     RecordCannotBeCreated,
     false, 5, 9, 30, "XY", false, "", 30, true},
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitPath : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitPath, EndsWithItsStatusAndLeavesTheTerminalAsFound) {
    const ExitCase& c = GetParam();
    Options options;
    options.rows = c.rows;
    options.stdoutGone = c.stdoutGone;
    // A style of the user's own that the program's cursor never takes: a
    // steady underline, put back exactly on every way out.
    options.cursorStyle = 4;
    Session s(options);
    ASSERT_TRUE(c.act(s));
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value());
    std::string want = (c.signalled ? "signal " : "exit ") + std::to_string(c.value);
    EXPECT_EQ(DescribeStatus(*status), want);

    ExpectTerminalRestored(s, c.rows);
    std::string text = c.text;
    EXPECT_EQ(s.Text(c.column, c.row, static_cast<int>(text.size())), text) << "the last screen is not in view:\n" << s.Screen();
    if (c.echoesBreak) {
        EXPECT_TRUE(s.Shows("^C")) << s.Screen();
    }
    std::string out = s.StdoutText();
    if (c.stdoutPattern[0] == 0) {
        EXPECT_EQ(out, "");
    } else {
        EXPECT_TRUE(::testing::internal::RE::FullMatch(out, c.stdoutPattern)) << "standard output: " << Show(out);
    }
    EXPECT_FALSE(s.Shows("Runtime error")) << "the message belongs on standard output";
    EXPECT_EQ(s.PendingInput(), 0) << "input the program never read is left for the shell";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitPath, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExitCase>& p) { return std::string(p.param.name); });

// A stop whose handler runs once the shell has the terminal back (a script
// that did not exec the program, its shell stopped first): putting the
// terminal back must not stop it on SIGTTOU, or `fg` would leave it stopped.
TEST(Suspend, StoppedAfterTheShellTookTheTerminalFgStillResumes) {
    Session s;
    ASSERT_TRUE(ToMenu(s));
    s.ShellTakesTerminal();
    s.PumpOnce(200);
    s.Signal(SIGTSTP);
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(DescribeStatus(*status), "stopped by " + std::to_string(SIGTSTP));
    s.Continue();
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7)) << "not running after fg";
}

// Ctrl-Z: stopped with the terminal put back; `fg` brings the screen back whole
// over what the shell wrote meanwhile, and the program goes on.
TEST(Suspend, CtrlZRestoresTheTerminalAndFgRedrawsTheScreenWhole) {
    Session s;
    ASSERT_TRUE(ToMenu(s));
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7));
    std::vector<CellState> menu = Snapshot(s);

    s.Send("\x1a");
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(DescribeStatus(*status), "stopped by " + std::to_string(SIGTSTP));
    ExpectTerminalRestored(s);

    s.ShellWrites("\r\n[1]+  Stopped                 lumo-app\r\n$ fg\r\nlumo-app\r\n\x1b[H\x1b[2J");
    ASSERT_TRUE(s.WaitFor([&] { return !s.Shows("VGA Dept."); }, "the shell's writing"));
    s.Continue();
    if (!s.WaitFor([&] { return Snapshot(s) == menu; }, "the menu redrawn whole")) {
        std::vector<CellState> now = Snapshot(s);
        for (std::size_t i = 0, shown = 0; i < now.size() && shown < 10; ++i) {
            if (now[i] == menu[i]) continue;
            ADD_FAILURE() << "column " << i % 80 + 1 << ", row " << i / 80 + 1 << ": " << Describe(now[i]) << ", was "
                          << Describe(menu[i]);
            ++shown;
        }
        return;
    }

    s.Send(kUp);
    ASSERT_TRUE(WaitHighlight(s, 6));
    s.Send(kUp);
    ASSERT_TRUE(WaitHighlight(s, 11));
    s.Send("\r");
    status = s.WaitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(DescribeStatus(*status), "exit 1");
    EXPECT_EQ(JoinLines(TermiosDifferences(s.TermiosBefore(), s.TermiosNow())), "");
    EXPECT_EQ(JoinLines(s.LeftOn()), "");
}

// A terminal that goes away (its window closed) ends the program; it does not spin.
TEST(HangUp, ClosedTerminalEndsTheProgram) {
    Session s;
    ASSERT_TRUE(ToMenu(s));
    s.HangUp();
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value()) << "the program outlived its terminal";
    EXPECT_FALSE(WIFSTOPPED(*status));
}

}  // namespace
}  // namespace e2e
