// The stand-in PC on a real terminal: the controlling terminal in raw mode,
// keys decoded from its input, the screen drawn lazily when the program is
// about to block, and the terminal put back on every way out.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/codec/keys.h"
#include "pc/codec/render.h"
#include "pc/terminal/terminfo.h"

namespace pc {
namespace {

int tty = -1;
termios saved{};
termios raw{};
bool haveSaved = false;
bool restored = false;  // the terminal is back as found; nothing more is drawn

volatile std::sig_atomic_t breakFlag = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
int wakeRead = -1;
int wakeWrite = -1;

codec::KeyDecoder decoder;
codec::Renderer renderer;
int columns = kColumns;
int rows = kRows;

timespec lastDeadline{};
bool haveDeadline = false;

alignas(16) char signalStack[64 * 1024];

// Turned on at start and again after a resume.
constexpr char kStart[] = "\x1b[?2004h";
// Everything put back, then the cursor onto the line under the 25 rows so the
// shell's prompt comes below the screen rather than over it. Written as is from
// signal handlers: a constant, no formatting.
#define LUMO_RESET "\x1b[0m\x1b[?2004l\x1b[0 q\x1b[?25h"
constexpr char kRestore[] = LUMO_RESET "\x1b[25;1H\r\n";
constexpr char kReset[] = LUMO_RESET;
#undef LUMO_RESET

// Hung up: exit status as a shell shows a process ended by SIGHUP.
constexpr int kHangUpExit = 129;

// Async-signal-safe.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

// Async-signal-safe: used by the handlers as well as on the normal way out.
void RestoreTerminal() {
    if (tty < 0) return;
    WriteAll(tty, kRestore, sizeof kRestore - 1);
    if (haveSaved) ::tcsetattr(tty, TCSADRAIN, &saved);
}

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

[[noreturn]] void HangUp() {
    RestoreTerminal();  // as far as a terminal that is gone allows
    restored = true;
    ::_exit(kHangUpExit);
}

void UpdateSize() {
    winsize ws{};
    if (::ioctl(tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
}

// What the signal handlers left to do in the program's own flow.
void HandleEvents() {
    if (continued) {
        continued = 0;
        if (!restored) {
            ::tcsetattr(tty, TCSADRAIN, &raw);
            WriteAll(tty, kStart, sizeof kStart - 1);
        }
        UpdateSize();
        renderer.Invalidate();
    }
    if (resized) {
        resized = 0;
        UpdateSize();
        renderer.Invalidate();
    }
}

// What the renderer needs of the machine, read as it stands now.
codec::FrameInput FromMachine() {
    codec::FrameInput in;
    in.video = machine::Video();
    for (int i = 0; i < 16; ++i) in.colours[static_cast<std::size_t>(i)] = machine::TextColour(i);
    in.cursor = machine::CursorState();
    return in;
}

// Brings the terminal up to date with the machine: one write per frame.
void Flush() {
    HandleEvents();
    if (restored || tty < 0) return;
    std::string_view bytes = renderer.Render(FromMachine(), columns, rows);
    if (!bytes.empty() && !WriteAll(tty, bytes.data(), bytes.size())) HangUp();
}

void DrainWake() {
    char buffer[64];
    while (::read(wakeRead, buffer, sizeof buffer) > 0) {
    }
}

// One read of what the terminal sent; a terminal that has gone ends the program.
void ReadInput() {
    std::uint8_t buffer[256];
    std::size_t room = decoder.Room();
    if (room == 0) return;
    ssize_t n = ::read(tty, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n > 0) {
        decoder.Feed(buffer, static_cast<std::size_t>(n));
        if (decoder.TakeBreak()) breakFlag = 1;
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    HangUp();  // end of file or EIO
}

// Takes in whatever has already arrived, without waiting.
void DrainInput() {
    for (int i = 0; i < 16 && decoder.Room() > 0; ++i) {
        pollfd p{tty, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        ReadInput();
    }
}

// The row under the last one that shows anything: the prompt can stand there
// without scrolling the screen away, as the exit screen's blank bottom rows allow.
int FirstFreeRow() {
    const std::uint8_t* video = machine::Video();
    for (int row = kRows; row >= 1; --row) {
        for (int column = 0; column < kColumns; ++column) {
            const std::uint8_t* cell = video + ((row - 1) * kColumns + column) * 2;
            const bool blankGlyph = cell[0] == 0x00 || cell[0] == 0x20 || cell[0] == 0xFF;
            const machine::Rgb6& bg = machine::TextColour((cell[1] >> 4) & 7);
            if (!blankGlyph || bg.red != 0 || bg.green != 0 || bg.blue != 0) return row + 1;
        }
    }
    return 1;
}

void Shutdown() {
    if (restored) return;
    Flush();
    // Under the screen where the terminal has room; in one of exactly 25 rows, on
    // the first blank row, so that nothing scrolls out of view.
    const int promptRow = rows > kRows ? kRows + 1 : FirstFreeRow();
    if (tty >= 0 && columns >= kColumns && rows >= kRows && promptRow <= rows) {
        char place[16];
        int n = std::snprintf(place, sizeof place, "\x1b[%d;1H", promptRow);
        WriteAll(tty, kReset, sizeof kReset - 1);
        if (n > 0) WriteAll(tty, place, static_cast<std::size_t>(n));
        if (haveSaved) ::tcsetattr(tty, TCSADRAIN, &saved);
    } else {
        RestoreTerminal();
    }
    restored = true;
}

void AtExit() { Shutdown(); }

timespec AddMilliseconds(timespec t, long ms) {
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

long MillisecondsBetween(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1000L + (to.tv_nsec - from.tv_nsec) / 1000000L;
}

}  // namespace

void PowerOn() {
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0 || !::isatty(tty) || ::tcgetattr(tty, &saved) != 0) {
        char line[160];
        int n = std::snprintf(line, sizeof line, "lumo-app: no terminal to draw on (/dev/tty: %s)\n",
                              std::strerror(errno != 0 ? errno : ENOTTY));
        if (n > 0) WriteAll(2, line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
        ::_exit(1);
    }
    haveSaved = true;
    decoder.SetEraseByte(saved.c_cc[VERASE]);
    const char* term = std::getenv("TERM");
    renderer.SetMode(codec::ChooseColourMode(std::getenv("COLORTERM"), term, terminal::TerminfoColoursFor(term)));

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
    std::atexit(AtExit);

    // Raw, but with ISIG kept: Ctrl-C is SIGINT (the break key), Ctrl-Z suspends.
    raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C, Ctrl-\ and Ctrl-Z must not throw away a frame on its way out:
    // the renderer's idea of the screen would no longer be the terminal's.
    raw.c_lflag |= NOFLSH;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSADRAIN, &raw);
    WriteAll(tty, kStart, sizeof kStart - 1);

    // The machine itself is in its power-on state since before main.
    UpdateSize();
    renderer.Invalidate();
    Flush();  // the screen cleared at once
}

void Beep() { renderer.Bell(); }

std::uint16_t ReadKey() {
    for (;;) {
        HandleEvents();
        if (breakFlag) return kBreakKey;
        std::uint16_t word;
        if (decoder.Pop(word)) return word;
        Flush();
        if (tty < 0) return kBreakKey;
        // A wait for a key breaks the chain of timer deadlines: the next fade
        // step starts its full length from whenever the key came.
        haveDeadline = false;
        pollfd fds[2] = {{tty, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        int ready = ::poll(fds, wakeRead >= 0 ? 2 : 1, decoder.Holding() ? decoder.TimeoutMs() : -1);
        if (ready < 0) continue;  // a signal; its flag is looked at above
        if (ready == 0) {
            decoder.Timeout();
            continue;
        }
        if (wakeRead >= 0 && fds[1].revents != 0) DrainWake();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
        if (fds[0].revents & POLLNVAL) HangUp();
    }
}

void FlushKeyboard() {
    if (tty >= 0) DrainInput();
    decoder.ClearQueue();
}

bool TakeBreak() {
    bool b = breakFlag != 0;
    breakFlag = 0;
    return b;
}

void WaitMilliseconds(std::uint16_t ms) {
    Flush();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Back-to-back waits (a fade's steps) run on one timeline, so the time the
    // frames take between them does not stretch the whole.
    timespec base = now;
    if (haveDeadline) {
        long late = MillisecondsBetween(lastDeadline, now);
        if (late >= 0 && late < 20) base = lastDeadline;
    }
    timespec deadline = AddMilliseconds(base, ms);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (resized || continued) Flush();  // a resize or resume redraws at once
    }
    lastDeadline = deadline;
    haveDeadline = true;
    // Keys typed meanwhile wait in the buffer; a Ctrl-C byte raises the break flag.
    if (tty >= 0) DrainInput();
}

void WriteStandardOutput(const char* text, std::size_t length) {
    // Only the run-time error message comes here, just before the exit: the
    // terminal is put back first so the message lands under the screen.
    Shutdown();
    WriteAll(1, text, length);
}

void Exit(int code) {
    Shutdown();
    std::fflush(nullptr);
    ::_exit(code & 0xFF);
}

}  // namespace pc

// The screen is drawn from the DAC and the cursor as they stand when the
// program is about to wait, so there is nothing to do as they change.
namespace pc::backend {
void PortWritten(std::uint16_t, std::uint8_t) {}
void CursorShapeSet(std::uint8_t, std::uint8_t) {}
}  // namespace pc::backend
