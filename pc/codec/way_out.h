// The way out: the bytes that put a terminal back as it was found and leave
// its cursor where the prompt may stand, built from what the session published
// after its last frame. The normal exit and the signal handlers both write
// these, so it is async-signal-safe: it reads its argument and writes into the
// caller's buffer, nothing else.
#pragma once

#include <cstddef>

#include "pc/pc.h"

namespace pc::codec {

struct WayOut {
    // The session's modes are on (raw, bracketed paste): something to put
    // back. Off before it starts and once the terminal is back as found.
    bool modesOn = false;
    int columns = kColumns;  // the terminal's size
    int rows = kRows;
    // Renderer::RowsShowing after the last frame.
    int rowsShowing = 0;
    // The DECSCUSR style (0-6) the terminal said it had; -1 when it did not,
    // and then none is sent.
    int cursorStyle = -1;
    // A frame's synchronized output begun and not ended (FrameFlow::InsideSync).
    bool syncOpen = false;
};

inline constexpr std::size_t kWayOutBytes = 64;

// Synchronized output ended first where a frame was cut short inside it (so it
// still shows), colours,
// bracketed paste, the cursor's style and the cursor shown; then the cursor
// under the screen where the terminal has room, or in one of exactly 25 rows
// under the last row that shows anything, so that nothing scrolls out of view.
// Returns how many bytes of out (kWayOutBytes) it filled; none with the modes off.
std::size_t BuildWayOut(const WayOut& state, char* out);

}  // namespace pc::codec
