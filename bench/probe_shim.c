/* LD_PRELOAD probe for the benchmark. Counts heap allocations after start-up
 * and logs every blocking wait and write with wall and CPU time, into the file
 * named by LUMO_PROBE_FILE (made by the bench at its full size). The file is
 * shared memory, so it is current even after _exit.
 *
 * Start-up ends at the program's first blocking wait (clock_nanosleep,
 * nanosleep, or poll with a non-zero timeout): by then it has opened the
 * terminal and written its first frame.
 *
 * operator new, new[] and the aligned forms of libstdc++ all end in malloc or
 * aligned_alloc/posix_memalign, so counting the malloc family counts them too,
 * once each. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "probe.h"

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);

static struct probe_area* area;
static uint64_t early_allocs; /* before the file is mapped */

static uint64_t now_ns(clockid_t c) {
    struct timespec t;
    clock_gettime(c, &t);
    return (uint64_t)t.tv_sec * 1000000000ULL + (uint64_t)t.tv_nsec;
}

__attribute__((constructor)) static void probe_open(void) {
    const char* name = getenv("LUMO_PROBE_FILE");
    if (!name) return;
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* p = mmap(0, sizeof(struct probe_area), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return;
    area = (struct probe_area*)p;
    area->allocs_startup += early_allocs;
    __atomic_store_n(&area->magic, PROBE_MAGIC, __ATOMIC_RELEASE);
}

static void count_alloc(size_t size, void* caller) {
    if (!area) {
        ++early_allocs;
        return;
    }
    if (!area->startup_end_ns) {
        ++area->allocs_startup;
        return;
    }
    uint64_t n = area->allocs_after++;
    area->bytes_after += size;
    if (n < PROBE_FIRST_ALLOCS) {
        area->first_after_size[n] = size;
        area->first_after_caller[n] = (uint64_t)(uintptr_t)caller;
    }
}

static void log_event(uint32_t kind, int32_t arg, int64_t value) {
    if (!area) return;
    uint64_t h = area->head;
    struct probe_event* e = &area->ring[h % PROBE_RING];
    e->kind = kind;
    e->arg = arg;
    e->t_ns = now_ns(CLOCK_MONOTONIC);
    e->cpu_ns = now_ns(CLOCK_THREAD_CPUTIME_ID);
    e->value = value;
    __atomic_store_n(&area->head, h + 1, __ATOMIC_RELEASE);
}

static void blocking(void) {
    if (area && !area->startup_end_ns) area->startup_end_ns = now_ns(CLOCK_MONOTONIC);
}

void* malloc(size_t n) {
    count_alloc(n, __builtin_return_address(0));
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    count_alloc(a * b, __builtin_return_address(0));
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    count_alloc(n, __builtin_return_address(0));
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t a, size_t n) {
    count_alloc(n, __builtin_return_address(0));
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    count_alloc(n, __builtin_return_address(0));
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    count_alloc(n, __builtin_return_address(0));
    void* p = __libc_memalign(a, n);
    if (!p) return 12; /* ENOMEM */
    *out = p;
    return 0;
}
void* valloc(size_t n) {
    count_alloc(n, __builtin_return_address(0));
    return __libc_memalign((size_t)sysconf(_SC_PAGESIZE), n);
}

typedef int (*clock_nanosleep_fn)(clockid_t, int, const struct timespec*, struct timespec*);
typedef int (*nanosleep_fn)(const struct timespec*, struct timespec*);
typedef int (*poll_fn)(struct pollfd*, nfds_t, int);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*writev_fn)(int, const struct iovec*, int);

int clock_nanosleep(clockid_t clk, int flags, const struct timespec* req, struct timespec* rem) {
    static clock_nanosleep_fn real;
    if (!real) real = (clock_nanosleep_fn)dlsym(RTLD_NEXT, "clock_nanosleep");
    int64_t asked = (int64_t)req->tv_sec * 1000000000LL + req->tv_nsec;
    int64_t deadline = (flags & TIMER_ABSTIME) && clk == CLOCK_MONOTONIC
                           ? asked
                           : (int64_t)now_ns(CLOCK_MONOTONIC) + asked;
    blocking();
    log_event(PROBE_SLEEP_ENTER, 0, deadline);
    int r = real(clk, flags, req, rem);
    log_event(PROBE_SLEEP_EXIT, r, 0);
    return r;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    static nanosleep_fn real;
    if (!real) real = (nanosleep_fn)dlsym(RTLD_NEXT, "nanosleep");
    int64_t deadline = (int64_t)now_ns(CLOCK_MONOTONIC) + (int64_t)req->tv_sec * 1000000000LL + req->tv_nsec;
    blocking();
    log_event(PROBE_SLEEP_ENTER, 0, deadline);
    int r = real(req, rem);
    log_event(PROBE_SLEEP_EXIT, r, 0);
    return r;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    static poll_fn real;
    if (!real) real = (poll_fn)dlsym(RTLD_NEXT, "poll");
    if (timeout == 0) return real(fds, n, 0);
    blocking();
    log_event(PROBE_POLL_ENTER, timeout, 0);
    int r = real(fds, n, timeout);
    log_event(PROBE_POLL_EXIT, r, 0);
    return r;
}

ssize_t write(int fd, const void* data, size_t n) {
    static write_fn real;
    if (!real) real = (write_fn)dlsym(RTLD_NEXT, "write");
    ssize_t r = real(fd, data, n);
    log_event(PROBE_WRITE, fd, r);
    return r;
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
    static writev_fn real;
    if (!real) real = (writev_fn)dlsym(RTLD_NEXT, "writev");
    ssize_t r = real(fd, pieces, count);
    log_event(PROBE_WRITE, fd, r);
    return r;
}
