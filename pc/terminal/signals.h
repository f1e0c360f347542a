// Everything that runs in a signal handler or serves one: the handlers, the
// flags they leave for the program's own flow, the pipe that wakes a wait, and
// putting the terminal back as found. What a handler calls is async-signal-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <termios.h>

#include "pc/codec/sequences.h"
#include "pc/codec/way_out.h"

namespace pc::terminal {

// Turned on at start and again after a resume.
inline constexpr std::string_view kStart = codec::seq::kPasteOn;

// How long a way out waits for a terminal that takes nothing, reads nothing
// or answers nothing before it goes on without it.
inline constexpr int kPatienceMs = 1000;

// Async-signal-safe: writes all of it, waiting out a full buffer as long as
// the terminal takes something within quietMs (0: what it takes at once);
// false when it no longer takes it.
bool WriteAll(int fd, const char* data, std::size_t length, int quietMs = kPatienceMs);

// The terminal and the settings it was found in, for the handlers to put back.
void KeepForRestore(int tty, const termios& saved);
// What the way out is built from, as of the session's last frame, size or
// mode change; kept field by field as sig_atomic_t, which a handler reads whole.
void PublishWayOut(const codec::WayOut& state);
// Async-signal-safe: used by the handlers as well as on the normal way out.
// Writes the way out (codec::BuildWayOut) from what was last published, and
// puts the settings back. Answers to requests still on their way are read
// away first, for a moment at most, and then all input not read is thrown
// away: nothing typed for the program may reach the shell. A handler waits for
// no write (quietMs 0): a terminal that reads nothing must not hold it.
void RestoreTerminal(int quietMs = kPatienceMs);
void SetRepliesDue(bool due);

// The wake-up pipe, an alternate stack and the handlers: break, resize,
// suspend and resume, hang-up and termination, and every other signal that
// ends the process. A broken pipe is a failed write, not an end.
void InstallSignalHandlers();

// SIGHUP and SIGTERM ask the program to end at its next key read, screen write
// or wait, so that it can keep what it must; a second one ends it at once
// unless it comes while the program may still be on its way (a session's end
// sends SIGHUP right behind SIGTERM and SIGCONT).
// A terminal that has gone asks the same as SIGHUP.
void RequestEnd(int sig);
bool EndRequested();
int TakeEndRequest();  // the signal, once; 0 when none
// Ends the process by the signal's default action.
[[noreturn]] void EndBySignal(int sig);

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
