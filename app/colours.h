// The colour pairs the program sets: (background, foreground), as SetColors takes them.
#pragma once

#include "console/console.h"

namespace app {

struct ColourPair {
    int background;
    int foreground;
};

inline constexpr ColourPair kHighlightColours{console::kBlack, console::kLightBlue};  // 09h, the menu's chosen label
inline constexpr ColourPair kLabelColours{console::kBlack, console::kWhite};          // 0Fh, as the menu image has them
inline constexpr ColourPair kPanelColours{console::kLightGrey, console::kDarkGrey};   // 78h, the form's own wording
// 71h: typed answers stand out from the panel; the menu leaves them in effect,
// and the Ansi form, which writes no overlays, relies on that.
inline constexpr ColourPair kAnswerColours{console::kLightGrey, console::kBlue};

inline void SetColors(ColourPair pair) { console::SetColors(pair.background, pair.foreground); }

}  // namespace app
