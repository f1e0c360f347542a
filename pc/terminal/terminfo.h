// What is read from terminfo: how many colours the terminal says it has,
// whether it says it has direct colour (the extended `RGB` or `Tc` flag), and
// what lets a frame be sent in fewer bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::terminal {

// `colors` of a compiled terminfo entry (legacy 16-bit or extended 32-bit
// numbers); -1 when absent or the data is not an entry.
int TerminfoColours(const std::uint8_t* data, std::size_t length);

// Whether the extended capability `name` is there as a flag that is set, or
// as a number above 0 (`RGB` may be either).
bool TerminfoExtendedFlag(const std::uint8_t* data, std::size_t length, const char* name);

struct TerminfoEntry {
    int colours = -1;
    bool directColour = false;
};
// Looks TERM up in the usual terminfo folders; colours -1 when not found.
TerminfoEntry ReadTerminfo(const char* term);

// Looks TERM up in the usual terminfo folders; -1 when not found.
int TerminfoColoursFor(const char* term);

// What the renderer may use to send fewer bytes: `bce` (an erase fills with
// the background colour in effect) and `rep` in its ECMA-48 form (CSI n b
// repeats the character before it).
struct TerminfoDrawing {
    bool eraseInColour = false;
    bool repeat = false;
};
TerminfoDrawing TerminfoDrawingOf(const std::uint8_t* data, std::size_t length);
TerminfoDrawing TerminfoDrawingFor(const char* term);

}  // namespace pc::terminal
