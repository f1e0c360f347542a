/* What the probe shim (LD_PRELOAD into lumo-app) and the benchmark share: a
 * small memory-mapped file the shim keeps up to date, read live by the bench.
 * Plain C so the shim needs no C++ run-time of its own. */
#ifndef LUMO_BENCH_PROBE_H
#define LUMO_BENCH_PROBE_H

#include <stdint.h>

#define PROBE_MAGIC 0x6c756d6f70726f62ULL
/* A ring, so the shim's own resident pages stay the same however long the run. */
#define PROBE_RING 512
#define PROBE_FIRST_ALLOCS 16

enum probe_kind {
    PROBE_SLEEP_ENTER = 1, /* value: the deadline, CLOCK_MONOTONIC ns */
    PROBE_SLEEP_EXIT = 2,
    PROBE_POLL_ENTER = 3, /* arg: timeout ms (poll with timeout 0 is not logged) */
    PROBE_POLL_EXIT = 4,  /* arg: return value */
    PROBE_WRITE = 5       /* arg: fd, value: bytes written (or -1) */
};

struct probe_event {
    uint32_t kind;
    int32_t arg;
    uint64_t t_ns;   /* CLOCK_MONOTONIC, the same clock the bench reads */
    uint64_t cpu_ns; /* CLOCK_THREAD_CPUTIME_ID of the program's thread */
    int64_t value;
};

struct probe_area {
    uint64_t magic;
    uint64_t startup_end_ns; /* first blocking wait; 0 while starting up */
    uint64_t allocs_startup; /* malloc-family calls before it */
    uint64_t allocs_after;   /* and after it */
    uint64_t bytes_after;
    uint64_t first_after_size[PROBE_FIRST_ALLOCS];
    uint64_t first_after_caller[PROBE_FIRST_ALLOCS];
    uint64_t head; /* events ever written; event i is ring[i % PROBE_RING] */
    struct probe_event ring[PROBE_RING];
};

#endif
