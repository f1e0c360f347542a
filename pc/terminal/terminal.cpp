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

#include "pc/codec/timeline.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/terminal/session.h"
#include "pc/terminal/signals.h"

namespace pc {
namespace {

codec::Timeline timeline;

void AtExit() { terminal::Shutdown(); }

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec; }

timespec FromNanoseconds(std::int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    t.tv_nsec = static_cast<long>(ns % kNsPerSecond);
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
        terminal::Flush(true);
        if (!terminal::SessionOpen()) return kBreakKey;
        // A wait for a key breaks the chain of timer deadlines: the next fade
        // step starts its full length from whenever the key came.
        timeline.Break();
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
    // On the timeline of the waits just before it, as a fade's steps are.
    const timespec deadline = FromNanoseconds(timeline.Deadline(Nanoseconds(now), ms));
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
