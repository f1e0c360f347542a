// DOS file services over POSIX files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::terminal {

// An errno value as the DOS error code the program reports: 2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 6 invalid handle;
// anything else keeps its own number (mod 256) so that it can still be told apart.
int DosError(int errnoValue);

// A code page 437 file name as UTF-8 for the file system, NUL-terminated.
// False when it does not fit or holds a NUL.
bool NameToUtf8(const std::uint8_t* name, std::size_t length, char* out, std::size_t outSize);

}  // namespace pc::terminal
