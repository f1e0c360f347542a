#include "pc/terminal/terminfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::terminal {
namespace {

constexpr int kInitTabsIndex = 1;  // init_tabs among the numeric capabilities
constexpr int kColoursIndex = 13;  // max_colors
constexpr int kBceIndex = 28;      // back_color_erase among the booleans
constexpr int kRepIndex = 121;     // repeat_char among the strings

int Short(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// Reads one candidate file into buffer; its length or -1. Only a regular file
// counts, opened without blocking: a FIFO or a device named by TERMINFO would
// otherwise hold the program before it draws anything.
long ReadEntry(const char* folder, const char* term, std::uint8_t* buffer, std::size_t size) {
    char path[512];
    for (int hex = 0; hex < 2; ++hex) {
        // Folders are named by the first letter, or by its hex code on some systems.
        int n = hex ? std::snprintf(path, sizeof path, "%s/%02x/%s", folder, static_cast<unsigned char>(term[0]), term)
                    : std::snprintf(path, sizeof path, "%s/%c/%s", folder, term[0], term);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) continue;
        int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        std::size_t total = 0;
        while (total < size) {
            ssize_t r = ::read(fd, buffer + total, size - total);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            total += static_cast<std::size_t>(r);
        }
        ::close(fd);
        return static_cast<long>(total);
    }
    return -1;
}

// Where the parts of a compiled entry start (term(5)): after the header's
// counts, the names, the booleans, the numbers (on an even byte), the string
// offsets and their table; then the extended part, laid out alike.
struct Layout {
    std::size_t numberSize;  // 2, or 4 in the extended number format
    int boolCount, numberCount, stringCount, tableSize;
    std::size_t bools, numbers, strings, table, extended;
};

bool ReadLayout(const std::uint8_t* data, std::size_t length, Layout& l) {
    if (length < 12) return false;
    const int magic = Short(data);
    l.numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (l.numberSize == 0) return false;
    const int namesSize = Short(data + 2);
    l.boolCount = Short(data + 4);
    l.numberCount = Short(data + 6);
    l.stringCount = Short(data + 8);
    l.tableSize = Short(data + 10);
    if (namesSize < 0 || l.boolCount < 0 || l.numberCount < 0 || l.stringCount < 0 || l.tableSize < 0) return false;
    l.bools = 12 + static_cast<std::size_t>(namesSize);
    l.numbers = l.bools + static_cast<std::size_t>(l.boolCount);
    l.numbers += l.numbers & 1;
    l.strings = l.numbers + static_cast<std::size_t>(l.numberCount) * l.numberSize;
    l.table = l.strings + 2 * static_cast<std::size_t>(l.stringCount);
    l.extended = l.table + static_cast<std::size_t>(l.tableSize);
    l.extended += l.extended & 1;
    return true;
}

long Number(const std::uint8_t* p, std::size_t size) {
    return size == 2 ? Short(p) : static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// A numeric capability; -1 where the entry does not have it.
int NumberOf(const std::uint8_t* data, std::size_t length, const Layout& l, int index) {
    if (l.numberCount <= index) return -1;
    const std::size_t at = l.numbers + static_cast<std::size_t>(index) * l.numberSize;
    if (at + l.numberSize > length) return -1;
    const long v = Number(data + at, l.numberSize);
    return v < 0 ? -1 : static_cast<int>(v);
}

// Whether the extended capability `name` is there as a flag that is set, or
// as a number above 0 (`RGB` may be either).
bool ExtendedFlag(const std::uint8_t* data, std::size_t length, const Layout& l, const char* name) {
    const std::size_t at = l.extended;
    if (at + 10 > length) return false;
    const int extBools = Short(data + at), extNumbers = Short(data + at + 2), extStrings = Short(data + at + 4);
    if (extBools < 0 || extNumbers < 0 || extStrings < 0) return false;
    const std::uint8_t* bools = data + at + 10;
    std::size_t numbersAt = at + 10 + static_cast<std::size_t>(extBools);
    numbersAt += numbersAt & 1;
    const std::size_t offsetsAt = numbersAt + static_cast<std::size_t>(extNumbers) * l.numberSize;
    const std::size_t nameCount = static_cast<std::size_t>(extBools + extNumbers + extStrings);
    const std::size_t tableAt = offsetsAt + (static_cast<std::size_t>(extStrings) + nameCount) * 2;
    if (tableAt > length) return false;
    // The names follow the string values, the first right after the last value.
    std::size_t namesAt = tableAt;
    for (int i = 0; i < extStrings; ++i) {
        int offset = Short(data + offsetsAt + static_cast<std::size_t>(i) * 2);
        if (offset < 0) continue;
        const std::size_t start = tableAt + static_cast<std::size_t>(offset);
        const void* end = start < length ? std::memchr(data + start, 0, length - start) : nullptr;
        if (end == nullptr) return false;
        std::size_t next = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) + 1;
        if (next > namesAt) namesAt = next;
    }
    const std::size_t nameLength = std::strlen(name);
    for (std::size_t i = 0; i < nameCount && i < static_cast<std::size_t>(extBools + extNumbers); ++i) {
        int offset = Short(data + offsetsAt + (static_cast<std::size_t>(extStrings) + i) * 2);
        const std::size_t start = namesAt + static_cast<std::size_t>(offset);
        if (offset < 0 || start + nameLength >= length) continue;
        if (std::memcmp(data + start, name, nameLength + 1) != 0) continue;
        if (i < static_cast<std::size_t>(extBools)) return bools[i] == 1;
        return Number(data + numbersAt + (i - static_cast<std::size_t>(extBools)) * l.numberSize, l.numberSize) > 0;
    }
    return false;
}

bool EraseInColour(const std::uint8_t* data, std::size_t length, const Layout& l) {
    return l.boolCount > kBceIndex && l.bools + kBceIndex < length && data[l.bools + kBceIndex] == 1;
}

// `rep` in the ECMA-48 form only: the character, then CSI n-1 b.
bool Repeats(const std::uint8_t* data, std::size_t length, const Layout& l) {
    if (l.stringCount <= kRepIndex || l.strings + 2 * kRepIndex + 2 > length) return false;
    const int at = Short(data + l.strings + 2 * kRepIndex);
    if (at < 0 || at >= l.tableSize || l.table + static_cast<std::size_t>(at) >= length) return false;
    const char* rep = reinterpret_cast<const char*>(data + l.table + at);
    const std::size_t most = length - l.table - static_cast<std::size_t>(at);
    const std::size_t len = ::strnlen(rep, most);
    if (len == most) return false;  // not terminated within the entry
    const std::string_view form(rep, len);
    return form.substr(0, 5) == "%p1%c" && form.find("\x1b[") != std::string_view::npos && form.size() >= 3 &&
           form.substr(form.size() - 3) == "%db";
}

}  // namespace

codec::TerminfoFacts TerminfoOf(const std::uint8_t* data, std::size_t length) {
    codec::TerminfoFacts facts;
    Layout layout;
    if (!ReadLayout(data, length, layout)) return facts;
    facts.colours = NumberOf(data, length, layout, kColoursIndex);
    facts.tabsEvery8 = NumberOf(data, length, layout, kInitTabsIndex) == 8;
    facts.rgb = ExtendedFlag(data, length, layout, "RGB") || ExtendedFlag(data, length, layout, "Tc");
    facts.eraseInColour = EraseInColour(data, length, layout);
    facts.repeat = Repeats(data, length, layout);
    return facts;
}

namespace {

std::uint8_t entry[32768];

// TERM's compiled entry from the usual folders into `entry`; its length or -1.
long LoadEntry(const char* term) {
    if (term == nullptr || term[0] == 0 || std::strchr(term, '/') != nullptr) return -1;
    char home[512] = "";
    if (const char* h = std::getenv("HOME"); h != nullptr) std::snprintf(home, sizeof home, "%s/.terminfo", h);
    const char* folders[] = {std::getenv("TERMINFO"), home, "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    for (const char* folder : folders) {
        if (folder == nullptr || folder[0] == 0) continue;
        long n = ReadEntry(folder, term, entry, sizeof entry);
        if (n >= 0) return n;
    }
    return -1;
}

}  // namespace

codec::TerminfoFacts ReadTerminfo(const char* term) {
    const long n = LoadEntry(term);
    return n < 0 ? codec::TerminfoFacts{} : TerminfoOf(entry, static_cast<std::size_t>(n));
}

}  // namespace pc::terminal
