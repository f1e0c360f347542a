#include "pc/terminal/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "pc/pc.h"

namespace pc::terminal {
namespace {

// A copy of the session's terminal and settings: a handler reads nothing else.
int restoreTty = -1;
termios restoreSettings{};
bool haveRestoreSettings = false;

// The session's last WayOut, field by field: each one a handler reads whole.
volatile std::sig_atomic_t wayModesOn = 0;
volatile std::sig_atomic_t wayColumns = kColumns;
volatile std::sig_atomic_t wayRows = kRows;
volatile std::sig_atomic_t wayRowsShowing = 0;
volatile std::sig_atomic_t wayCursorStyle = -1;
volatile std::sig_atomic_t waySyncOpen = 0;

volatile std::sig_atomic_t breakFlag = 0;
volatile std::sig_atomic_t endRequest = 0;
// When the first request came, in milliseconds (CLOCK_MONOTONIC).
volatile std::sig_atomic_t endRequestedAt = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t repliesDue = 0;
int wakeRead = -1;
int wakeWrite = -1;

alignas(16) char signalStack[64 * 1024];

constexpr int kFullRetryMs = 100;
// A second end request this soon after the first waits for the program,
// which is on its way out and writing the answers given.
constexpr int kOnItsWayMs = 1000;

// Milliseconds on the monotonic clock, as a handler may read it.
std::sig_atomic_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::sig_atomic_t>(t.tv_sec % 1000000 * 1000 + t.tv_nsec / 1000000);
}

void Wake() {
    int e = errno;
    char b = 0;
    if (wakeWrite >= 0) {
        [[maybe_unused]] ssize_t n = ::write(wakeWrite, &b, 1);
    }
    errno = e;
}

// The first real-time signals (32 and 33 on glibc) are the C library's own,
// for its threads: its sigaction and sigaddset refuse them, yet they end a
// process by default. This program starts no thread and never changes its
// user, so the C library never sends them; one sent from outside is asked for
// through the kernel itself.
bool KeptByLibc(int sig) { return sig >= __SIGRTMIN && sig < SIGRTMIN; }

// The kernel's signal set with sig alone in it, as rt_sigprocmask takes it.
constexpr std::size_t kKernelSetBytes = _NSIG / 8;
struct KernelSet {
    unsigned long words[(kKernelSetBytes + sizeof(unsigned long) - 1) / sizeof(unsigned long)]{};
    explicit KernelSet(int sig) {
        constexpr int kBits = 8 * sizeof(unsigned long);
        words[(sig - 1) / kBits] |= 1UL << ((sig - 1) % kBits);
    }
};

// Room for the kernel's struct sigaction on any architecture; all zero is
// the default action, no flags, nothing blocked.
struct KernelAction {
    unsigned long words[8]{};
};

void DefaultAndRaiseKept(int sig) {
    const KernelAction dfl;
    ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, kKernelSetBytes);
    const KernelSet set(sig);
    ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &set, nullptr, kKernelSetBytes);
    ::kill(::getpid(), sig);
}

// The handler goes in as the C library would have put it: SIGHUP's action as
// the kernel holds it (its flags, and the C library's own return path from a
// handler), read back, with the handler changed. The handler is the first
// member everywhere but on MIPS, which keeps the default.
void InstallKept(int sig, void (*handler)(int)) {
#if defined(__linux__) && !defined(__mips__)
    KernelAction action;
    if (::syscall(SYS_rt_sigaction, SIGHUP, nullptr, &action, kKernelSetBytes) != 0) return;
    static_assert(sizeof handler <= sizeof action.words[0]);
    std::memcpy(&action.words[0], &handler, sizeof handler);
    ::syscall(SYS_rt_sigaction, sig, &action, nullptr, kKernelSetBytes);
#else
    static_cast<void>(sig);
    static_cast<void>(handler);
#endif
}

void DefaultAndRaise(int sig) {
    if (KeptByLibc(sig)) {
        DefaultAndRaiseKept(sig);
        return;
    }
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

// Putting the terminal back from a handler: once the shell has it back (it
// may have seen the job stop before this ran), tcsetattr and a write would
// stop us on SIGTTOU, and `fg` would then leave us stopped by the SIGTSTP
// still to come. With SIGTTOU held, they are done instead.
void RestoreFromHandler() {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    RestoreTerminal(0);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void OnStop(int sig) {
    int e = errno;
    RestoreFromHandler();
    DefaultAndRaise(sig);  // stops here until SIGCONT
    Install(sig, OnStop);
    continued = 1;
    Wake();
    errno = e;
}

void OnFatal(int sig) {
    RestoreFromHandler();
    DefaultAndRaise(sig);
}

void OnEndRequest(int sig) {
    if (endRequest != 0) {
        if (NowMs() - endRequestedAt < kOnItsWayMs) return;
        OnFatal(sig);  // asked again while the program is not getting there
        return;
    }
    endRequestedAt = NowMs();
    endRequest = sig;
    Wake();
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;  // a stack overflow still gets the terminal back
    ::sigaction(sig, &sa, nullptr);
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t length, int quietMs) {
    int waited = 0;
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            waited = 0;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && waited < quietMs) {
            // Full: wait until it takes more, looking again now and then in
            // case the terminal never says so.
            const int step = quietMs - waited < kFullRetryMs ? quietMs - waited : kFullRetryMs;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, step) <= 0) waited += step;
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

void PublishWayOut(const codec::WayOut& state) {
    wayModesOn = state.modesOn ? 1 : 0;
    wayColumns = state.columns;
    wayRows = state.rows;
    wayRowsShowing = state.rowsShowing;
    wayCursorStyle = state.cursorStyle;
    waySyncOpen = state.syncOpen ? 1 : 0;
}

void RestoreTerminal(int quietMs) {
    if (restoreTty < 0) return;
    codec::WayOut state;
    state.modesOn = wayModesOn != 0;
    state.columns = wayColumns;
    state.rows = wayRows;
    state.rowsShowing = wayRowsShowing;
    state.cursorStyle = wayCursorStyle;
    state.syncOpen = waySyncOpen != 0;
    char out[codec::kWayOutBytes];
    WriteAll(restoreTty, out, codec::BuildWayOut(state, out), quietMs);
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
    // Type-ahead the program never read would be run by the shell, a pasted
    // password and all.
    ::tcflush(restoreTty, TCIFLUSH);
    // Not TCSADRAIN: a terminal that reads nothing would hold it for good, and
    // what is queued was written raw already.
    if (haveRestoreSettings) ::tcsetattr(restoreTty, TCSANOW, &restoreSettings);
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
    Install(SIGHUP, OnEndRequest);
    Install(SIGTERM, OnEndRequest);
    // Every other signal whose default action ends the process puts the
    // terminal back first, the real-time ones included.
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (KeptByLibc(sig)) {
            InstallKept(sig, OnFatal);
            continue;
        }
        switch (sig) {
        case SIGINT: case SIGHUP: case SIGTERM: case SIGTSTP: case SIGCONT: case SIGWINCH:
        case SIGKILL: case SIGSTOP: case SIGTTIN: case SIGTTOU: case SIGCHLD: case SIGURG:
        case SIGPIPE: case SIGXFSZ:
            continue;
        default:
            Install(sig, OnFatal);
        }
    }
    // A file that may not grow further fails its write instead of killing us,
    // and so does standard output when its reader has gone: the exit code
    // stays the program's own.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

void RequestEnd(int sig) {
    if (endRequest != 0) return;
    endRequestedAt = NowMs();
    endRequest = sig;
}
bool EndRequested() { return endRequest != 0; }

int TakeEndRequest() {
    int sig = endRequest;
    endRequest = 0;
    return sig;
}

void EndBySignal(int sig) {
    DefaultAndRaise(sig);
    ::_exit(128 + sig);  // should the signal not end us after all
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
