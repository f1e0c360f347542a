#include "pc/codec/way_out.h"

#include "pc/codec/sequences.h"
#include "pc/codec/text_out.h"

namespace pc::codec {

std::size_t BuildWayOut(const WayOut& state, char* out) {
    if (!state.modesOn) return 0;
    TextOut text(out, kWayOutBytes);
    if (state.syncOpen) text.Put(seq::kSyncEnd);
    text.Put(seq::kResetColours);
    text.Put(seq::kPasteOff);
    if (state.cursorStyle >= 0 && state.cursorStyle <= 6) {
        text.Put(seq::kCsi);
        text.PutNumber(static_cast<unsigned>(state.cursorStyle));
        text.Put(seq::kCursorStyle);
    }
    text.Put(seq::kShowCursor);
    const int promptRow = state.rows > kRows ? kRows + 1 : state.rowsShowing + 1;
    const bool placed = state.columns >= kColumns && state.rows >= kRows && promptRow >= 1 && promptRow <= state.rows;
    // Where the screen is not drawn whole (a notice in a small terminal), or
    // has no row to spare: under its last row, scrolling if need be.
    text.Put(seq::kCsi);
    text.PutNumber(static_cast<unsigned>(placed ? promptRow : kRows));
    text.Put(seq::kParameterSeparator);
    text.Put("1");
    text.Put(seq::kPosition);
    if (!placed) text.Put("\r\n");
    return text.View().size();
}

}  // namespace pc::codec
