#include "pc/codec/flow.h"

#include <cstring>

#include "pc/codec/sequences.h"

namespace pc::codec {

bool FrameFlow::Asks(std::string_view body, bool last) const {
    // Only the first frame asks a terminal not yet heard from, whatever its
    // size (the sooner it answers, the sooner frames are paced by it): if it
    // never answers, nothing more is sent that it would have to ignore.
    if (last) return false;
    if (state_ == State::Unknown) return !everRequested_;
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
    if (ask) {
        if (outstanding_ == 0) {
            requestedAt_ = now;
            requestedBytes_ = body.size();
        }
        ++outstanding_;
        everRequested_ = true;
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
    if (n > 0 && earlier_) {
        earlier_ = false;
        --n;
    }
    if (n <= 0) return;
    state_ = State::Answering;
    // Those taken as lost were asked first, so they come first.
    const int late = n < lost_ ? n : lost_;
    lost_ -= late;
    n -= late;
    outstanding_ = outstanding_ > n ? outstanding_ - n : 0;
    requestedAt_ = now;  // the next one still out is timed from here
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
    return state_ != State::Answering || outstanding_ == 0;
}

Pace FrameFlow::Decide(const FrameInput& in, std::int64_t now) {
    heldBack_ = !MayDraw(now);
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
    if (outstanding_ == 0) return -1;
    std::int64_t left = Deadline() - now;
    return left <= 0 ? 0 : left > 1000000 ? 1000000 : static_cast<int>(left);
}

}  // namespace pc::codec
