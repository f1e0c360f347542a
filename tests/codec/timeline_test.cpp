#include "pc/codec/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using pc::codec::Timeline;

constexpr std::int64_t kMs = 1'000'000;  // nanoseconds

// One timeline through a run of waits: a wait that starts within the slack of
// the last one's end carries on from that end, so a late frame is made up;
// a later start, or one after a key wait, takes its full length from now.
TEST(Timeline, BackToBackWaitsCarryOnWithinTheSlack) {
    struct Wait {
        const char* what;
        std::int64_t startsAt;  // ns
        int ms;
        bool afterKey;
        std::int64_t endsAt;
    };
    const Wait waits[] = {
        {"the first: its full length", 1000 * kMs, 30, false, 1030 * kMs},
        {"5 ms late: made up", 1035 * kMs, 30, false, 1060 * kMs},
        {"on time", 1060 * kMs, 30, false, 1090 * kMs},
        {"just under the slack late: made up", 1090 * kMs + Timeline::kSlackNs - 1, 30, false, 1120 * kMs},
        {"the slack late: its full length", 1120 * kMs + Timeline::kSlackNs, 30, false, 1170 * kMs},
        {"after a key wait: its full length", 1175 * kMs, 30, true, 1205 * kMs},
        {"a long one, then on", 1205 * kMs, 1500, false, 2705 * kMs},
    };
    Timeline timeline;
    for (const Wait& w : waits) {
        if (w.afterKey) timeline.Break();
        EXPECT_EQ(timeline.Deadline(w.startsAt, w.ms), w.endsAt) << w.what;
    }
}

}  // namespace
