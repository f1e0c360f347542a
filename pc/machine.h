// What both back ends share: the state of the video adapter behind pc.h.
// The device edges (keys, timer, files, exit) are each back end's own.
#pragma once

#include <cstdint>

namespace pc::machine {

struct Rgb6 {
    std::uint8_t red, green, blue;  // 6-bit DAC values
};

// The 64-colour EGA table a VGA BIOS loads into DAC entries 0-63 for colour
// text mode: bits 0/1/2 add 2Ah to blue/green/red, bits 3/4/5 add 15h.
constexpr Rgb6 EgaColour(int index) {
    auto level = [index](int high, int low) {
        return static_cast<std::uint8_t>((index & high ? 0x2A : 0) + (index & low ? 0x15 : 0));
    };
    return {level(4, 32), level(2, 16), level(1, 8)};
}
// The attribute controller's palette registers 00h-0Fh as the BIOS sets them:
// text colour -> DAC entry (brown is 14h, the bright colours 38h-3Fh).
inline constexpr std::uint8_t kPowerOnPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Puts video memory, DAC, attribute palette, cursor and mode into the state a
// VGA BIOS leaves after setting colour text mode at power-on.
void Reset();

const std::uint8_t* Video();
const Rgb6& DacEntry(int index);
// Attribute controller palette register 00h-0Fh: text colour -> DAC entry.
std::uint8_t PaletteRegister(int colour);
// The DAC colour a text colour shows as right now.
const Rgb6& TextColour(int colour);

struct Cursor {
    std::uint8_t startLine, endLine, column, row;
};
const Cursor& CursorState();
inline bool CursorHidden(const Cursor& c) { return (c.startLine & 0x20) != 0; }

}  // namespace pc::machine

// Each back end defines these; the shared machine calls them as things happen.
namespace pc::backend {
void PortWritten(std::uint16_t port, std::uint8_t value);
void CursorShapeSet(std::uint8_t startLine, std::uint8_t endLine);
}  // namespace pc::backend
