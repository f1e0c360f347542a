/*
 * Runs the program under test in a pseudo-terminal and draws its output on a libvterm screen, so
 * that a test can send keys, wait for a picture or a status and inspect what is left behind. A
 * Session forks a small job-control shell, which reports the program's pid and wait statuses over
 * one pipe and takes one-letter commands over another. Output and statuses are taken in only while
 * Pump runs, so a test must keep waiting for something to make progress. Pump hands bytes to Feed,
 * which logs them raw, passes them to libvterm and counts the shell's markers.
 */
#include "vterm_harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pc/cp437.h"
#include "stream.h"

#ifndef LUMO_APP_PATH
#error "LUMO_APP_PATH must name the built program"
#endif

namespace e2e {
namespace {

// Written by the shell after each wait status, after all the program wrote.
constexpr char kMarker[] = "\x1b]9999;e2e\x07";

// Returns an empty string on failure, which the Session constructor checks for. An empty TMPDIR
// counts as unset.
std::string MakeDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/lumo-vterm.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return buffer.data();
}

void RemoveDir(const std::string& dir) {
    if (dir.empty()) return;
    // Write permission is given back first, because rm cannot empty a directory that a test or the
    // program has made read-only.
    std::string command = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
}

bool WriteAll(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        // The master side is non-blocking, so a full input queue gives EAGAIN. The poll waits for
        // room in slices of 100 ms, and the loop goes on until everything is written or a real
        // error comes.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd w{fd, POLLOUT, 0};
            poll(&w, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The job-control shell: runs in the pty's session, never returns.
[[noreturn]] void Shell(int command, int report, const std::string& dir, const std::string& stdoutPath,
                        bool stdoutGone, const std::vector<std::string>& env) {
    // A background process that calls tcsetpgrp is stopped by SIGTTOU unless it ignores it, and
    // this shell takes the terminal back from the background. The keyboard signals are ignored so
    // that ^C or ^Z meant for the program cannot end or stop the shell.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);  // outlives a hang-up to report how the program ended
    char go = 0;
    // Blocks until the constructor sends its go byte, so the program cannot write or change the
    // terminal before the settings are saved and the screen exists. End of file means the session
    // went away first.
    if (read(command, &go, 1) != 1) _exit(0);

    pid_t pid = fork();
    if (pid == 0) {
        // Both parent and child set the process group and the foreground group, since either may
        // run first after fork. Whichever comes first, the program has the terminal before exec
        // and the shell can signal the group.
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        // Ignored signals stay ignored across exec, so without this reset the program would
        // inherit the shell's deaf ears and ^Z could not stop it.
        for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGHUP}) signal(sig, SIG_DFL);
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);  // the crash cases leave no core file
        if (chdir(dir.c_str()) != 0) _exit(126);
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);  // a test may name another
        // putenv keeps the pointer instead of copying, which holds here because env lives until
        // exec replaces the process. These come last, so a test's value replaces the defaults
        // above.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int gone[2];
        // A pipe whose read end is closed makes a write to stdout fail with EPIPE or raise
        // SIGPIPE. The file opened just before then stays empty.
        if (stdoutGone && pipe(gone) == 0) {
            close(gone[0]);
            out = gone[1];
        }
        // Only stdout is redirected; stdin and stderr remain the terminal.
        if (out >= 0) dup2(out, 1);
        close(command);
        close(report);
        execl(LUMO_APP_PATH, "lumo-app", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    tcsetpgrp(0, pid);
    // The raw pid is the first record in the report pipe, and each later one is an int status.
    // Pump decodes them in that order, so nothing may be written ahead of it.
    WriteAll(report, &pid, sizeof pid);
    for (;;) {
        int status = 0;
        // While it runs: 't' takes the terminal back early, as a shell does
        // that saw the job stop before its handler had finished.
        pollfd p{command, POLLIN, 0};
        // The 10 ms timeout also paces the waitpid below, which does not block. Bytes other than
        // 't' are read and dropped while the program runs.
        if (poll(&p, 1, 10) > 0) {
            char c = 0;
            if (read(command, &c, 1) == 1 && c == 't') tcsetpgrp(0, getpgrp());
        }
        const pid_t got = waitpid(pid, &status, WUNTRACED | WNOHANG);
        if (got == 0) continue;
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        tcsetpgrp(0, getpgrp());  // the terminal back to the shell, its settings untouched
        // The marker goes into the terminal behind the program's last output, and the status goes
        // through the pipe, which may be read sooner. WaitStatus matches the two. After a hang-up
        // this write fails and the status is still reported.
        WriteAll(1, kMarker, sizeof kMarker - 1);
        WriteAll(report, &status, sizeof status);
        if (!WIFSTOPPED(status)) break;
        // Commands while stopped: 'f' is fg, 'w' writes what follows up to NUL.
        for (;;) {
            char c = 0;
            if (read(command, &c, 1) != 1) _exit(0);
            if (c == 'f') break;
            if (c == 'w') {
                std::string text;
                while (read(command, &c, 1) == 1 && c != 0) text += c;
                WriteAll(1, text.data(), text.size());
            }
        }
        // The program's group gets the foreground before SIGCONT; woken the other way round, it
        // could touch the terminal from the background and be stopped again.
        tcsetpgrp(0, pid);
        kill(-pid, SIGCONT);
    }
    char c;
    // Stays alive as the session leader after the program has ended, so the terminal keeps its
    // session until the test closes the command pipe.
    while (read(command, &c, 1) == 1) {
    }
    _exit(0);
}

std::string Utf8(char32_t c) {
    char bytes[4];
    return std::string(bytes, pc::cp437::EncodeUtf8(c, bytes));
}

}  // namespace

// Default is tested first because libvterm sets it as a flag beside the colour's type, so a
// default colour also passes for an indexed or RGB one. The names match those of Index and Rgb,
// for comparing in tests.
std::string ColourName(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default";
    if (VTERM_COLOR_IS_INDEXED(&c)) return Index(c.indexed.idx);
    return Rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

// One line for each setting that differs, empty when the two are equal. Flags are printed in
// octal, as the system headers define them; a changed control character reads like "c_cc[6] 1 ->
// 0".
std::vector<std::string> TermiosDifferences(const termios& a, const termios& b) {
    std::vector<std::string> out;
    auto flag = [&](const char* name, tcflag_t x, tcflag_t y) {
        if (x != y) {
            char line[96];
            std::snprintf(line, sizeof line, "%s %#o -> %#o", name, static_cast<unsigned>(x), static_cast<unsigned>(y));
            out.push_back(line);
        }
    };
    flag("c_iflag", a.c_iflag, b.c_iflag);
    flag("c_oflag", a.c_oflag, b.c_oflag);
    flag("c_cflag", a.c_cflag, b.c_cflag);
    flag("c_lflag", a.c_lflag, b.c_lflag);
    for (int i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) out.push_back("c_cc[" + std::to_string(i) + "] " + std::to_string(a.c_cc[i]) + " -> " + std::to_string(b.c_cc[i]));
    }
    if (cfgetispeed(&a) != cfgetispeed(&b)) out.push_back("input speed");
    if (cfgetospeed(&a) != cfgetospeed(&b)) out.push_back("output speed");
    return out;
}

Session::Session(Options options)
    : drainRate_(options.drainRate),
      answers_(options.answers),
      repeats_(options.repeats),
      answerGapMs_(options.answerGapMs),
      holdAnswers_(options.holdAnswers) {
    // own_ is made even when the test names its own directory: it holds the captured stdout, and
    // it alone is removed at the end.
    own_ = MakeDir();
    dir_ = options.dir.empty() ? own_ : options.dir;
    int commandPipe[2], reportPipe[2];
    if (own_.empty() || pipe2(commandPipe, O_CLOEXEC) != 0 || pipe2(reportPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot set up: " << std::strerror(errno);
        return;
    }
    // The settings a shell leaves a terminal in: cooked, echo, signals, ^S/^Q.
    termios cooked{};
    // The flag words are all assigned below, and control characters not named here stay 0, which
    // on Linux disables them.
    cfmakeraw(&cooked);
    cooked.c_iflag = ICRNL | IXON | IUTF8 | BRKINT | IMAXBEL;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CS8 | CREAD | HUPCL;
    cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    cooked.c_cc[VINTR] = 3;
    cooked.c_cc[VQUIT] = 0x1C;
    cooked.c_cc[VERASE] = 0x7F;
    cooked.c_cc[VKILL] = 0x15;
    cooked.c_cc[VEOF] = 4;
    cooked.c_cc[VSTART] = 0x11;
    cooked.c_cc[VSTOP] = 0x13;
    cooked.c_cc[VSUSP] = 0x1A;
    cooked.c_cc[VMIN] = 1;
    cfsetispeed(&cooked, B38400);
    cfsetospeed(&cooked, B38400);
    winsize size{static_cast<unsigned short>(options.rows), static_cast<unsigned short>(options.columns), 0, 0};

    shell_ = forkpty(&master_, nullptr, &cooked, &size);
    if (shell_ < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return;
    }
    if (shell_ == 0) {
        // The shell never calls exec, so close-on-exec does not help it. If it kept the writing
        // end of its own command pipe, its reads would never see end of file.
        close(commandPipe[1]);
        close(reportPipe[0]);
        Shell(commandPipe[0], reportPipe[1], dir_, own_ + "/.stdout", options.stdoutGone, options.env);
    }
    close(commandPipe[0]);
    close(reportPipe[1]);
    command_ = commandPipe[1];
    report_ = reportPipe[0];
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(report_, F_SETFL, fcntl(report_, F_GETFL) | O_NONBLOCK);
    // Held open for the whole session, to read settings and pending input from the program's side.
    // It also keeps the master readable: on Linux, reads there fail with EIO once the last slave
    // descriptor is closed.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || tcgetattr(slave_, &before_) != 0) ADD_FAILURE() << "cannot open the pty's slave side";

    stream_ = StreamHead(options.columns, options.rows);
    vt_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, OutputCallback, this);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        DamageCallback, nullptr, nullptr, PropCallback, nullptr, nullptr, PushLineCallback, nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Damage is reported cell by cell instead of merged, so OnDamage can see the watched cell's
    // passing states and not just the last one.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
    vterm_screen_reset(screen_, 1);
    const std::string style = "\x1b[" + std::to_string(options.cursorStyle) + " q";
    // The user's cursor style goes straight to libvterm and not through Feed, so it is in neither
    // output_ nor the kept stream. The callbacks have noted it by the next line, and LeftOn
    // compares against it.
    vterm_input_write(vt_, style.data(), style.size());
    userShape_ = cursorShape_;
    userBlink_ = cursorBlink_;

    char go = 'g';
    WriteAll(command_, &go, 1);
}

namespace {
// Where the stream is kept: the test's name, its '/' made '.'.
void KeepStream(const std::string& stream) {
    const char* dir = std::getenv("LUMO_E2E_STREAMS");
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (dir == nullptr || *dir == '\0' || test == nullptr) return;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised names carry slashes: Streams/Recorded.EveryScreen/rep_24bit becomes
    // Streams.Recorded.EveryScreen.rep_24bit.
    std::replace(name.begin(), name.end(), '/', '.');
    mkdir(dir, 0755);  // the first run to keep one makes it
    FILE* f = std::fopen((std::string(dir) + "/" + name + ".stream").c_str(), "wb");
    if (f == nullptr || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size()) ADD_FAILURE() << "cannot keep the stream in " << dir;
    if (f != nullptr) std::fclose(f);
}
}  // namespace

Session::~Session() {
    KeepStream(stream_);
    if (program_ > 0 && !statusSeen_) kill(program_, SIGKILL);
    if (program_ > 0) {
        // The program is in a process group of its own, so killing the shell alone would leave it
        // running.
        kill(program_, SIGCONT);
        kill(program_, SIGKILL);
    }
    if (command_ >= 0) close(command_);
    if (master_ >= 0) close(master_);
    if (shell_ > 0) {
        // Killed before the wait, so that waitpid cannot block on a shell that still sits in a
        // read.
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (report_ >= 0) close(report_);
    if (vt_ != nullptr) vterm_free(vt_);
    RemoveDir(own_);
}

// What the program wrote to its redirected stdout, apart from the terminal output. Empty if the
// file cannot be opened, as before the program's process has created it.
std::string Session::StdoutText() const {
    std::string text;
    FILE* f = std::fopen((own_ + "/.stdout").c_str(), "rb");
    if (f == nullptr) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// libvterm calls this from inside vterm_input_write, so an answer arises while Feed is passing
// output on. Without a gap or a hold it is written at once; otherwise each byte is queued with its
// own due time.
void Session::OutputCallback(const char* s, size_t len, void* user) {
    auto* self = static_cast<Session*>(user);
    if (self->master_ < 0 || !self->answers_) return;
    if (self->answerGapMs_ == 0 && !self->holdAnswers_) {
        WriteAll(self->master_, s, len);  // the terminal's answers to queries
        return;
    }
    const auto gap = std::chrono::milliseconds(self->answerGapMs_);
    for (size_t i = 0; i < len; ++i) {
        auto at = std::chrono::steady_clock::now();
        if (self->holdAnswers_) at = std::chrono::steady_clock::time_point::max();
        else if (!self->lagging_.empty()) at = std::max(at, self->lagging_.back().first + gap);
        self->lagging_.emplace_back(at, s[i]);
    }
}

// Gives every queued byte a real due time, the first now and the rest one gap apart. Pump does the
// sending, so nothing leaves until the next wait.
void Session::ReleaseAnswers() {
    holdAnswers_ = false;
    auto at = std::chrono::steady_clock::now();
    for (auto& answer : lagging_) {
        answer.first = at;
        at += std::chrono::milliseconds(answerGapMs_);
    }
}

void Session::SendDueAnswers() {
    const auto now = std::chrono::steady_clock::now();
    std::string due;
    // Due times never decrease along the queue, so the first byte that is not yet due ends the
    // search. Bytes due after a hang-up are dropped.
    while (!lagging_.empty() && lagging_.front().first <= now) {
        due += lagging_.front().second;
        lagging_.pop_front();
    }
    if (master_ >= 0 && !due.empty()) WriteAll(master_, due.data(), due.size());
}

// Shortens a poll so that it wakes for the next queued byte: with 20 ms asked and 7 left, it gives
// 7. An overdue byte gives 0, a negative timeout gives way to the byte's time, and held answers
// leave the timeout alone.
int Session::UntilNextAnswer(int timeoutMs) const {
    if (lagging_.empty() || holdAnswers_) return timeoutMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lagging_.front().first - std::chrono::steady_clock::now()).count();
    const int wait = left < 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
    return timeoutMs < 0 || wait < timeoutMs ? wait : timeoutMs;
}

int Session::DamageCallback(VTermRect rect, void* user) {
    static_cast<Session*>(user)->OnDamage(rect);
    return 1;
}

void Session::OnDamage(VTermRect rect) {
    if (!watching_) return;
    int r = watchRow_ - 1, c = watchColumn_ - 1;
    // Watch counts from 1 and libvterm from 0, and the rectangle's end row and column lie outside
    // it. Damage that leaves the cell looking the same adds nothing, so neighbours in history_
    // differ.
    if (r < rect.start_row || r >= rect.end_row || c < rect.start_col || c >= rect.end_col) return;
    CellState now = Cell(watchColumn_, watchRow_);
    if (history_.empty() || !(history_.back() == now)) history_.push_back(now);
}

int Session::PropCallback(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Session*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = val->number;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink_ = val->boolean != 0;
    return 1;
}

int Session::PushLineCallback(int, const VTermScreenCell*, void* user) {
    ++static_cast<Session*>(user)->scrolled_;
    return 1;
}

void Session::Feed(const char* data, std::size_t length) {
    // The log and the kept stream get the bytes as they came, REP included; only libvterm's copy
    // is filtered.
    output_.append(data, length);
    StreamData(stream_, std::string_view(data, length));
    if (repeats_) {
        vterm_input_write(vt_, data, length);
    } else {
        // REP (CSI digits b) left out, as a terminal that ignores it.
        std::string bytes = unread_ + std::string(data, length), kept;
        unread_.clear();
        for (std::size_t i = 0; i < bytes.size();) {
            // An escape sequence can be split between reads. After "ESC [ 1" the part is kept in
            // unread_, and when "5b" follows the whole is dropped; had "5m" followed, it would
            // pass on whole. A lone ESC at the end waits in the same way.
            if (bytes[i] == '\x1b' && (i + 1 == bytes.size() || bytes[i + 1] == '[')) {
                std::size_t k = i + 2;
                while (k < bytes.size() && bytes[k] >= '0' && bytes[k] <= '9') ++k;
                if (k >= bytes.size()) {
                    unread_ = bytes.substr(i);
                    break;
                }
                if (bytes[k] == 'b') {
                    i = k + 1;
                    continue;
                }
            }
            kept += bytes[i++];
        }
        vterm_input_write(vt_, kept.data(), kept.size());
    }
    for (;;) {
        std::size_t at = output_.find(kMarker, markerScan_);
        if (at == std::string::npos) break;
        ++markersSeen_;
        markerScan_ = at + sizeof kMarker - 1;
    }
    // Skips what has been searched but leaves a tail longer than the marker, so one split between
    // two reads is still found. The position only moves forward, so no marker is counted twice.
    if (output_.size() > sizeof kMarker && markerScan_ < output_.size() - sizeof kMarker)
        markerScan_ = output_.size() - sizeof kMarker;
}

// One round of input and output, waiting at most timeoutMs. Answers are sent before the poll for
// those already overdue, and after it because one may be what ended the wait.
void Session::Pump(int timeoutMs) {
    SendDueAnswers();
    // poll passes over negative descriptors. With reading_ off the output stays in the pty, and
    // the program blocks once that is full.
    pollfd fds[2] = {{reading_ ? master_ : -1, POLLIN, 0}, {report_, POLLIN, 0}};
    int ready = poll(fds, 2, UntilNextAnswer(timeoutMs));
    SendDueAnswers();
    if (ready <= 0) return;
    if (master_ >= 0 && fds[0].revents != 0 && drainRate_ == 0) {
        char buffer[65536];
        for (;;) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            Feed(buffer, static_cast<std::size_t>(n));
        }
    } else if (master_ >= 0 && fds[0].revents != 0) {
        // A token bucket of 20 ms at the rate; libvterm gets whole characters only.
        auto now = std::chrono::steady_clock::now();
        if (drained_ == std::chrono::steady_clock::time_point{}) drained_ = now;
        // At 6000 bytes a second, 10 ms add 60 bytes and the bucket holds at most 120, so a pause
        // does not build up a burst. The floor of 8 matters for slow rates: below 50 a second the
        // cap would be under one byte and nothing would ever be read.
        allowance_ = std::min(allowance_ + drainRate_ * std::chrono::duration<double>(now - drained_).count(),
                              std::max(8.0, drainRate_ / 50.0));
        drained_ = now;
        char buffer[65536];
        std::size_t room = std::min(sizeof buffer, static_cast<std::size_t>(allowance_));
        ssize_t n = room > 0 ? read(master_, buffer, room) : 0;
        if (n > 0) {
            allowance_ -= static_cast<double>(n);
            held_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t whole = pc::cp437::WholeUtf8Prefix(held_);
            Feed(held_.data(), whole);
            held_.erase(0, whole);
        } else if (room == 0) {
            // Output is waiting, so poll returns at once; without the sleep the loop would spin
            // until the allowance grows.
            usleep(2000);  // the link is busy
        }
    }
    if (fds[1].revents != 0) {
        char buffer[256];
        ssize_t n;
        while ((n = read(report_, buffer, sizeof buffer)) > 0) reportBuffer_.append(buffer, static_cast<std::size_t>(n));
        // Records may arrive in pieces, so they are decoded only when complete. The pid is taken
        // once, and each status then raises the number of markers WaitStatus waits for.
        if (program_ < 0 && reportBuffer_.size() >= sizeof(pid_t)) {
            std::memcpy(&program_, reportBuffer_.data(), sizeof(pid_t));
            reportBuffer_.erase(0, sizeof(pid_t));
        }
        while (program_ > 0 && reportBuffer_.size() >= sizeof(int)) {
            int status;
            std::memcpy(&status, reportBuffer_.data(), sizeof status);
            reportBuffer_.erase(0, sizeof status);
            statuses_.push_back(status);
            ++markersWanted_;
        }
        // A hung-up pipe makes every poll return at once, so it is closed as soon as its last
        // record is taken.
        if (fds[1].revents & POLLHUP && reportBuffer_.empty()) {
            close(report_);
            report_ = -1;
        }
    }
}

// The condition is tested before any pumping, so one that already holds takes in no new output. A
// timeout records a failure and returns false, but does not end the test; the caller must assert
// on the result.
bool Session::WaitFor(const std::function<bool()>& pred, const std::string& what) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "timed out waiting for " << what << "; the screen:\n" << Screen();
            return false;
        }
        Pump(20);
    }
    return true;
}

std::optional<int> Session::WaitStatus() {
    std::size_t wanted = 1;
    static_cast<void>(wanted);
    auto have = [&] {
        // A status counts once the shell's marker shows all output before it arrived,
        // or once the terminal is gone or no longer read.
        return !statuses_.empty() && (markersSeen_ >= markersWanted_ || master_ < 0 || !reading_);
    };
    if (!WaitFor(have, "the program to end or stop")) return std::nullopt;
    // Statuses are handed out oldest first. A stop is not an end, so statusSeen_ stays false and
    // the program still counts as running.
    int status = statuses_.front();
    statuses_.erase(statuses_.begin());
    statusSeen_ = !WIFSTOPPED(status);
    // What the shell wrote is not the program's: keep the output as the program left it.
    std::size_t at = output_.rfind(kMarker);
    // The marker is cut off only where nothing follows it. The scan position moves back with the
    // text, or it would point past the end of output_.
    if (at != std::string::npos && at + sizeof kMarker - 1 == output_.size()) {
        output_.erase(at);
        markerScan_ = output_.size();
    }
    return status;
}

void Session::Send(const std::string& bytes) { WriteAll(master_, bytes.data(), bytes.size()); }

// Unlike Send, this pumps while the terminal's input is full, so a program blocked on its own
// output can go on and read. False on an error or when time runs out, possibly with part of the
// bytes sent.
bool Session::SendWithin(const std::string& bytes, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        Pump(10);
    }
    return true;
}

void Session::Resize(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    StreamResize(stream_, columns, rows);
    // libvterm has the new size before the program hears of it, so a redraw for that size lands on
    // a screen that fits.
    vterm_set_size(vt_, rows, columns);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground job
}

void Session::Signal(int sig) {
    // Never kill(-1) or kill(0): that would signal every process there is.
    if (!WaitFor([&] { return program_ > 0; }, "the program to start") || program_ <= 0) return;
    kill(program_, sig);
}

void Session::HangUp() {
    // Closing the last master descriptor hangs up the terminal, and the kernel sends SIGHUP. With
    // master_ at -1, WaitStatus no longer asks for a marker that could not arrive.
    close(master_);
    master_ = -1;
}

// Only works after WaitStatus has reported a stop; while the program runs, the shell drops the
// 'f'.
void Session::Continue() {
    char c = 'f';
    WriteAll(command_, &c, 1);
}

// Only works while the program runs; a stopped job's command loop drops the 't'.
void Session::ShellTakesTerminal() {
    char c = 't';
    WriteAll(command_, &c, 1);
}

// The program must be stopped, as the running loop would take the text byte by byte as commands.
// The text must hold no NUL, which ends it for the shell. It comes back through the terminal like
// other output.
void Session::ShellWrites(const std::string& text) {
    std::string message = "w" + text;
    message += '\0';
    WriteAll(command_, message.data(), message.size());
}

// Clears only libvterm's picture: the program is not told, and neither output_ nor the kept stream
// shows it.
void Session::BlankLocally() {
    const char clear[] = "\x1b[H\x1b[2J";
    vterm_input_write(vt_, clear, sizeof clear - 1);
}

std::string Session::Row(int row) const {
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    return Text(1, row, cols);
}

// The length counts cells, not bytes, so the UTF-8 result can be longer. Empty cells read as
// spaces, which lets tests compare wiped fields with blanks.
std::string Session::Text(int column, int row, int length) const {
    std::string s;
    for (int c = column; c < column + length; ++c) {
        char32_t g = Cell(c, row).glyph;
        s += Utf8(g == 0 ? U' ' : g);
    }
    return s;
}

CellState Session::Cell(int column, int row) const {
    VTermScreenCell cell{};
    CellState state;
    VTermPos pos{row - 1, column - 1};
    if (vterm_screen_get_cell(screen_, pos, &cell) == 0) return state;
    state.glyph = cell.chars[0];
    state.fg = ColourName(cell.fg);
    state.bg = ColourName(cell.bg);
    return state;
}

std::string Session::Screen() const {
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    std::string s;
    // The bar shows where trailing blanks end. It also keeps Shows from matching a text that wraps
    // from one row to the next.
    for (int r = 1; r <= rows; ++r) s += Row(r) + "|\n";
    return s;
}

bool Session::Shows(const std::string& text) const { return Screen().find(text) != std::string::npos; }

int Session::CursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int Session::CursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

void Session::Watch(int column, int row) {
    watching_ = true;
    watchColumn_ = column;
    watchRow_ = row;
    history_.clear();
    // The history starts with the cell as it is now, so the first entry is the state before any
    // change.
    history_.push_back(Cell(column, row));
}

int Session::PendingInput() const {
    int n = 0;
    if (ioctl(slave_, FIONREAD, &n) != 0) ADD_FAILURE() << "FIONREAD: " << std::strerror(errno);
    return n;
}

termios Session::TermiosNow() const {
    termios t{};
    if (tcgetattr(slave_, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    return t;
}

// Lists what the program failed to put back, empty when all is restored. Pen and cursor come from
// libvterm's state, private modes and keypad from a scan of the whole raw output.
std::vector<std::string> Session::LeftOn() const {
    std::vector<std::string> left;
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue v;
    for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                           VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE, VTERM_ATTR_FONT}) {
        vterm_state_get_penattr(state, attr, &v);
        if (v.number != 0) left.push_back("pen attribute " + std::to_string(attr));
    }
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) left.push_back("foreground " + ColourName(v.color));
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&v.color)) left.push_back("background " + ColourName(v.color));
    if (!cursorVisible_) left.push_back("cursor hidden");
    if (cursorShape_ != userShape_ || cursorBlink_ != userBlink_)
        left.push_back("cursor style changed (shape " + std::to_string(cursorShape_) + (cursorBlink_ ? ", blinking" : "") +
                       ", not " + std::to_string(userShape_) + (userBlink_ ? ", blinking" : "") + ")");

    // DEC private modes as the output last set them; 7 (autowrap) and 25
    // (cursor) are on in a fresh terminal, every other mode off.
    std::map<int, bool> modes;
    bool keypad = false;
    for (std::size_t i = 0; i + 1 < output_.size(); ++i) {
        if (output_[i] != '\x1b') continue;
        if (output_[i + 1] == '=') keypad = true;
        if (output_[i + 1] == '>') keypad = false;
        if (output_[i + 1] != '[' || i + 2 >= output_.size() || output_[i + 2] != '?') continue;
        std::size_t j = i + 3;
        // One sequence may set several modes: "ESC [ ? 1049 ; 25 h" gives 1049 and 25, both on. A
        // later "ESC [ ? 1049 l" overwrites the first entry, so the last setting counts.
        std::vector<int> numbers{0};
        while (j < output_.size() && ((output_[j] >= '0' && output_[j] <= '9') || output_[j] == ';')) {
            if (output_[j] == ';') numbers.push_back(0);
            else numbers.back() = numbers.back() * 10 + (output_[j] - '0');
            ++j;
        }
        if (j < output_.size() && (output_[j] == 'h' || output_[j] == 'l'))
            for (int n : numbers) modes[n] = output_[j] == 'h';
    }
    for (auto [mode, on] : modes) {
        bool fresh = mode == 7 || mode == 25;
        // Mode 25 left off and mode 1049 left on are both reported; modes the output never touched
        // are not in the map.
        if (on != fresh) left.push_back("mode ?" + std::to_string(mode) + (on ? " on" : " off"));
    }
    if (keypad) left.push_back("application keypad");
    return left;
}

}  // namespace e2e
