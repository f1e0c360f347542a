// What both back ends share: the state of the video adapter behind pc.h.
// The device edges (keys, timer, files, exit) are each back end's own.
#pragma once

#include <cstdint>

namespace pc::machine {

struct Rgb6 {
    std::uint8_t red, green, blue;  // 6-bit DAC values
};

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
