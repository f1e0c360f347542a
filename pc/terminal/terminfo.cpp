#include "pc/terminal/terminfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

namespace pc::terminal {
namespace {

constexpr int kColoursIndex = 13;  // max_colors among the numeric capabilities
constexpr int kBceIndex = 28;      // back_color_erase among the booleans
constexpr int kRepIndex = 121;     // repeat_char among the strings

int Short(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// Reads one candidate file into buffer; its length or -1.
long ReadEntry(const char* folder, const char* term, std::uint8_t* buffer, std::size_t size) {
    char path[512];
    for (int hex = 0; hex < 2; ++hex) {
        // Folders are named by the first letter, or by its hex code on some systems.
        int n = hex ? std::snprintf(path, sizeof path, "%s/%02x/%s", folder, static_cast<unsigned char>(term[0]), term)
                    : std::snprintf(path, sizeof path, "%s/%c/%s", folder, term[0], term);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) continue;
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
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

}  // namespace

int TerminfoColours(const std::uint8_t* data, std::size_t length) {
    if (length < 12) return -1;
    int magic = Short(data);
    int numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (numberSize == 0) return -1;
    int namesSize = Short(data + 2), boolCount = Short(data + 4), numberCount = Short(data + 6);
    if (namesSize < 0 || boolCount < 0 || numberCount <= kColoursIndex) return -1;
    std::size_t offset = 12 + static_cast<std::size_t>(namesSize) + static_cast<std::size_t>(boolCount);
    offset += offset & 1;  // numbers start on an even byte
    offset += static_cast<std::size_t>(kColoursIndex * numberSize);
    if (offset + static_cast<std::size_t>(numberSize) > length) return -1;
    const std::uint8_t* p = data + offset;
    long v = numberSize == 2 ? Short(p) : static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    return v < 0 ? -1 : static_cast<int>(v);
}

bool TerminfoExtendedFlag(const std::uint8_t* data, std::size_t length, const char* name) {
    if (length < 12) return false;
    int magic = Short(data);
    std::size_t numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (numberSize == 0) return false;
    const int namesSize = Short(data + 2), boolCount = Short(data + 4), numberCount = Short(data + 6);
    const int stringCount = Short(data + 8), tableSize = Short(data + 10);
    if (namesSize < 0 || boolCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0) return false;
    std::size_t at = 12 + static_cast<std::size_t>(namesSize) + static_cast<std::size_t>(boolCount);
    at += at & 1;
    at += static_cast<std::size_t>(numberCount) * numberSize + static_cast<std::size_t>(stringCount) * 2 +
          static_cast<std::size_t>(tableSize);
    at += at & 1;  // the extended part starts on an even byte too
    if (at + 10 > length) return false;
    const int extBools = Short(data + at), extNumbers = Short(data + at + 2), extStrings = Short(data + at + 4);
    if (extBools < 0 || extNumbers < 0 || extStrings < 0) return false;
    const std::uint8_t* bools = data + at + 10;
    std::size_t numbersAt = at + 10 + static_cast<std::size_t>(extBools);
    numbersAt += numbersAt & 1;
    const std::size_t offsetsAt = numbersAt + static_cast<std::size_t>(extNumbers) * numberSize;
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
        const std::uint8_t* p = data + numbersAt + (i - static_cast<std::size_t>(extBools)) * numberSize;
        return numberSize == 2 ? Short(p) > 0 : static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24) > 0;
    }
    return false;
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

int TerminfoColoursFor(const char* term) {
    long n = LoadEntry(term);
    return n < 0 ? -1 : TerminfoColours(entry, static_cast<std::size_t>(n));
}

TerminfoDrawing TerminfoDrawingOf(const std::uint8_t* data, std::size_t length) {
    TerminfoDrawing d;
    if (length < 12) return d;
    int magic = Short(data);
    int numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (numberSize == 0) return d;
    int namesSize = Short(data + 2), boolCount = Short(data + 4), numberCount = Short(data + 6);
    int stringCount = Short(data + 8), tableSize = Short(data + 10);
    if (namesSize < 0 || boolCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0) return d;
    std::size_t bools = 12 + static_cast<std::size_t>(namesSize);
    if (boolCount > kBceIndex && bools + kBceIndex < length) d.eraseInColour = data[bools + kBceIndex] == 1;
    std::size_t offsets = bools + static_cast<std::size_t>(boolCount);
    offsets += offsets & 1;
    offsets += static_cast<std::size_t>(numberCount * numberSize);
    std::size_t table = offsets + 2 * static_cast<std::size_t>(stringCount);
    if (stringCount <= kRepIndex || offsets + 2 * kRepIndex + 2 > length) return d;
    int at = Short(data + offsets + 2 * kRepIndex);
    if (at < 0 || at >= tableSize || table + static_cast<std::size_t>(at) >= length) return d;
    // The ECMA-48 form only: the character, then CSI n-1 b.
    const char* rep = reinterpret_cast<const char*>(data + table + at);
    std::size_t most = length - table - static_cast<std::size_t>(at);
    std::size_t len = ::strnlen(rep, most);
    if (len == most) return d;  // not terminated within the entry
    std::string_view form(rep, len);
    d.repeat = form.substr(0, 5) == "%p1%c" && form.find("\x1b[") != std::string_view::npos &&
               form.size() >= 3 && form.substr(form.size() - 3) == "%db";
    return d;
}

TerminfoEntry ReadTerminfo(const char* term) {
    TerminfoEntry facts;
    const long n = LoadEntry(term);
    if (n < 0) return facts;
    const std::size_t size = static_cast<std::size_t>(n);
    facts.colours = TerminfoColours(entry, size);
    facts.directColour = TerminfoExtendedFlag(entry, size, "RGB") || TerminfoExtendedFlag(entry, size, "Tc");
    return facts;
}

TerminfoDrawing TerminfoDrawingFor(const char* term) {
    long n = LoadEntry(term);
    return n < 0 ? TerminfoDrawing{} : TerminfoDrawingOf(entry, static_cast<std::size_t>(n));
}

}  // namespace pc::terminal
