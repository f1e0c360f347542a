#include "pc/terminal/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace pc::terminal {
namespace {

// A copy of the session's terminal and settings: a handler reads nothing else.
int restoreTty = -1;
termios restoreSettings{};
bool haveRestoreSettings = false;

volatile std::sig_atomic_t breakFlag = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t repliesDue = 0;
int wakeRead = -1;
int wakeWrite = -1;

alignas(16) char signalStack[64 * 1024];

constexpr int kFullRetryMs = 100;

void Wake() {
    int e = errno;
    char b = 0;
    if (wakeWrite >= 0) {
        [[maybe_unused]] ssize_t n = ::write(wakeWrite, &b, 1);
    }
    errno = e;
}

void DefaultAndRaise(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

void OnBreak(int) {
    breakFlag = 1;
    Wake();
}

void OnResize(int) {
    resized = 1;
    Wake();
}

void OnContinue(int) {
    continued = 1;
    Wake();
}

void Install(int sig, void (*handler)(int));

void OnStop(int sig) {
    int e = errno;
    RestoreTerminal();
    DefaultAndRaise(sig);  // stops here until SIGCONT
    Install(sig, OnStop);
    continued = 1;
    Wake();
    errno = e;
}

void OnFatal(int sig) {
    RestoreTerminal();
    DefaultAndRaise(sig);
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;  // a stack overflow still gets the terminal back
    ::sigaction(sig, &sa, nullptr);
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // Full: wait until it takes more, looking again now and then in
            // case the terminal never says so.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, kFullRetryMs);
        } else {
            return false;
        }
    }
    return true;
}

void KeepForRestore(int tty, const termios& saved) {
    restoreTty = tty;
    restoreSettings = saved;
    haveRestoreSettings = true;
}

void RestoreTerminal() {
    if (restoreTty < 0) return;
    WriteAll(restoreTty, kRestore, sizeof kRestore - 1);
    // Up to 200 ms, and only until the input has been quiet for 20 ms after
    // something came: a stalled link does not hold the way out for long.
    bool heard = false;
    for (int i = 0; repliesDue && i < 10; ++i) {
        pollfd p{restoreTty, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            if (heard) break;
            continue;
        }
        char buffer[256];
        heard = ::read(restoreTty, buffer, sizeof buffer) > 0 || heard;
    }
    if (haveRestoreSettings) ::tcsetattr(restoreTty, TCSADRAIN, &restoreSettings);
}

void SetRepliesDue(bool due) { repliesDue = due ? 1 : 0; }

void InstallSignalHandlers() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    stack_t ss{};
    ss.ss_sp = signalStack;
    ss.ss_size = sizeof signalStack;
    ::sigaltstack(&ss, nullptr);
    Install(SIGINT, OnBreak);
    Install(SIGWINCH, OnResize);
    Install(SIGCONT, OnContinue);
    Install(SIGTSTP, OnStop);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        Install(sig, OnFatal);
    // A file that may not grow further fails its write instead of killing us.
    ::signal(SIGXFSZ, SIG_IGN);
}

void RaiseBreak() { breakFlag = 1; }
bool BreakRaised() { return breakFlag != 0; }

bool TakeRaisedBreak() {
    bool b = breakFlag != 0;
    breakFlag = 0;
    return b;
}

bool TakeResized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

bool TakeContinued() {
    if (!continued) return false;
    continued = 0;
    return true;
}

bool ResizedOrContinued() { return resized || continued; }

int WakeFd() { return wakeRead; }

void DrainWake() {
    char buffer[64];
    while (::read(wakeRead, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace pc::terminal
