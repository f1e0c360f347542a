// lumo-door-session: runs one door session's program in the current folder
// (the session's own) and keeps its records as they are finished.
//
//   lumo-door-session [--idle SECONDS] [--limit SECONDS] [--file-size BYTES]
//                     [--records N] INBOX INCOMPLETE SESSION -- COMMAND...
//
// The program truncates a record of the same name when it makes a second one,
// so a finished record cannot wait for the end of the session: the folder is
// watched (inotify), and a record the program has closed whole is linked into
// INBOX at once. The program creates the next record only once an abbreviation
// has been typed, and it refuses to write a file that has another name, so
// once linked a record is safe. When the program ends, whatever it left goes
// to INBOX (whole) or INCOMPLETE (cut short).
//
// --idle: no key read for that long (the terminal's access time, which the
// kernel keeps to 8 s) ends the program as a hang-up does, SIGHUP, so the
// answers given are kept; --limit the same for the session's length; --records
// the same once that many records are in. --file-size caps each record
// (RLIMIT_FSIZE); the program then stops with its run-time error. 0: no limit.
//
// File descriptor 3, where open, gets one line per event, for the door:
//   kept NAME | cut NAME | left NAME | ended idle|time|records | status CODE
// NAME is the record's name in the inbox (left: in the session folder). The
// exit status is the program's (128 + the signal that ended it).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The record's closing line and the line end before it: a cut record never
// ends so, since no answer stands alone on a line.
constexpr char kClosing[] = "\r\nCoded By Morvane \xf7)\r\n";
constexpr std::size_t kClosingSize = sizeof kClosing - 1;
constexpr int kGraceSeconds = 10;  // after our SIGHUP, before SIGKILL

FILE* report = nullptr;
int kept = 0;

void Report(const char* kind, const char* what) {
    if (report == nullptr) return;
    std::fprintf(report, "%s %s\n", kind, what);
    std::fflush(report);
}

bool ParseCount(const char* text, long long& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && out >= 0;
}

struct Folders {
    int session = -1;
    int inbox = -1;
    int incomplete = -1;
    std::string sid;
};

// Links NAME into TO as TIME-SESSION-NAME (TIME the record's last write, UTC);
// a name already there is never replaced: .1, .2, ... after the session.
bool Deliver(const Folders& f, const char* name, const struct stat& st, int to, char (&target)[512]) {
    char stamp[32];
    struct tm tm {};
    if (gmtime_r(&st.st_mtime, &tm) == nullptr || std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm) == 0)
        std::snprintf(stamp, sizeof stamp, "unknown-time");
    for (int n = 0; n <= 100; ++n) {
        char copy[8] = "";
        if (n > 0) std::snprintf(copy, sizeof copy, ".%d", n);
        int length = std::snprintf(target, sizeof target, "%s-%s%s-%s", stamp, f.sid.c_str(), copy, name);
        if (length < 0 || length >= static_cast<int>(sizeof target)) return false;
        if (::linkat(f.session, name, to, target, 0) == 0) {
            ::unlinkat(f.session, name, 0);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

enum class Whole { yes, no, skip };

// Only regular files with this one name, never through a link.
Whole Examine(int folder, const char* name, struct stat& st) {
    int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Whole::skip;
    Whole result = Whole::skip;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        ::fchmod(fd, 0600);
        char tail[kClosingSize];
        result = st.st_size >= static_cast<off_t>(kClosingSize) &&
                         ::pread(fd, tail, kClosingSize, st.st_size - kClosingSize) == static_cast<ssize_t>(kClosingSize) &&
                         std::memcmp(tail, kClosing, kClosingSize) == 0
                     ? Whole::yes
                     : Whole::no;
    }
    ::close(fd);
    return result;
}

// Whole records go to the inbox; at the end (last) the rest to incomplete.
void Collect(const Folders& f, bool last) {
    int fd = ::dup(f.session);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) { ::close(fd); return; }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        Whole whole = Examine(f.session, name, st);
        if (whole == Whole::skip || (whole == Whole::no && !last)) continue;
        char target[512];
        if (Deliver(f, name, st, whole == Whole::yes ? f.inbox : f.incomplete, target)) {
            Report(whole == Whole::yes ? "kept" : "cut", target);
            if (whole == Whole::yes) ++kept;
        } else if (last) {
            Report("left", name);
        }
    }
    ::closedir(dir);
}

int OpenFolder(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int Usage() {
    std::fputs("usage: lumo-door-session [--idle S] [--limit S] [--file-size BYTES] [--records N] "
               "INBOX INCOMPLETE SESSION -- COMMAND...\n", stderr);
    return 126;
}

}  // namespace

int main(int argc, char** argv) {
    long long idle = 0, limit = 0, fileSize = 0, records = 0;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
        long long* to = std::strcmp(argv[i], "--idle") == 0        ? &idle
                        : std::strcmp(argv[i], "--limit") == 0     ? &limit
                        : std::strcmp(argv[i], "--file-size") == 0 ? &fileSize
                        : std::strcmp(argv[i], "--records") == 0   ? &records
                                                                   : nullptr;
        if (to == nullptr || !ParseCount(argv[i + 1], *to)) return Usage();
    }
    if (argc - i < 5 || std::strcmp(argv[i + 3], "--") != 0) return Usage();
    Folders f;
    f.session = OpenFolder(".");
    f.inbox = OpenFolder(argv[i]);
    f.incomplete = OpenFolder(argv[i + 1]);
    f.sid = argv[i + 2];
    char** command = argv + i + 4;
    if (f.session < 0 || f.inbox < 0 || f.incomplete < 0 || f.sid.empty() || f.sid.find('/') != std::string::npos) {
        std::fputs("lumo-door-session: the session's folders cannot be opened\n", stderr);
        return 126;
    }
    if (::fcntl(3, F_SETFD, FD_CLOEXEC) == 0) report = ::fdopen(3, "w");

    // Watched before the program starts, so that no close goes unseen.
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, ".", IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::fputs("lumo-door-session: cannot watch the session's folder\n", stderr);
        return 126;
    }
    // Signals come through a descriptor: the program's end, and the terminal's
    // hang-up and the rest, which the program gets itself and answers alone
    // (a second SIGHUP from us would cut its record short).
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&mask, sig);
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &mask, &old);
    int signals = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) return 126;

    const time_t start = std::time(nullptr);
    pid_t child = ::fork();
    if (child < 0) return 126;
    if (child == 0) {
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        if (fileSize > 0) {
            rlimit rl{static_cast<rlim_t>(fileSize), static_cast<rlim_t>(fileSize)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        ::execv(command[0], command);
        std::perror("lumo-door-session: the program cannot be run");
        ::_exit(127);
    }

    int status = 0;
    const char* why = nullptr;  // why we asked the program to end
    time_t hungUp = 0;
    for (bool running = true; running;) {
        const time_t now = std::time(nullptr);
        time_t lastKey = start;
        struct stat tty {};
        if (::fstat(0, &tty) == 0 && tty.st_atime > lastKey) lastKey = tty.st_atime;
        const char* reason = nullptr;
        if (idle > 0 && now - lastKey >= idle) reason = "idle";
        if (limit > 0 && now - start >= limit) reason = "time";
        if (records > 0 && kept >= records) reason = "records";
        if (reason != nullptr && why == nullptr) {
            why = reason;
            hungUp = now;
            Report("ended", why);
            ::kill(child, SIGHUP);
        }
        if (hungUp != 0 && now - hungUp >= kGraceSeconds) ::kill(child, SIGKILL);

        // Asleep until an event; the limits are looked at every few seconds.
        int wait = 5;
        if (idle > 0 && why == nullptr) wait = static_cast<int>(std::max<long long>(1, std::min<long long>(wait, lastKey + idle - now)));
        if (limit > 0 && why == nullptr) wait = static_cast<int>(std::max<long long>(1, std::min<long long>(wait, start + limit - now)));
        pollfd fds[2] = {{watch, POLLIN, 0}, {signals, POLLIN, 0}};
        // Only the program's end ends the watch: its records must not be taken
        // for cut ones while it still writes them.
        if (::poll(fds, 2, wait * 1000) < 0) {
            if (errno != EINTR) ::sleep(1);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {}
            Collect(f, false);
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) == sizeof info) {}
            int ws = 0;
            if (::waitpid(child, &ws, WNOHANG) == child) {
                status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
                running = false;
            }
        }
    }
    Collect(f, true);
    char code[16];
    std::snprintf(code, sizeof code, "%d", status);
    Report("status", code);
    return status;
}
