#include "pc/codec/way_out.h"

#include "pc/codec/text_out.h"

namespace pc::codec {

std::size_t BuildWayOut(const WayOut& state, char* out) {
    if (!state.modesOn) return 0;
    TextOut text(out, kWayOutBytes);
    text.Put("\x1b[?2026l\x1b[0m\x1b[?2004l");
    if (state.cursorStyle >= 0 && state.cursorStyle <= 6) {
        text.Put("\x1b[");
        text.PutNumber(static_cast<unsigned>(state.cursorStyle));
        text.Put(" q");
    }
    text.Put("\x1b[?25h");
    const int promptRow = state.rows > kRows ? kRows + 1 : state.rowsShowing + 1;
    const bool placed = state.columns >= kColumns && state.rows >= kRows && promptRow >= 1 && promptRow <= state.rows;
    // Where the screen is not drawn whole (a notice in a small terminal), or
    // has no row to spare: under its last row, scrolling if need be.
    text.Put("\x1b[");
    text.PutNumber(static_cast<unsigned>(placed ? promptRow : kRows));
    text.Put(placed ? ";1H" : ";1H\r\n");
    return text.View().size();
}

}  // namespace pc::codec
