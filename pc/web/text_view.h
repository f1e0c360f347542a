// What the screen says, in words, for the page's text view (a screen reader's
// way in, and where a tap on the menu lands). Read from video memory and the
// cursor alone, as a person reads the screen: the program is not asked.
#pragma once

#include <cstddef>

namespace pc::web {

// Writes the reading as UTF-8 lines, each ending in '\n'; returns its length
// (cut short at room). The first line is the kind:
//   "menu": then the highlighted entry's number (1-based), then a line per
//           entry: its row (1-based), a tab, its label;
//   "form": then the field's label, then its answer as the screen shows it;
//   "screen": nothing more of its own.
// Then, for every kind, the screen's phrases, a line each, top to bottom.
std::size_t DescribeScreen(char* out, std::size_t room);

}  // namespace pc::web
