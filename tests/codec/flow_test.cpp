#include "pc/codec/flow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/codec/render.h"
#include "pc/codec/sequences.h"
#include "tests/codec/small_terminal.h"

namespace {

using namespace codec_test;
using pc::codec::Renderer;

// The host's rule, run on a link that takes a fixed number of bytes a tick:
// a frame is drawn only once the last one is out and answered, from the
// machine as it stands then. A fade of 50 steps goes one step a tick whatever
// the link; the terminal must end on the fade's last step, and soon after it.
TEST(FrameFlow, ASlowLinkSkipsFadeStepsButEndsOnTheLastOne) {
    constexpr int kSteps = 50;
    constexpr std::int64_t kTickMs = 40;
    Machine start;
    Lcg rng{99};
    for (int k = 0; k < 2000; ++k)
        start.Set(k % 80, k / 80, static_cast<std::uint8_t>(rng.Next() % 3 ? 0xDF : 'a' + k % 26),
                  static_cast<std::uint8_t>(rng.Next() & 0x7F));
    const std::array<Rgb6, 16> full = start.colours;
    auto Step = [&](Machine& m, int step) {
        for (std::size_t i = 0; i < 16; ++i) {
            auto Scale = [&](std::uint8_t v) { return static_cast<std::uint8_t>(v * step / kSteps); };
            m.colours[i] = Rgb6{Scale(full[i].red), Scale(full[i].green), Scale(full[i].blue)};
        }
    };
    // A whole frame's size, to set the links by.
    std::size_t frameBytes;
    {
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        Machine m = start;
        Step(m, 1);
        r->Render(m.Input(), 80, 25);
        Step(m, 2);
        frameBytes = r->Render(m.Input(), 80, 25).size();
    }
    struct Link {
        const char* name;
        std::size_t bytesPerTick;
        bool answers;
        int minFrames, maxFrames;  // fade steps the terminal gets
        int maxLateTicks;          // after the last step, until it shows
    };
    const Link links[] = {
        {"fast", 1 << 20, true, kSteps, kSteps, 1},
        {"a frame in two ticks", frameBytes / 2 + 1, true, kSteps / 3, kSteps / 2, 5},
        {"a frame in ten ticks", frameBytes / 10 + 1, true, 3, 6, 23},
        {"a frame in ten ticks, never answered", frameBytes / 10 + 1, false, 3, 6, 23},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        pc::codec::FrameFlow flow;
        Terminal t(80, 25);
        Machine m = start;
        Step(m, 0);
        int frames = 0, shownAt = -1, answersDue = 0;
        for (int tick = 0; tick < kSteps + 200 && shownAt < 0; ++tick) {
            std::int64_t now = tick * kTickMs;
            if (tick <= kSteps) Step(m, tick);
            // The terminal's answers come back a tick after it drew what came before.
            flow.Replies(answersDue, now);
            answersDue = 0;
            if (flow.MayDraw(now)) {
                std::string_view bytes = r->Render(m.Input(), 80, 25);
                if (!bytes.empty()) {
                    flow.Frame(bytes, now);
                    if (tick > 0) ++frames;
                } else if (tick >= kSteps) {
                    shownAt = tick;  // all out and answered: nothing left to draw
                }
            }
            for (std::size_t budget = link.bytesPerTick; budget > 0 && flow.Writing();) {
                std::string_view part = flow.Next().substr(0, budget);
                int before = t.requests;
                t.Feed(part);
                if (link.answers) answersDue += t.requests - before;
                flow.Wrote(part.size());
                budget -= part.size();
            }
        }
        ASSERT_GE(shownAt, 0) << "never caught up";
        ExpectShows(t, m, ColourMode::TrueColour);
        EXPECT_GE(frames, link.minFrames);
        EXPECT_LE(frames, link.maxFrames);
        EXPECT_LE(shownAt - kSteps, link.maxLateTicks);
        // Each frame whole inside synchronized output; requests only where answered.
        EXPECT_EQ(t.frameEnds, frames + 1);
        EXPECT_EQ(t.requests, link.answers ? frames + 1 : 1);
        EXPECT_FALSE(flow.ReplyDue());
    }
}

// A terminal that answered and then stops (a multiplexer detached, a link
// stalled for good) holds frames back only until the answer counts as lost;
// then the local writes pace them, until an answer comes again.
TEST(FrameFlow, AnAnswerThatNeverComesHoldsFramesBackOnlyForAWhile) {
    using pc::codec::FrameFlow;
    FrameFlow flow;
    auto WriteAll = [&flow] {
        std::string sent;
        while (flow.Writing()) {
            sent += flow.Next();
            flow.Wrote(flow.Next().size());
        }
        return sent;
    };
    const std::string body(3000, 'x');
    flow.Frame(body, 0);
    EXPECT_NE(WriteAll().find(pc::codec::seq::kDeviceAttributes), std::string::npos);
    flow.Replies(1, 5);
    EXPECT_TRUE(flow.Answering());
    ASSERT_TRUE(flow.MayDraw(10));
    flow.Frame(body, 10);
    WriteAll();
    EXPECT_FALSE(flow.MayDraw(20));
    EXPECT_TRUE(flow.ReplyDue());
    const std::int64_t lost = 10 + FrameFlow::kReplyLostMs + 3000 * 1000 / FrameFlow::kSlowestRate;
    EXPECT_EQ(flow.TimeoutMs(20), lost - 20);
    EXPECT_FALSE(flow.MayDraw(lost - 1));
    EXPECT_TRUE(flow.MayDraw(lost));
    EXPECT_FALSE(flow.ReplyDue());
    flow.Frame(body, lost);
    EXPECT_EQ(WriteAll().find(pc::codec::seq::kDeviceAttributes), std::string::npos) << "asked a terminal that stopped answering";
    flow.Replies(1, lost + 100);  // it answers after all
    flow.Frame(body, lost + 100);
    EXPECT_NE(WriteAll().find(pc::codec::seq::kDeviceAttributes), std::string::npos);
    EXPECT_FALSE(flow.MayDraw(lost + 101));
}

}  // namespace
