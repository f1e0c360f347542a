#include "app/app.h"
#include "app/catalogue.h"
#include "app/colours.h"
#include "console/console.h"
#include "display/display.h"

namespace app {
namespace {

struct AnswerField {
    int column;
    int row;
    bool masked;
};

constexpr int kFieldCount = 20;
// The handle and the abbreviation open the record together, so the record
// begins after the second field; every later answer follows its own read.
constexpr int kHandleField = 1;
constexpr int kAbbreviationField = 2;

// In reading order; field n is entry n - 1. Field 13, the Nup, shows asterisks.
constexpr std::array<AnswerField, kFieldCount> kFields = {{
    {13, 8, false},  {30, 9, false},  {16, 10, false}, {21, 11, false}, {20, 12, false},
    {21, 13, false}, {14, 14, false}, {10, 15, false}, {19, 16, false}, {23, 17, false},
    {15, 18, false}, {19, 19, false}, {10, 20, true},  {43, 10, false}, {46, 11, false},
    {39, 13, false}, {39, 15, false}, {39, 17, false}, {39, 19, false}, {39, 21, false},
}};

// The current form's answers; each stays until the next form reuses its slot.
std::array<console::ShortString, kFieldCount> answers;

// The line end only moves the cursor on.
void WriteOverlay(const Overlay& overlay) {
    console::MoveCursor(overlay.column, overlay.row);
    console::WriteLine(overlay.text);
}

}  // namespace

void RunApplication(int department) {
    const Department& d = DepartmentEntry(department);
    display::FadeOut();
    console::ClearScreen();
    display::ShowScreen(display::FormScreen);
    if (HasOverlays(d)) {
        SetColors(kPanelColours);
        for (const Overlay& overlay : d.overlays) WriteOverlay(overlay);
    }
    display::FadeIn();
    // The Ansi form keeps the colours the menu left in effect.
    if (HasOverlays(d)) SetColors(kAnswerColours);
    display::RestoreCursor();

    for (int field = 1; field <= kFieldCount; ++field) {
        const AnswerField& f = kFields[static_cast<std::size_t>(field - 1)];
        console::ShortString& answer = answers[static_cast<std::size_t>(field - 1)];
        console::MoveCursor(f.column, f.row);
        console::ReadLine(answer, f.masked);
        if (field == kAbbreviationField) {
            BeginRecord(department, answers[kHandleField - 1].View(), answer.View());
        } else if (field > kAbbreviationField) {
            WriteAnswerLine(field, answer.View());
        }
    }
    FinishRecord();

    display::HideCursor();
    display::FadeOut();
    console::ClearScreen();
}

}  // namespace app
