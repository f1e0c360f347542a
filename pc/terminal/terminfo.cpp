#include "pc/terminal/terminfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pc::terminal {
namespace {

constexpr int kColoursIndex = 13;  // max_colors among the numeric capabilities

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

int TerminfoColoursFor(const char* term) {
    if (term == nullptr || term[0] == 0 || std::strchr(term, '/') != nullptr) return -1;
    static std::uint8_t buffer[32768];
    char home[512] = "";
    if (const char* h = std::getenv("HOME"); h != nullptr) std::snprintf(home, sizeof home, "%s/.terminfo", h);
    const char* folders[] = {std::getenv("TERMINFO"), home, "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    for (const char* folder : folders) {
        if (folder == nullptr || folder[0] == 0) continue;
        long n = ReadEntry(folder, term, buffer, sizeof buffer);
        if (n >= 0) return TerminfoColours(buffer, static_cast<std::size_t>(n));
    }
    return -1;
}

}  // namespace pc::terminal
