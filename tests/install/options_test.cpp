// The options at the door of the process, run as a user runs them: the built
// program on a pseudo-terminal that is its controlling terminal, in an empty
// folder. --help and --version answer on standard output, anything else gets
// one usage line on standard error; none of them may write to the terminal,
// change its settings or leave a file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err, terminal;
    bool settingsKept = false;
    std::vector<std::string> leftInFolder;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

bool Same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Where the program runs: with the pseudo-terminal as its controlling terminal
// or none at all, and the TERM it sees.
struct Setting {
    bool controllingTerminal = true;
    const char* term = "xterm-256color";
};

// Runs the program with the arguments. If it writes to the terminal, the break
// key (Ctrl-C) is typed so that a program that did start still ends.
Outcome RunProgram(const std::vector<std::string>& args, Setting setting = {}) {
    char tmpl[] = "/tmp/lumo-options.XXXXXX";
    const std::string top = mkdtemp(tmpl);
    const std::string work = top + "/work";
    mkdir(work.c_str(), 0700);

    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 30;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
    termios before{};
    tcgetattr(slave, &before);

    std::vector<char*> argv;
    std::string program = LUMO_APP_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (setting.controllingTerminal) ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        int out = open((top + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((top + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(work.c_str()) != 0) _exit(126);
        setenv("TERM", setting.term, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }

    Outcome o;
    bool broke = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto drain = [&](int ms) {
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            o.terminal.append(buf, static_cast<std::size_t>(n));
            ms = 0;
        }
    };
    while (waitpid(pid, &status, WNOHANG) == 0) {
        drain(20);
        if (!o.terminal.empty() && !broke) {
            broke = write(master, "\x03", 1) == 1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
            break;
        }
    }
    drain(50);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    termios after{};
    tcgetattr(slave, &after);
    o.settingsKept = Same(before, after);
    o.out = Slurp(top + "/out");
    o.err = Slurp(top + "/err");
    o.leftInFolder = Entries(work);
    close(master);
    close(slave);
    std::string rm = "rm -rf '" + top + "'";
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "cannot remove " << top;
    return o;
}

enum class Stream { Out, Err };

struct Case {
    std::vector<std::string> args;
    Stream stream;
    int status;
    std::string starts;  // what the stream begins with
    bool wholeLine;      // the stream is exactly that
};

const std::string kUsage = "usage: lumo-app [--help | --version]\n";

TEST(Options, AnswerWithoutTouchingTerminalOrFolder) {
    const Case cases[] = {
        {{"--help"}, Stream::Out, 0, kUsage, false},
        {{"--version"}, Stream::Out, 0, std::string("lumo-app ") + LUMO_APP_VERSION + "\n", true},
        {{"--bogus"}, Stream::Err, 2, kUsage, true},
        {{"-h"}, Stream::Err, 2, kUsage, true},
        {{"--help=x"}, Stream::Err, 2, kUsage, true},
        {{"--versio"}, Stream::Err, 2, kUsage, true},
        {{"XY"}, Stream::Err, 2, kUsage, true},
        {{""}, Stream::Err, 2, kUsage, true},
        {{"--"}, Stream::Err, 2, kUsage, true},
        {{"--help", "--version"}, Stream::Err, 2, kUsage, true},
        {{"--version", "XY"}, Stream::Err, 2, kUsage, true},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += "[" + a + "]";
        SCOPED_TRACE("lumo-app " + name);
        const Outcome o = RunProgram(c.args);
        EXPECT_EQ(o.status, c.status);
        const std::string& shown = c.stream == Stream::Out ? o.out : o.err;
        const std::string& other = c.stream == Stream::Out ? o.err : o.out;
        if (c.wholeLine) {
            EXPECT_EQ(shown, c.starts);
        } else {
            EXPECT_EQ(shown.substr(0, c.starts.size()), c.starts);
        }
        EXPECT_EQ(other, "");
        EXPECT_EQ(o.terminal, "") << "written to the terminal";
        EXPECT_TRUE(o.settingsKept) << "terminal settings changed";
        EXPECT_TRUE(o.leftInFolder.empty()) << "left in the folder: " << o.leftInFolder.front();
    }
}

// The help covers what a user needs before starting: keys, records, exit codes.
TEST(Options, HelpNamesKeysRecordsAndExitCodes) {
    const Outcome o = RunProgram({"--help"});
    for (const char* part : {"Keys:", "Ctrl-C", "XY-ansi.app", "current directory", "Environment:",
                             "COLORTERM", "Exit status:", "255"}) {
        EXPECT_NE(o.out.find(part), std::string::npos) << part;
    }
}

// With nothing to draw on, one line on standard error and a code of its own,
// apart from the Exit entry's 1 and every run-time error's.
TEST(Options, WithoutATerminalToDrawOnItSaysSoAndExits254) {
    struct NoTerminal {
        const char* what;
        Setting setting;
        const char* reason;
    };
    const NoTerminal cases[] = {
        {"no controlling terminal", {false, "xterm-256color"}, "(/dev/tty: "},
        {"TERM=dumb", {true, "dumb"}, "(TERM=dumb cannot place the cursor)\n"},
    };
    for (const NoTerminal& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunProgram({}, c.setting);
        EXPECT_EQ(o.status, 254);
        const std::string start = "lumo-app: no terminal to draw on ";
        EXPECT_EQ(o.err.substr(0, start.size()), start);
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.terminal, "") << "written to the terminal";
        EXPECT_TRUE(o.settingsKept);
        EXPECT_TRUE(o.leftInFolder.empty());
    }
}

// Without arguments the program starts as always: it draws on the terminal,
// and the break key ends it with 255. This also shows that the checks above
// do see a program that touches the terminal.
TEST(Options, NoArgumentsStartsTheProgram) {
    const Outcome o = RunProgram({});
    EXPECT_NE(o.terminal, "");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

}  // namespace
