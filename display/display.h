// What the user sees besides text: the four screen images, the palette fades
// that frame every change of screen, and the text cursor's shape.
#pragma once

#include <array>
#include <cstdint>

namespace display {

using ScreenImage = std::array<std::uint8_t, 4000>;

struct Rgb {
    std::uint8_t red, green, blue;
};
using Palette = std::array<Rgb, 256>;

void ShowScreen(const ScreenImage& image);
void SavePalette();
void FadeOut();
void FadeIn();
const Palette& SavedPalette();
const Palette& WorkPalette();

void InitCursorControl();
void HideCursor();
void RestoreCursor();
void CursorExitHandler();
void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine);
void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine);

inline constexpr int kFadeSteps = 50;
inline constexpr int kFadeOutStepMs = 30;
inline constexpr int kFadeInStepMs = 40;

}  // namespace display

#include "display/screens_data.h"  // TitleScreen, MenuScreen, FormScreen, ExitScreen
