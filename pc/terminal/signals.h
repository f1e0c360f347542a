// Everything that runs in a signal handler or serves one: the handlers, the
// flags they leave for the program's own flow, the pipe that wakes a wait, and
// putting the terminal back as found. What a handler calls is async-signal-safe.
#pragma once

#include <cstddef>
#include <termios.h>

namespace pc::terminal {

// Turned on at start and again after a resume.
inline constexpr char kStart[] = "\x1b[?2004h";
// Everything put back, then the cursor onto the line under the 25 rows so the
// shell's prompt comes below the screen rather than over it. Written as is from
// signal handlers: a constant, no formatting.
// Synchronized output goes off first, so a frame cut short still shows.
#define LUMO_RESET "\x1b[?2026l\x1b[0m\x1b[?2004l\x1b[0 q\x1b[?25h"
inline constexpr char kRestore[] = LUMO_RESET "\x1b[25;1H\r\n";
inline constexpr char kReset[] = LUMO_RESET;
#undef LUMO_RESET

// Async-signal-safe: writes all of it, waiting out a full buffer; false when
// the terminal no longer takes it.
bool WriteAll(int fd, const char* data, std::size_t length);

// The terminal and the settings it was found in, for the handlers to put back.
void KeepForRestore(int tty, const termios& saved);
// Async-signal-safe: used by the handlers as well as on the normal way out.
// Answers to requests still on their way are read away first, for a moment
// at most, so they do not land in the shell's input.
void RestoreTerminal();
void SetRepliesDue(bool due);

// The wake-up pipe, an alternate stack and the handlers: break, resize,
// suspend and resume, and every signal that ends the process.
void InstallSignalHandlers();

// Left by the handlers, read and cleared in the program's own flow.
void RaiseBreak();
bool BreakRaised();
bool TakeRaisedBreak();
bool TakeResized();
bool TakeContinued();
bool ResizedOrContinued();

// Readable once a handler has run, so a wait for input ends; -1 without one.
int WakeFd();
void DrainWake();

}  // namespace pc::terminal
