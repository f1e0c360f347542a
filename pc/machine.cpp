#include "pc/machine.h"

#include <array>
#include <cstring>

#include "pc/pc.h"

namespace pc {
namespace {

std::array<std::uint8_t, kVideoBytes> video{};
std::array<machine::Rgb6, 256> dac{};
constexpr std::array<std::uint8_t, 16> kPaletteRegisters = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

std::uint8_t dacReadIndex = 0;
std::uint8_t dacWriteIndex = 0;
int dacComponent = 0;  // 0 red, 1 green, 2 blue

machine::Cursor cursor{6, 7, 0, 0};
std::uint8_t videoMode = kTextMode;

std::uint8_t& Component(machine::Rgb6& e, int which) {
    return which == 0 ? e.red : which == 1 ? e.green : e.blue;
}

void ResetDac() {
    // The 64-colour EGA table the BIOS loads for colour text mode; 64-255 stay black.
    for (int i = 0; i < 256; ++i) {
        machine::Rgb6 e{0, 0, 0};
        if (i < 64) {
            e.blue = static_cast<std::uint8_t>(((i & 1) ? 0x2A : 0) + ((i & 8) ? 0x15 : 0));
            e.green = static_cast<std::uint8_t>(((i & 2) ? 0x2A : 0) + ((i & 16) ? 0x15 : 0));
            e.red = static_cast<std::uint8_t>(((i & 4) ? 0x2A : 0) + ((i & 32) ? 0x15 : 0));
        }
        dac[i] = e;
    }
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
std::uint8_t PaletteRegister(int colour) { return kPaletteRegisters[static_cast<std::size_t>(colour & 15)]; }
const Rgb6& TextColour(int colour) { return DacEntry(PaletteRegister(colour)); }
const Cursor& CursorState() { return cursor; }

}  // namespace machine

std::uint8_t* VideoMemory() { return video.data(); }

void OutPort(std::uint16_t port, std::uint8_t value) {
    backend::PortWritten(port, value);
    switch (port) {
    case kDacReadIndex:
        dacReadIndex = value;
        dacComponent = 0;
        break;
    case kDacWriteIndex:
        dacWriteIndex = value;
        dacComponent = 0;
        break;
    case kDacData:
        Component(dac[dacWriteIndex], dacComponent) = value & 0x3F;
        if (++dacComponent == 3) {
            dacComponent = 0;
            ++dacWriteIndex;  // wraps at 256 like the hardware
        }
        break;
    default:
        break;
    }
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
