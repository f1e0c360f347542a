// The stand-in PC on a real terminal: pc.h's entry points over the terminal
// session (session.h) and its signal handling (signals.h). The screen is drawn
// lazily, when the program is about to block, and the terminal is put back on
// every way out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <termios.h>
#include <unistd.h>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/terminal/session.h"
#include "pc/terminal/signals.h"

namespace pc {
namespace {

timespec lastDeadline{};
bool haveDeadline = false;

// A wait that starts this soon after the last one ended carries on its
// timeline, so a frame that came late is made up by the next step. Less than
// the shortest fade step (30 ms): a longer gap is not caught up, so no step
// shrinks to nothing.
constexpr long kTimelineSlackMs = 20;

void AtExit() { terminal::Shutdown(); }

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
    terminal::OpenTerminal();
    terminal::InstallSignalHandlers();
    std::atexit(AtExit);
    terminal::StartSession();
}

void Beep() { terminal::Bell(); }

std::uint16_t ReadKey() {
    for (;;) {
        terminal::HandleEvents();
        if (terminal::BreakRaised() || terminal::EndRequested()) return kBreakKey;
        std::uint16_t word;
        if (terminal::PopKey(word)) return word;
        terminal::Flush();
        if (!terminal::SessionOpen()) return kBreakKey;
        // A wait for a key breaks the chain of timer deadlines: the next fade
        // step starts its full length from whenever the key came.
        haveDeadline = false;
        terminal::WaitForInput();
    }
}

void FlushKeyboard() {
    terminal::DrainInput();
    terminal::ClearKeys();
}

bool TakeBreak() { return terminal::TakeRaisedBreak(); }

void WaitMilliseconds(std::uint16_t ms) {
    terminal::Flush();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Back-to-back waits (a fade's steps) run on one timeline, so the time the
    // frames take between them does not stretch the whole.
    timespec base = now;
    if (haveDeadline) {
        long late = MillisecondsBetween(lastDeadline, now);
        if (late >= 0 && late < kTimelineSlackMs) base = lastDeadline;
    }
    timespec deadline = AddMilliseconds(base, ms);
    // While the terminal is behind, the wait keeps the link busy: it writes as
    // the terminal takes more, reads keys, and draws the machine as it stands
    // as soon as a new frame may go. Then it sleeps the rest.
    for (;;) {
        if (!terminal::Behind()) break;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long left = MillisecondsBetween(now, deadline) + 1;
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) break;
        terminal::Await(static_cast<int>(left));
        terminal::Flush();
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (terminal::ResizedOrContinued()) terminal::Flush();  // a resize or resume redraws at once
    }
    lastDeadline = deadline;
    haveDeadline = true;
    // Keys typed meanwhile wait in the buffer; a Ctrl-C byte raises the break flag.
    terminal::DrainInput();
}

void WriteStandardOutput(const char* text, std::size_t length) {
    // Only the run-time error message comes here, just before the exit: the
    // terminal is put back first so the message lands under the screen.
    terminal::Shutdown();
    // A terminal's driver turns LF into CR LF itself, so the line's own CR LF
    // would arrive as CR CR LF: there it gets the LF alone.
    termios modes {};
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n' && ::isatty(1) &&
        ::tcgetattr(1, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0) {
        terminal::WriteAll(1, text, length - 2);
        terminal::WriteAll(1, "\n", 1);
        return;
    }
    terminal::WriteAll(1, text, length);
}

void Exit(int code) {
    terminal::Shutdown();
    std::fflush(nullptr);
    ::_exit(code & 0xFF);
}

int TakeEndRequest() { return terminal::TakeEndRequest(); }

void EndAsRequested(int request) {
    terminal::Shutdown();
    std::fflush(nullptr);
    terminal::EndBySignal(request);  // the status a shell shows for that signal
}

}  // namespace pc

// The screen is drawn from the DAC and the cursor as they stand when the
// program is about to wait, so there is nothing to do as they change.
namespace pc::backend {
void PortWritten(std::uint16_t, std::uint8_t) {}
void CursorShapeSet(std::uint8_t, std::uint8_t) {}
}  // namespace pc::backend
