#include "pc/codec/flow.h"

#include <algorithm>
#include <cstring>

#include "pc/codec/sequences.h"

namespace pc::codec {

void LinkEstimate::Rate(double bytes, double ms) {
    const double sample = ms / bytes;
    msPerByte_ = msPerByte_ > 0 ? (3 * msPerByte_ + sample) / 4 : sample;
}

void LinkEstimate::Answered(std::size_t bytes, std::int64_t sentAt, std::int64_t now, std::int64_t lastAnswerAt, bool behind) {
    if (behind) {
        // Back to back: the gap is this frame's own time on the wire.
        if (now > lastAnswerAt) Rate(static_cast<double>(bytes), static_cast<double>(now - lastAnswerAt));
        return;
    }
    const std::int64_t took = now - sentAt;
    if (refMs_ < 0) {
        refBytes_ = bytes;
        refMs_ = took;
        return;
    }
    const bool larger = bytes > refBytes_;
    const std::size_t spread = larger ? bytes - refBytes_ : refBytes_ - bytes;
    const std::int64_t longer = larger ? took - refMs_ : refMs_ - took;
    if (spread >= kSpreadBytes && longer > 0) Rate(static_cast<double>(spread), static_cast<double>(longer));
    const auto trip = [this](std::size_t b, std::int64_t ms) { return static_cast<double>(ms) - static_cast<double>(b) * msPerByte_; };
    if (trip(bytes, took) < trip(refBytes_, refMs_)) {
        refBytes_ = bytes;
        refMs_ = took;
    }
    if (msPerByte_ > 0) {
        const double t = trip(refBytes_, refMs_);
        tripMs_ = t > 0 ? static_cast<std::int64_t>(t) : 0;
    }
}

const FrameInput& FadeAhead::Guess(const FrameInput& in, std::int64_t now, bool forKey, std::int64_t withinMs) {
    auto Sum = [](const std::array<machine::Rgb6, 16>& colours) {
        int sum = 0;
        for (const machine::Rgb6& c : colours) sum += c.red + c.green + c.blue;
        return sum;
    };
    const int brightness = Sum(in.colours), before = Sum(last_);
    const bool changed = !known_ || brightness != before;
    if (changed) rising_ = brightness > before;
    last_ = in.colours;
    ahead_ = false;
    if (forKey || !known_) {
        // The machine's first colours are where its first fade-in returns.
        settled_ = in.colours;
        known_ = true;
        distance_ = -1;
        msPerStep_ = 0;
        return in;
    }
    int distance = 0;
    for (std::size_t i = 0; i < 16 && distance >= 0; ++i) {
        const machine::Rgb6 &c = in.colours[i], &s = settled_[i];
        if (c.red > s.red || c.green > s.green || c.blue > s.blue) distance = -1;
        else distance = std::max({distance, s.red - c.red, s.green - c.green, s.blue - c.blue});
    }
    if (changed) {
        msPerStep_ = rising_ && distance >= 0 && distance_ > distance ? static_cast<double>(now - changedAt_) / (distance_ - distance) : 0;
        distance_ = distance;
        changedAt_ = now;
    }
    if (!rising_ || distance <= 0 || withinMs <= 0) return in;
    if (withinMs < kAnyTime && (msPerStep_ <= 0 || static_cast<double>(changedAt_ - now) + distance * msPerStep_ > static_cast<double>(withinMs)))
        return in;
    guess_ = in;
    guess_.colours = settled_;
    ahead_ = true;
    return guess_;
}

bool FrameFlow::Asks(std::string_view body, bool last) const {
    // The first frame asks, whatever its size: a terminal not yet heard from
    // is paced the sooner it answers (if it never does, nothing more is sent
    // that it would have to ignore), and for one known to answer a small
    // frame's quick answer, with a large one's, soon shows the link's rate.
    if (last) return false;
    if (!everRequested_) return true;
    return state_ == State::Answering && body.size() >= kPacedBytes;
}

void FrameFlow::Frame(std::string_view body, std::int64_t now, bool last) {
    const bool ask = Asks(body, last);
    parts_[0] = synchronized_ ? seq::kSyncBegin : std::string_view{};
    parts_[1] = body;
    parts_[2] = synchronized_ ? seq::kSyncEnd : std::string_view{};
    parts_[3] = ask ? seq::kDeviceAttributes : std::string_view{};
    part_ = 0;
    offset_ = 0;
    while (part_ < kParts && parts_[part_].empty()) ++part_;
    drawnAt_ = now;
    heldSinceFrame_ = false;
    // The link takes this after all that went before it.
    if (link_.Known()) {
        std::size_t all = 0;
        for (const std::string_view& p : parts_) all += p.size();
        freeAt_ = (freeAt_ > now ? freeAt_ : now) + link_.WireMs(all);
    }
    if (ask) {
        if (outstanding_ == 0) {
            requestedAt_ = now;
            requestedBytes_ = body.size();
        }
        if (outstanding_ < kMaxAsked) {
            asked_[static_cast<std::size_t>((askedFirst_ + outstanding_) % kMaxAsked)] =
                Asked{now, link_.Known() ? freeAt_ + link_.TripMs() : -1, body.size()};
        }
        ++outstanding_;
        everRequested_ = true;
        lastPaced_ = body.size();
    }
}

std::string_view FrameFlow::Next() const {
    if (!Writing()) return {};
    return parts_[part_].substr(offset_);
}

int FrameFlow::Pending(std::string_view (&out)[kMostParts]) const {
    int n = 0;
    for (int p = part_; p < kParts; ++p) {
        const std::string_view part = p == part_ ? parts_[p].substr(offset_) : parts_[p];
        if (!part.empty()) out[n++] = part;
    }
    return n;
}

void FrameFlow::Wrote(std::size_t n) {
    while (part_ < kParts) {
        std::size_t left = parts_[part_].size() - offset_;
        if (n < left) {
            offset_ += n;
            return;
        }
        n -= left;
        ++part_;
        offset_ = 0;
        while (part_ < kParts && parts_[part_].empty()) ++part_;
    }
}

std::int64_t FrameFlow::Deadline() const {
    if (state_ == State::Unknown) return requestedAt_ + kFirstReplyMs;
    return requestedAt_ + kReplyLostMs + static_cast<std::int64_t>(requestedBytes_) * 1000 / kSlowestRate;
}

void FrameFlow::Replies(int n, std::int64_t now) {
    if (n <= 0) return;
    state_ = State::Answering;  // start-up's answer or a frame's: it answers
    if (earlier_) {
        earlier_ = false;
        if (--n == 0) return;
    }
    // Those taken as lost were asked first, so they come first.
    const int late = n < lost_ ? n : lost_;
    lost_ -= late;
    n -= late;
    for (; n > 0 && outstanding_ > 0; --n, --outstanding_) {
        if (outstanding_ <= kMaxAsked) {
            const Asked& a = asked_[static_cast<std::size_t>(askedFirst_)];
            // It went while the one before was out: if the link was still
            // taking that one when its bytes came, they waited behind it.
            const bool behind = lastAnswerAt_ > a.at && link_.TripMs() >= 0 && a.at + link_.TripMs() < lastAnswerAt_;
            link_.Answered(a.bytes, a.at, now, lastAnswerAt_, behind);
            if (a.bytes >= kPacedBytes && now > a.at) {
                const double bound = static_cast<double>(now - a.at) / static_cast<double>(a.bytes);
                if (slowestMsPerByte_ == 0 || bound < slowestMsPerByte_) slowestMsPerByte_ = bound;
            }
            // Later than the estimate said: what went after it waits as much longer.
            if (a.expectAt >= 0 && now > a.expectAt) {
                const std::int64_t lateBy = now - a.expectAt;
                freeAt_ += lateBy;
                for (int k = 1; k < outstanding_ && k < kMaxAsked; ++k) {
                    Asked& next = asked_[static_cast<std::size_t>((askedFirst_ + k) % kMaxAsked)];
                    if (next.expectAt >= 0) next.expectAt += lateBy;
                }
            }
        }
        askedFirst_ = (askedFirst_ + 1) % kMaxAsked;
        lastAnswerAt_ = now;
    }
    requestedAt_ = now;  // the next one still out is timed from here
}

bool FrameFlow::MayGoAhead(std::int64_t now) const {
    if (!link_.Known() || outstanding_ >= kMaxAsked) return false;
    // An answer later than the estimate said: the estimate is wrong, or the
    // link slower now; wait for it, and learn from it.
    const Asked& oldest = asked_[static_cast<std::size_t>(askedFirst_)];
    if (oldest.expectAt < 0) return false;
    const std::int64_t slack = 50 + (oldest.expectAt - oldest.at) / 4;
    return now <= oldest.expectAt + slack;
}

bool FrameFlow::MayDraw(std::int64_t now) {
    if (outstanding_ > 0 && now >= Deadline()) {
        // Not answered in time: from here on the local writes alone pace the
        // frames (an answer that comes after all turns requests back on).
        state_ = State::Silent;
        lost_ += outstanding_;
        outstanding_ = 0;
    }
    if (Writing()) return false;
    return state_ != State::Answering || outstanding_ == 0 || Ahead(now);
}

bool FrameFlow::Skips(const FrameInput& in, std::int64_t now, bool forKey) {
    if (in.video == nullptr) return false;
    const bool moved = last_.video == nullptr || std::memcmp(lastVideo_.data(), in.video, lastVideo_.size()) != 0 ||
                       std::memcmp(last_.colours.data(), in.colours.data(), sizeof in.colours) != 0 ||
                       std::memcmp(&last_.cursor, &in.cursor, sizeof in.cursor) != 0;
    if (moved) {
        if (now - movedAt_ >= kStillMs) changingFrom_ = now;
        movedAt_ = now;
        std::memcpy(lastVideo_.data(), in.video, lastVideo_.size());
        last_ = in;
        last_.video = lastVideo_.data();
    }
    // Its first frame went since it began to change, and it changes still.
    return !forKey && SlowLink() && drawnAt_ >= changingFrom_ &&
           now - movedAt_ < kStillMs && now - drawnAt_ < kMostSkippedMs;
}

// A screen that waits for a key changes no more until the person acts: on a
// link not yet learnt it may go behind the one frame still unanswered, not a
// round trip later (the title at the end of its fade, over a far link);
// nothing newer is held back by it.
bool FrameFlow::MayGoBehind(bool forKey) const {
    return forKey && !Writing() && state_ == State::Answering && outstanding_ == 1 && !link_.Known();
}

Pace FrameFlow::Decide(const FrameInput& in, std::int64_t now, bool forKey) {
    skipping_ = Skips(in, now, forKey);
    heldBack_ = !MayDraw(now) && !MayGoBehind(forKey);
    heldSinceFrame_ = heldSinceFrame_ || heldBack_ || skipping_;
    if (skipping_) {
        // The states between are not owed either: the settled one goes.
        heldBack_ = true;
        holding_ = owed_ = false;
        return Pace::Hold;
    }
    const bool moved = holding_ && std::memcmp(heldVideo_.data(), in.video, heldVideo_.size()) != 0;
    if (heldBack_) {
        owed_ = owed_ || moved;
        if (!owed_) {
            std::memcpy(heldVideo_.data(), in.video, heldVideo_.size());
            held_ = in;
            held_.video = heldVideo_.data();
            holding_ = true;
        }
        return Pace::Hold;
    }
    const bool owe = owed_ || moved;
    holding_ = owed_ = false;
    return owe ? Pace::Owe : Pace::Draw;
}

Pace FrameFlow::Paid(std::int64_t now) {
    heldBack_ = !MayDraw(now);
    return heldBack_ ? Pace::Hold : Pace::Draw;
}

int FrameFlow::TimeoutMs(std::int64_t now) const {
    std::int64_t at = -1;
    auto Sooner = [&at](std::int64_t t) {
        if (at < 0 || t < at) at = t;
    };
    if (outstanding_ > 0) {
        Sooner(Deadline());
        if (state_ == State::Answering && !skipping_ && MayGoAhead(now)) Sooner(freeAt_);
    }
    if (skipping_) {
        Sooner(movedAt_ + kStillMs);
        Sooner(drawnAt_ + kMostSkippedMs);
    }
    if (at < 0) return -1;
    std::int64_t left = at - now;
    return left <= 0 ? 0 : left > 1000000 ? 1000000 : static_cast<int>(left);
}

}  // namespace pc::codec
