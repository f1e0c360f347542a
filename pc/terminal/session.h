// The terminal session: the controlling terminal in raw mode, brought up to
// date with the machine in one write per frame, its input read into the key
// decoder, and put back as found on the way out.
#pragma once

#include <cstdint>

namespace pc::terminal {

// Without a terminal to draw on: a code apart from the program's own ends (1,
// 255), the run-time errors (DOS codes 2-6, 101, 103, 201, 202, 215 and errno
// numbers, all under 134), the usage error 2 and a shell's 128 + signal.
inline constexpr int kNoTerminalExit = 254;

// Opens /dev/tty and keeps its settings; without one, or with TERM=dumb, says
// so in one line on standard error and exits with kNoTerminalExit.
void OpenTerminal();
// Raw mode on, and the screen cleared at once.
void StartSession();
bool SessionOpen();

// What the signal handlers left to do: a resume or a resize redraws in full.
void HandleEvents();
// Brings the terminal up to date with the machine, as far as the terminal
// takes it without waiting. `forKey`: the program is about to wait for a
// key, so the screen as it stands is the one to show now.
void Flush(bool forKey = false);
// Whether output is still to go: a frame half written, or one held back.
bool Behind();
// A BEL goes out with the next frame.
void Bell();

bool PopKey(std::uint16_t& word);
void ClearKeys();
// Waits until the terminal sends something or takes more output, a handler
// runs, a sequence held by the decoder times out, or timeoutMs (-1: no
// limit) pass; takes in what came and writes what the terminal takes.
void Await(int timeoutMs);
void WaitForInput();
// Takes in whatever has already arrived, without waiting.
void DrainInput();

// The last frame out and the terminal put back, the prompt's row below what shows.
void Shutdown();

}  // namespace pc::terminal
