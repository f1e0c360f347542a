// The terminal's answers to the start-up questions, picked out of its input.
// Pure: bytes go in as they arrive, in any split; whatever is not an answer
// (keys typed meanwhile) comes back out, in order, for the key decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/codec/detect.h"

namespace pc::codec {

class ReplyReader {
public:
    // A longer string is no answer of ours: it is dropped whole.
    static constexpr std::size_t kMaxReply = 128;

    // Appends the bytes that are not part of an answer to `other`, which has
    // room for length + kMaxReply + 2 bytes; returns how many.
    std::size_t Feed(const std::uint8_t* data, std::size_t length, std::uint8_t* other);
    // The end of the wait: a sequence begun but not finished is given back.
    std::size_t Finish(std::uint8_t* other);

    // The Primary DA answer: every answer asked before it has come.
    bool DeviceAttributes() const { return deviceAttributes_; }
    ColourAnswers Colour() const { return colour_; }
    DrawingAnswers Drawing() const { return drawing_; }
    // The DECSCUSR style the terminal reported (0-6), -1 for none.
    int CursorStyle() const { return cursorStyle_; }
    // Colour n of the terminal's 16 as 0xRRGGBB, where it answered OSC 4.
    bool PaletteColour(int n, std::uint32_t& rgb) const;

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, String, StringEscape };

    void Byte(std::uint8_t b, std::uint8_t* other, std::size_t& out);
    void Hold(std::uint8_t b);
    void GiveBack(std::uint8_t* other, std::size_t& out);
    void Control(const char* text, std::size_t length);  // a DCS body
    void Command(const char* text, std::size_t length);  // an OSC body
    bool Report(const char* text, std::size_t length);  // a CSI after ESC [: ours?

    State state_ = State::Ground;
    char held_[kMaxReply + 2]{};  // ESC and what followed it
    std::size_t heldLength_ = 0;
    bool overflow_ = false;

    bool deviceAttributes_ = false;
    ColourAnswers colour_{};
    DrawingAnswers drawing_{};
    int cursorStyle_ = -1;
    std::array<std::uint32_t, 16> palette_{};
    std::uint16_t paletteKnown_ = 0;
};

}  // namespace pc::codec
