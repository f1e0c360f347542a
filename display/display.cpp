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
std::uint8_t savedStartLine = 6;
std::uint8_t savedEndLine = 7;
console::ExitHandler previousExitHandler = nullptr;

void WriteEntry(int index, const Rgb& e) {
    pc::OutPort(pc::kDacWriteIndex, static_cast<std::uint8_t>(index));
    pc::OutPort(pc::kDacData, e.red);
    pc::OutPort(pc::kDacData, e.green);
    pc::OutPort(pc::kDacData, e.blue);
}

void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) { pc::SetCursorShape(startLine, endLine); }
void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine) { pc::GetCursorShape(startLine, endLine); }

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

void FadeOut() {
    for (int step = 1; step <= kFadeSteps; ++step) {
        for (int i = 0; i < 256; ++i) {
            Rgb& e = workPalette[i];
            if (e.red > 0) --e.red;
            if (e.green > 0) --e.green;
            if (e.blue > 0) --e.blue;
            WriteEntry(i, e);
        }
        console::WaitMilliseconds(kFadeOutStepMs);
    }
}

void FadeIn() {
    for (int step = 1; step <= kFadeSteps; ++step) {
        for (int i = 0; i < 256; ++i) {
            Rgb& e = workPalette[i];
            const Rgb& target = savedPalette[i];
            if (e.red < target.red) ++e.red;
            if (e.green < target.green) ++e.green;
            if (e.blue < target.blue) ++e.blue;
            WriteEntry(i, e);
        }
        console::WaitMilliseconds(kFadeInStepMs);
    }
}

const Palette& SavedPalette() { return savedPalette; }

void InitCursorControl() {
    GetCursorShape(savedStartLine, savedEndLine);
    previousExitHandler = console::CurrentExitHandler;
    console::CurrentExitHandler = CursorExitHandler;
}

void HideCursor() { SetCursorShape(kHiddenCursorLine, kHiddenCursorLine); }
void RestoreCursor() { SetCursorShape(savedStartLine, savedEndLine); }

}  // namespace display
