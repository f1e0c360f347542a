// What is read from TERM's compiled terminfo entry, once at start-up: how many
// colours the terminal says it has, whether it says it has direct colour (the
// extended `RGB` or `Tc` flag), and what lets a frame be sent in fewer bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/codec/detect.h"

namespace pc::terminal {

// The facts of a compiled entry (legacy 16-bit or extended 32-bit numbers);
// all unknown when the data is not an entry or is cut short before them.
codec::TerminfoFacts TerminfoOf(const std::uint8_t* data, std::size_t length);

// Looks TERM up in the usual terminfo folders; all unknown when not found.
codec::TerminfoFacts ReadTerminfo(const char* term);

}  // namespace pc::terminal
