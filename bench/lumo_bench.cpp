// Runs the built lumo-app on a pseudo-terminal through one fixed scripted run
// (title, menu, one application of each department with the worked example's
// answers, Exit), reads all it writes, and prints the figures of the screen path.
// It prints figures only; nothing here passes or fails on a time.
//
// Then a short run over slow links (a pty drained at a fixed rate, or drained
// at once into a pipe of that rate), watched from the terminal's side.
//
// usage: lumo_bench --app PATH --shim PATH [--soak PATH] [--frames PATH] [--no-idle] [--no-slow] [--slow-only]
//                   [--link NAME] [--trace] [--label TEXT]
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
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/probe.h"
#include "bench/references.h"
#include "bench/terminal_model.h"
#include "pc/cp437.h"
#include "tests/facts.h"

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

// Primary DA requests (CSI c, CSI 0 c) in a stream, across any split; a
// terminal answers each once it has drawn everything before it.
class RequestScanner {
public:
    // Requests completed by these bytes.
    int Scan(std::string_view bytes) {
        int found = 0;
        for (char ch : bytes) {
            unsigned char b = static_cast<unsigned char>(ch);
            switch (state_) {
            case 0: state_ = b == 0x1B ? 1 : 0; break;
            case 1: state_ = b == '[' ? 2 : b == 0x1B ? 1 : 0; break;
            default:
                if (b == '0' && !zero_) {
                    zero_ = true;
                } else if (b == 'c') {
                    ++found;
                    state_ = 0;
                } else {
                    state_ = b == 0x1B ? 1 : 0;
                }
                if (state_ != 2) zero_ = false;
                break;
            }
        }
        return found;
    }

private:
    int state_ = 0;
    bool zero_ = false;
};

constexpr char kDeviceAttributes[] = "\x1b[?62;22c";  // as xterm answers

// The link between the program's pty and the terminal that shows it, and that
// terminal. readRate drains the pty (0: as fast as it comes); lineRate is a
// pipe behind it, where bytes wait after the pty has taken them (0: none);
// roundTripMs the time a byte takes there and back on top of its rate (half
// each way: the program's bytes to the terminal, keys and answers back).
struct Link {
    std::string name;
    double readRate = 0, lineRate = 0;
    bool answers = true;
    int roundTripMs = 0;
    double Rate() const { return lineRate > 0 ? lineRate : readRate; }
};

// A token bucket: bytes a link may pass by now.
struct Bucket {
    double rate = 0, tokens = 0;
    Ns last = 0;
    std::size_t Allow(std::size_t want, Ns now) {
        if (rate <= 0) return want;
        if (last == 0) last = now;
        // A burst of at most 2 ms of the rate (the pump's own step), and one
        // full character: an echo of a few dozen bytes takes its time on the wire.
        tokens = std::min(tokens + rate * static_cast<double>(now - last) / 1e9, std::max(4.0, rate / 500));
        last = now;
        std::size_t n = std::min(want, static_cast<std::size_t>(tokens));
        tokens -= static_cast<double>(n);
        return n;
    }
};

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

    // The terminal on the far side of the link, for slow-link runs; the fast
    // run reads its screens from the whole stream afterwards.
    Link link;
    bool live = false;
    Bucket readBucket, lineBucket;
    std::string line;       // taken from the pty, not yet at the terminal
    std::size_t lineHead = 0;
    std::unique_ptr<bench::TerminalModel> model;
    RequestScanner requests;
    std::size_t syncEnds = 0, requestsSeen = 0, delivered = 0;
    std::vector<std::pair<Ns, std::size_t>> syncAt;  // when each frame ended, bytes delivered by then
    std::vector<std::pair<Ns, std::size_t>> askedAt;  // the same for each DA request the terminal saw
    bool fed = false;  // the terminal took bytes since the last look

    // The terminal as far as its cursor goes, for its position reports.
    bench::TerminalModel cursorModel;

    // A request seen however the link splits it.
    struct Match {
        std::string_view what;
        std::size_t at = 0;
        bool Take(char b) {
            at = b == what[at] ? at + 1 : b == what[0] ? 1 : 0;
            if (at < what.size()) return false;
            at = 0;
            return true;
        }
    };
    Match askPosition{"\x1b[6n"}, askSync{"\x1b[?2026$p"};

    void Answer(std::string_view bytes) {
        // A cursor position report (CPR) for each request, from where the
        // bytes before it leave the cursor, as a terminal gives them: the
        // start-up probes see REP and the tab stops at work by these. And
        // it has synchronized output, which is how the frames are told apart
        // here. Each in order, however the link splits the requests.
        std::size_t upTo = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (askPosition.Take(bytes[i])) {
                cursorModel.Feed(bytes.substr(upTo, i + 1 - upTo));
                upTo = i + 1;
                const bench::Snapshot now = cursorModel.Snap();
                char report[32];
                std::snprintf(report, sizeof report, "\x1b[%d;%dR", now.cursorRow + 1, now.cursorColumn + 1);
                if (link.answers) Upstream(report);
            }
            if (askSync.Take(bytes[i]) && link.answers) Upstream("\x1b[?2026;2$y");
        }
        cursorModel.Feed(bytes.substr(upTo));
        int n = requests.Scan(bytes);
        requestsSeen += static_cast<std::size_t>(n);
        if (live && n > 0) askedAt.push_back({Now(), delivered + bytes.size()});
        for (int i = 0; i < n && link.answers; ++i) Upstream(kDeviceAttributes);
    }

    // Latency: bytes on their way, each with when it arrives.
    struct Flight {
        Ns at;
        std::string bytes;
    };
    std::vector<Flight> down, up;  // to the terminal; to the program
    Ns OneWay() const { return static_cast<Ns>(link.roundTripMs) * 500000; }

    // Keys and answers from the terminal, to the program after half a round trip.
    void Upstream(std::string_view bytes) {
        if (OneWay() == 0 || !live) {
            if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write to pty");
            return;
        }
        up.push_back({Now() + OneWay(), std::string(bytes)});
    }

    void Land() {
        Ns t = Now();
        while (!up.empty() && up.front().at <= t) {
            if (::write(master, up.front().bytes.data(), up.front().bytes.size()) < 0) Fail("write to pty");
            up.erase(up.begin());
        }
        while (!down.empty() && down.front().at <= t) {
            std::string b = std::move(down.front().bytes);
            down.erase(down.begin());
            Show(b);
        }
    }

    std::string seam;  // the end of the last bytes shown, for a marker split across deliveries

    void Show(std::string_view bytes) {
        static constexpr std::string_view kSyncEnd = "\x1b[?2026l";
        std::string look = seam + std::string(bytes);
        for (std::size_t p = 0; (p = look.find(kSyncEnd, p)) != std::string::npos; ++p)
            if (p + kSyncEnd.size() > seam.size()) {
                ++syncEnds;
                syncAt.push_back({Now(), delivered + (p + kSyncEnd.size() - seam.size())});
            }
        seam = look.substr(look.size() > kSyncEnd.size() - 1 ? look.size() - (kSyncEnd.size() - 1) : 0);
        model->Feed(bytes);
        Answer(bytes);
        delivered += bytes.size();
        fed = true;
    }

    void Took(const char* data, std::size_t n) {
        chunks.push_back({Now(), output.size(), n});
        output.append(data, n);
        if (!live) {
            Answer({data, n});
            return;
        }
        line.append(data, n);
    }

    // Bytes on the line reach the terminal at its rate, in whole characters.
    void Deliver() {
        if (!live) return;
        std::string_view waiting(line.data() + lineHead, line.size() - lineHead);
        std::size_t allowed = lineBucket.Allow(waiting.size(), Now());
        std::size_t n = pc::cp437::WholeUtf8Prefix(waiting.substr(0, allowed));
        lineBucket.tokens += static_cast<double>(allowed - n);
        if (n == 0) return;
        if (OneWay() > 0) down.push_back({Now() + OneWay(), std::string(waiting.substr(0, n))});
        else Show(waiting.substr(0, n));
        lineHead += n;
        if (lineHead > 65536 && lineHead * 2 > line.size()) {
            line.erase(0, lineHead);
            lineHead = 0;
        }
    }

    void Pump(int timeoutMs) {
        pollfd p{master, POLLIN, 0};
        if (!eof && ::poll(&p, 1, timeoutMs) > 0) {
            for (;;) {
                char buffer[65536];
                std::size_t room = live ? readBucket.Allow(sizeof buffer, Now()) : sizeof buffer;
                if (room == 0) {
                    ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);  // the link is busy
                    break;
                }
                ssize_t n = ::read(master, buffer, room);
                if (n > 0) {
                    Took(buffer, static_cast<std::size_t>(n));
                    if (!live) continue;
                    readBucket.tokens += static_cast<double>(room - static_cast<std::size_t>(n));
                    break;
                }
                if (live) readBucket.tokens += static_cast<double>(room);
                if (n < 0 && errno == EAGAIN) break;
                if (n < 0 && errno == EINTR) continue;
                eof = true;  // EIO: the program closed its terminal
                break;
            }
        } else if (eof) {
            ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        }
        Deliver();
        Land();
        std::uint64_t head = __atomic_load_n(&probe->head, __ATOMIC_ACQUIRE);
        if (head - tail > PROBE_RING) overrun = true;
        for (; tail < head; ++tail) events.push_back(probe->ring[tail % PROBE_RING]);
    }

    void PumpFor(int ms) {
        Ns end = Now() + static_cast<Ns>(ms) * 1000000;
        while (Now() < end) Pump(1);
    }

    bool InKeyWait(std::size_t after) const {
        if (events.size() <= after || events.empty()) return false;
        const probe_event& e = events.back();
        if (e.kind != PROBE_POLL_ENTER || e.arg >= 0 || events.size() - 1 <= after) return false;
        for (std::size_t i = after; i < events.size(); ++i)
            if (events[i].kind == PROBE_POLL_EXIT) return true;
        return after == 0;
    }

    // Until the program sits in a key wait entered after event index `after`.
    void UntilKeyWait(std::size_t after) {
        Ns start = Now();
        for (;;) {
            Pump(1);
            if (InKeyWait(after)) return;
            if (eof) Fail("the program ended before the script did");
            if (Now() - start > kStallNs) Fail("the program stopped answering");
        }
    }

    void Send(const std::string& bytes) { Upstream(bytes); }

    // Types one key as a person would: a short pause once the program waits.
    void Type(const std::string& bytes, std::vector<Ns>& sent) {
        PumpFor(kTypingPauseMs);
        std::size_t mark = events.size();
        sent.push_back(Now());
        Send(bytes);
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
    std::vector<double> oursFade, plainFade, encoderFade, beforeFade;
    double oursTotal = 0, plainTotal = 0, encoderTotal = 0, beforeTotal = 0;
    int frames = 0, writeGroups = 0, frameMismatch = 0, fadeSteps = 0, emptyFadeSteps = 0;
    int encoderWrong = 0;  // frames of the layer encoder's after which libvterm did not show the screen
    // lumo_frames: the renderer alone on the run's frames, with and without REP
    struct Alone {
        double fadeBytes = -1, median = 0, max = 0, cpuMedian = -1, cpuP99 = -1;
        int wrong = 0;
    };
    std::map<std::string, Alone> alone;
    int aloneFades = 0;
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

// --- The steps of one run.

struct Program {
    std::string dir, probePath;
    probe_area* probe = nullptr;
};

// A folder for the record files and the probe's shared file.
Program Prepare() {
    Program p;
    char dirTemplate[] = "/tmp/lumo-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) Fail("mkdtemp");
    p.dir = dirTemplate;
    p.probePath = p.dir + "/probe.bin";
    int pfd = ::open(p.probePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (pfd < 0 || ::ftruncate(pfd, sizeof(probe_area)) != 0) Fail("probe file");
    void* m = ::mmap(nullptr, sizeof(probe_area), PROT_READ | PROT_WRITE, MAP_SHARED, pfd, 0);
    ::close(pfd);
    if (m == MAP_FAILED) Fail("mmap probe");
    p.probe = static_cast<probe_area*>(m);
    return p;
}

void CleanUp(Program& p) {
    ::munmap(p.probe, sizeof(probe_area));
    std::string cleanup = "rm -rf '" + p.dir + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "lumo_bench: could not remove %s\n", p.dir.c_str());
}

// The program on a pty of 80 x 25 with the probe preloaded, in the folder.
void Start(Run& run, const Program& p, const std::string& app, const std::string& shim) {
    run.probe = p.probe;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = ::forkpty(&run.master, nullptr, nullptr, &ws);
    if (pid < 0) Fail("forkpty");
    if (pid == 0) {
        if (::chdir(p.dir.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        ::setenv("LANG", "C.UTF-8", 1);  // the program draws only for a UTF-8 locale
        ::setenv("LUMO_PROBE_FILE", p.probePath.c_str(), 1);
        ::setenv("LD_PRELOAD", shim.c_str(), 1);
        ::unsetenv("LINES");
        ::unsetenv("COLUMNS");
        char* argv[] = {const_cast<char*>(app.c_str()), nullptr};
        ::execv(app.c_str(), argv);
        ::_exit(127);
    }
    run.pid = pid;
    ::fcntl(run.master, F_SETFL, ::fcntl(run.master, F_GETFL) | O_NONBLOCK);
}

void MeasureIdle(Run& run, Results& res) {
    ProcSample a = Sample(run.pid);
    std::size_t before = run.events.size();
    run.PumpFor(10000);
    ProcSample b = Sample(run.pid);
    res.idleMeasured = true;
    res.idleCpuMs = static_cast<double>(b.onCpuNs - a.onCpuNs) / 1e6;
    res.idleTicks = b.ticks - a.ticks;
    res.idleSwitches = b.switches - a.switches;
    res.idleEvents = static_cast<long>(run.events.size() - before);
}

// One application of each department with the worked example's answers.
void TypeApplications(Run& run, std::vector<Ns>& sent) {
    for (int department = 1; department <= 5; ++department) {
        for (int i = 1; i < department; ++i) run.Type("\x1b[B", sent);
        run.Type("\r", sent);
        for (std::string_view answer : facts::kWorkedAnswers) {
            for (char ch : answer) run.Type(std::string(1, ch), sent);
            run.Type("\r", sent);
        }
    }
}

// Memory as it stands back at the menu after the five applications.
void ReadMemory(const Run& run, const Program& p, const std::string& shim, Results& res) {
    std::string status = ReadWhole("/proc/" + std::to_string(run.pid) + "/status");
    res.hwmKb = StatusField(status, "VmHWM:");
    res.rssKb = StatusField(status, "VmRSS:");
    for (auto& [name, kb] : ResidentByMapping(run.pid)) {
        if (name == shim || name == p.probePath) res.shimKb += kb;
        res.topMappings.push_back({kb, name});
    }
    std::sort(res.topMappings.rbegin(), res.topMappings.rend());
    std::string maps = ReadWhole("/proc/" + std::to_string(run.pid) + "/maps");
    for (int i = 0; i < PROBE_FIRST_ALLOCS && static_cast<std::uint64_t>(i) < p.probe->allocs_after; ++i) {
        res.firstAllocs.push_back(std::to_string(p.probe->first_after_size[i]) + " bytes from " +
                                  ResolveCaller(p.probe->first_after_caller[i], maps));
    }
}

// Waits for the program's end and takes what the kernel and the probe counted.
void Reap(Run& run, Results& res) {
    int status = 0;
    rusage ru{};
    if (::wait4(run.pid, &status, 0, &ru) != run.pid) Fail("wait4");
    run.Pump(0);
    res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    res.maxRssKb = run.lastHwmKb;
    res.rusageCpuMs = (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3);
    res.allocsStartup = run.probe->allocs_startup;
    res.allocsAfter = run.probe->allocs_after;
    res.bytesAfter = run.probe->bytes_after;
    res.overrun = run.overrun;
}

// The program's blocking waits and its writes to the terminal, from the probe.
struct Timeline {
    std::vector<Wait> waits;
    std::vector<Write> writes;

    // The frame a wait closes: index of the wait, waits.size() for what follows the last.
    std::size_t WaitAfter(Ns t) const {
        std::size_t lo = 0, hi = waits.size();
        while (lo < hi) {  // first wait still running at t
            std::size_t mid = (lo + hi) / 2;
            if (waits[mid].exitT >= 0 && waits[mid].exitT <= t) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
};

Timeline ReadTimeline(const std::vector<probe_event>& events) {
    Timeline tl;
    int ttyFd = -1;
    for (const probe_event& e : events) {
        if (e.kind == PROBE_SLEEP_ENTER || e.kind == PROBE_POLL_ENTER) {
            Wait w;
            w.sleep = e.kind == PROBE_SLEEP_ENTER;
            w.timeout = e.arg;
            w.deadline = e.value;
            w.enterT = static_cast<Ns>(e.t_ns);
            w.enterCpu = static_cast<Ns>(e.cpu_ns);
            tl.waits.push_back(w);
        } else if ((e.kind == PROBE_SLEEP_EXIT || e.kind == PROBE_POLL_EXIT) && !tl.waits.empty()) {
            tl.waits.back().exitT = static_cast<Ns>(e.t_ns);
            tl.waits.back().exitCpu = static_cast<Ns>(e.cpu_ns);
        } else if (e.kind == PROBE_WRITE && e.value > 0) {
            // The terminal is what the program writes to first; record files are not frames.
            if (ttyFd < 0) ttyFd = e.arg;
            if (e.arg == ttyFd) tl.writes.push_back({static_cast<Ns>(e.t_ns), e.arg, e.value});
        }
    }
    return tl;
}

// Frames: the stream split on silences of kFrameGapNs or more, each with the
// wait that follows it; the cut made by the program's own waits as a check.
std::vector<std::string> CutFrames(const Run& run, const Timeline& tl, Results& res) {
    std::vector<std::string> frameOf(tl.waits.size() + 1);
    Ns last = -kFrameGapNs * 2;
    std::size_t current = 0;
    for (const Chunk& c : run.chunks) {
        if (c.t - last >= kFrameGapNs) {
            ++res.frames;
            current = tl.WaitAfter(c.t);
        }
        frameOf[current].append(run.output, c.offset, c.length);
        last = c.t;
    }
    std::vector<std::int64_t> byWrites(tl.waits.size() + 1, 0);
    for (const Write& w : tl.writes) byWrites[tl.WaitAfter(w.t)] += w.bytes;
    for (std::size_t i = 0; i <= tl.waits.size(); ++i) {
        if (byWrites[i] > 0) ++res.writeGroups;
        if (static_cast<std::int64_t>(frameOf[i].size()) != byWrites[i]) ++res.frameMismatch;
    }
    return frameOf;
}

// Fades: runs of consecutive sleeps of one step length. A fade's first step
// may be cut short (its wait chained to an earlier deadline), so a fade's
// kind is read from its second step on. Returns which waits are fade steps.
std::vector<bool> FindFades(const Timeline& tl, Results& res) {
    const std::vector<Wait>& waits = tl.waits;
    std::vector<int> stepMs(waits.size(), 0);
    for (std::size_t i = 0; i < waits.size(); ++i) {
        if (!waits[i].sleep) continue;
        Ns from = (i > 0 && waits[i - 1].sleep) ? waits[i - 1].deadline : waits[i].enterT;
        stepMs[i] = static_cast<int>(std::lround(static_cast<double>(waits[i].deadline - from) / 1e6));
    }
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
    return fadeStep;
}

// The terminal's screen after each frame, and what each reference would
// have sent for it.
void WeighFrames(const std::vector<std::string>& frameOf, const std::vector<bool>& fadeStep, const Timeline& tl,
                 Results& res) {
    bench::TerminalModel model;
    bench::Snapshot shown = model.Snap();
    bench::PlainRedraw plain;
    bench::LayerEncoder encoder;
    bench::TerminalModel encoderTerm;
    bench::RendererBefore before;
    for (std::size_t i = 0; i <= tl.waits.size(); ++i) {
        const std::string& bytes = frameOf[i];
        bool fade = i < tl.waits.size() && fadeStep[i] && i > 0;  // the first frame carries start-up
        if (bytes.empty() && !fade) continue;
        model.Feed(bytes);
        bench::Snapshot now = model.Snap();
        double p = static_cast<double>(plain.Frame(now).size());
        std::string encoded = encoder.Frame(shown, now);
        double e = static_cast<double>(encoded.size());
        // Every frame of the encoder's must give the screen it was made for.
        encoderTerm.Feed(encoded);
        bench::Snapshot got = encoderTerm.Snap();
        bool right = got.cursorVisible == now.cursorVisible &&
                     (!now.cursorVisible || (got.cursorRow == now.cursorRow && got.cursorColumn == now.cursorColumn));
        for (std::size_t c = 0; c < got.cells.size() && right; ++c) right = !bench::LooksDifferent(got.cells[c], now.cells[c]);
        if (!right) ++res.encoderWrong;
        // LUMO_BENCH_DUMP=N: the Nth fade frame and the encoder's for it, to compare by hand.
        if (const char* d = std::getenv("LUMO_BENCH_DUMP"); d && fade && res.fadeSteps == std::atoi(d)) {
            std::ofstream(std::string("/tmp/frame_ours.bin"), std::ios::binary) << bytes;
            std::ofstream(std::string("/tmp/frame_encoder.bin"), std::ios::binary) << encoded;
        }
        double b = static_cast<double>(before.Frame(now).size());
        double ours = static_cast<double>(bytes.size());
        res.oursTotal += ours;
        res.plainTotal += p;
        res.encoderTotal += e;
        res.beforeTotal += b;
        if (fade) {
            ++res.fadeSteps;
            if (bytes.empty()) ++res.emptyFadeSteps;
            res.oursFade.push_back(ours);
            res.plainFade.push_back(p);
            res.encoderFade.push_back(e);
            res.beforeFade.push_back(b);
            res.cpuFadeMs.push_back(static_cast<double>(tl.waits[i].enterCpu - tl.waits[i - 1].exitCpu) / 1e6);
        }
        shown = now;
    }
}

// Keys: from the key wait's return to the next blocking wait.
void CostOfKeys(const std::vector<Ns>& sent, const Timeline& tl, Results& res) {
    const std::vector<Wait>& waits = tl.waits;
    for (Ns s : sent) {
        for (std::size_t i = 0; i + 1 < waits.size(); ++i) {
            if (waits[i].sleep || waits[i].timeout >= 0 || waits[i].exitT < s) continue;
            res.cpuKeyMs.push_back(static_cast<double>(waits[i + 1].enterCpu - waits[i].exitCpu) / 1e6);
            res.keyWallMs.push_back(static_cast<double>(waits[i + 1].enterT - waits[i].exitT) / 1e6);
            break;
        }
    }
}

void DebugWaits(const Timeline& tl, const std::vector<std::string>& frameOf, const std::vector<bool>& fadeStep) {
    std::vector<std::int64_t> byWrites(tl.waits.size() + 1, 0);
    for (const Write& w : tl.writes) byWrites[tl.WaitAfter(w.t)] += w.bytes;
    for (std::size_t i = 0; i < tl.waits.size(); ++i) {
        const Wait& w = tl.waits[i];
        std::fprintf(stderr, "%4zu %s t=%.3f dur=%.3f fade=%d bytes=%zu writes=%lld\n", i, w.sleep ? "sleep" : "poll ",
                     static_cast<double>(w.enterT - tl.waits[0].enterT) / 1e6,
                     static_cast<double>(w.exitT - w.enterT) / 1e6, static_cast<int>(fadeStep[i]), frameOf[i].size(),
                     static_cast<long long>(byWrites[i]));
    }
}

Results RunOnce(const std::string& app, const std::string& shim, bool idle, const std::string& label) {
    Results res;
    res.label = label;
    Program program = Prepare();
    Run run;
    Start(run, program, app, shim);
    std::vector<Ns> sent;
    run.UntilKeyWait(0);  // the title, faded in
    if (__atomic_load_n(&program.probe->magic, __ATOMIC_ACQUIRE) != PROBE_MAGIC) Fail("the probe shim did not load");
    if (idle) MeasureIdle(run, res);
    run.Type("x", sent);
    TypeApplications(run, sent);
    ReadMemory(run, program, shim, res);
    run.Type("\x1b[A", sent);  // "Exit Lumo-App"
    run.exitExpected = true;
    run.Type("\r", sent);
    Reap(run, res);

    Timeline tl = ReadTimeline(run.events);
    std::vector<std::string> frameOf = CutFrames(run, tl, res);
    std::vector<bool> fadeStep = FindFades(tl, res);
    if (std::getenv("LUMO_BENCH_DEBUG")) DebugWaits(tl, frameOf, fadeStep);
    WeighFrames(frameOf, fadeStep, tl, res);
    CostOfKeys(sent, tl, res);
    CleanUp(program);
    return res;
}

// --- Slow links: a short run of screen changes watched from the terminal's side.

// --trace: each slow-link step's frames, when the terminal finished each and its bytes.
bool gTrace = false;

struct Step {
    const char* name;
    std::string keys;  // empty: the program's start
    bool echo;         // a key whose answer is its own echo
};

const std::vector<Step> kSlowSteps = {
    {"title", "", false},           {"title -> menu", "x", false}, {"Down in the menu", "\x1b[B", true},
    {"menu -> form", "\r", false},  {"a key in a field", "N", true}, {"another key", "o", true},
};

struct StepResult {
    double seconds = -1;     // key to the screen shown; -1 never
    int frames = 0;          // whole frames the terminal showed meanwhile
    std::size_t bytes = 0;   // bytes the terminal took meanwhile
    bool exact = false;      // the screen it settled on is the expected one
};

struct SlowResult {
    Link link;
    std::vector<StepResult> steps;
    std::vector<bench::Snapshot> screens;  // what each step ends on
    bool syncSeen = false;
};

bool SameScreen(const bench::Snapshot& a, const bench::Snapshot& b) {
    for (std::size_t i = 0; i < a.cells.size(); ++i)
        if (bench::LooksDifferent(a.cells[i], b.cells[i])) return false;
    if (a.cursorVisible != b.cursorVisible) return false;
    return !a.cursorVisible || (a.cursorRow == b.cursorRow && a.cursorColumn == b.cursorColumn);
}

// Runs the steps over a link. With `expected` (the screens of a fast run),
// each step lasts until the terminal shows its screen; without, until the
// program waits for a key and the terminal has had nothing new for a while.
SlowResult RunSlow(const std::string& app, const std::string& shim, const Link& link,
                   const std::vector<bench::Snapshot>* expected) {
    constexpr Ns kSettleNs = 700'000'000;
    constexpr Ns kGiveUpNs = 60'000'000'000LL;
    SlowResult out;
    out.link = link;
    Program program = Prepare();
    Run run;
    run.link = link;
    run.live = true;
    run.readBucket.rate = link.readRate;
    run.lineBucket.rate = link.lineRate;
    run.model = std::make_unique<bench::TerminalModel>();
    Start(run, program, app, shim);
    for (std::size_t k = 0; k < kSlowSteps.size(); ++k) {
        const Step& step = kSlowSteps[k];
        StepResult r;
        std::size_t mark = run.events.size();
        std::size_t syncAt = run.syncEnds, bytesAt = run.delivered, askedAt = run.askedAt.size();
        Ns t0 = Now();
        if (!step.keys.empty()) run.Send(step.keys);
        Ns quietSince = t0;
        bench::Snapshot now;
        for (;;) {
            run.Pump(1);
            Ns t = Now();
            if (run.fed) {
                run.fed = false;
                quietSince = t;
                now = run.model->Snap();
                if (expected && r.seconds < 0 && SameScreen(now, (*expected)[k])) {
                    r.seconds = static_cast<double>(t - t0) / 1e9;
                    r.bytes = run.delivered - bytesAt;
                }
            }
            bool waiting = run.InKeyWait(mark) && run.lineHead == run.line.size() && run.down.empty() && run.up.empty();
            if (waiting && t - quietSince > kSettleNs && (!expected || r.seconds >= 0)) break;
            if (waiting && !expected && t - quietSince > kSettleNs) break;
            if (t - t0 > kGiveUpNs || run.eof) break;
        }
        now = run.model->Snap();
        if (gTrace) {
            // By the frames' ends where the terminal has synchronized output,
            // else by their requests (frames too small to ask are counted in the next).
            const bool sync = run.syncAt.size() > syncAt;
            const auto& at = sync ? run.syncAt : run.askedAt;
            std::printf("  %s / %s%s:", link.name.c_str(), step.name, sync ? "" : " (by requests)");
            std::size_t last = bytesAt;
            for (std::size_t i = sync ? syncAt : askedAt; i < at.size(); ++i) {
                std::printf(" %.2fs+%zu", static_cast<double>(at[i].first - t0) / 1e9, at[i].second - last);
                last = at[i].second;
            }
            if (r.seconds >= 0) std::printf(" shown %.2fs%+ld", r.seconds, static_cast<long>(bytesAt + r.bytes) - static_cast<long>(last));
            std::printf("\n");
        }
        r.frames = static_cast<int>(run.syncEnds - syncAt);  // the last one's end comes after its cells
        if (!expected) {
            r.seconds = static_cast<double>(quietSince - t0) / 1e9;
            r.bytes = run.delivered - bytesAt;
            r.exact = true;
        } else {
            r.exact = SameScreen(now, (*expected)[k]);
        }
        out.screens.push_back(now);
        out.steps.push_back(r);
        if (run.eof || r.seconds < 0) break;  // given up: the rest would only wait as long
        run.PumpFor(kTypingPauseMs);
    }
    out.syncSeen = run.syncEnds > 0;
    ::kill(run.pid, SIGTERM);
    for (Ns end = Now() + 5'000'000'000LL; !run.eof && Now() < end;) {
        run.readBucket.rate = 0;
        run.Pump(2);
    }
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    CleanUp(program);
    return out;
}

void RunFrames(const std::string& frames, Results& res) {
    FILE* p = ::popen(frames.c_str(), "r");
    if (!p) return;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char name[64];
        Results::Alone a;
        int first = 0;
        double all = 0;
        if (std::sscanf(line, "frames %*d fade_frames %d", &res.aloneFades) == 1) continue;
        int n = std::sscanf(line, "%63s fade_bytes %lf median %lf max %lf all_bytes %lf wrong %d first_wrong %d cpu_median_ms %lf cpu_p99_ms %lf",
                            name, &a.fadeBytes, &a.median, &a.max, &all, &a.wrong, &first, &a.cpuMedian, &a.cpuP99);
        if (n >= 7) res.alone[name] = a;
    }
    ::pclose(p);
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
    // The run ends on the menu's Exit entry, whose code is 1: anything else is the fault.
    std::string end = r.exitCode == 1 ? "ended by Exit (1)" : F("ended with exit code %d, not Exit's 1", r.exitCode);
    std::printf("  (pty 80x25, TERM=xterm-256color COLORTERM=truecolor; %d fade frames, %d of them empty; %s)\n",
                r.fadeSteps, r.emptyFadeSteps, end.c_str());
    std::printf("  %-44s %-34s %s\n", "figure", "measured", "target");
    Row("bytes per fade frame, median / max", F("%.0f / %.0f", Percentile(r.oursFade, 50), Max(r.oursFade)), "");
    Row("  plain redraw, median / max", F("%.0f / %.0f", Percentile(r.plainFade, 50), Max(r.plainFade)), "");
    Row("  layer encoder, median / max", F("%.0f / %.0f", Percentile(r.encoderFade, 50), Max(r.encoderFade)), "");
    Row("  renderer before, median / max", F("%.0f / %.0f", Percentile(r.beforeFade, 50), Max(r.beforeFade)), "");
    double ours = Sum(r.oursFade), plain = Sum(r.plainFade), encoder = Sum(r.encoderFade), before = Sum(r.beforeFade);
    Row("  all fade frames: ours / plain / encoder / before",
        F("%.0f / %.0f / %.0f / %.0f", ours, plain, encoder, before), "ours <= 2078000 (0.80x 2597162)");
    Row("  ours / renderer before (all fade frames)", F("%.3fx", ours / before), "<= 0.75x");
    Row("  ours / layer encoder (all fade frames)", F("%.3fx", ours / encoder), "");
    Row("  layer encoder's frames libvterm did not show", F("%d", r.encoderWrong), "0");
    Row("  plain redraw / ours (all fade frames)", F("%.1fx", plain / ours), "");
    Row("bytes for the whole run: ours / plain / encoder / before",
        F("%.0f / %.0f / %.0f / %.0f", r.oursTotal, r.plainTotal, r.encoderTotal, r.beforeTotal), "");
    Row("CPU per fade frame, median / p99",
        F("%.3f / %.3f ms", Percentile(r.cpuFadeMs, 50), Percentile(r.cpuFadeMs, 99)), "<= 0.2 / <= 0.3 ms");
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
    if (!r.alone.empty()) {
        std::printf("  the renderer alone on the run's frames (lumo_frames: the same script on the virtual machine,\n"
                    "  %d fade frames, without the synchronized-output brackets and DA request; every frame checked\n"
                    "  in libvterm)\n", r.aloneFades);
        std::printf("  %-44s %-34s %s\n", "", "REP", "no REP");
        auto Get = [&](const std::string& name) {
            auto it = r.alone.find(name);
            return it == r.alone.end() ? Results::Alone{} : it->second;
        };
        auto Line = [](const char* figure, const std::string& a, const std::string& b) {
            std::printf("  %-44s %-34s %s\n", figure, a.c_str(), b.c_str());
        };
        const Results::Alone mine[2] = {Get("renderer_rep"), Get("renderer_norep")};
        const Results::Alone enc[2] = {Get("encoder_rep"), Get("encoder_norep")};
        auto Bytes = [](const Results::Alone& a) { return F("%.0f (%.0f / %.0f)", a.fadeBytes, a.median, a.max); };
        Line("  fade bytes, ours (median / max)", Bytes(mine[0]), Bytes(mine[1]));
        Line("  fade bytes, layer encoder (median / max)", Bytes(enc[0]), Bytes(enc[1]));
        Line("  fade bytes, ours on a terminal of whole frames", Bytes(Get("renderer_rep_whole")),
             Bytes(Get("renderer_norep_whole")));
        Line("  ours / layer encoder", F("%.3fx", mine[0].fadeBytes / enc[0].fadeBytes),
             F("%.3fx", mine[1].fadeBytes / enc[1].fadeBytes));
        Line("  renderer's CPU per fade frame, median / p99", F("%.3f / %.3f ms", mine[0].cpuMedian, mine[0].cpuP99),
             F("%.3f / %.3f ms", mine[1].cpuMedian, mine[1].cpuP99));
        Line("  frames libvterm did not show: ours, encoder", F("%d, %d", mine[0].wrong, enc[0].wrong),
             F("%d, %d", mine[1].wrong, enc[1].wrong));
    }
}

void PrintSlow(const std::vector<SlowResult>& runs, const SlowResult& nominal) {
    std::printf("\nslow links — the program's pty drained at a rate, or drained at once into a pipe of that rate\n");
    std::printf("  with a round trip on top (half each way: the frames to the terminal, keys and answers back)\n");
    std::printf("  (the terminal answers CSI c once it has drawn what came before; a screen change is the time from\n"
                "   the key to the screen shown in full, against the same step on a fast pty, and after the / against\n"
                "   that plus the round trip; an echo is against a round trip plus its bytes on the link, in brackets;\n"
                "   fr: whole frames shown)\n");
    std::printf("  %-30s", "link");
    for (const Step& st : kSlowSteps) std::printf(" %-25s", st.name);
    std::printf("\n  %-30s", "fast pty (nominal)");
    for (std::size_t k = 0; k < kSlowSteps.size(); ++k) {
        const StepResult& n = nominal.steps[k];
        std::printf(" %-25s", (kSlowSteps[k].echo ? F("%.0f ms", n.seconds * 1e3) : F("%.2f s", n.seconds)).c_str());
    }
    std::printf("\n");
    for (const SlowResult& r : runs) {
        std::printf("  %-30s", r.link.name.c_str());
        for (std::size_t k = 0; k < kSlowSteps.size(); ++k) {
            if (k >= r.steps.size()) {
                std::printf(" %-25s", "-");
                continue;
            }
            const StepResult& s = r.steps[k];
            const StepResult& n = nominal.steps[k];
            std::string cell;
            if (s.seconds < 0) cell = "never";
            else if (kSlowSteps[k].echo)
                cell = F("%.0f ms (%.0f)", s.seconds * 1e3,
                         r.link.roundTripMs + static_cast<double>(s.bytes) / r.link.Rate() * 1e3);
            else if (r.link.roundTripMs > 0)
                cell = F("%.2f s %.2fx/%.2fx", s.seconds, s.seconds / n.seconds,
                         s.seconds / (n.seconds + r.link.roundTripMs / 1e3));
            else cell = F("%.2f s %.2fx", s.seconds, s.seconds / n.seconds);
            if (r.syncSeen) cell += F(" %dfr", s.frames);
            if (!s.exact) cell += " WRONG";
            std::printf(" %-25s", cell.c_str());
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string app, shim, soak, frames, label = "lumo-app";
    std::vector<std::pair<std::string, std::string>> variants;
    bool idle = true, fast = true, slow = true;
    std::string only;  // --link: the slow links whose name holds this
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--app") app = next();
        else if (a == "--shim") shim = next();
        else if (a == "--soak") soak = next();
        else if (a == "--frames") frames = next();
        else if (a == "--label") label = next();
        else if (a == "--variant") {
            std::string path = next();
            variants.push_back({path, next()});
        } else if (a == "--no-idle") idle = false;
        else if (a == "--no-slow") slow = false;
        else if (a == "--slow-only") fast = false;
        else if (a == "--trace") gTrace = true;
        else if (a == "--link") only = next();
        else Fail("unknown argument " + a);
    }
    if (app.empty() || shim.empty()) Fail("usage: lumo_bench --app PATH --shim PATH [--soak PATH] [--variant PATH LABEL]");
    char resolved[4096];
    if (::realpath(shim.c_str(), resolved)) shim = resolved;
    if (::realpath(app.c_str(), resolved)) app = resolved;

    if (fast) {
        Results main = RunOnce(app, shim, idle, label);
        if (!soak.empty()) RunSoak(soak, main);
        if (!frames.empty()) RunFrames(frames, main);
        Print(main);
        std::fflush(stdout);
    }
    if (slow) {
        SlowResult nominal = RunSlow(app, shim, Link{"fast pty"}, nullptr);
        const Link links[] = {
            {"125000 B/s pty", 125000, 0},
            {"7000 B/s pty", 7000, 0},
            {"1200 B/s pty", 1200, 0},
            {"125000 B/s far, 100 ms trip", 0, 125000, true, 100},
            {"7000 B/s far, 100 ms trip", 0, 7000, true, 100},
            {"1200 B/s far, 100 ms trip", 0, 1200, true, 100},
            {"125000 B/s far, 600 ms trip", 0, 125000, true, 600},
            {"7000 B/s far, 600 ms trip", 0, 7000, true, 600},
            {"1200 B/s far, 600 ms trip", 0, 1200, true, 600},
            {"7000 B/s pty, no answers", 7000, 0, false},
        };
        std::vector<SlowResult> runs;
        for (const Link& l : links)
            if (l.name.find(only) != std::string::npos) runs.push_back(RunSlow(app, shim, l, &nominal.screens));
        PrintSlow(runs, nominal);
        std::fflush(stdout);
    }
    if (!fast) return 0;
    for (auto& [path, name] : variants) {
        std::string p = ::realpath(path.c_str(), resolved) ? resolved : path;
        Results v = RunOnce(p, shim, false, name);
        Print(v);
    }
    return 0;
}
