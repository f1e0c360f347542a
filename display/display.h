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
// 50 steps towards black, 30 ms each; 50 steps back towards the saved palette, 40 ms each.
void FadeOut();
void FadeIn();
const Palette& SavedPalette();

// Saves the start-up cursor shape and installs the exit handler that puts it back.
void InitCursorControl();
void HideCursor();
void RestoreCursor();

}  // namespace display

#include "display/screens_data.h"  // TitleScreen, MenuScreen, FormScreen, ExitScreen
