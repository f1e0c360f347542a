#include "display/display.h"

#include <cstring>

#include "console/console.h"
#include "pc/pc.h"

namespace display {
namespace {

constexpr int kFadeSteps = 50;
constexpr int kFadeOutStepMs = 30;
constexpr int kFadeInStepMs = 40;

// Start line bit 5 switches the cursor off.
constexpr std::uint8_t kHiddenCursorLine = 0x20;

Palette savedPalette{};  // read once at start; what every fade-in returns to
Palette workPalette{};   // what the fades last wrote to the DAC
constexpr Palette kBlackPalette{};
std::uint8_t savedStartLine = 6;
std::uint8_t savedEndLine = 7;
console::ExitHandler previousExitHandler = nullptr;

void WriteEntry(int index, const Rgb& e) {
    pc::OutPort(pc::kDacWriteIndex, static_cast<std::uint8_t>(index));
    pc::OutPort(pc::kDacData, e.red);
    pc::OutPort(pc::kDacData, e.green);
    pc::OutPort(pc::kDacData, e.blue);
}

// A fade only ever moves one way: down where above its target, or up where below.
using StepRule = std::uint8_t (*)(std::uint8_t value, std::uint8_t target);
std::uint8_t StepDown(std::uint8_t value, std::uint8_t target) {
    return value > target ? static_cast<std::uint8_t>(value - 1) : value;
}
std::uint8_t StepUp(std::uint8_t value, std::uint8_t target) {
    return value < target ? static_cast<std::uint8_t>(value + 1) : value;
}

// Every step moves each component of the work palette by at most one, then
// writes all 256 entries, changed or not, each with its index, then waits.
void Fade(const Palette& target, StepRule move, int stepMs) {
    for (int step = 1; step <= kFadeSteps; ++step) {
        for (int i = 0; i < 256; ++i) {
            Rgb& e = workPalette[i];
            e.red = move(e.red, target[i].red);
            e.green = move(e.green, target[i].green);
            e.blue = move(e.blue, target[i].blue);
            WriteEntry(i, e);
        }
        console::WaitMilliseconds(stepMs);
    }
}

void CursorExitHandler() {
    console::CurrentExitHandler = previousExitHandler;
    RestoreCursor();
}

}  // namespace

void ShowScreen(const ScreenImage& image) { std::memcpy(pc::VideoMemory(), image.data(), image.size()); }

void SavePalette() {
    for (int i = 0; i < 256; ++i) {
        pc::OutPort(pc::kDacReadIndex, static_cast<std::uint8_t>(i));
        savedPalette[i].red = pc::InPort(pc::kDacData);
        savedPalette[i].green = pc::InPort(pc::kDacData);
        savedPalette[i].blue = pc::InPort(pc::kDacData);
    }
    workPalette = savedPalette;
}

void FadeOut() { Fade(kBlackPalette, StepDown, kFadeOutStepMs); }
void FadeIn() { Fade(savedPalette, StepUp, kFadeInStepMs); }

const Palette& SavedPalette() { return savedPalette; }

void InitCursorControl() {
    pc::GetCursorShape(savedStartLine, savedEndLine);
    previousExitHandler = console::CurrentExitHandler;
    console::CurrentExitHandler = CursorExitHandler;
}

void HideCursor() { pc::SetCursorShape(kHiddenCursorLine, kHiddenCursorLine); }
void RestoreCursor() { pc::SetCursorShape(savedStartLine, savedEndLine); }

}  // namespace display
