// What the terminal sent beyond the key decoder's queue (a long paste), kept
// in order and fed on as the program takes its keys; past kBytes it is
// dropped, as a full keyboard buffer drops keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::terminal {

class InputBacklog {
public:
    static constexpr std::size_t kBytes = 64 * 1024;
    // How many bytes the decoder takes now (each yields at most one key), and
    // the way to hand them to it.
    using Room = std::size_t (*)();
    using Feed = void (*)(const std::uint8_t* data, std::size_t length);
    InputBacklog(Room room, Feed feed) : room_(room), feed_(feed) {}

    bool Empty() const { return used_ == 0; }
    // Moves on what it holds, as far as the decoder has room.
    void FeedOn();
    // Bytes from the terminal: after what it holds, to the decoder while it
    // has room; the rest kept in order, and past kBytes dropped.
    void Take(const std::uint8_t* data, std::size_t length);

private:
    Room room_;
    Feed feed_;
    std::array<std::uint8_t, kBytes> bytes_{};
    std::size_t used_ = 0;
};

}  // namespace pc::terminal
