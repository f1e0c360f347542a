// Console services: screen, keyboard, timing, text files and the ways out of
// the process. The rest of the program is written against these alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/pc.h"

namespace console {

// A byte string of code page 437 text, at most 255 characters, held in place.
struct ShortString {
    std::uint8_t length = 0;
    std::array<char, 255> chars{};
    std::string_view View() const { return {chars.data(), length}; }
};

inline constexpr std::size_t kLineLimit = 126;  // what ReadLine takes at most
inline constexpr std::size_t kFileNameLimit = 79;
inline constexpr std::size_t kTextFileBuffer = 128;

// --- Screen.
// Text colour numbers, as SetBackground (0-7) and SetForeground take them.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kWhite = 15;

void OpenConsole();
void MoveCursor(int column, int row);  // 1-based; an off-screen position is ignored
int CursorColumn();
int CursorRow();
void SetBackground(int colour);
void SetForeground(int colour);
// Background, then foreground.
void SetColors(int background, int foreground);
std::uint8_t CurrentAttribute();
void ClearScreen();
void WriteText(std::string_view text);
void WriteLine(std::string_view text);

// --- Keyboard.
// Key codes as ReadKeyCode gives them, for the keys the program acts on.
inline constexpr std::uint8_t kExtendedKey = 0x00;  // its scan code comes at the next read
inline constexpr std::uint8_t kCtrlA = 0x01;
inline constexpr std::uint8_t kCtrlD = 0x04;
inline constexpr std::uint8_t kCtrlF = 0x06;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kEnter = 0x0D;
inline constexpr std::uint8_t kCtrlS = 0x13;
inline constexpr std::uint8_t kEsc = 0x1B;

std::uint8_t ReadKeyCode();
// Edited line input echoed at the cursor; masked shows one '*' per character.
// Backspace or Ctrl-S erase one character, Esc or Ctrl-A the line; Ctrl-D and
// Ctrl-F bring back one or all of what the buffer last held; Enter ends it.
void ReadLine(ShortString& line, bool masked = false);

// --- Timer.
void WaitMilliseconds(int ms);

// --- Text files, written through a 128-byte buffer.
struct TextFile {
    pc::FileHandle handle = -1;
    bool open = false;
    std::size_t count = 0;    // bytes in the buffer
    std::uint32_t position = 0;  // bytes handed to the disk so far
    std::array<std::uint8_t, kTextFileBuffer> buffer{};
};
void CreateTextFile(TextFile& file, std::string_view name);
void WriteText(TextFile& file, std::string_view text);
void WriteLine(TextFile& file, std::string_view text);
void CloseTextFile(TextFile& file);
// Follows every file operation: a failed one ends the process with its code.
// Screen writes set no result and need no check.
void CheckIoResult();

// --- Ways out.
using ExitHandler = void (*)();
// The one slot of the exit chain; a handler that installs itself keeps the value
// it found and puts it back before doing its own work.
extern ExitHandler CurrentExitHandler;
[[noreturn]] void Terminate(int code);
inline constexpr int kBreakExitCode = 255;  // what the break key ends the run with
// The run-time error stop: exit handlers, then the one-line message, then the code.
[[noreturn]] void RunError(int code, std::uint16_t segment, std::uint16_t offset);

inline constexpr int kRangeError = 201;  // a failed range check

}  // namespace console
