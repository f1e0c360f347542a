// The stand-in PC as a web page: video memory and the DAC drawn on a canvas,
// keys from the page's keyboard events, records kept in the page's memory and
// offered as downloads. The page's side lives in page.js (Module.page); the
// blocking waits suspend the program through ASYNCIFY, so while it waits the
// page runs nothing at all.
#include <emscripten.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "pc/codec/timeline.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/web/screen.h"
#include "pc/web/text_view.h"

// clang-format off
EM_JS(void, JsStart, (const std::uint8_t* pixels, int width, int height, const char32_t* glyphs), {
    Module.page.start(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height,
                      Array.from(HEAPU32.subarray(glyphs >> 2, (glyphs >> 2) + 256)));
});
EM_JS(void, JsPresent, (int x, int y, int width, int height, int column, int row, int startLine, int endLine,
                        int cursorRgb, double began), {
    Module.page.present(x, y, width, height, column, row, startLine, endLine, cursorRgb, began);
});
EM_JS(void, JsView, (const char* text, std::size_t length), {
    Module.page.view(new TextDecoder().decode(HEAPU8.subarray(text, text + length)));
});
EM_JS(int, JsTakeKey, (), { return Module.page.takeKey(); });
EM_JS(int, JsBreakPending, (), { return Module.page.breakPending ? 1 : 0; });
EM_JS(int, JsTakeBreak, (), {
    const b = Module.page.breakPending;
    Module.page.breakPending = false;
    return b ? 1 : 0;
});
EM_JS(void, JsFlushKeys, (), { Module.page.flushKeys(); });
EM_ASYNC_JS(void, JsWaitForKey, (), { await Module.page.keyArrives(); });
EM_ASYNC_JS(void, JsSleepUntil, (double deadline, int ms), { await Module.page.sleepUntil(deadline, ms); });
EM_JS(int, JsCreateFile, (const std::uint8_t* name, std::size_t length), {
    return Module.page.createFile(HEAPU8.slice(name, name + length));
});
EM_JS(int, JsWriteFile, (int handle, const std::uint8_t* data, std::size_t length), {
    return Module.page.writeFile(handle, HEAPU8.slice(data, data + length)) ? 1 : 0;
});
EM_JS(int, JsCloseFile, (int handle), { return Module.page.closeFile(handle) ? 1 : 0; });
EM_JS(void, JsStandardOutput, (const char* text, std::size_t length), {
    Module.page.standardOutput(HEAPU8.slice(text, text + length));
});
// The program is over: the page says so, and this run never resumes.
EM_ASYNC_JS(void, JsExit, (int code), {
    Module.page.exit(code);
    await new Promise(() => {});
});
// clang-format on

namespace pc {
namespace {

// The waits' timeline, as in the terminal.
codec::Timeline timeline;

// The text view the page was last given: it hears again only of a change.
std::array<char, 8192> viewText{}, shownView{};
std::size_t shownLength = 0;

void UpdateView() {
    const std::size_t n = web::DescribeScreen(viewText.data(), viewText.size());
    if (n == shownLength && std::memcmp(viewText.data(), shownView.data(), n) == 0) return;
    std::memcpy(shownView.data(), viewText.data(), n);
    shownLength = n;
    JsView(shownView.data(), n);
}

void Present() {
    const double began = emscripten_get_now();
    const web::Rect r = web::DrawChangedCells();
    const machine::Cursor& c = machine::CursorState();
    const std::uint8_t attribute = machine::Video()[(c.row * kColumns + c.column) * 2 + 1];
    JsPresent(r.x, r.y, r.width, r.height, c.column, c.row, c.startLine, c.endLine,
              static_cast<int>(web::TextColourRgb(attribute & 0x0F)), began);
    UpdateView();
}

}  // namespace

void PowerOn() {
    static char32_t glyphs[256];
    for (int i = 0; i < 256; ++i) glyphs[i] = cp437::ToUnicode(static_cast<std::uint8_t>(i));
    JsStart(web::Pixels(), web::kWidth, web::kHeight, glyphs);
    web::InvalidateScreen();
    shownLength = ~std::size_t{0};
    Present();
}

void Beep() {}

std::uint16_t ReadKey() {
    for (;;) {
        if (JsBreakPending()) return kBreakKey;
        const int key = JsTakeKey();
        if (key >= 0) return static_cast<std::uint16_t>(key);
        Present();
        // A wait for a key breaks the chain of timer deadlines.
        timeline.Break();
        JsWaitForKey();
    }
}

void FlushKeyboard() { JsFlushKeys(); }

bool TakeBreak() { return JsTakeBreak() != 0; }

void WaitMilliseconds(std::uint16_t ms) {
    Present();
    // The page's clock is in milliseconds, the timeline's in nanoseconds.
    const auto now = static_cast<std::int64_t>(emscripten_get_now() * 1e6);
    JsSleepUntil(static_cast<double>(timeline.Deadline(now, ms)) / 1e6, ms);
}

int CreateFile(const std::uint8_t* name, std::size_t length, FileHandle& handle) {
    if (length == 0) return kFileNotFound;  // as the terminal's open gives
    handle = JsCreateFile(name, length);
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* data, std::size_t length, std::size_t& written) {
    written = 0;
    if (!JsWriteFile(handle, data, length)) return kInvalidHandle;
    written = length;
    return 0;
}

int CloseFile(FileHandle handle) { return JsCloseFile(handle) ? 0 : kInvalidHandle; }

void WriteStandardOutput(const char* text, std::size_t length) { JsStandardOutput(text, length); }

void Exit(int code) {
    Present();
    JsExit(code & 0xFF);
    std::abort();  // not reached: the exit never resumes
}

// A page is never hung up or told to terminate: the program ends only its own ways.
int TakeEndRequest() { return 0; }

void EndAsRequested(int request) { Exit(128 + request); }

}  // namespace pc

namespace pc::backend {

void PortWritten(std::uint16_t, std::uint8_t) {}
void CursorShapeSet(std::uint8_t, std::uint8_t) {}

}  // namespace pc::backend
