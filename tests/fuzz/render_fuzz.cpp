// libFuzzer target for the screen renderer: tests/fuzz/run.sh render builds and runs it.
// The input drives one Renderer through a run of frames (block art, fades,
// cursor changes, resizes), each fed whole to libvterm. What must hold for any
// input: no crash, overrun or undefined behaviour (the sanitizers watch), every
// frame inside the renderer's buffer, nothing sent again for a screen already
// shown, and after each frame on a terminal of 80 x 25 or more the terminal
// showing what the machine's screen looks like to a person, cursor included.
#include <vterm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "pc/codec/colours.h"
#include "pc/codec/palette16.h"
#include "pc/codec/render.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/fuzz/reader.h"

namespace {

using pc::kColumns;
using pc::kRows;
using pc::codec::ColourMode;
using fuzz::Reader;
using pc::machine::Rgb6;

[[noreturn]] void Fail(const char* what, int row = -1, int column = -1) {
    std::fprintf(stderr, "render_fuzz: %s (row %d, column %d)\n", what, row, column);
    std::abort();
}

// A colour as the terminal holds it, comparable across the modes: 24-bit
// values (1RRGGBB), palette indexes (20000NN) and the terminal's default (0) kept apart.
constexpr std::uint32_t kDefault = 0, kRgb = 1u << 24, kIndexed = 2u << 24;

// What a person sees in a cell: a solid colour (blank, full block, or a glyph
// in its own background), a half block in its upper or left form, or a glyph
// with both colours.
struct Look {
    char32_t glyph;  // 0 for a solid colour
    std::uint32_t fg, bg;
    bool operator==(const Look&) const = default;
};

Look LookOf(char32_t glyph, std::uint32_t fg, std::uint32_t bg) {
    if (glyph == U'\u2584') glyph = U'\u2580', std::swap(fg, bg);  // lower half -> upper
    if (glyph == U'\u2590') glyph = U'\u258C', std::swap(fg, bg);  // right half -> left
    if (glyph == 0 || glyph == U' ' || glyph == U'\u00A0') return {0, 0, bg};
    if (glyph == U'\u2588') return {0, 0, fg};
    if (fg == bg) return {0, 0, bg};
    return {glyph, fg, bg};
}

// The machine's side: a DAC colour as the mode shows it, from the public
// colour rules, not the renderer's tokens.
std::uint32_t Shown(ColourMode mode, const Rgb6& c, const pc::codec::Palette16& theme) {
    using pc::codec::Widen;
    const std::uint8_t r = Widen(c.red), g = Widen(c.green), b = Widen(c.blue);
    switch (mode) {
    case ColourMode::TrueColour: return kRgb | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    case ColourMode::Palette256: return kIndexed | static_cast<std::uint32_t>(pc::codec::Nearest256(r, g, b));
    case ColourMode::Ansi16: {
        const std::uint32_t rgb = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
        return kIndexed | static_cast<std::uint32_t>(pc::codec::AnsiColour(pc::codec::Nearest16(rgb, theme)));
    }
    }
    return kDefault;
}

Look MachineLook(std::uint8_t glyph, std::uint8_t attribute, const std::array<std::uint32_t, 16>& shown) {
    const std::uint32_t fg = shown[attribute & 15], bg = shown[attribute >> 4 & 7];  // bit 7 blinks: not shown
    const char32_t cp = glyph == 0x00 || glyph == 0xFF ? U' ' : pc::cp437::ToUnicode(glyph);
    return LookOf(cp, fg, bg);
}

// libvterm as the terminal: nothing of ours between the bytes and what it shows.
class Model {
public:
    Model(int columns, int rows) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.settermprop = OnProp;
            return c;
        }();
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Model() { vterm_free(vt_); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void Resize(int columns, int rows) { vterm_set_size(vt_, rows, columns); }
    void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    Look At(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
        std::uint32_t fg = Colour(c.fg, false), bg = Colour(c.bg, true);
        if (c.attrs.reverse) std::swap(fg, bg);
        if (c.chars[1] != 0) Fail("a cell holds more than one character", row, column);
        return LookOf(c.chars[0], fg, bg);
    }
    VTermPos Cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    bool cursorVisible = true;
    int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;

private:
    static int OnProp(VTermProp prop, VTermValue* val, void* user) {
        auto* m = static_cast<Model*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) m->cursorVisible = val->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) m->cursorShape = val->number;
        return 1;
    }
    static std::uint32_t Colour(const VTermColor& c, bool background) {
        if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return kDefault;
        if (VTERM_COLOR_IS_INDEXED(&c)) return kIndexed | c.indexed.idx;
        return kRgb | std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
    }
    VTerm* vt_;
    VTermScreen* screen_;
};

// The power-on colours: the default palette registers into the EGA table.
std::array<Rgb6, 16> PowerOnColours() {
    std::array<Rgb6, 16> c{};
    for (int i = 0; i < 16; ++i) c[static_cast<std::size_t>(i)] = pc::machine::EgaColour(pc::machine::kPowerOnPalette[i]);
    return c;
}

// Glyphs that block art is drawn with, and the blanks.
constexpr std::uint8_t kArtGlyphs[] = {0xDC, 0xDD, 0xDE, 0xDF, 0xDB, 0x20, 0x00, 0xFF, 0xB0, 0xB1, 0xB2, 0xFE};

struct Run {
    ColourMode mode;
    pc::codec::Palette16 theme = pc::codec::kStandard16;
    bool styles = true;
    std::array<std::uint8_t, pc::kVideoBytes> video{};
    std::array<Rgb6, 16> base = PowerOnColours();  // what a fade steps towards
    pc::codec::FrameInput in;
    int columns = kColumns, rows = kRows;

    void Check(const Model& m, int rowsShowing) const {
        // The screen's colours as the modes choose them, together (colours.h).
        std::array<std::uint32_t, 16> shown =
            pc::codec::ColoursShown(mode, in.colours, pc::codec::MeetingsOf(video.data()), theme);
        for (std::uint32_t& t : shown) {
            t = mode == ColourMode::TrueColour ? kRgb | t
                : mode == ColourMode::Ansi16   ? kIndexed | static_cast<std::uint32_t>(pc::codec::AnsiColour(static_cast<int>(t)))
                                               : kIndexed | t;
        }
        const Look black{0, 0, Shown(mode, Rgb6{0, 0, 0}, theme)};
        int lastShowing = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * kColumns + c) * 2;
                const Look look = MachineLook(video[i], video[i + 1], shown);
                const Look got = m.At(r, c);
                if (!(got == look)) {
                    std::fprintf(stderr, "render_fuzz: want U+%04X %07X on %07X, the terminal shows U+%04X %07X on %07X\n",
                                 static_cast<unsigned>(look.glyph), look.fg, look.bg, static_cast<unsigned>(got.glyph), got.fg, got.bg);
                    Fail("the terminal shows a cell other than the machine's screen", r, c);
                }
                if (!(look == black)) lastShowing = r + 1;
            }
        }
        if (rowsShowing != lastShowing) {
            std::fprintf(stderr, "render_fuzz: %d rows counted as showing anything, %d do\n", rowsShowing, lastShowing);
            std::abort();
        }
        // Past the 80 x 25 screen the terminal shows nothing but blanks.
        for (int r = 0; r < rows; ++r)
            for (int c = r < kRows ? kColumns : 0; c < columns; ++c)
                if (m.At(r, c).glyph != 0) Fail("a glyph outside the screen", r, c);
        const pc::machine::Cursor& cur = in.cursor;
        if (pc::machine::CursorHidden(cur)) {
            if (m.cursorVisible) Fail("the cursor shows while the BIOS hides it");
            return;
        }
        if (!m.cursorVisible) Fail("the cursor is hidden while the BIOS shows it");
        const VTermPos pos = m.Cursor();
        if (cur.row < kRows && cur.column < kColumns && (pos.row != cur.row || pos.col != cur.column))
            Fail("the cursor is not where the BIOS has it", pos.row, pos.col);
        // A BIOS cursor starting in the cell's top half shows as a block, else an underline.
        const int shape = (cur.startLine & 0x1F) <= 3 ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        if (styles && m.cursorShape != shape) Fail("the cursor's shape is not the BIOS's");
    }
};

void SetCell(Run& run, std::size_t cell, std::uint8_t glyph, std::uint8_t attribute) {
    run.video[cell * 2] = glyph;
    run.video[cell * 2 + 1] = attribute;
}

void Mutate(Run& run, Reader& r, pc::codec::Renderer& renderer, Model& model) {
    switch (r.Byte() % 8) {
    case 0: {  // cells anywhere, anything in them
        for (int n = 1 + r.Byte() % 16; n > 0; --n) {
            const std::size_t cell = (std::size_t{r.Byte()} << 8 | r.Byte()) % (kColumns * kRows);
            SetCell(run, cell, r.Byte(), r.Byte());
        }
        break;
    }
    case 1: {  // a patch of one glyph and attribute, as block art is drawn
        const int top = r.Byte() % kRows, left = r.Byte() % kColumns;
        const int height = 1 + r.Byte() % kRows, width = 1 + r.Byte() % kColumns;
        const std::uint8_t pick = r.Byte();
        const std::uint8_t glyph = pick < 200 ? kArtGlyphs[pick % sizeof kArtGlyphs] : r.Byte();
        const std::uint8_t attribute = r.Byte();
        for (int y = top; y < top + height && y < kRows; ++y)
            for (int x = left; x < left + width && x < kColumns; ++x) SetCell(run, static_cast<std::size_t>(y * kColumns + x), glyph, attribute);
        break;
    }
    case 2: {  // the whole screen in a few colours, or noise: every cell may change
        std::uint8_t attributes[4];
        for (std::uint8_t& a : attributes) a = r.Byte();
        const bool noise = attributes[0] == attributes[1];
        std::uint32_t seed = std::uint32_t{r.Byte()} << 8 | r.Byte();
        for (std::size_t cell = 0; cell < kColumns * kRows; ++cell) {
            seed = seed * 1664525u + 1013904223u;
            if (noise)
                SetCell(run, cell, static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 16));
            else
                SetCell(run, cell, kArtGlyphs[(seed >> 16) % 6], attributes[(seed >> 24) % 4]);
        }
        break;
    }
    case 3: {  // one text colour
        Rgb6& c = run.in.colours[r.Byte() % 16];
        c = Rgb6{static_cast<std::uint8_t>(r.Byte() & 0x3F), static_cast<std::uint8_t>(r.Byte() & 0x3F),
                 static_cast<std::uint8_t>(r.Byte() & 0x3F)};
        if (r.Byte() % 2) run.base = run.in.colours;
        break;
    }
    case 4: {  // a fade step: all 16 colours at once
        const int level = r.Byte() % 64;
        for (std::size_t i = 0; i < 16; ++i) {
            const Rgb6& b = run.base[i];
            run.in.colours[i] = Rgb6{static_cast<std::uint8_t>(b.red * level / 63), static_cast<std::uint8_t>(b.green * level / 63),
                                     static_cast<std::uint8_t>(b.blue * level / 63)};
        }
        break;
    }
    case 5: {  // the cursor: shape (bit 5 of the start line hides it), position
        const std::uint8_t how = r.Byte();
        run.in.cursor.startLine = how < 64 ? r.Byte() : how % 8 | (how & 0x40 ? 0x20 : 0);
        run.in.cursor.endLine = r.Byte() % 8;
        const std::uint8_t column = r.Byte(), row = r.Byte();
        run.in.cursor.column = how & 0x80 ? column : column % kColumns;
        run.in.cursor.row = how & 0x80 && how & 1 ? row : row % kRows;
        break;
    }
    case 6: {  // the terminal resized: the host redraws in full
        static constexpr int kSizes[][2] = {{80, 25}, {81, 26}, {120, 40}, {79, 25}, {80, 24}, {40, 12}, {1, 1}, {200, 60}};
        const std::uint8_t pick = r.Byte();
        if (pick < 224) {
            run.columns = kSizes[pick % 8][0];
            run.rows = kSizes[pick % 8][1];
        } else {
            run.columns = 1 + r.Byte() % 160;
            run.rows = 1 + r.Byte() % 60;
        }
        model.Resize(run.columns, run.rows);
        renderer.Invalidate();
        break;
    }
    case 7: {  // a resume, or a bell
        if (r.Byte() % 2) renderer.Invalidate(); else renderer.Bell();
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    Run run;
    const std::uint8_t options = r.Byte();
    run.mode = static_cast<ColourMode>(options % 3);
    run.styles = (options & 0x40) == 0;
    if (options & 0x80) {  // a terminal with a theme of its own
        for (std::uint32_t& c : run.theme) c = std::uint32_t{r.Byte()} << 16 | std::uint32_t{r.Byte()} << 8 | r.Byte();
    }
    static pc::codec::Renderer renderer;  // large: kept between inputs, set anew each time
    renderer.SetMode(run.mode);
    renderer.SetPalette16(run.theme);
    renderer.SetCursorStyles(run.styles);
    renderer.SetDrawing((options & 0x08) != 0, (options & 0x10) != 0);
    renderer.SetTabStops((options & 0x20) != 0);  // libvterm starts with a stop every 8 columns
    renderer.SetWholeFrames((options & 0x04) != 0);  // checked at each frame's end, as such a terminal shows it
    renderer.SetSlowLink((options & 0x04) != 0);     // so that screens over others are made from an erase too
    for (std::size_t cell = 0; cell < kColumns * kRows; ++cell) SetCell(run, cell, 0x20, 0x07);
    run.in.video = run.video.data();
    run.in.colours = run.base;
    Model model(run.columns, run.rows);

    for (int frame = 0; frame < 64 && r.More(); ++frame) {
        for (int n = 1 + r.Byte() % 4; n > 0 && r.More(); --n) Mutate(run, r, renderer, model);
        const std::string_view bytes = renderer.Render(run.in, run.columns, run.rows);
        if (bytes.size() >= pc::codec::Renderer::kBufferSize) Fail("a frame filled the renderer's buffer");
        model.Feed(bytes);
        if (run.columns >= kColumns && run.rows >= kRows) run.Check(model, renderer.RowsShowing());
        if (!renderer.Render(run.in, run.columns, run.rows).empty()) Fail("a frame sent again for the same screen");
    }
    return 0;
}
