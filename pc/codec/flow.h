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

    // One turn of the host's flush, the machine standing as `in`: whatever
    // may go now goes, through render (a state -> its frame's bytes, empty
    // when nothing visible changed) and write (as much as the terminal takes
    // now, through Next and Wrote).
    template <class Render, class Write>
    void Turn(const FrameInput& in, std::int64_t now, Render&& render, Write&& write) {
        Pace pace = Decide(in, now);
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
    Pace Decide(const FrameInput& in, std::int64_t now);
    // The state owed, valid until the next Decide.
    const FrameInput& Owed() const { return held_; }
    // After the owed frame went: whether the machine's own state may follow
    // now (at once if the terminal took it all and is not asked, else once it
    // has). Nothing is kept meanwhile.
    Pace Paid(std::int64_t now);
    // A frame was due and held back: the machine may show more than the terminal.
    bool HeldBack() const { return heldBack_; }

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
    // Milliseconds until MayDraw may change by time alone; -1 when only
    // writes and answers can change it.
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
    // kPacedBytes to a terminal that answers, or the first of any size to one
    // not yet heard from.
    bool Asks(std::string_view body, bool last) const;
    std::int64_t Deadline() const;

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

    bool heldBack_ = false;
    // The last state held back, kept while a frame waits (fixed room: no heap).
    std::array<std::uint8_t, kVideoBytes> heldVideo_{};
    FrameInput held_;
    bool holding_ = false;
    bool owed_ = false;  // the screen changed after it: it goes first
    bool synchronized_ = false;
};

}  // namespace pc::codec
