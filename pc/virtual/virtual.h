// The in-memory machine for tests: scripted keys, a virtual clock, an event log
// and injectable file faults. A whole run takes milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pc::virt {

// Thrown by pc::Exit so that a test gets control back with the exit code.
struct ExitCalled {
    int code;
};
// Thrown when the program reads a key the script does not have: a test that
// would hang fails at once instead.
struct ScriptExhausted {};

enum class EventKind { OutPort, Wait, CursorShape, Beep, FlushKeyboard, Exit };
struct Event {
    EventKind kind;
    std::uint32_t a;  // port / milliseconds / start line / exit code
    std::uint32_t b;  // value / end line
};

// Power-on state; empties script, log, files, faults and standard output.
void Reset();

// --- Keyboard script.
void PushKey(std::uint16_t word);            // a raw BIOS key word
void PushText(std::string_view cp437);       // one key per byte; '\r' is Enter
void PushExtended(std::uint8_t scanCode);    // 00h + scan code
void PushBreak();                            // Ctrl-Break at this point of the script
// The terminal hangs up (request 1) or termination is asked (15) at this
// point; the run ends with ExitCalled{128 + request}.
void PushEndRequest(int request);
// Raises the break flag when the given number of timer waits have passed,
// as if Ctrl-Break were pressed in the middle of a fade.
void BreakAfterWaits(std::uint32_t waits);
std::size_t KeysLeft();

// --- What happened.
const std::vector<Event>& Log();
void ClearLog();
// Long runs (thousands of applications) switch the log off to keep memory flat.
void KeepLog(bool keep);
std::uint64_t ClockMilliseconds();

// --- Files.
struct File {
    std::string bytes;  // what reached the disk
    std::size_t size = 0;  // its length, kept even when the contents are not
    bool open = false;
};
const std::map<std::string, File>& Files();  // by name as given (code page 437 bytes)
// Long runs keep only each file's size, so the disk's memory stays flat.
void KeepFileContents(bool keep);
// The next create fails with this DOS error code.
void FailNextCreate(int code);
// The disk holds this many more bytes in all; a write past it is short.
void DiskFullAfter(std::size_t bytes);

// --- Standard output (the run-time error message).
const std::string& StandardOutput();

// --- Screen helpers, 1-based like the program's positions.
std::string ScreenRow(int row);  // the 80 characters of a row
std::uint8_t CharAt(int column, int row);
std::uint8_t AttributeAt(int column, int row);

}  // namespace pc::virt
