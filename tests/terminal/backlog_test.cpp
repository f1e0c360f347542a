#include "pc/terminal/backlog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using pc::terminal::InputBacklog;

// A decoder whose queue takes `room` more bytes; what it took, in order.
std::size_t room = 0;
std::string fed;
std::size_t Room() { return room; }
void Feed(const std::uint8_t* data, std::size_t length) {
    fed.append(reinterpret_cast<const char*>(data), length);
    room -= length;
}

constexpr pc::terminal::DecoderInput kTo{Room, Feed};

void Take(InputBacklog& backlog, const std::string& bytes) {
    backlog.Take(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kTo);
}

// Bytes reach the decoder in the order they came, whatever its room at each
// moment: what waits goes before what comes after it.
TEST(InputBacklog, KeepsTheOrderAcrossAFullQueue) {
    auto backlog = std::make_unique<InputBacklog>();
    room = 2;
    fed.clear();
    Take(*backlog, "abcdef");
    EXPECT_EQ(fed, "ab");
    Take(*backlog, "gh");  // no room: kept behind the rest
    EXPECT_EQ(fed, "ab");
    room = 3;
    backlog->FeedOn(kTo);
    EXPECT_EQ(fed, "abcde");
    room = 10;
    Take(*backlog, "ij");
    EXPECT_EQ(fed, "abcdefghij");
    EXPECT_TRUE(backlog->Empty());
}

// Past its size, the newest bytes are dropped, as a full keyboard buffer drops keys.
TEST(InputBacklog, DropsWhatComesPastItsSize) {
    auto backlog = std::make_unique<InputBacklog>();
    room = 0;
    fed.clear();
    std::string paste(InputBacklog::kBytes + 5, 'x');
    for (std::size_t i = 0; i < paste.size(); ++i) paste[i] = static_cast<char>('a' + i % 26);
    Take(*backlog, paste);
    EXPECT_EQ(fed, "");
    room = paste.size();
    backlog->FeedOn(kTo);
    EXPECT_EQ(fed, paste.substr(0, InputBacklog::kBytes));
    EXPECT_TRUE(backlog->Empty());
}

}  // namespace
