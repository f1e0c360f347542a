// What the terminal sent beyond the key decoder's queue (a long paste), kept
// in order and fed on as the program takes its keys; past kBytes it is
// dropped, as a full keyboard buffer drops keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::terminal {

// The decoder, as the backlog sees it: how many bytes it takes now (each
// yields at most one key), and the way to hand them to it.
struct DecoderInput {
    std::size_t (*room)();
    void (*feed)(const std::uint8_t* data, std::size_t length);
};

// Nothing but the bytes and their count, zero at first: a static one stays in
// untouched zero pages until a paste needs them.
class InputBacklog {
public:
    static constexpr std::size_t kBytes = 64 * 1024;

    bool Empty() const { return used_ == 0; }
    // Moves on what it holds, as far as the decoder has room.
    void FeedOn(const DecoderInput& to);
    // Bytes from the terminal: after what it holds, to the decoder while it
    // has room; the rest kept in order, and past kBytes dropped.
    void Take(const std::uint8_t* data, std::size_t length, const DecoderInput& to);

private:
    std::array<std::uint8_t, kBytes> bytes_{};
    std::size_t used_ = 0;
};

}  // namespace pc::terminal
