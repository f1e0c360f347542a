// Runs the built lumo-app on a pseudo-terminal through one fixed scripted run
// (title, menu, one application of each department with the worked example's
// answers, Exit), reads all it writes, and prints the figures of the screen path.
// It prints figures only; nothing here passes or fails on a time.
//
// usage: lumo_bench --app PATH --shim PATH [--soak PATH] [--no-idle] [--label TEXT]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <utility>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/probe.h"
#include "bench/references.h"
#include "bench/terminal_model.h"
#include "tests/worked_example.h"

namespace {

using Ns = std::int64_t;

Ns Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<Ns>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "lumo_bench: %s\n", why.c_str());
    std::exit(2);
}

// Chunks closer than this belong to one frame. Fade steps are 30 or 40 ms
// apart and keys are typed kTypingPauseMs after the program waits again.
constexpr Ns kFrameGapNs = 4'000'000;
constexpr int kTypingPauseMs = 15;
constexpr Ns kStallNs = 30'000'000'000LL;

struct Chunk {
    Ns t;
    std::size_t offset, length;
};

struct Wait {
    bool sleep;  // else a poll
    int timeout = 0;
    Ns deadline = 0;
    Ns enterT = 0, exitT = -1;
    Ns enterCpu = 0, exitCpu = 0;
};

struct Write {
    Ns t;
    int fd;
    std::int64_t bytes;
};

struct ProcSample {
    Ns onCpuNs = 0;         // /proc/PID/schedstat, first field
    long ticks = 0;         // utime + stime from /proc/PID/stat
    long switches = 0;      // voluntary + involuntary
};

std::string ReadWhole(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

long StatusField(const std::string& status, const char* name) {
    std::size_t p = status.find(name);
    if (p == std::string::npos) return -1;
    return std::strtol(status.c_str() + p + std::strlen(name), nullptr, 10);
}

ProcSample Sample(pid_t pid) {
    ProcSample s;
    std::string d = "/proc/" + std::to_string(pid);
    s.onCpuNs = std::strtoll(ReadWhole(d + "/schedstat").c_str(), nullptr, 10);
    std::string stat = ReadWhole(d + "/stat");
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        std::vector<std::string> f;
        while (in >> field) f.push_back(field);
        // After the name: state is field 3; utime 14 and stime 15 of the whole line.
        if (f.size() > 13) s.ticks = std::stol(f[11]) + std::stol(f[12]);
    }
    std::string status = ReadWhole(d + "/status");
    s.switches = StatusField(status, "voluntary_ctxt_switches:") + StatusField(status, "nonvoluntary_ctxt_switches:");
    return s;
}

// Resident kB of each mapped file (and [heap], [stack], anonymous) from smaps.
std::map<std::string, long> ResidentByMapping(pid_t pid) {
    std::map<std::string, long> out;
    std::istringstream in(ReadWhole("/proc/" + std::to_string(pid) + "/smaps"));
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            std::istringstream h(line);
            std::string range, perms, offset, dev, inode, path;
            h >> range >> perms >> offset >> dev >> inode;
            std::getline(h, path);
            path.erase(0, path.find_first_not_of(' '));
            current = path.empty() ? "[anonymous]" : path;
        } else if (line.rfind("Rss:", 0) == 0) {
            out[current] += std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return out;
}

struct Run {
    pid_t pid = -1;
    int master = -1;
    probe_area* probe = nullptr;
    std::string output;
    std::vector<Chunk> chunks;
    std::vector<probe_event> events;
    std::uint64_t tail = 0;
    bool overrun = false;
    bool eof = false;

    void Pump(int timeoutMs) {
        pollfd p{master, POLLIN, 0};
        if (!eof && ::poll(&p, 1, timeoutMs) > 0) {
            for (;;) {
                char buffer[65536];
                ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) {
                    chunks.push_back({Now(), output.size(), static_cast<std::size_t>(n)});
                    output.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EAGAIN) break;
                if (n < 0 && errno == EINTR) continue;
                eof = true;  // EIO: the program closed its terminal
                break;
            }
        } else if (eof) {
            ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        }
        std::uint64_t head = __atomic_load_n(&probe->head, __ATOMIC_ACQUIRE);
        if (head - tail > PROBE_RING) overrun = true;
        for (; tail < head; ++tail) events.push_back(probe->ring[tail % PROBE_RING]);
    }

    void PumpFor(int ms) {
        Ns end = Now() + static_cast<Ns>(ms) * 1000000;
        while (Now() < end) Pump(1);
    }

    // Until the program sits in a key wait entered after event index `after`.
    void UntilKeyWait(std::size_t after) {
        Ns start = Now();
        for (;;) {
            Pump(1);
            if (events.size() > after && !events.empty()) {
                const probe_event& e = events.back();
                if (e.kind == PROBE_POLL_ENTER && e.arg < 0 && events.size() - 1 > after) {
                    bool exited = false;
                    for (std::size_t i = after; i < events.size(); ++i)
                        if (events[i].kind == PROBE_POLL_EXIT) exited = true;
                    if (exited || after == 0) return;
                }
            }
            if (eof) Fail("the program ended before the script did");
            if (Now() - start > kStallNs) Fail("the program stopped answering");
        }
    }

    // Types one key as a person would: a short pause once the program waits.
    void Type(const std::string& bytes, std::vector<Ns>& sent) {
        PumpFor(kTypingPauseMs);
        std::size_t mark = events.size();
        sent.push_back(Now());
        if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write to pty");
        UntilKeyWaitOrExit(mark);
    }

    bool exitExpected = false;
    long lastHwmKb = -1;
    void UntilKeyWaitOrExit(std::size_t mark) {
        if (!exitExpected) {
            UntilKeyWait(mark);
            return;
        }
        Ns start = Now();
        std::string path = "/proc/" + std::to_string(pid) + "/status";
        while (!eof) {
            Pump(2);
            // The high-water mark as late as it can be read: it goes with the process.
            long hwm = StatusField(ReadWhole(path), "VmHWM:");
            if (hwm > 0) lastHwmKb = hwm;
            if (Now() - start > kStallNs) Fail("the program did not exit");
        }
    }
};

struct Results {
    std::string label;
    // bytes
    std::vector<double> oursFade, naiveFade, lowerFade;
    double oursTotal = 0, naiveTotal = 0, lowerTotal = 0;
    int frames = 0, writeGroups = 0, frameMismatch = 0, fadeSteps = 0, emptyFadeSteps = 0;
    // cpu
    std::vector<double> cpuFadeMs, cpuKeyMs, keyWallMs;
    double rusageCpuMs = 0;
    // walls
    std::vector<double> fadeOutMs, fadeInMs;
    std::vector<bool> fadeOutCut, fadeInCut;  // first step shorter than the rest
    // idle
    bool idleMeasured = false;
    double idleCpuMs = 0;
    long idleTicks = 0, idleSwitches = 0, idleEvents = 0;
    // memory
    long hwmKb = -1, rssKb = -1, maxRssKb = -1, shimKb = 0;
    std::vector<std::pair<long, std::string>> topMappings;
    std::uint64_t allocsStartup = 0, allocsAfter = 0, bytesAfter = 0;
    std::vector<std::string> firstAllocs;
    long soak1 = -1, soak1000 = -1;
    std::string soakNote, soakSeries;
    int exitCode = -1;
    bool overrun = false;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    if (rank < 1) rank = 1;
    return v[rank - 1];
}
double Max(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }
double Sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

std::string ResolveCaller(std::uint64_t address, const std::string& maps) {
    std::istringstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long lo, hi, off;
        char perms[8];
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %*s %*s%n", &lo, &hi, perms, &off, &consumed) < 4) continue;
        if (address < lo || address >= hi) continue;
        std::string path = line.substr(static_cast<std::size_t>(consumed));
        path.erase(0, path.find_first_not_of(' '));
        char b[64];
        std::snprintf(b, sizeof b, "+0x%lx", address - lo + off);
        return path + b;
    }
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(address));
    return b;
}

Results RunOnce(const std::string& app, const std::string& shim, bool idle, const std::string& label) {
    Results res;
    res.label = label;
    char dirTemplate[] = "/tmp/lumo-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) Fail("mkdtemp");
    std::string dir = dirTemplate;
    std::string probePath = dir + "/probe.bin";
    int pfd = ::open(probePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (pfd < 0 || ::ftruncate(pfd, sizeof(probe_area)) != 0) Fail("probe file");
    auto* probe = static_cast<probe_area*>(::mmap(nullptr, sizeof(probe_area), PROT_READ | PROT_WRITE, MAP_SHARED, pfd, 0));
    ::close(pfd);
    if (probe == MAP_FAILED) Fail("mmap probe");

    Run run;
    run.probe = probe;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = ::forkpty(&run.master, nullptr, nullptr, &ws);
    if (pid < 0) Fail("forkpty");
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        ::setenv("LUMO_PROBE_FILE", probePath.c_str(), 1);
        ::setenv("LD_PRELOAD", shim.c_str(), 1);
        ::unsetenv("LINES");
        ::unsetenv("COLUMNS");
        char* argv[] = {const_cast<char*>(app.c_str()), nullptr};
        ::execv(app.c_str(), argv);
        ::_exit(127);
    }
    run.pid = pid;
    ::fcntl(run.master, F_SETFL, ::fcntl(run.master, F_GETFL) | O_NONBLOCK);

    std::vector<Ns> sent;
    run.UntilKeyWait(0);  // the title, faded in
    if (__atomic_load_n(&probe->magic, __ATOMIC_ACQUIRE) != PROBE_MAGIC) Fail("the probe shim did not load");

    if (idle) {
        ProcSample a = Sample(pid);
        std::size_t before = run.events.size();
        run.PumpFor(10000);
        ProcSample b = Sample(pid);
        res.idleMeasured = true;
        res.idleCpuMs = static_cast<double>(b.onCpuNs - a.onCpuNs) / 1e6;
        res.idleTicks = b.ticks - a.ticks;
        res.idleSwitches = b.switches - a.switches;
        res.idleEvents = static_cast<long>(run.events.size() - before);
    }

    run.Type("x", sent);
    for (int department = 1; department <= 5; ++department) {
        for (int i = 1; i < department; ++i) run.Type("\x1b[B", sent);
        run.Type("\r", sent);
        for (std::string_view answer : fixture::kWorkedAnswers) {
            for (char ch : answer) run.Type(std::string(1, ch), sent);
            run.Type("\r", sent);
        }
    }
    // Back at the menu: memory as it stands after the five applications.
    {
        std::string status = ReadWhole("/proc/" + std::to_string(pid) + "/status");
        res.hwmKb = StatusField(status, "VmHWM:");
        res.rssKb = StatusField(status, "VmRSS:");
        auto byMap = ResidentByMapping(pid);
        for (auto& [name, kb] : byMap) {
            if (name == shim || name == probePath) res.shimKb += kb;
            res.topMappings.push_back({kb, name});
        }
        std::sort(res.topMappings.rbegin(), res.topMappings.rend());
        std::string maps = ReadWhole("/proc/" + std::to_string(pid) + "/maps");
        for (int i = 0; i < PROBE_FIRST_ALLOCS && static_cast<std::uint64_t>(i) < probe->allocs_after; ++i) {
            res.firstAllocs.push_back(std::to_string(probe->first_after_size[i]) + " bytes from " +
                                      ResolveCaller(probe->first_after_caller[i], maps));
        }
    }
    run.Type("\x1b[A", sent);
    run.exitExpected = true;
    run.Type("\r", sent);

    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) Fail("wait4");
    run.Pump(0);
    res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    res.maxRssKb = run.lastHwmKb;
    res.rusageCpuMs = (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3);
    res.allocsStartup = probe->allocs_startup;
    res.allocsAfter = probe->allocs_after;
    res.bytesAfter = probe->bytes_after;
    res.overrun = run.overrun;

    // --- The program's blocking waits and writes, from the probe.
    std::vector<Wait> waits;
    std::vector<Write> writes;
    int ttyFd = -1;
    for (const probe_event& e : run.events) {
        if (e.kind == PROBE_SLEEP_ENTER || e.kind == PROBE_POLL_ENTER) {
            Wait w;
            w.sleep = e.kind == PROBE_SLEEP_ENTER;
            w.timeout = e.arg;
            w.deadline = e.value;
            w.enterT = static_cast<Ns>(e.t_ns);
            w.enterCpu = static_cast<Ns>(e.cpu_ns);
            waits.push_back(w);
        } else if ((e.kind == PROBE_SLEEP_EXIT || e.kind == PROBE_POLL_EXIT) && !waits.empty()) {
            waits.back().exitT = static_cast<Ns>(e.t_ns);
            waits.back().exitCpu = static_cast<Ns>(e.cpu_ns);
        } else if (e.kind == PROBE_WRITE && e.value > 0) {
            // The terminal is what the program writes to first; record files are not frames.
            if (ttyFd < 0) ttyFd = e.arg;
            if (e.arg == ttyFd) writes.push_back({static_cast<Ns>(e.t_ns), e.arg, e.value});
        }
    }
    // The frame a wait closes: index of the wait, waits.size() for what follows the last.
    auto WaitAfter = [&](Ns t) {
        std::size_t lo = 0, hi = waits.size();
        while (lo < hi) {  // first wait still running at t
            std::size_t mid = (lo + hi) / 2;
            if (waits[mid].exitT >= 0 && waits[mid].exitT <= t) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };

    // --- Frames: the stream split on silences of kFrameGapNs or more.
    std::vector<std::string> frameOf(waits.size() + 1);
    {
        Ns last = -kFrameGapNs * 2;
        std::size_t current = 0;
        for (const Chunk& c : run.chunks) {
            if (c.t - last >= kFrameGapNs) {
                ++res.frames;
                current = WaitAfter(c.t);
            }
            frameOf[current].append(run.output, c.offset, c.length);
            last = c.t;
        }
    }
    // The same cut made by the program's own waits, as a check on the gap rule.
    {
        std::vector<std::int64_t> byWrites(waits.size() + 1, 0);
        for (const Write& w : writes) byWrites[WaitAfter(w.t)] += w.bytes;
        for (std::size_t i = 0; i <= waits.size(); ++i) {
            if (byWrites[i] > 0) ++res.writeGroups;
            if (static_cast<std::int64_t>(frameOf[i].size()) != byWrites[i]) ++res.frameMismatch;
        }
    }

    // --- Fades: runs of consecutive sleeps of one step length.
    std::vector<int> stepMs(waits.size(), 0);
    for (std::size_t i = 0; i < waits.size(); ++i) {
        if (!waits[i].sleep) continue;
        Ns from = (i > 0 && waits[i - 1].sleep) ? waits[i - 1].deadline : waits[i].enterT;
        stepMs[i] = static_cast<int>(std::lround(static_cast<double>(waits[i].deadline - from) / 1e6));
    }
    // A fade's first step may be cut short (its wait chained to an earlier
    // deadline), so a fade's kind is read from its second step on.
    std::vector<bool> fadeStep(waits.size(), false);
    for (std::size_t i = 0; i < waits.size();) {
        if (!waits[i].sleep) {
            ++i;
            continue;
        }
        int kind = (i + 1 < waits.size() && waits[i + 1].sleep) ? stepMs[i + 1] : stepMs[i];
        std::size_t j = i + 1;
        while (j < waits.size() && waits[j].sleep && stepMs[j] == kind && j - i < 50) ++j;
        double wall = static_cast<double>(waits[j - 1].exitT - waits[i].enterT) / 1e6;
        bool cut = stepMs[i] < kind;
        if (kind == 30) res.fadeOutMs.push_back(wall), res.fadeOutCut.push_back(cut);
        else if (kind == 40) res.fadeInMs.push_back(wall), res.fadeInCut.push_back(cut);
        for (std::size_t k = i; k < j; ++k) fadeStep[k] = kind == 30 || kind == 40;
        i = j;
    }

    if (std::getenv("LUMO_BENCH_DEBUG")) {
        std::vector<std::int64_t> byWrites(waits.size() + 1, 0);
        for (const Write& w : writes) byWrites[WaitAfter(w.t)] += w.bytes;
        for (std::size_t i = 0; i < waits.size(); ++i) {
            const Wait& w = waits[i];
            std::fprintf(stderr, "%4zu %s t=%.3f dur=%.3f step=%d fade=%d bytes=%zu writes=%lld\n", i,
                         w.sleep ? "sleep" : "poll ", static_cast<double>(w.enterT - waits[0].enterT) / 1e6,
                         static_cast<double>(w.exitT - w.enterT) / 1e6, stepMs[i], static_cast<int>(fadeStep[i]),
                         frameOf[i].size(), static_cast<long long>(byWrites[i]));
        }
    }

    // --- The terminal's screen after each frame, and the references.
    bench::TerminalModel model;
    bench::Snapshot shown = model.Snap();
    bench::LowerBound lower;
    for (std::size_t i = 0; i <= waits.size(); ++i) {
        const std::string& bytes = frameOf[i];
        bool fade = i < waits.size() && fadeStep[i] && i > 0;  // the first frame carries start-up
        if (bytes.empty() && !fade) continue;
        model.Feed(bytes);
        bench::Snapshot now = model.Snap();
        double naive = static_cast<double>(bench::NaiveFrame(now).size());
        std::string lowBytes = lower.Frame(shown, now);
        double low = static_cast<double>(lowBytes.size());
        if (const char* d = std::getenv("LUMO_BENCH_DUMP"); d && fade && static_cast<long>(i) == std::atol(d)) {
            std::ofstream(std::string("/tmp/frame_ours.bin"), std::ios::binary) << bytes;
            std::ofstream(std::string("/tmp/frame_lower.bin"), std::ios::binary) << lowBytes;
        }
        double ours = static_cast<double>(bytes.size());
        res.oursTotal += ours;
        res.naiveTotal += naive;
        res.lowerTotal += low;
        if (fade) {
            ++res.fadeSteps;
            if (bytes.empty()) ++res.emptyFadeSteps;
            res.oursFade.push_back(ours);
            res.naiveFade.push_back(naive);
            res.lowerFade.push_back(low);
            res.cpuFadeMs.push_back(static_cast<double>(waits[i].enterCpu - waits[i - 1].exitCpu) / 1e6);
        }
        shown = now;
    }

    // --- Keys: from the key wait's return to the next blocking wait.
    for (Ns s : sent) {
        for (std::size_t i = 0; i + 1 < waits.size(); ++i) {
            if (waits[i].sleep || waits[i].timeout >= 0 || waits[i].exitT < s) continue;
            res.cpuKeyMs.push_back(static_cast<double>(waits[i + 1].enterCpu - waits[i].exitCpu) / 1e6);
            res.keyWallMs.push_back(static_cast<double>(waits[i + 1].enterT - waits[i].exitT) / 1e6);
            break;
        }
    }
    ::munmap(probe, sizeof(probe_area));
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "lumo_bench: could not remove %s\n", dir.c_str());
    return res;
}

void RunSoak(const std::string& soak, Results& res) {
    FILE* p = ::popen(soak.c_str(), "r");
    if (!p) return;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        long v;
        if (std::sscanf(line, "rss_after_1_kb %ld", &v) == 1) res.soak1 = v;
        if (std::sscanf(line, "rss_after_1000_kb %ld", &v) == 1) res.soak1000 = v;
        if (std::strncmp(line, "note ", 5) == 0) res.soakNote = std::string(line + 5);
        if (std::strncmp(line, "after ", 6) == 0) res.soakSeries += std::string("    ") + line;
    }
    ::pclose(p);
}

void Row(const char* figure, const std::string& measured, const char* target) {
    std::printf("  %-44s %-34s %s\n", figure, measured.c_str(), target);
}

std::string F(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string F(const char* fmt, ...) {
    char b[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return b;
}

std::string Walls(const std::vector<double>& v, double nominal) {
    if (v.empty()) return "none seen";
    double lo = *std::min_element(v.begin(), v.end()), hi = Max(v);
    double worst = std::fabs(hi - nominal) >= std::fabs(lo - nominal) ? hi - nominal : lo - nominal;
    return F("%zu: %.1f..%.1f ms, worst %+.2f%%", v.size(), lo, hi, worst / nominal * 100.0);
}

void ListWalls(const char* name, const std::vector<double>& v, const std::vector<bool>& cut) {
    std::printf("  %s each (ms, * = first step cut short):", name);
    for (std::size_t i = 0; i < v.size(); ++i) std::printf(" %.1f%s", v[i], cut[i] ? "*" : "");
    std::printf("\n");
}

void Print(const Results& r) {
    std::printf("\nlumo-app screen path — %s\n", r.label.c_str());
    std::printf("  (pty 80x25, TERM=xterm-256color COLORTERM=truecolor; %d fade frames, %d of them empty; exit code %d)\n",
                r.fadeSteps, r.emptyFadeSteps, r.exitCode);
    std::printf("  %-44s %-34s %s\n", "figure", "measured", "target");
    Row("bytes per fade frame, median / max", F("%.0f / %.0f", Percentile(r.oursFade, 50), Max(r.oursFade)), "");
    Row("  naive renderer, median / max", F("%.0f / %.0f", Percentile(r.naiveFade, 50), Max(r.naiveFade)), "");
    Row("  lower bound, median / max", F("%.0f / %.0f", Percentile(r.lowerFade, 50), Max(r.lowerFade)), "");
    double ours = Sum(r.oursFade), naive = Sum(r.naiveFade), low = Sum(r.lowerFade);
    Row("  all fade frames: ours / naive / lower", F("%.0f / %.0f / %.0f", ours, naive, low), "");
    Row("  naive / ours (all fade frames)", F("%.1fx", naive / ours), ">= 10x");
    Row("  ours / lower bound (all fade frames)", F("%.2fx", ours / low), "<= 1.3x");
    Row("bytes for the whole run: ours / naive / lower",
        F("%.0f / %.0f / %.0f", r.oursTotal, r.naiveTotal, r.lowerTotal), "");
    Row("CPU per fade frame, median / p99",
        F("%.3f / %.3f ms", Percentile(r.cpuFadeMs, 50), Percentile(r.cpuFadeMs, 99)), "< 0.3 ms");
    Row("CPU per key answered, median / p99 / max",
        F("%.3f / %.3f / %.3f ms", Percentile(r.cpuKeyMs, 50), Percentile(r.cpuKeyMs, 99), Max(r.cpuKeyMs)),
        "< 1 ms");
    Row("  wall time per key answered, median / max",
        F("%.3f / %.3f ms", Percentile(r.keyWallMs, 50), Max(r.keyWallMs)), "");
    Row("FadeOut wall time", Walls(r.fadeOutMs, 1500.0), "1500 ms +- 2%");
    Row("FadeIn wall time", Walls(r.fadeInMs, 2000.0), "2000 ms +- 2%");
    if (r.idleMeasured) {
        Row("CPU while waiting 10 s for a key",
            F("%.3f ms, %ld wakeups, %ld ticks", r.idleCpuMs, r.idleSwitches, r.idleTicks), "0");
    }
    Row("peak resident memory (VmHWM, last read)",
        F("%.2f MB (probe's own %ld kB)", static_cast<double>(r.maxRssKb) / 1024.0, r.shimKb), "< 4 MB");
    Row("  without the probe's pages", F("%.2f MB", static_cast<double>(r.maxRssKb - r.shimKb) / 1024.0), "< 4 MB");
    Row("heap allocations after start-up",
        F("%llu (%llu bytes; %llu during start-up)", static_cast<unsigned long long>(r.allocsAfter),
          static_cast<unsigned long long>(r.bytesAfter), static_cast<unsigned long long>(r.allocsStartup)),
        "0");
    if (r.soak1 >= 0) {
        Row("resident after 1 / 1000 applications (virtual)", F("%ld kB / %ld kB", r.soak1, r.soak1000), "equal");
    }
    Row("total CPU of the run (getrusage of the child)", F("%.1f ms", r.rusageCpuMs), "");
    std::printf("  frames: %d by silences of >= %lld ms; %d by the program's own writes between waits; %d differ%s\n",
                r.frames, static_cast<long long>(kFrameGapNs / 1000000), r.writeGroups, r.frameMismatch,
                r.overrun ? "; PROBE RING OVERRUN, figures incomplete" : "");
    ListWalls("FadeOut", r.fadeOutMs, r.fadeOutCut);
    ListWalls("FadeIn ", r.fadeInMs, r.fadeInCut);
    std::printf("  resident at the last menu: VmRSS %ld kB, VmHWM %ld kB; largest parts:", r.rssKb, r.hwmKb);
    for (std::size_t i = 0; i < r.topMappings.size() && i < 6; ++i) {
        std::string name = r.topMappings[i].second;
        std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        std::printf(" %s %ld kB%s", name.c_str(), r.topMappings[i].first, i + 1 < 6 ? "," : "\n");
    }
    for (const std::string& a : r.firstAllocs) std::printf("  allocation after start-up: %s\n", a.c_str());
    if (!r.soakNote.empty()) std::printf("  soak: %s%s", r.soakNote.c_str(), r.soakSeries.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string app, shim, soak, label = "lumo-app";
    std::vector<std::pair<std::string, std::string>> variants;
    bool idle = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--app") app = next();
        else if (a == "--shim") shim = next();
        else if (a == "--soak") soak = next();
        else if (a == "--label") label = next();
        else if (a == "--variant") {
            std::string path = next();
            variants.push_back({path, next()});
        } else if (a == "--no-idle") idle = false;
        else Fail("unknown argument " + a);
    }
    if (app.empty() || shim.empty()) Fail("usage: lumo_bench --app PATH --shim PATH [--soak PATH] [--variant PATH LABEL]");
    char resolved[4096];
    if (::realpath(shim.c_str(), resolved)) shim = resolved;
    if (::realpath(app.c_str(), resolved)) app = resolved;

    Results main = RunOnce(app, shim, idle, label);
    if (!soak.empty()) RunSoak(soak, main);
    Print(main);
    for (auto& [path, name] : variants) {
        std::string p = ::realpath(path.c_str(), resolved) ? resolved : path;
        Results v = RunOnce(p, shim, false, name);
        Print(v);
    }
    return 0;
}
