// The video adapter both back ends share: a colour VGA in text mode 3, as far
// as the program reaches it.
//
// Text video memory, B800h:0000, 4000 bytes: 80 x 25 cells row by row, each the
// character (code page 437) then its attribute: bits 0-3 foreground, 4-6
// background, 7 blink. At power-on every cell is a blank, light grey on black
// (20h, 07h).
//
// The DAC, 256 entries of 6-bit red, green, blue:
//   3C7h  write: the read index; the next read of 3C9h starts at red
//   3C8h  write: the write index; the next write to 3C9h starts at red
//   3C9h  data: red, green, blue in turn through one component counter; the
//         index moves on after blue (and wraps at 256); written values are
//         masked to 6 bits
// At power-on entries 0-63 hold the 64-colour EGA table the BIOS loads for
// colour text mode (bits 0/1/2 add 2Ah to blue/green/red, bits 3/4/5 add 15h)
// and 64-255 are black.
//
// The attribute controller's palette registers 00h-0Fh take a text colour to a
// DAC entry; they stay at the BIOS defaults 00h-05h, 14h, 07h, 38h-3Fh (so light
// grey is entry 07h = 2Ah,2Ah,2Ah and brown is entry 14h, not 06h).
//
// BIOS int 10h: the cursor shape (01h set, 03h get; start line 6, end line 7
// after a mode set; start-line bit 5 hides the cursor), the cursor position
// (02h, 03h) and the video mode (00h set, 0Fh get).
//
// Not modelled, as the program never asks: the DAC's pixel mask (3C6h) and
// state read (3C7h), reads of any port but 3C9h (they float high, FFh), the
// attribute controller's own ports (3C0h/3C1h: its registers cannot change),
// the CRT controller, video pages, fonts and every mode but 3 (a mode set of
// any number lands in mode 3 and resets the adapter).
#include "pc/machine.h"

#include <array>
#include <cstring>

#include "pc/pc.h"

namespace pc {
namespace {

std::array<std::uint8_t, kVideoBytes> video{};
std::array<machine::Rgb6, 256> dac{};

std::uint8_t dacReadIndex = 0;
std::uint8_t dacWriteIndex = 0;
int dacComponent = 0;  // 0 red, 1 green, 2 blue

machine::Cursor cursor{6, 7, 0, 0};
std::uint8_t videoMode = kTextMode;

std::uint8_t& Component(machine::Rgb6& e, int which) {
    return which == 0 ? e.red : which == 1 ? e.green : e.blue;
}

void ResetDac() {
    // The EGA table in 0-63; 64-255 stay black.
    for (int i = 0; i < 256; ++i) dac[static_cast<std::size_t>(i)] = i < 64 ? machine::EgaColour(i) : machine::Rgb6{0, 0, 0};
    dacReadIndex = dacWriteIndex = 0;
    dacComponent = 0;
}

void ClearVideo() {
    for (std::size_t i = 0; i < kVideoBytes; i += 2) {
        video[i] = 0x20;
        video[i + 1] = 0x07;
    }
}

}  // namespace

namespace machine {

void Reset() {
    videoMode = kTextMode;
    ClearVideo();
    ResetDac();
    cursor = Cursor{6, 7, 0, 0};
}

// The machine is in its power-on state before main, whichever back end runs it.
const bool poweredOn = (Reset(), true);

const std::uint8_t* Video() { return video.data(); }
const Rgb6& DacEntry(int index) { return dac[static_cast<std::size_t>(index & 0xFF)]; }
std::uint8_t PaletteRegister(int colour) { return kPowerOnPalette[colour & 15]; }
const Rgb6& TextColour(int colour) { return DacEntry(PaletteRegister(colour)); }
const Cursor& CursorState() { return cursor; }

}  // namespace machine

std::uint8_t* VideoMemory() { return video.data(); }

// A fade writes all 256 entries, index and three components each, at every
// step: the data port first, and the back end told last, as a tail call.
void OutPort(std::uint16_t port, std::uint8_t value) {
    if (port == kDacData) {
        Component(dac[dacWriteIndex], dacComponent) = value & 0x3F;
        if (++dacComponent == 3) {
            dacComponent = 0;
            ++dacWriteIndex;  // wraps at 256 like the hardware
        }
    } else if (port == kDacWriteIndex) {
        dacWriteIndex = value;
        dacComponent = 0;
    } else if (port == kDacReadIndex) {
        dacReadIndex = value;
        dacComponent = 0;
    }
    backend::PortWritten(port, value);
}

std::uint8_t InPort(std::uint16_t port) {
    if (port != kDacData) return 0xFF;  // an unwired port floats high
    std::uint8_t v = Component(dac[dacReadIndex], dacComponent);
    if (++dacComponent == 3) {
        dacComponent = 0;
        ++dacReadIndex;
    }
    return v;
}

void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
    cursor.startLine = startLine;
    cursor.endLine = endLine;
    backend::CursorShapeSet(startLine, endLine);
}

void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine) {
    startLine = cursor.startLine;
    endLine = cursor.endLine;
}

void SetCursorPosition(std::uint8_t column, std::uint8_t row) {
    cursor.column = column;
    cursor.row = row;
}

void GetCursorPosition(std::uint8_t& column, std::uint8_t& row) {
    column = cursor.column;
    row = cursor.row;
}

std::uint8_t GetVideoMode() { return videoMode; }

void SetVideoMode(std::uint8_t mode) {
    // Only colour text mode exists on this machine; any set lands there.
    (void)mode;
    machine::Reset();
}

}  // namespace pc
