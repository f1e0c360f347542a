// 1000 applications in one run of the program on the virtual machine, to see
// whether resident memory stays where it was after the first.
//
// pc::ReadKey is wrapped at link time (-Wl,--wrap): when the script runs dry the
// program sits at the menu after an application, and the next one's keys go in.
// So the script never holds more than one application's keys.
//
// The figure is the whole process: the program's own state, the C++ run-time,
// and the virtual back end's scaffolding (the key script, the five record files
// it keeps in memory, its log switched off with KeepLog(false)).
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "pc/virtual/virtual.h"
#include "tests/facts.h"

extern "C" std::uint16_t __real__ZN2pc7ReadKeyEv();

namespace {

constexpr int kApplications = 1000;

int started = 0;  // applications whose keys went in
long rssAfter1 = -1, rssAfterAll = -1;

// Along the way, to tell steady growth from a step: resident kB and heap in use.
struct Point {
    int applications;
    long rssKb;
    std::size_t heapInUse;
};
std::vector<Point> points;
bool Sampled(int n) { return n == 1 || n == 2 || n == 5 || n == 10 || n == 100 || n == 500 || n == kApplications; }

long ResidentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kb;
}

// With LUMO_SOAK_SMAPS set: resident kB by mapping, to see what moved.
void DumpMappings(int applications) {
    if (!std::getenv("LUMO_SOAK_SMAPS")) return;
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) return;
    char line[512], name[512] = "";
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2 && std::strchr(line, ' ')) {
            const char* path = std::strrchr(line, ' ');
            std::snprintf(name, sizeof name, "%lx-%lx %s", lo, hi, path ? path + 1 : "");
            name[std::strcspn(name, "\n")] = 0;
        } else if (std::strncmp(line, "Rss:", 4) == 0) {
            long kb = std::strtol(line + 4, nullptr, 10);
            if (kb > 0) std::fprintf(stderr, "%d %ld %s\n", applications, kb, name);
        }
    }
    std::fclose(f);
}

void PushApplication(int department) {
    for (int i = 1; i < department; ++i) pc::virt::PushExtended(0x50);
    pc::virt::PushText("\r");
    for (std::string_view a : facts::kWorkedAnswers) {
        pc::virt::PushText(a);
        pc::virt::PushText("\r");
    }
}

}  // namespace

extern "C" std::uint16_t __wrap__ZN2pc7ReadKeyEv() {
    if (pc::virt::KeysLeft() == 0) {
        if (Sampled(started)) {
            // Reserved before sampling, so the samples do not move what they measure.
            points.push_back({started, ResidentKb(), mallinfo2().uordblks});
            DumpMappings(started);
        }
        if (started == 1) rssAfter1 = points.back().rssKb;
        if (started == kApplications) {
            rssAfterAll = points.back().rssKb;
            pc::virt::PushExtended(0x48);  // Up to "Exit Lumo-App"
            pc::virt::PushText("\r");
        } else {
            PushApplication(started % 5 + 1);
            ++started;
        }
    }
    return __real__ZN2pc7ReadKeyEv();
}

int main() {
    pc::virt::Reset();
    pc::virt::KeepLog(false);
    pc::virt::KeepFileContents(false);
    points.reserve(16);
    // Once before the run: the first reading faults in libc's stdio and
    // number-parsing pages, which would otherwise count as growth after it.
    (void)ResidentKb();
    (void)mallinfo2();
    pc::virt::PushText("x");  // the title's key
    int code = -1;
    try {
        app::Run();
    } catch (const pc::virt::ExitCalled& e) {
        code = e.code;
    } catch (const pc::virt::ScriptExhausted&) {
        std::fprintf(stderr, "soak: the script ran out\n");
        return 1;
    }
    std::printf("applications %d\nexit_code %d\n", started, code);
    std::printf("rss_after_1_kb %ld\nrss_after_1000_kb %ld\n", rssAfter1, rssAfterAll);
    for (const Point& p : points)
        std::printf("after %d applications: VmRSS %ld kB, heap in use %zu bytes\n", p.applications, p.rssKb, p.heapInUse);
    std::printf("note whole process on the virtual machine (program, C++ run-time, virtual back end with its log off); "
                "%zu record files named, their contents not kept\n",
                pc::virt::Files().size());
    return code == 1 && started == kApplications ? 0 : 1;
}
