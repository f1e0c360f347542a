// The stand-in PC: the few pieces of hardware and BIOS/DOS service the program
// expects of its machine. One header, three back ends chosen at link time
// (pc/terminal with its codec in pc/codec, pc/web and pc/virtual). Everything
// above pc/ reaches the machine only through here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kVideoBytes = 4000;

// Ports of the VGA DAC.
inline constexpr std::uint16_t kDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;

// Colour text mode 80 x 25 (BIOS mode 3).
inline constexpr std::uint8_t kTextMode = 0x03;

// Brings the machine up: the back end opens its devices. A back end that cannot
// (no terminal to draw on) says so in one line on standard error and exits with
// a code of its own.
void PowerOn();

// --- Text video memory, B800h:0000: character then attribute, row by row.
std::uint8_t* VideoMemory();

// --- I/O ports (only the DAC's are wired).
void OutPort(std::uint16_t port, std::uint8_t value);
std::uint8_t InPort(std::uint16_t port);

// --- BIOS video service, int 10h.
void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine);    // 01h
void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine);  // 03h
void SetCursorPosition(std::uint8_t column, std::uint8_t row);        // 02h, 0-based
void GetCursorPosition(std::uint8_t& column, std::uint8_t& row);      // 03h, 0-based
std::uint8_t GetVideoMode();                                           // 0Fh
void SetVideoMode(std::uint8_t mode);                                  // 00h
void Beep();

// --- BIOS keyboard, int 16h. A key word is scan code << 8 | character code;
// extended keys have character code 00h. Ctrl-Break gives the word 0000h and
// raises the break flag.
inline constexpr std::uint16_t kBreakKey = 0x0000;
std::uint16_t ReadKey();  // waits for a key
void FlushKeyboard();
bool TakeBreak();  // true once per break; clears the flag

// --- Timer.
void WaitMilliseconds(std::uint16_t ms);

// --- DOS files. Results are DOS error codes, 0 for success.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
using FileHandle = int;
int CreateFile(const std::uint8_t* name, std::size_t length, FileHandle& handle);
int WriteFile(FileHandle handle, const std::uint8_t* data, std::size_t length, std::size_t& written);
int CloseFile(FileHandle handle);

// --- Process.
// Only for the run-time error message, just before Exit: the display is shut
// down first (as Exit does), so the message lands under the last screen.
void WriteStandardOutput(const char* text, std::size_t length);
// Ends the process with the code. First the display is brought up to date and
// shut down: the last screen stays in view and the device is left as it was
// found (on a terminal: its settings, cursor and modes).
[[noreturn]] void Exit(int code);
// An end asked from outside (the terminal hung up: 1; asked to terminate: 15),
// once; 0 when none. A pending one makes ReadKey return the break key word, so
// that the program gets to look.
int TakeEndRequest();
// Brings the display up to date and ends the process as that request asks.
[[noreturn]] void EndAsRequested(int request);

}  // namespace pc
