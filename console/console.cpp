#include "console/console.h"

#include <cstring>

namespace console {

ExitHandler CurrentExitHandler = nullptr;

namespace {

constexpr int kColumns = pc::kColumns;
constexpr int kRows = pc::kRows;

// Cursor, 0-based, mirrored into the BIOS cursor on every move.
int column = 0;
int row = 0;
std::uint8_t attribute = 0x07;
int pendingScanCode = -1;  // second half of an extended key

// The line editor's buffer outlives each line, so the recall keys can bring
// back what the previous line held, or what was just erased.
std::array<char, kLineLimit> lineBuffer{};
std::size_t lineHeld = 0;
bool heldMasked = false;  // what is held was typed unseen: a password

TextFile* openFile = nullptr;  // the one text file being written

// The last file operation's result, and where it failed.
int ioResult = 0;
std::uint16_t ioSegment = 0;
std::uint16_t ioOffset = 0;

// The run-time error stop's place: the first group names the file operation.
enum : std::uint16_t { kOpCreate = 1, kOpWrite = 2, kOpClose = 3 };

// Run-time error codes of the console's own (the rest are the system's).
constexpr int kDiskWriteError = 101;  // the disk took less than the whole buffer
constexpr int kFileNotOpen = 103;     // a write or close on a file never created

// Screen control bytes, obeyed rather than shown.
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kStepLeft = 0x08;  // the same byte as the Backspace key
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kBlank = 0x20;  // also the first code ReadLine stores

constexpr std::uint8_t kBlinkBit = 0x80;

void SyncCursor() { pc::SetCursorPosition(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)); }

void ScrollUp() {
    std::uint8_t* video = pc::VideoMemory();
    std::memmove(video, video + kColumns * 2, (kRows - 1) * kColumns * 2);
    for (int c = 0; c < kColumns; ++c) {
        video[((kRows - 1) * kColumns + c) * 2] = kBlank;
        video[((kRows - 1) * kColumns + c) * 2 + 1] = attribute;
    }
}

void LineFeed() {
    if (++row == kRows) {
        row = kRows - 1;
        ScrollUp();
    }
}

void PutByte(std::uint8_t b) {
    switch (b) {
    case kBell:
        pc::Beep();
        return;
    case kStepLeft:
        if (column > 0) --column;
        return;
    case kCarriageReturn:
        column = 0;
        return;
    case kLineFeed:
        LineFeed();
        return;
    default:
        break;
    }
    std::uint8_t* cell = pc::VideoMemory() + (row * kColumns + column) * 2;
    cell[0] = b;
    cell[1] = attribute;
    if (++column == kColumns) {
        column = 0;
        LineFeed();
    }
}

void PutText(std::string_view text) {
    for (char ch : text) PutByte(static_cast<std::uint8_t>(ch));
    SyncCursor();
}

void RunExitHandlers() {
    while (CurrentExitHandler != nullptr) {
        ExitHandler handler = CurrentExitHandler;
        CurrentExitHandler = nullptr;
        handler();
    }
}

[[noreturn]] void Break() {
    pc::FlushKeyboard();
    pendingScanCode = -1;
    PutText("^C\r\n");
    Terminate(kBreakExitCode);
}

bool Flush(TextFile& file);

// A hang-up or a request to terminate ends the run, but keeps every answer
// given: what the open file's buffer holds goes to the disk first. (The break
// key and the run-time error stop leave it, as a DOS program would.)
[[noreturn]] void EndOnRequest(int request) {
    if (openFile != nullptr && openFile->open) Flush(*openFile);
    RunExitHandlers();
    pc::EndAsRequested(request);
}

void CheckEndRequest() {
    if (int request = pc::TakeEndRequest(); request != 0) EndOnRequest(request);
}

// The break key, and an end asked from outside, act at key reads and screen writes.
void CheckStops() {
    CheckEndRequest();
    if (pc::TakeBreak()) Break();
}

void Echo(char ch) {
    CheckStops();
    PutText(std::string_view(&ch, 1));
}

void EraseOne() {
    CheckStops();
    PutText("\x08 \x08");  // step left, blank the cell, step left again
}

void Fail(int code, std::uint16_t op, std::uint32_t position) {
    ioResult = code;
    ioSegment = op;
    ioOffset = static_cast<std::uint16_t>(position & 0xFFFF);
}

// Hands the buffer to the disk; false when the disk took less than all of it.
bool Flush(TextFile& file) {
    if (file.count == 0) return true;
    std::size_t written = 0;
    int code = pc::WriteFile(file.handle, file.buffer.data(), file.count, written);
    file.position += static_cast<std::uint32_t>(written);
    if (code == 0 && written < file.count) code = kDiskWriteError;
    file.count = 0;
    if (code != 0) {
        Fail(code, kOpWrite, file.position);
        return false;
    }
    return true;
}

void HexDigits(char* out, std::uint16_t value) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i) {
        out[i] = kHex[value & 15];
        value = static_cast<std::uint16_t>(value >> 4);
    }
}

}  // namespace

void OpenConsole() {
    pc::PowerOn();  // the machine's devices open with the console, before anything asks them
    // BIOS modes 0 to 3 are the colour text modes, 7 the monochrome one.
    std::uint8_t mode = pc::GetVideoMode();
    bool textMode = mode <= 3 || mode == 7;
    if (!textMode) pc::SetVideoMode(pc::kTextMode);
    std::uint8_t c = 0, r = 0;
    pc::GetCursorPosition(c, r);
    column = c < kColumns ? c : 0;
    row = r < kRows ? r : 0;
    attribute = static_cast<std::uint8_t>(pc::VideoMemory()[(row * kColumns + column) * 2 + 1] & ~kBlinkBit);
    pendingScanCode = -1;
    lineHeld = 0;
    heldMasked = false;
    ioResult = 0;
    CurrentExitHandler = nullptr;
}

void MoveCursor(int c, int r) {
    if (c < 1 || c > kColumns || r < 1 || r > kRows) return;
    column = c - 1;
    row = r - 1;
    SyncCursor();
}

int CursorColumn() { return column + 1; }
int CursorRow() { return row + 1; }

void SetBackground(int colour) {
    // Bits 4-6; foreground and blink stay.
    attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 7) << 4));
}

void SetForeground(int colour) {
    // Bits 0-3, and blink for a colour above 15; the background stays.
    attribute = static_cast<std::uint8_t>((attribute & 0x70) | (colour & 15) | (colour > 15 ? kBlinkBit : 0));
}

void SetColors(int background, int foreground) {
    SetBackground(background);
    SetForeground(foreground);
}

std::uint8_t CurrentAttribute() { return attribute; }

void ClearScreen() {
    std::uint8_t* video = pc::VideoMemory();
    for (int i = 0; i < kColumns * kRows; ++i) {
        video[i * 2] = kBlank;
        video[i * 2 + 1] = attribute;
    }
    column = row = 0;
    SyncCursor();
}

void WriteText(std::string_view text) {
    CheckStops();
    PutText(text);
}

void WriteLine(std::string_view text) {
    CheckStops();
    PutText(text);
    PutText("\r\n");
}

std::uint8_t ReadKeyCode() {
    if (pendingScanCode >= 0) {
        auto scan = static_cast<std::uint8_t>(pendingScanCode);
        pendingScanCode = -1;
        return scan;
    }
    CheckStops();
    std::uint16_t key = pc::ReadKey();
    CheckStops();
    auto ch = static_cast<std::uint8_t>(key & 0xFF);
    if (ch == kExtendedKey) pendingScanCode = key >> 8;
    return ch;
}

void ReadLine(ShortString& line, bool masked) {
    std::size_t length = 0;
    // A masked line is never brought back where it would show in clear.
    if (heldMasked && !masked) {
        lineBuffer.fill(0);
        lineHeld = 0;
    }
    heldMasked = masked;
    auto show = [masked](char ch) { Echo(masked ? '*' : ch); };
    for (;;) {
        std::uint8_t code = ReadKeyCode();
        if (code == kExtendedKey) {
            ReadKeyCode();  // an extended key means nothing here
            continue;
        }
        if (code >= kBlank) {
            if (length < kLineLimit) {
                lineBuffer[length++] = static_cast<char>(code);
                if (length > lineHeld) lineHeld = length;
                show(static_cast<char>(code));
            }
            continue;
        }
        switch (code) {
        case kBackspace:
        case kCtrlS:  // erase one
            if (length > 0) {
                --length;
                EraseOne();
            }
            break;
        case kEsc:
        case kCtrlA:  // erase the line
            while (length > 0) {
                --length;
                EraseOne();
            }
            break;
        case kCtrlD:  // bring back one of what the buffer held
            if (length < lineHeld) show(lineBuffer[length++]);
            break;
        case kCtrlF:  // bring back all of it
            while (length < lineHeld) show(lineBuffer[length++]);
            break;
        case kEnter:
            CheckStops();
            PutText("\r\n");
            lineHeld = length;
            line.length = static_cast<std::uint8_t>(length);
            std::memcpy(line.chars.data(), lineBuffer.data(), length);
            return;
        default:
            break;
        }
    }
}

void WaitMilliseconds(int ms) {
    pc::WaitMilliseconds(static_cast<std::uint16_t>(ms));
    CheckEndRequest();  // not left waiting for the end of a fade
}

void CreateTextFile(TextFile& file, std::string_view name) {
    std::size_t length = name.size() < kFileNameLimit ? name.size() : kFileNameLimit;
    file = TextFile{};
    int code = pc::CreateFile(reinterpret_cast<const std::uint8_t*>(name.data()), length, file.handle);
    if (code != 0) {
        Fail(code, kOpCreate, 0);
        return;
    }
    file.open = true;
    openFile = &file;
    ioResult = 0;
}

void WriteText(TextFile& file, std::string_view text) {
    if (!file.open) {
        Fail(kFileNotOpen, kOpWrite, file.position);
        return;
    }
    for (char ch : text) {
        file.buffer[file.count++] = static_cast<std::uint8_t>(ch);
        if (file.count == kTextFileBuffer && !Flush(file)) return;
    }
}

void WriteLine(TextFile& file, std::string_view text) {
    WriteText(file, text);
    if (ioResult == 0) WriteText(file, "\r\n");
}

void CloseTextFile(TextFile& file) {
    if (!file.open) {
        Fail(kFileNotOpen, kOpClose, file.position);
        return;
    }
    bool flushed = Flush(file);
    file.open = false;
    if (openFile == &file) openFile = nullptr;
    int code = pc::CloseFile(file.handle);
    if (flushed && code != 0) Fail(code, kOpClose, file.position);
}

void CheckIoResult() {
    if (ioResult == 0) return;
    int code = ioResult;
    ioResult = 0;
    RunError(code, ioSegment, ioOffset);
}

void Terminate(int code) {
    RunExitHandlers();
    pc::Exit(code & 0xFF);
}

void RunError(int code, std::uint16_t segment, std::uint16_t offset) {
    RunExitHandlers();
    char message[] = "Runtime error 000 at 0000:0000.\r\n";
    constexpr int kCodeAt = 14, kSegmentAt = 21, kOffsetAt = 26;  // where the template's zeros stand
    int c = code & 0xFF;
    message[kCodeAt] = static_cast<char>('0' + c / 100);
    message[kCodeAt + 1] = static_cast<char>('0' + c / 10 % 10);
    message[kCodeAt + 2] = static_cast<char>('0' + c % 10);
    HexDigits(message + kSegmentAt, segment);
    HexDigits(message + kOffsetAt, offset);
    pc::WriteStandardOutput(message, sizeof message - 1);
    pc::Exit(c);
}

}  // namespace console
