/*
 * Runs terminal output through libvterm and reads the resulting screen back as a Snapshot. Bytes
 * fed in change libvterm's own cell grid, while cursor visibility, shape and blink arrive through
 * a callback and are kept in the model's members. Taking a snapshot joins the two: cells and
 * cursor position are asked of libvterm, the rest comes from those members.
 */
#include "bench/terminal_model.h"

#include <vterm.h>

#include <utility>

namespace bench {
namespace {

int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* m = static_cast<TerminalModel*>(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: m->SetCursorVisible(val->boolean != 0); break;
        case VTERM_PROP_CURSORSHAPE: m->SetCursorShape(val->number); m->SetStyleSeen(); break;
        case VTERM_PROP_CURSORBLINK: m->SetCursorBlink(val->boolean != 0); m->SetStyleSeen(); break;
        default: break;
    }
    // libvterm stores a new property value only when the callback returns nonzero.
    return 1;
}

VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = OnTermProp;
    return c;
}();

Colour ToColour(const VTermScreen* screen, VTermColor c, bool background) {
    Colour out;
    // Tested before the conversion, which turns c, a local copy, into plain RGB.
    out.isDefault = background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c);
    if (out.isDefault) return out;
    vterm_screen_convert_color_to_rgb(screen, &c);
    out.red = c.rgb.red;
    out.green = c.rgb.green;
    out.blue = c.rgb.blue;
    return out;
}

}  // namespace

TerminalModel::TerminalModel() {
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Set before the reset, so that the properties the reset announces reach this object.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

TerminalModel::~TerminalModel() { vterm_free(vt_); }

void TerminalModel::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

Snapshot TerminalModel::Snap() const {
    Snapshot s;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            VTermScreenCell vc{};
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc);
            Cell& cell = s.cells[static_cast<std::size_t>(r * kColumns + c)];
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && k < 6; ++k) {
                std::uint32_t cp = vc.chars[k];
                // Zero ends the list; 0xFFFFFFFF marks the right half of a wide character.
                if (cp == 0 || cp == 0xFFFFFFFFu) break;
                cell.chars[static_cast<std::size_t>(k)] = cp;
            }
            cell.fg = ToColour(screen_, vc.fg, false);
            cell.bg = ToColour(screen_, vc.bg, true);
            // Swapped after ToColour, because its default test differs for foreground and
            // background.
            if (vc.attrs.reverse) std::swap(cell.fg, cell.bg);
        }
    }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    s.cursorRow = pos.row;
    s.cursorColumn = pos.col;
    s.cursorVisible = cursorVisible_;
    if (styleSeen_) {
        // DECSCUSR: 1/2 block, 3/4 underline, 5/6 bar; odd blinks.
        int base = cursorShape_ == VTERM_PROP_CURSORSHAPE_UNDERLINE ? 3
                   : cursorShape_ == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? 5
                                                                     : 1;
        // A steady underline gives 3 + 1 = 4, a blinking bar 5 + 0 = 5.
        s.cursorStyle = base + (cursorBlink_ ? 0 : 1);
    }
    return s;
}

}  // namespace bench
