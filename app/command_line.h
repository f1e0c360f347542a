// Options at the door of the process, looked at before the console opens.
// The program itself reads no command line: with no arguments nothing changes.
#pragma once

namespace command_line {

inline constexpr int kStartProgram = -1;

// kStartProgram when there are no arguments. Otherwise prints the help, the
// version or one line of usage and gives the exit code; the program is then
// not started, and neither the terminal nor the current folder is touched.
int Handle(int argc, const char* const* argv);

}  // namespace command_line
