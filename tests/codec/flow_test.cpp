#include "pc/codec/flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/codec/render.h"
#include "pc/codec/sequences.h"
#include "tests/codec/small_terminal.h"

namespace {

using namespace codec_test;
using pc::codec::Renderer;

// The pacer's turns, as the host takes them, on a link that takes a fixed
// number of bytes a tick: a frame is drawn only once the last one is out and
// answered, from the machine as it stands then. A fade of 50 steps goes one step a tick whatever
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
    for (const Link& link : links) for (const bool sync : {true, false}) {
        SCOPED_TRACE(std::string(link.name) + (sync ? ", synchronized output" : ", none"));
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        pc::codec::FrameFlow flow;
        flow.SetSynchronized(sync);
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
            auto Render = [&](const FrameInput& in) {
                std::string_view bytes = r->Render(in, 80, 25);
                if (!bytes.empty()) {
                    if (tick > 0) ++frames;
                } else if (tick >= kSteps) {
                    shownAt = tick;  // all out and answered: nothing left to draw
                }
                return bytes;
            };
            flow.Turn(m.Input(), now, Render, [] {});  // the link below takes what it can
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
        // Each frame whole inside synchronized output where the terminal has
        // it, none sent where not; requests only where answered.
        EXPECT_EQ(t.frameEnds, sync ? frames + 1 : 0);
        EXPECT_EQ(t.requests, link.answers ? frames + 1 : 1);
        EXPECT_FALSE(flow.ReplyDue());
    }
}

// The way out ends synchronized output only while a frame is inside it:
// kitty warns of an end without a begin, and one that never comes would hold
// the screen.
TEST(FrameFlow, InsideSynchronizedOutputOnlyWhileAFrameIsCut) {
    using pc::codec::FrameFlow;
    const std::string body(100, 'x');
    const std::size_t begin = pc::codec::seq::kSyncBegin.size(), end = pc::codec::seq::kSyncEnd.size();
    struct Case {
        const char* name;
        bool sync;
        std::size_t written;  // bytes of the frame taken
        bool inside;
    };
    const Case cases[] = {
        {"nothing written yet", true, 0, true},
        {"half the begin", true, begin / 2, true},
        {"in the body", true, begin + 50, true},
        {"half the end", true, begin + body.size() + end / 2, true},
        {"all of it", true, begin + body.size() + end, false},
        {"all of it and the request", true, begin + body.size() + end + 3, false},
        {"no synchronized output", false, 50, false},
    };
    for (const Case& c : cases) {
        FrameFlow flow;
        flow.SetSynchronized(c.sync);
        flow.Frame(body, 0);
        if (c.written > 0) flow.Wrote(c.written);
        EXPECT_EQ(flow.InsideSync(), c.inside) << c.name;
        // What is left goes as one gathering write: the rest of the stream,
        // in order, with no empty piece.
        using pc::codec::seq::kDeviceAttributes, pc::codec::seq::kSyncBegin, pc::codec::seq::kSyncEnd;
        const std::string whole = c.sync ? std::string(kSyncBegin) + body + std::string(kSyncEnd) + std::string(kDeviceAttributes)
                                         : body + std::string(kDeviceAttributes);
        std::string_view pieces[FrameFlow::kMostParts];
        std::string rest;
        for (int k = 0, n = flow.Pending(pieces); k < n; ++k) {
            EXPECT_FALSE(pieces[k].empty()) << c.name;
            rest += pieces[k];
        }
        EXPECT_EQ(rest, whole.substr(std::min(c.written, whole.size()))) << c.name;
    }
    FrameFlow idle;
    idle.SetSynchronized(true);
    EXPECT_FALSE(idle.InsideSync()) << "before any frame";
}

// A terminal that answered and then stops (a multiplexer detached, a link
// stalled for good) holds frames back only until the answer counts as lost;
// then the local writes pace them, until an answer comes again.
// Everything a frame is, written at once: what reached the terminal.
std::string WriteAll(pc::codec::FrameFlow& flow) {
    std::string sent;
    while (flow.Writing()) {
        sent += flow.Next();
        flow.Wrote(flow.Next().size());
    }
    return sent;
}

// A frame too small to need pacing asks nothing, so that the keys typed
// after it (Enter, ~, . for ssh) reach the far side with no answer between
// them; a frame as large as kPacedBytes asks, and holds the next one back.
TEST(FrameFlow, OnlyFramesLargeEnoughToPaceAsk) {
    using pc::codec::FrameFlow;
    struct Case {
        const char* name;
        std::size_t bytes;
        bool answering;  // the terminal has answered before
        bool asks;
    };
    const Case cases[] = {
        {"an echo", 1, true, false},
        {"a cursor move", 8, true, false},
        {"the menu's bar moved down", 120, true, false},
        {"just short", FrameFlow::kPacedBytes - 1, true, false},
        {"just large enough", FrameFlow::kPacedBytes, true, true},
        {"a fade step", 2300, true, true},
        // The first frame asks whatever its size, to know soon whether frames
        // can be paced by the answers (a large first one would be slow to answer).
        {"an echo, first of all", 1, false, true},
        {"a screen, first of all", 2300, false, true},
    };
    for (const Case& c : cases) {
        FrameFlow flow;
        // The flow holds a view of each frame until it is written: the
        // bodies must outlive the writes.
        const std::string before(3000, 'x'), body(c.bytes, 'x');
        if (c.answering) {
            flow.Frame(before, 0);
            WriteAll(flow);
            flow.Replies(1, 5);
            ASSERT_TRUE(flow.Answering()) << c.name;
        }
        flow.Frame(body, 10);
        const std::string sent = WriteAll(flow);
        EXPECT_EQ(sent.find(pc::codec::seq::kDeviceAttributes) != std::string::npos, c.asks) << c.name;
        EXPECT_EQ(flow.ReplyDue(), c.asks) << c.name;
        EXPECT_EQ(flow.MayDraw(11), !c.asks || !c.answering) << c.name;
    }
}

TEST(FrameFlow, AnAnswerThatNeverComesHoldsFramesBackOnlyForAWhile) {
    using pc::codec::FrameFlow;
    FrameFlow flow;
    const std::string body(3000, 'x');
    flow.Frame(body, 0);
    EXPECT_NE(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos);
    flow.Replies(1, 5);
    EXPECT_TRUE(flow.Answering());
    ASSERT_TRUE(flow.MayDraw(10));
    flow.Frame(body, 10);
    WriteAll(flow);
    EXPECT_FALSE(flow.MayDraw(20));
    EXPECT_TRUE(flow.ReplyDue());
    const std::int64_t lost = 10 + FrameFlow::kReplyLostMs + 3000 * 1000 / FrameFlow::kSlowestRate;
    EXPECT_EQ(flow.TimeoutMs(20), lost - 20);
    EXPECT_FALSE(flow.MayDraw(lost - 1));
    EXPECT_TRUE(flow.MayDraw(lost));
    EXPECT_FALSE(flow.ReplyDue());
    flow.Frame(body, lost);
    EXPECT_EQ(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos) << "asked a terminal that stopped answering";
    flow.Replies(1, lost + 100);  // it answers after all
    flow.Frame(body, lost + 100);
    EXPECT_NE(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos);
    EXPECT_FALSE(flow.MayDraw(lost + 101));
}

// Answers come in order, however late: start-up's own first, then those of
// frames whose answer was taken as lost, then those due. Each is counted for
// its own request, and an answer is owed (the decoder waits for one split by
// a slow link) until the last of them has come.
TEST(FrameFlow, LateAnswersAreCountedForTheirOwnRequests) {
    using pc::codec::FrameFlow;
    const std::string body(3000, 'x');
    struct Case {
        const char* name;
        bool lost;                 // the frame's answer is not in by kFirstReplyMs
        std::vector<int> answers;  // counted per read
    };
    const Case cases[] = {
        {"start-up's late, then the frame's", false, {1, 1}},
        {"both in one read", false, {2}},
        {"start-up's and the frame's after the frame's was taken as lost", true, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFlow flow;
        flow.AwaitEarlier();
        EXPECT_TRUE(flow.AnswersOwed());
        EXPECT_TRUE(flow.MayDraw(0)) << "start-up's answer holds no frame back";
        flow.Frame(body, 0);
        EXPECT_NE(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos);
        std::int64_t now = 10;
        if (c.lost) {
            now = FrameFlow::kFirstReplyMs;
            EXPECT_TRUE(flow.MayDraw(now));
            EXPECT_FALSE(flow.ReplyDue());
            EXPECT_TRUE(flow.AnswersOwed()) << "a lost answer may come yet";
        }
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            flow.Replies(c.answers[i], now += 5);
            const bool last = i + 1 == c.answers.size();
            EXPECT_EQ(flow.AnswersOwed(), !last) << "after read " << i;
            EXPECT_TRUE(flow.Answering()) << "after read " << i << ": start-up's answer shows one that answers";
        }
        // In step again: the next frame asks, and its own answer is due.
        ASSERT_TRUE(flow.MayDraw(now));
        flow.Frame(body, now);
        EXPECT_NE(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos);
        EXPECT_TRUE(flow.ReplyDue());
        EXPECT_FALSE(flow.MayDraw(now + 1));
    }
}

// A first frame that takes longer on the wire than kFirstReplyMs (2 kB at
// 1200 B/s) to a terminal whose start-up answer came, in time or late: its
// answer is waited for, and the frames after it do not flood the link. Only
// a terminal that never answered anything is taken as silent so soon.
TEST(FrameFlow, AFirstFrameLongOnTheWireIsWaitedForOnceTheTerminalHasAnswered) {
    using pc::codec::FrameFlow;
    const std::string body(2092, 'x');
    enum class StartUp { InTime, Late, Never };
    struct Case {
        const char* name;
        StartUp startUp;
        bool waits;  // at kFirstReplyMs + 100, the next frame is held back
    };
    const Case cases[] = {
        {"start-up answered in time", StartUp::InTime, true},
        {"start-up answered late", StartUp::Late, true},
        {"no answer at all", StartUp::Never, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFlow flow;
        if (c.startUp == StartUp::InTime) flow.Heard();
        else flow.AwaitEarlier();
        ASSERT_TRUE(flow.MayDraw(0));
        flow.Frame(body, 0);
        EXPECT_NE(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos);
        if (c.startUp == StartUp::Late) flow.Replies(1, 570);
        const std::int64_t past = FrameFlow::kFirstReplyMs + 100;
        EXPECT_EQ(flow.MayDraw(past), !c.waits);
        if (!c.waits) continue;
        EXPECT_TRUE(flow.ReplyDue());
        flow.Replies(1, 2361);  // its bytes at 1200 B/s and a 600 ms trip
        ASSERT_TRUE(flow.MayDraw(2361));
        flow.Frame(body, 2361);
        EXPECT_NE(WriteAll(flow).find(pc::codec::seq::kDeviceAttributes), std::string::npos) << "the next frame is paced too";
        EXPECT_FALSE(flow.MayDraw(2400));
    }
}

// Where frames are held whole, a frame should take no longer than
// kSyncMostMs on the wire: the budget follows the rate the answers show.
TEST(FrameFlow, FrameBudgetIsWhatTheLinkTakesInkSyncMostMs) {
    using pc::codec::FrameFlow;
    struct Case {
        const char* name;
        bool synchronized;
        double bytesPerSecond;  // 0: no answers yet; below 0: one answer only
        double budget;          // within a tenth; 0: none
    };
    constexpr double kMost = FrameFlow::kSyncMostMs / 1000.0;
    const Case cases[] = {
        {"1200 B/s", true, 1200, 1200 * kMost},
        {"7000 B/s", true, 7000, 7000 * kMost},
        {"frames not held whole", false, 1200, 0},
        {"no answer yet", true, 0, 0},
        // 1500 bytes answered in 1350 ms, on the way and back included.
        {"one answer: the slowest rate it allows", true, -1200, FrameFlow::kSyncBoundMs * 1500 / 1350.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFlow flow;
        flow.SetSynchronized(c.synchronized);
        flow.Heard();
        std::int64_t now = 0;
        // Two frames on an idle link, 100 ms away, of sizes far enough apart to show the rate.
        for (std::size_t bytes : {1500u, 500u}) {
            if (c.bytesPerSecond == 0 || (c.bytesPerSecond < 0 && bytes == 500u)) break;
            ASSERT_TRUE(flow.MayDraw(now));
            const std::string body(bytes, 'x');  // the flow keeps a view of it until written
            flow.Frame(body, now);
            WriteAll(flow);
            now += 100 + static_cast<std::int64_t>(static_cast<double>(bytes) * 1000 / std::abs(c.bytesPerSecond));
            flow.Replies(1, now);
            now += 500;
        }
        EXPECT_NEAR(static_cast<double>(flow.FrameBudget()), c.budget, c.budget / 10);
    }
}

// The pacer's rule, turn by turn. A state is a screen (its letter) and a step
// of the colours (its digit); each frame is 300 bytes, 3000 from L on. Each
// step is the host's turn with the machine showing a state (kKey: and then
// waiting for a key), an answer coming in, or the link stalling or taking all
// that waits; `sent` is what reached the terminal in that step: the states
// whose frames went, each with ? where it asked.
TEST(FrameFlow, DrawsHoldsOrOwesByWhatTheTerminalHasTakenAndAnswered) {
    using pc::codec::FrameFlow;
    enum Op { kShow, kKey, kAnswer, kStall, kOpen, kLast };
    struct Step {
        std::int64_t at;
        Op op;
        const char* state;
        const char* sent;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // 5 bytes a millisecond and no trip, as the first two answers show (a
    // frame from L on is 600 ms on the wire); then a screen that changes
    // every 90 ms, its first frame out and answered; then `end`.
    auto SlowFade = [](std::vector<Step> end) {
        std::vector<Step> steps = {
            {0, kShow, "A1", "A1?"},     {60, kAnswer, "", ""},     {200, kShow, "L1", "L1?"},
            {800, kAnswer, "", ""},      {1000, kShow, "M1", "M1?"}, {1090, kShow, "M2", ""},
            {1180, kShow, "M3", ""},     {1270, kShow, "M4", ""},   {1360, kShow, "M5", ""},
            {1450, kShow, "M6", ""},     {1540, kShow, "M7", ""},   {1600, kAnswer, "", ""},
        };
        steps.insert(steps.end(), end.begin(), end.end());
        return steps;
    };
    // An answered frame is lost this long after it went.
    constexpr std::int64_t kLost = FrameFlow::kReplyLostMs + 300 * 1000 / FrameFlow::kSlowestRate;
    static_assert(kLost == 3000);
    const Case cases[] = {
        {"answered: a frame a round trip, of the newest state",
         {{0, kShow, "A1", "A1?"},
          {5, kAnswer, "", ""},
          {10, kShow, "A2", "A2?"},
          {20, kShow, "A3", ""},
          {30, kAnswer, "", ""},
          {30, kShow, "A4", "A4?"},
          {40, kAnswer, "", ""},
          {40, kShow, "A4", ""},  // nothing changed
          {50, kShow, "A5", "A5?"}}},
        {"not yet heard from: not waited on, asked once, until it answers",
         {{0, kShow, "A1", "A1?"},
          {10, kShow, "A2", "A2"},
          {FrameFlow::kFirstReplyMs + 10, kShow, "A3", "A3"},
          {FrameFlow::kFirstReplyMs + 20, kAnswer, "", ""},
          {FrameFlow::kFirstReplyMs + 20, kShow, "A4", "A4?"},
          {FrameFlow::kFirstReplyMs + 30, kShow, "A5", ""}}},
        {"late answer: held until it comes",
         {{0, kShow, "A1", "A1?"},
          {5, kAnswer, "", ""},
          {10, kShow, "A2", "A2?"},
          {10 + kLost - 10, kShow, "A3", ""},
          {10 + kLost - 10, kAnswer, "", ""},
          {10 + kLost - 10, kShow, "A3", "A3?"}}},
        {"lost answer: the writes alone pace, until it answers again",
         {{0, kShow, "A1", "A1?"},
          {5, kAnswer, "", ""},
          {10, kShow, "A2", "A2?"},
          {10 + kLost - 1, kShow, "A3", ""},
          {10 + kLost, kShow, "A3", "A3"},
          {10 + kLost + 10, kShow, "A4", "A4"},
          {10 + kLost + 20, kAnswer, "", ""},
          {10 + kLost + 20, kShow, "A5", "A5?"},
          {10 + kLost + 30, kShow, "A6", ""}}},
        {"a frame the link has not taken holds the next",
         {{0, kStall, "", ""},
          {0, kShow, "A1", ""},
          {10, kShow, "A2", ""},
          {20, kOpen, "", "A1?"},
          {20, kAnswer, "", ""},
          {20, kShow, "A2", "A2?"}}},
        {"owed: a held state the screen changed away from goes first",
         {{0, kShow, "A1", "A1?"},
          {5, kAnswer, "", ""},
          {10, kShow, "A2", "A2?"},
          {20, kShow, "A3", ""},
          {30, kShow, "B1", ""},
          {40, kAnswer, "", ""},
          {40, kShow, "B1", "A3?"},
          {50, kAnswer, "", ""},
          {50, kShow, "B1", "B1?"}}},
        {"owed, to a terminal not waited on: both in one turn",
         {{0, kShow, "A1", "A1?"},
          {10, kStall, "", ""},
          {10, kShow, "A2", ""},
          {20, kShow, "A3", ""},
          {30, kShow, "B1", ""},
          {40, kOpen, "", "A2"},
          {40, kShow, "B1", "A3B1"}}},
        {"a screen that waits for a key goes behind one frame unanswered, on a link not learnt",
         {{0, kShow, "A1", "A1?"},
          {5, kAnswer, "", ""},
          {10, kShow, "A2", "A2?"},
          {20, kShow, "A3", ""},
          {30, kKey, "A4", "A4?"},
          {40, kKey, "A5", ""},  // two out
          {50, kAnswer, "", ""},
          {50, kKey, "A5", "A5?"}}},
        {"the last frame asks nothing",
         {{0, kShow, "A1", "A1?"}, {5, kAnswer, "", ""}, {10, kLast, "A2", "A2"}}},
        // 10 bytes a millisecond and a trip of 500 ms, as the first two answers show.
        {"far link, learnt: a frame goes once the link has taken the last, not its answer",
         {{0, kShow, "A1", "A1?"},
          {530, kAnswer, "", ""},
          {1000, kShow, "L1", "L1?"},
          {1800, kAnswer, "", ""},
          {1800, kShow, "L2", "L2?"},
          {2000, kShow, "L3", ""},  // the link still busy with L2
          {2100, kShow, "L3", "L3?"},
          {2600, kAnswer, "", ""},
          {2600, kShow, "L4", "L4?"},
          {3151, kShow, "L5", ""},  // L3's answer later than the estimate said
          {3200, kAnswer, "", ""},
          {3200, kShow, "L5", "L5?"}}},
        {"slow link: a changing screen gets its first frame, then the one it waits for a key on",
         SlowFade({{1630, kShow, "M8", ""},  // answered, and skipped all the same
                   {1700, kKey, "M8", "M8?"}})},
        {"slow link: a changing screen gets its first frame, then the one it stops on",
         SlowFade({{1630, kShow, "M8", ""}, {1729, kShow, "M8", ""}, {1730, kShow, "M8", "M8?"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameFlow flow;
        std::array<std::uint8_t, pc::kVideoBytes> video{};
        std::string frame, lastDrawn, sent;
        bool open = true;
        // A frame of the state: its label over and over; none where it is the
        // one drawn last, as the renderer sends nothing for an unchanged screen.
        auto Render = [&](const FrameInput& in) -> std::string_view {
            const std::string label{static_cast<char>(in.video[0]), static_cast<char>('0' + in.colours[0].red)};
            if (label == lastDrawn) return {};
            lastDrawn = label;
            frame.clear();
            for (int i = 0; i < (label[0] >= 'L' ? 1500 : 150); ++i) frame += label;
            return frame;
        };
        // What reaches the terminal, each frame as its state and ? for a request.
        auto Write = [&] {
            while (open && flow.Writing()) {
                const std::string_view part = flow.Next();
                if (part == pc::codec::seq::kDeviceAttributes) sent += '?';
                else if (part != pc::codec::seq::kSyncBegin && part != pc::codec::seq::kSyncEnd) sent += part.substr(0, 2);
                flow.Wrote(part.size());
            }
        };
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.at << " ms");
            sent.clear();
            FrameInput in;
            if (step.state[0] != 0) {
                video.fill(static_cast<std::uint8_t>(step.state[0]));
                in.video = video.data();
                in.colours[0] = Rgb6{static_cast<std::uint8_t>(step.state[1] - '0'), 0, 0};
            }
            switch (step.op) {
            case kShow: flow.Turn(in, step.at, Render, Write); break;
            case kKey: flow.Turn(in, step.at, Render, Write, true); break;
            case kAnswer: flow.Replies(1, step.at); break;
            case kStall: open = false; break;
            case kOpen:
                open = true;
                Write();
                break;
            case kLast:
                flow.Frame(Render(in), step.at, true);
                Write();
                break;
            }
            EXPECT_EQ(sent, step.sent);
        }
    }
}

}  // namespace

namespace {

// What the answers show of a link, for links of several rates and trips: a
// small frame, then frames of other sizes, each asked on an idle link; then
// answers back to back on a link still busy.
TEST(LinkEstimate, RateAndTripFromTheAnswers) {
    using pc::codec::LinkEstimate;
    struct Case {
        const char* name;
        double bytesPerSecond;
        std::int64_t tripMs;
    };
    const Case cases[] = {
        {"fast, near", 125000, 0},
        {"7000 B/s, mobile", 7000, 100},
        {"1200 B/s, near", 1200, 0},
        {"1200 B/s, satellite", 1200, 600},
        {"125000 B/s, satellite", 125000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wire = [&c](std::size_t bytes) {
            return static_cast<std::int64_t>(static_cast<double>(bytes) * 1000 / c.bytesPerSecond + 0.5);
        };
        LinkEstimate idle;
        std::int64_t now = 0;
        for (const std::size_t bytes : {102, 2000, 1500, 2400, 800}) {
            EXPECT_FALSE(idle.Known()) << "from one size alone";
            idle.Answered(bytes, now, now + c.tripMs + wire(bytes), -1, false);
            now += 5000;
            if (bytes == 2000) break;
        }
        ASSERT_TRUE(idle.Known());
        EXPECT_NEAR(idle.MsPerByte() * c.bytesPerSecond / 1000, 1.0, 0.05);
        EXPECT_NEAR(static_cast<double>(idle.TripMs()), static_cast<double>(c.tripMs), 3.0);
        // Back to back: frames of 2000 bytes each right behind the one before.
        LinkEstimate busy = idle;
        std::int64_t answered = now;
        for (int i = 0; i < 8; ++i) {
            busy.Answered(2000, answered - 10, answered + wire(2000), answered, true);
            answered += wire(2000);
        }
        EXPECT_NEAR(busy.MsPerByte() * c.bytesPerSecond / 1000, 1.0, 0.05);
    }
}

// The pacer on links with a rate and a round trip, as the program fades one
// screen out and the next in, then waits for a key. A frame the link has taken
// by the estimate lets the next go before its answer; on a link too slow for
// the frames, the fade gets its first frame and then the settled screen. The
// screen once settled shows by then: half a trip, the frames on the wire at
// the fade's end, and its own frame.
// What a link is shown of a fade: its end ahead of it where the colours rise
// towards those of the last screen waited on and the end is due soon enough,
// the machine's own colours elsewhere. Each turn comes 40 ms after the one
// before; its colours are the power-on ones times a level (of 8, a step of
// about 8 of the DAC's 64 at the brightest), with a tint added to colour 1.
TEST(FadeAhead, AFadeUpTowardsTheSettledColoursGoesAsItsEndOnceThatIsDue) {
    constexpr std::int64_t kAny = pc::codec::FadeAhead::kAnyTime;
    struct Turn {
        int level, tint;
        bool forKey;
        std::int64_t withinMs;
        int shownLevel, shownTint;  // what goes: the guess, or the machine's own (the same)
    };
    struct Case {
        const char* name;
        std::vector<Turn> turns;
    };
    const Case cases[] = {
        {"down and up again, on a link too slow for its steps",
         {{8, 0, true, kAny, 8, 0}, {6, 0, false, kAny, 6, 0}, {0, 0, false, kAny, 0, 0},
          {1, 0, false, kAny, 8, 0}, {5, 0, false, kAny, 8, 0}, {8, 0, true, kAny, 8, 0}}},
        {"never where none may go ahead", {{8, 0, true, 0, 8, 0}, {2, 0, false, 0, 2, 0}, {3, 0, false, 0, 3, 0}}},
        // A level each 40 ms, 8 of the brightest component's steps: its end
        // is due 120 ms after level 5, 80 ms after level 6.
        {"once the end is due within the time given",
         {{8, 0, true, 100, 8, 0}, {0, 0, false, 100, 0, 0}, {1, 0, false, 100, 1, 0}, {2, 0, false, 100, 2, 0},
          {3, 0, false, 100, 3, 0}, {4, 0, false, 100, 4, 0}, {5, 0, false, 100, 5, 0}, {6, 0, false, 100, 8, 0},
          {7, 0, false, 100, 8, 0}}},
        {"not before the rise has shown its pace",
         {{8, 0, true, 1000, 8, 0}, {2, 1, false, 1000, 2, 1}, {3, 0, false, 1000, 3, 0}, {4, 0, false, 1000, 8, 0}}},
        {"the machine's first colours stand for settled ones",
         {{8, 0, false, kAny, 8, 0}, {0, 0, false, kAny, 0, 0}, {2, 0, false, kAny, 8, 0}}},
        {"a screen shown in the same dark colours keeps the guess",
         {{8, 0, true, kAny, 8, 0}, {2, 0, false, kAny, 2, 0}, {3, 0, false, kAny, 8, 0}, {3, 0, false, kAny, 8, 0}}},
        {"a rise past a settled colour is the machine's",
         {{8, 0, true, kAny, 8, 0}, {2, 0, false, kAny, 2, 0}, {3, 1, false, kAny, 3, 1}}},
        {"a rise towards other settled colours heads for them",
         {{8, 0, true, kAny, 8, 0}, {4, 0, true, kAny, 4, 0}, {2, 0, false, kAny, 2, 0}, {3, 0, false, kAny, 4, 0},
          {5, 0, false, kAny, 5, 0}}},
    };
    auto Colours = [](int level, int tint) {
        std::array<Rgb6, 16> c{};
        for (int i = 0; i < 16; ++i) {
            const Rgb6 full = PowerOnColour(i);
            auto Scale = [level](std::uint8_t v) { return static_cast<std::uint8_t>(v * level / 8); };
            c[static_cast<std::size_t>(i)] = Rgb6{Scale(full.red), Scale(full.green), Scale(full.blue)};
        }
        c[1].red = static_cast<std::uint8_t>(c[1].red + tint);
        return c;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::codec::FadeAhead ahead;
        Machine m;
        for (std::size_t k = 0; k < c.turns.size(); ++k) {
            const Turn& t = c.turns[k];
            SCOPED_TRACE(k);
            FrameInput in = m.Input();
            in.colours = Colours(t.level, t.tint);
            const FrameInput& shown = ahead.Guess(in, static_cast<std::int64_t>(k) * 40, t.forKey, t.withinMs);
            const auto want = Colours(t.shownLevel, t.shownTint);
            EXPECT_EQ(std::memcmp(shown.colours.data(), want.data(), sizeof want), 0);
            EXPECT_EQ(shown.video, in.video);
            EXPECT_EQ(ahead.Ahead(), t.shownLevel != t.level || t.shownTint != t.tint);
        }
    }
}

// Before the answers have shown the link, a fade-in's first frame that goes
// unanswered for longer than the quickest answer plus kSlowFrameMs shows a
// link too slow for its steps: the fade's end goes behind it, not once the
// fade is over.
TEST(FrameFlow, AFadeInsFirstFrameLongUnansweredSendsItsEndBehindIt) {
    constexpr std::int64_t kQuickMs = 20, kFirstAt = 1000, kStepMs = 40, kEndAt = kFirstAt + 50 * kStepMs;
    const std::int64_t slowFrom = kFirstAt + kQuickMs + pc::codec::FrameFlow::kSlowFrameMs;
    struct Case {
        const char* name;
        std::int64_t answerMs;  // each frame's answer after it went, from the fade's first (-1: none in the fade)
        std::int64_t from, to;  // the fade's end goes within these (to -1: or not before the fade is over)
    };
    const Case cases[] = {
        {"answered at once", kQuickMs, kEndAt - 100, -1},
        // Known then as a link a frame takes that long on: the end goes
        // two frames' time before the fade's.
        {"answered as slowly as a frame may", slowFrom - kFirstAt - 20, kEndAt - 2 * 500 - 100, kEndAt},
        {"never answered within the fade", -1, slowFrom + 1, slowFrom + 10},
    };
    Machine lit;
    for (int k = 0; k < 600; ++k) lit.Set(k % 80, k / 80 * 2, static_cast<std::uint8_t>('a' + k % 26), static_cast<std::uint8_t>(1 + k % 14));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        pc::codec::FrameFlow flow;
        flow.Heard();
        Machine m;  // blank at first, in the colours the fade ends in
        std::int64_t endAt = -1, now = 0;
        std::vector<std::int64_t> asked;  // when the frames out went
        auto Write = [&] {
            std::string_view last;
            while (flow.Writing()) {
                last = flow.Next();
                flow.Wrote(last.size());
            }
            if (last == pc::codec::seq::kDeviceAttributes) asked.push_back(now);
        };
        for (; now < kEndAt; now += 10) {
            // Then the lit screen, dark until kFirstAt and up a 50th of the way each step.
            const int step = now < kFirstAt ? 0 : static_cast<int>((now - kFirstAt) / kStepMs) + 1;
            if (now > 0) m.video = lit.video;
            for (std::size_t i = 0; i < 16; ++i) {
                const Rgb6 full = PowerOnColour(static_cast<int>(i));
                auto Scale = [step](std::uint8_t v) { return static_cast<std::uint8_t>(v * step / 50); };
                m.colours[i] = now == 0 ? full : Rgb6{Scale(full.red), Scale(full.green), Scale(full.blue)};
            }
            // The start's frame answered quickly, the fade's as the case says.
            while (!asked.empty()) {
                const std::int64_t due = asked.front() < kFirstAt ? asked.front() + kQuickMs : c.answerMs < 0 ? -1 : asked.front() + c.answerMs;
                if (due < 0 || due > now) break;
                flow.Replies(1, now);
                asked.erase(asked.begin());
            }
            auto Render = [&](const FrameInput& in) {
                if (endAt < 0 && now >= kFirstAt && step < 50 && std::memcmp(in.colours.data(), lit.colours.data(), sizeof lit.colours) == 0)
                    endAt = now;
                return r->Render(in, 80, 25);
            };
            flow.Turn(m.Input(), now, Render, Write);
        }
        if (c.to >= 0 || endAt >= 0) {
            EXPECT_GE(endAt, c.from);
            EXPECT_LE(endAt, c.to >= 0 ? c.to : kEndAt);
        }
    }
}

TEST(FrameFlow, FadesOverSlowAndFarLinksEndSoonAfterTheMachine) {
    constexpr int kOutSteps = 50, kInSteps = 50;
    // The first screen is drawn and answered before the fade begins (the
    // frame before it, the start's, is small).
    constexpr std::int64_t kOutMs = 30, kInMs = 40, kFirstMs = 50, kStartMs = 4000;
    constexpr std::int64_t kEndMs = kStartMs + kOutSteps * kOutMs + kInSteps * kInMs;
    Lcg rng{7};
    // Two screens of text on part of the cells, as a menu and a form are.
    auto Screen = [&rng](std::uint8_t background) {
        Machine m;
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column)
                m.Set(column, row, ' ', static_cast<std::uint8_t>(background << 4 | 7));
        for (int k = 0; k < 300; ++k)
            m.Set(static_cast<int>(rng.Next() % kColumns), static_cast<int>(rng.Next() % 8) * 3,
                  static_cast<std::uint8_t>('a' + k % 26), static_cast<std::uint8_t>(background << 4 | (1 + rng.Next() % 3)));
        return m;
    };
    const Machine first = Screen(1), second = Screen(0);
    // The machine at a time: the first screen fading out, the second fading in.
    auto At = [&](std::int64_t t, Machine& m) {
        int step = kInSteps;
        bool out = t < kStartMs + kOutSteps * kOutMs;
        if (t < kFirstMs) {
            m = Machine();
            return;
        }
        if (t < kStartMs) step = kOutSteps, out = true, m = first;
        else if (out) step = kOutSteps - static_cast<int>((t - kStartMs) / kOutMs) - 1, m = first;
        else step = std::min<int>(kInSteps, static_cast<int>((t - kStartMs - kOutSteps * kOutMs) / kInMs) + 1), m = second;
        const Machine& full = out ? first : second;
        for (std::size_t i = 0; i < 16; ++i) {
            auto Scale = [&](std::uint8_t v) { return static_cast<std::uint8_t>(v * step / (out ? kOutSteps : kInSteps)); };
            m.colours[i] = Rgb6{Scale(full.colours[i].red), Scale(full.colours[i].green), Scale(full.colours[i].blue)};
        }
    };
    struct Link {
        const char* name;
        double bytesPerSecond;
        std::int64_t tripMs;
        double slowerAfter;    // from the fade's start the link takes bytes this much slower
        int minFrames, maxFrames;  // frames in the change
        bool slow;                 // a frame longer than kSlowFrameMs on the wire, as the pacer tells
    };
    const Link links[] = {
        {"fast", 10e6, 0, 1, 80, 101, false},
        {"7000 B/s", 7000, 0, 1, 8, 40, false},
        {"7000 B/s, mobile", 7000, 100, 1, 8, 40, false},
        {"7000 B/s, satellite", 7000, 600, 1, 8, 40, false},
        {"125000 B/s, satellite", 125000, 600, 1, 40, 101, false},
        {"1200 B/s", 1200, 0, 1, 2, 3, true},
        {"1200 B/s, satellite", 1200, 600, 1, 2, 3, true},
        {"7000 B/s, satellite, then slower by half", 7000, 600, 2, 2, 40, false},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        r->SetDrawing(true, true);  // the start's frame is then small, as the first answer is quick
        pc::codec::FrameFlow flow;
        Terminal t(80, 25);
        Machine m;
        std::string onWire;                      // written, not yet sent down the link
        double credit = 0;
        std::vector<std::pair<std::int64_t, std::string>> down;  // on the way, with when it lands
        std::vector<std::int64_t> answers;                       // the same for answers
        std::int64_t shownAt = -1, landedAt = 0;
        std::size_t mostWaiting = 0, frameBytes = 0;
        int frames = 0;
        for (std::int64_t now = 0; now < kEndMs + 20000 && shownAt < 0; ++now) {
            At(now, m);
            // Answers in, as the host reads them before it draws.
            int in = 0;
            while (!answers.empty() && answers.front() <= now) {
                answers.erase(answers.begin());
                ++in;
            }
            if (in > 0) flow.Replies(in, now);
            bool drew = false;
            auto Render = [&](const FrameInput& frame) {
                std::string_view bytes = r->Render(frame, 80, 25);
                drew = !bytes.empty();
                if (drew && now >= kStartMs) ++frames;
                if (now >= kStartMs) frameBytes = std::max(frameBytes, bytes.size());
                return bytes;
            };
            // The host writes all of a frame at once (the local buffer is large).
            auto Write = [&] {
                while (flow.Writing()) {
                    onWire += flow.Next();
                    flow.Wrote(flow.Next().size());
                }
            };
            flow.Turn(m.Input(), now, Render, Write, now >= kEndMs);
            Write();
            mostWaiting = std::max(mostWaiting, onWire.size());
            // The link: at its rate, then half the trip down; the terminal
            // answers once it has what came before, half the trip back.
            credit += link.bytesPerSecond / 1000 / (now >= kStartMs ? link.slowerAfter : 1);
            const std::size_t n = std::min(onWire.size(), static_cast<std::size_t>(credit));
            if (onWire.empty()) credit = std::min(credit, 1.0);
            credit -= static_cast<double>(n);
            if (n > 0) {
                down.push_back({now + link.tripMs / 2, onWire.substr(0, n)});
                onWire.erase(0, n);
            }
            while (!down.empty() && down.front().first <= now) {
                const int before = t.requests;
                t.Feed(down.front().second);
                for (int k = t.requests - before; k > 0; --k) answers.push_back(now + link.tripMs / 2);
                down.erase(down.begin());
                landedAt = now;
            }
            if (now >= kEndMs && !drew && !flow.Writing() && !flow.HeldBack() && onWire.empty() && down.empty())
                shownAt = landedAt;
        }
        ASSERT_GE(shownAt, 0) << "never settled";
        ExpectShows(t, m, ColourMode::TrueColour);
        EXPECT_EQ(flow.SlowLink(), link.slow);
        const double wireMs = static_cast<double>(frameBytes) * 1000 * link.slowerAfter / link.bytesPerSecond;
        // The settled screen lands as the machine's ends, half a trip on,
        // not a frame or two on the wire after it.
        EXPECT_LE(static_cast<double>(shownAt - kEndMs), static_cast<double>(link.tripMs) / 2 + 60)
            << "a frame is " << wireMs << " ms on the wire";
        EXPECT_GE(frames, link.minFrames);
        EXPECT_LE(frames, link.maxFrames);
        // However the link changes, what waits for it stays within two frames.
        EXPECT_LE(mostWaiting, 2 * frameBytes);
    }
}

}  // namespace
