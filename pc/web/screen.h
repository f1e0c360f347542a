// The canvas's pixels, drawn from video memory and the DAC as a VGA draws its
// colour text mode: 80 x 25 cells of 9 x 16 pixels. Kept apart from the page so
// that it builds and is tested natively too.
#pragma once

#include <cstdint>

namespace pc::web {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kWidth = 80 * kCellWidth;
inline constexpr int kHeight = 25 * kCellHeight;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// RGBA bytes, row by row, as a canvas's ImageData holds them.
const std::uint8_t* Pixels();
// Redraws every cell whose look changed since the last draw; returns the area
// touched (width 0: nothing changed).
Rect DrawChangedCells();
// The next draw redraws every cell.
void InvalidateScreen();
// A text colour as the DAC shows it now: 0xRRGGBB.
std::uint32_t TextColourRgb(int colour);

}  // namespace pc::web
