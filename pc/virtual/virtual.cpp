/*
 * Answers the program's calls for keys, waits, files, output and exit out of file-wide variables,
 * which a test sets up and reads back through virt. Pushed items queue in script, and ReadKey
 * takes them in order, raising breakFlag or endRequest as their items pass; TakeBreak and
 * TakeEndRequest then hand each over once. File calls go from a handle to a name, and from there
 * to an entry in files. This state outlives a run, so Reset has to come before a new test's
 * set-up.
 */
#include "pc/virtual/virtual.h"


#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct ScriptItem {
    std::uint16_t word;
    bool isBreak;
    int endRequest = 0;
};

// A flat buffer reused from the start once read out: long scripted runs keep
// their memory flat.
std::vector<ScriptItem> script;
std::size_t scriptHead = 0;
std::vector<virt::Event> events;
std::uint64_t clockMs = 0;
std::uint32_t waits = 0;
std::uint32_t breakAtWait = 0;  // 0: none
bool breakFlag = false;
int endRequest = 0;

std::map<std::string, virt::File> files;
std::map<int, std::string> handles;  // handle -> file name
int nextHandle = 5;                   // DOS gives 5 to the first file a program opens
int failCreate = 0;
bool keepContents = true;
bool diskLimited = false;
// Counts only while diskLimited is set, so 0 can mean a full disk.
std::size_t diskLeft = 0;
std::string standardOutput;

bool keepLog = true;

void Log(virt::EventKind kind, std::uint32_t a, std::uint32_t b = 0) {
    if (keepLog) events.push_back({kind, a, b});
}

}  // namespace

namespace virt {

void Reset() {
    machine::Reset();
    script.clear();
    script.reserve(1 << 14);
    scriptHead = 0;
    events.clear();
    keepLog = true;
    clockMs = 0;
    waits = 0;
    breakAtWait = 0;
    breakFlag = false;
    endRequest = 0;
    files.clear();
    handles.clear();
    nextHandle = 5;
    failCreate = 0;
    keepContents = true;
    diskLimited = false;
    diskLeft = 0;
    standardOutput.clear();
}

void PushKey(std::uint16_t word) { script.push_back({word, false}); }
void PushText(std::string_view cp437) {
    // Taken as unsigned so that a byte such as 82h becomes the word 0082h; a signed char would
    // give FF82h.
    for (unsigned char c : cp437) PushKey(c);
}
void PushExtended(std::uint8_t scanCode) { PushKey(static_cast<std::uint16_t>(scanCode << 8)); }
void PushBreak() { script.push_back({kBreakKey, true}); }
void PushEndRequest(int request) { script.push_back({kBreakKey, false, request}); }
// The target is an absolute count: after 3 waits, n = 2 stores 5. n should be at least 1, since
// the next wait already counts one further.
void BreakAfterWaits(std::uint32_t n) { breakAtWait = waits + n; }
std::size_t KeysLeft() { return script.size() - scriptHead; }

const std::vector<Event>& Log() { return events; }
void ClearLog() { events.clear(); }
void KeepLog(bool keep) { keepLog = keep; }
std::uint64_t ClockMilliseconds() { return clockMs; }

const std::map<std::string, File>& Files() { return files; }
void FailNextCreate(int code) { failCreate = code; }
void KeepFileContents(bool keep) { keepContents = keep; }
void DiskFullAfter(std::size_t bytes) {
    diskLimited = true;
    diskLeft = bytes;
}

const std::string& StandardOutput() { return standardOutput; }

std::string ScreenRow(int row) {
    std::string s;
    for (int c = 1; c <= kColumns; ++c) s.push_back(static_cast<char>(CharAt(c, row)));
    return s;
}
std::uint8_t CharAt(int column, int row) {
    return machine::Video()[((row - 1) * kColumns + (column - 1)) * 2];
}
std::uint8_t AttributeAt(int column, int row) {
    return machine::Video()[((row - 1) * kColumns + (column - 1)) * 2 + 1];
}

}  // namespace virt

void PowerOn() {}

void Beep() { Log(virt::EventKind::Beep, 0); }

std::uint16_t ReadKey() {
    if (scriptHead == script.size()) throw virt::ScriptExhausted{};
    // A copy, since the clear below would leave a reference dangling.
    ScriptItem item = script[scriptHead++];
    if (scriptHead == script.size()) {
        script.clear();
        scriptHead = 0;
    }
    if (item.isBreak) breakFlag = true;
    if (item.endRequest != 0) endRequest = item.endRequest;
    return item.word;
}

// Scripted breaks and end requests not yet read are dropped too, while a breakFlag already raised
// stays.
void FlushKeyboard() {
    script.clear();
    scriptHead = 0;
    Log(virt::EventKind::FlushKeyboard, 0);
}

bool TakeBreak() {
    bool b = breakFlag;
    breakFlag = false;
    return b;
}

void WaitMilliseconds(std::uint16_t ms) {
    clockMs += ms;
    ++waits;
    if (breakAtWait != 0 && waits == breakAtWait) breakFlag = true;
    Log(virt::EventKind::Wait, ms);
}

int CreateFile(const std::uint8_t* name, std::size_t length, FileHandle& handle) {
    // An injected failure is used up by one call and leaves files and handle as they were.
    if (failCreate != 0) {
        int code = failCreate;
        failCreate = 0;
        return code;
    }
    std::string key(reinterpret_cast<const char*>(name), length);
    // An existing file of this name starts over empty.
    files[key] = virt::File{"", 0, true};
    handle = nextHandle++;
    handles[handle] = key;
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* data, std::size_t length, std::size_t& written) {
    auto it = handles.find(handle);
    if (it == handles.end()) return kInvalidHandle;
    std::size_t n = length;
    // A short write still returns 0, so the caller must compare written with length: with 10 bytes
    // left, 25 asked gives written = 10 and diskLeft = 0.
    if (diskLimited && n > diskLeft) n = diskLeft;
    virt::File& file = files[it->second];
    if (keepContents) file.bytes.append(reinterpret_cast<const char*>(data), n);
    file.size += n;
    if (diskLimited) diskLeft -= n;
    written = n;
    return 0;
}

int CloseFile(FileHandle handle) {
    auto it = handles.find(handle);
    if (it == handles.end()) return kInvalidHandle;
    // The entry stays in files for the test to read; only the handle goes, so closing it twice
    // gives kInvalidHandle.
    files[it->second].open = false;
    handles.erase(it);
    return 0;
}

void WriteStandardOutput(const char* text, std::size_t length) { standardOutput.append(text, length); }

void Exit(int code) {
    // Logged first, because the throw leaves the function.
    Log(virt::EventKind::Exit, static_cast<std::uint32_t>(code));
    throw virt::ExitCalled{code};
}

int TakeEndRequest() {
    int r = endRequest;
    endRequest = 0;
    return r;
}

// Request 15 leaves as exit code 143.
void EndAsRequested(int request) { Exit(128 + request); }

}  // namespace pc

namespace pc::backend {

void PortWritten(std::uint16_t port, std::uint8_t value) { Log(virt::EventKind::OutPort, port, value); }
void CursorShapeSet(std::uint8_t startLine, std::uint8_t endLine) {
    Log(virt::EventKind::CursorShape, startLine, endLine);
}

}  // namespace pc::backend
