// How frames go out to a terminal that may take them slower than the program
// makes them: the frame pacer. Pure: the host says what it wrote, what the
// terminal answered and what time it is; this says what to write next and
// whether to draw the machine now, hold it back, or first send a state it
// owes. The host keeps only its poll and its writes.
//
// A frame is not queued behind one the terminal has not taken yet: while the
// last frame is still being written, or the terminal is still busy with it,
// no new frame is drawn, and the next one is the change from what the
// terminal shows to the machine as it stands by then (the steps between are
// never sent). Local writes show only how far the local buffer has got; over
// SSH the backlog sits in the connection, so each frame ends in a Primary DA
// request (CSI c), which a terminal answers in order once it has drawn what
// came before it. A terminal that has not answered the first one within
// kFirstReplyMs is taken as one that never answers: no more requests go, and
// the local writes alone pace the frames.
//
// Once the answers have shown how fast the link takes bytes and how long an
// answer takes to come back on top (LinkEstimate), the next frame need not
// wait for the last one's answer: it goes as soon as the link has, by that
// estimate, taken all that went before, so a far link is kept busy rather
// than idle for a round trip a frame. An answer later than the estimate said
// moves the frames after it on; one much later stops frames going ahead until
// it comes. Before they have shown it, a screen that waits for a key may go
// behind the one frame still unanswered: it changes no more until the person
// acts, so nothing newer waits behind it.
//
// On a link so slow that a frame takes longer than kSlowFrameMs on the wire,
// a screen that keeps changing (a fade) gets its first frame and then none
// until it stops (the machine waits for a key, or has not changed for
// kStillMs): each frame between would only hold back the settled screen by
// its own time on the wire. A fade up towards the colours the screen last
// settled in goes as its end at once (FadeAhead).
//
// Where the terminal has said it knows synchronized output (DECRQM), each
// frame goes inside CSI ? 2026 h ... l, so that it shows whole frames only.
// Others are sent neither (zutty logs every one, some show them as text).
//
// The waits between frames keep their own timeline (timeline.h), in the web
// page as on the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/codec/render.h"
#include "pc/pc.h"

namespace pc::codec {

// What the host does with the machine as it stands, when it would draw.
enum class Pace : std::uint8_t {
    Draw,  // a frame of it now
    Hold,  // nothing now: the terminal is behind
    Owe,   // first a frame of the state held earlier (FrameFlow::Owed)
};

// How fast the link takes bytes and how long an answer takes on top, from
// the answers: a frame asked for on an idle link takes the trip plus its
// bytes, so two of different sizes give the rate; an answer that comes right
// behind the one before, on a link still busy with that one, is as late as
// its frame's own bytes take. Unknown (0 / -1) until the answers show it.
class LinkEstimate {
public:
    // Frames this much apart in size give a rate (nearer, the times' own
    // jitter would be most of it).
    static constexpr std::size_t kSpreadBytes = 400;
    // A frame of `bytes` asked at `sentAt` was answered at `now`; `behind`:
    // the link was still busy with the frame before when its bytes came.
    void Answered(std::size_t bytes, std::int64_t sentAt, std::int64_t now, std::int64_t lastAnswerAt, bool behind);
    double MsPerByte() const { return msPerByte_; }
    std::int64_t TripMs() const { return tripMs_; }
    // The quickest answer so far, with its frame's bytes on the way (-1: none yet).
    std::int64_t QuickestMs() const { return refMs_; }
    bool Known() const { return msPerByte_ > 0 && tripMs_ >= 0; }
    std::int64_t WireMs(std::size_t bytes) const { return static_cast<std::int64_t>(static_cast<double>(bytes) * msPerByte_); }

private:
    void Rate(double bytes, double ms);
    double msPerByte_ = 0;
    std::int64_t tripMs_ = -1;
    // The idle answer that shows the shortest trip (the least waiting on the way).
    std::size_t refBytes_ = 0;
    std::int64_t refMs_ = -1;
};

// Behind a slow link a screen that fades in shows whole only a frame's time
// on the wire (or two) after its fade has ended. A fade up towards the
// colours of the last screen the machine waited on (a key) is taken to end
// in them, as a fade-in does, and drawn so once its end is due before the
// frame after the next could show: on a link too slow for a fade's steps at
// once, elsewhere for its last step or so. The screen is then whole about
// when the fade ends. Should it end elsewhere, the machine's own colours go
// out once it stops, as they would have anyway.
class FadeAhead {
public:
    static constexpr std::int64_t kAnyTime = INT64_MAX / 4;
    // `in`, or `in` in the colours the fade it is in heads for, where its
    // colours rise towards the settled ones (none above them), and by how
    // fast they have come nearer its end is due within `withinMs` of `now`
    // (kAnyTime: whenever it is; 0: never). `forKey`: the machine waits for
    // a key, its colours are the settled ones from now. Valid until the
    // next call.
    const FrameInput& Guess(const FrameInput& in, std::int64_t now, bool forKey, std::int64_t withinMs);
    // The last Guess was the fade's end, which changes no more until it is over.
    bool Ahead() const { return ahead_; }

private:
    std::array<machine::Rgb6, 16> settled_{}, last_{};
    bool known_ = false, rising_ = false, ahead_ = false;
    // The most any colour component had to go to the settled one at the
    // last change of colours (-1: one was past it), and how long each of
    // those steps has taken (0: not known).
    int distance_ = -1;
    std::int64_t changedAt_ = 0;
    double msPerStep_ = 0;
    FrameInput guess_;
};

class FrameFlow {
public:
    // The first answer comes back at once on any link that is not stalled.
    static constexpr std::int64_t kFirstReplyMs = 1500;
    // A later answer may lag behind a whole frame on a slow link: at most this
    // long plus the frame's bytes at kSlowestRate, before it counts as lost.
    static constexpr std::int64_t kReplyLostMs = 2000;
    static constexpr std::int64_t kSlowestRate = 300;  // bytes a second
    // A frame smaller than this (an echo, a cursor move) asks a terminal that
    // answers nothing: any link takes it in a moment, and over SSH its answer
    // would come back between the keys typed after it, so that Enter, ~ and .
    // no longer reach ssh in a row as its escapes.
    static constexpr std::size_t kPacedBytes = 256;
    // Requests out at once, at most (fixed room: no heap).
    static constexpr int kMaxAsked = 32;
    // A frame longer than this on the wire is one a changing screen skips.
    static constexpr std::int64_t kSlowFrameMs = 500;
    // FadeAhead: a fade's end goes instead of its steps from this many
    // frames' time on the wire before it.
    static constexpr int kAheadFrames = 2;
    // A screen unchanged this long has stopped changing (a fade steps every
    // 30 or 40 ms); one that keeps changing still gets a frame this often.
    static constexpr std::int64_t kStillMs = 100;
    static constexpr std::int64_t kMostSkippedMs = 5000;
    // A frame inside synchronized output should be on the wire no longer
    // than this: kitty shows one held for 2 s as far as it has come, and
    // garbles the sequence it was in the middle of.
    static constexpr std::int64_t kSyncMostMs = 1200;
    // Before the answers have shown the rate, a frame's answer came no sooner
    // than its bytes took: the slowest rate that allows goes by this instead.
    static constexpr std::int64_t kSyncBoundMs = 1800;

    // One turn of the host's flush, the machine standing as `in`: whatever
    // may go now goes, through render (a state -> its frame's bytes, empty
    // when nothing visible changed) and write (as much as the terminal takes
    // now, through Next and Wrote). `forKey`: the machine now waits for a key,
    // so what it shows stays.
    template <class Render, class Write>
    void Turn(const FrameInput& machine, std::int64_t now, Render&& render, Write&& write, bool forKey = false) {
        const FrameInput& in = ahead_.Guess(machine, now, forKey, AheadWithinMs(now));
        Pace pace = Decide(in, now, forKey || ahead_.Ahead());
        if (pace == Pace::Owe) {
            Send(render(Owed()), now, write);
            pace = Paid(now);
        }
        if (pace == Pace::Draw) Send(render(in), now, write);
    }

    // The rule behind Turn. Whether the machine as it stands may be drawn
    // now; while it may not, the state is kept, and should the screen's
    // contents then change away from it (a fade's last step, before the next
    // screen is shown), it is owed: it goes out first, as soon as a frame may.
    Pace Decide(const FrameInput& in, std::int64_t now, bool forKey = false);
    // The state owed, valid until the next Decide.
    const FrameInput& Owed() const { return held_; }
    // After the owed frame went: whether the machine's own state may follow
    // now (at once if the terminal took it all and is not asked, else once it
    // has). Nothing is kept meanwhile.
    Pace Paid(std::int64_t now);
    // A frame was due and held back: the machine may show more than the terminal.
    bool HeldBack() const { return heldBack_; }
    // The answers show a link on which a frame like the last one paced takes
    // longer than kSlowFrameMs.
    bool SlowLink() const { return link_.Known() && link_.WireMs(lastPaced_) > kSlowFrameMs; }
    // Before the answers have shown the link: the oldest frame out, one large
    // enough to pace, has gone unanswered for kSlowFrameMs longer than the
    // quickest answer so far took (a fade-in's first frame, the title's).
    bool SlowSoFar(std::int64_t now) const {
        return outstanding_ > 0 && requestedBytes_ >= kPacedBytes && link_.QuickestMs() >= 0 &&
               now - requestedAt_ > link_.QuickestMs() + kSlowFrameMs;
    }
    // How soon a fade's end must be due for it to go ahead of the fade
    // (FadeAhead): before the frame after the next could be on the wire.
    std::int64_t AheadWithinMs(std::int64_t now) const {
        if (!link_.Known()) return SlowSoFar(now) ? FadeAhead::kAnyTime : 0;
        if (SlowLink()) return FadeAhead::kAnyTime;
        // A link that has taken each step's frame as it came shows every step
        // (the estimate may still say it is slower: an answer read late).
        if (!heldSinceFrame_) return 0;
        // With every frame answered the link is idle, whatever the estimate says.
        return (outstanding_ > 0 && freeAt_ > now ? freeAt_ - now : 0) + kAheadFrames * link_.WireMs(lastPaced_);
    }
    // The bytes a frame may take, where frames go inside synchronized output,
    // to be on the wire within kSyncMostMs by the estimate; 0 for any.
    std::size_t FrameBudget() const {
        if (!synchronized_) return 0;
        if (link_.Known()) return static_cast<std::size_t>(static_cast<double>(kSyncMostMs) / link_.MsPerByte());
        if (slowestMsPerByte_ > 0) return static_cast<std::size_t>(static_cast<double>(kSyncBoundMs) / slowestMsPerByte_);
        return 0;
    }
    // The frame just sent left more of the same screen to draw: until it
    // goes, the flow counts as held back (HeldBack, TimeoutMs).
    void MoreToDraw() { heldBack_ = true; }

    // A frame the renderer made (valid until Wrote has taken all of it).
    // `now` in milliseconds on any steady clock. The last frame before the
    // terminal is given back asks nothing: the answer would reach the shell.
    void Frame(std::string_view body, std::int64_t now, bool last = false);
    // What is left to write, in order; empty parts are skipped.
    std::string_view Next() const;
    // All of it, as up to kMostParts pieces in order (for one gathering
    // write: each write to a pseudo-terminal costs the kernel a wake-up).
    static constexpr int kMostParts = 4;
    int Pending(std::string_view (&out)[kMostParts]) const;
    void Wrote(std::size_t n);
    bool Writing() const { return part_ < kParts; }
    // The rest of a frame that can no longer arrive as it was (the terminal
    // was redrawn from scratch after a resume) is forgotten.
    void Drop() { part_ = kParts; }
    void SetSynchronized(bool on) { synchronized_ = on; }
    // Whether the terminal may hold a frame begun and not yet ended: the way
    // out then ends it (and only then: kitty warns of an end without a begin).
    bool InsideSync() const { return synchronized_ && part_ <= 2; }

    // Start-up asked the terminal too, and its answer has not come yet:
    // answers come in order, so the next one counted is that one, not a
    // frame's. It holds no frame back, however late it is.
    void AwaitEarlier() { earlier_ = true; }
    // Start-up's answer came within its wait. Its answer, in time or late,
    // shows a terminal that answers: from then on a frame's answer is waited
    // for as long as its bytes may take, not kFirstReplyMs (a first frame of
    // 2 kB takes 1.7 s at 1200 B/s; taken as lost, the frames after it would
    // flood the link).
    void Heard() { state_ = State::Answering; }
    // Answers counted by the key decoder.
    void Replies(int n, std::int64_t now);
    // Whether a new frame may be drawn now, as far as the writes and the
    // answers go.
    bool MayDraw(std::int64_t now);
    // Whether an answer is due, in its time.
    bool ReplyDue() const { return outstanding_ > 0; }
    // Whether the terminal may still send one: one due, or one late (start-
    // up's, or a frame's taken as lost), which may yet come, split by a slow
    // link. The key decoder expects one while it may.
    bool AnswersOwed() const { return outstanding_ > 0 || lost_ > 0 || earlier_; }
    // Milliseconds until a frame held back may go by time alone (an answer
    // lost, the link free by the estimate, a changing screen gone still);
    // -1 when only writes and answers can change it.
    int TimeoutMs(std::int64_t now) const;
    // Whether the terminal has been seen to answer.
    bool Answering() const { return state_ == State::Answering; }

private:
    enum class State : std::uint8_t { Unknown, Answering, Silent };
    static constexpr int kParts = kMostParts;

    template <class Write>
    void Send(std::string_view bytes, std::int64_t now, Write& write) {
        if (bytes.empty()) return;
        Frame(bytes, now);
        write();
    }
    // Whether a frame ends in a request: every frame but the last of at least
    // kPacedBytes to a terminal that answers, and the first of any size.
    bool Asks(std::string_view body, bool last) const;
    std::int64_t Deadline() const;
    // Whether a frame may go before the last one's answer, as far as the
    // estimate and the answers go (MayGoAhead), and also the link's time (Ahead).
    bool MayGoAhead(std::int64_t now) const;
    bool Ahead(std::int64_t now) const { return MayGoAhead(now) && now >= freeAt_; }
    bool MayGoBehind(bool forKey) const;
    // Whether the machine's screen is changing and the link too slow for it.
    bool Skips(const FrameInput& in, std::int64_t now, bool forKey);

    State state_ = State::Unknown;
    std::string_view parts_[kParts];
    int part_ = kParts;
    std::size_t offset_ = 0;
    int outstanding_ = 0;              // requests sent and not yet answered
    std::int64_t requestedAt_ = 0;     // when the oldest of them went
    std::size_t requestedBytes_ = 0;   // the frame it closed
    bool everRequested_ = false;
    bool earlier_ = false;             // start-up's answer still to come
    int lost_ = 0;                     // frames' requests taken as lost, not answered yet

    // The requests out, oldest first, for what their answers show of the link.
    struct Asked {
        std::int64_t at;         // when its frame went
        std::int64_t expectAt;   // its answer, by the estimate then (-1: none)
        std::size_t bytes;
    };
    std::array<Asked, kMaxAsked> asked_{};
    int askedFirst_ = 0;
    LinkEstimate link_;
    std::int64_t freeAt_ = 0;        // the link has taken all that went, by the estimate
    std::int64_t lastAnswerAt_ = -1;
    std::size_t lastPaced_ = 0;      // the last frame that asked
    double slowestMsPerByte_ = 0;    // the link takes bytes no slower than this, by the answers (0: none yet)

    // The machine as it stood at the last turn, and since when it changes.
    std::array<std::uint8_t, kVideoBytes> lastVideo_{};
    FrameInput last_;
    std::int64_t movedAt_ = -kStillMs;
    std::int64_t changingFrom_ = 0;
    std::int64_t drawnAt_ = -1;      // the last frame
    bool skipping_ = false;

    FadeAhead ahead_;
    bool heldBack_ = false;
    bool heldSinceFrame_ = false;  // a state held back since the last frame went
    // The last state held back, kept while a frame waits (fixed room: no heap).
    std::array<std::uint8_t, kVideoBytes> heldVideo_{};
    FrameInput held_;
    bool holding_ = false;
    bool owed_ = false;  // the screen changed after it: it goes first
    bool synchronized_ = false;
};

}  // namespace pc::codec
