#include "pc/terminal/backlog.h"

#include <cstring>

namespace pc::terminal {

void InputBacklog::FeedOn(const DecoderInput& to) {
    const std::size_t room = to.room();
    const std::size_t n = used_ < room ? used_ : room;
    if (n == 0) return;
    to.feed(bytes_.data(), n);
    std::memmove(bytes_.data(), bytes_.data() + n, used_ - n);
    used_ -= n;
}

void InputBacklog::Take(const std::uint8_t* data, std::size_t length, const DecoderInput& to) {
    FeedOn(to);
    std::size_t direct = 0;
    if (used_ == 0) {
        const std::size_t room = to.room();
        direct = length < room ? length : room;
        if (direct > 0) to.feed(data, direct);
    }
    std::size_t keep = length - direct;
    if (keep > bytes_.size() - used_) keep = bytes_.size() - used_;
    std::memcpy(bytes_.data() + used_, data + direct, keep);
    used_ += keep;
}

}  // namespace pc::terminal
