// The timer waits' timeline: back-to-back waits (a fade's steps) run on one,
// so the time the frames take between them does not stretch the whole. Pure,
// and whole in this header: the web page, which links no codec, keeps its
// waits by the same rule as the terminal.
#pragma once

#include <cstdint>

namespace pc::codec {

class Timeline {
public:
    // A wait that starts this soon after the last one ended carries on its
    // timeline, so a frame that came late is made up by the next step. Less
    // than the shortest fade step (30 ms): a longer gap is not caught up, so
    // no step shrinks to nothing.
    static constexpr std::int64_t kSlackNs = 20'000'000;

    // When a wait of `ms` that starts at `nowNs` (nanoseconds on any steady
    // clock) ends.
    constexpr std::int64_t Deadline(std::int64_t nowNs, int ms) {
        std::int64_t base = nowNs;
        if (chained_ && nowNs >= last_ && nowNs - last_ < kSlackNs) base = last_;
        last_ = base + static_cast<std::int64_t>(ms) * 1'000'000;
        chained_ = true;
        return last_;
    }
    // A wait for a key breaks the chain: the next step starts its full length
    // from whenever the key came.
    constexpr void Break() { chained_ = false; }

private:
    std::int64_t last_ = 0;
    bool chained_ = false;
};

}  // namespace pc::codec
