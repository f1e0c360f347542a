#include "app/app.h"
#include "app/catalogue.h"
#include "app/colours.h"
#include "console/console.h"
#include "display/display.h"

namespace app {
namespace {

constexpr int kLabelColumn = 61;
constexpr int kExitEntry = 6;
constexpr int kExitCode = 1;  // what the Exit entry ends with: a normal end is never 0

// The label of entry n stands on row 5 + n, inside the menu image's box.
constexpr int LabelRow(int entry) { return 5 + entry; }

// Scan codes of the two arrows the menu moves by.
constexpr std::uint8_t kUpArrow = 0x48;
constexpr std::uint8_t kDownArrow = 0x50;

int selection = 1;

void WriteLabel(int entry) { console::WriteText(MenuLabels[static_cast<std::size_t>(entry - 1)]); }

void DrawLabels() {
    SetColors(kHighlightColours);
    for (int entry = 1; entry <= kMenuEntries; ++entry) {
        console::MoveCursor(kLabelColumn, LabelRow(entry));
        if (entry >= 2) SetColors(kLabelColours);
        WriteLabel(entry);
    }
}

// One decoded key; a key that is none of the four gives None.
enum class MenuAction { Up = 0, Down = 1, Select = 2, Cancel = 3, None = 4 };

MenuAction ReadMenuKey() {
    std::uint8_t code = console::ReadKeyCode();
    if (code == console::kExtendedKey) {
        std::uint8_t scan = console::ReadKeyCode();
        if (scan == kUpArrow) return MenuAction::Up;
        if (scan == kDownArrow) return MenuAction::Down;
        return MenuAction::None;
    }
    // Plain codes only: "H" and "P" are the arrows' scan codes, but not arrows.
    if (code == console::kEnter) return MenuAction::Select;
    if (code == console::kEsc) return MenuAction::Cancel;
    return MenuAction::None;
}

// Returns the chosen entry once Enter or Esc ends the key loop.
int RunKeyLoop() {
    for (;;) {
        MenuAction action = ReadMenuKey();
        if (action == MenuAction::None) continue;
        SetColors(kLabelColours);
        WriteLabel(selection);
        if (action == MenuAction::Up) {
            selection = selection <= 1 ? kExitEntry : selection - 1;
        } else if (action == MenuAction::Down) {
            selection = selection >= kExitEntry ? 1 : selection + 1;
        }
        SetColors(kHighlightColours);
        console::MoveCursor(kLabelColumn, LabelRow(selection));
        WriteLabel(selection);
        console::MoveCursor(kLabelColumn, LabelRow(selection));
        if (action == MenuAction::Select || action == MenuAction::Cancel) return selection;
    }
}

void TitleSequence() {
    display::SavePalette();
    display::HideCursor();
    display::FadeOut();
    console::ClearScreen();
    display::ShowScreen(display::TitleScreen);
    display::FadeIn();
    console::ReadKeyCode();  // any key; the title itself asks for one
}

[[noreturn]] void RunMenu() {
    bool fromTitle = true;
    for (;;) {
        if (fromTitle) {
            display::FadeOut();
            console::ClearScreen();
            fromTitle = false;
        }
        display::ShowScreen(display::MenuScreen);
        display::FadeIn();
        DrawLabels();
        console::MoveCursor(kLabelColumn, LabelRow(1));
        selection = 1;
        int chosen = RunKeyLoop();
        SetColors(kAnswerColours);
        if (chosen == kExitEntry) {
            display::FadeOut();
            console::ClearScreen();
            display::ShowScreen(display::ExitScreen);
            display::FadeIn();
            console::Terminate(kExitCode);
        }
        RunApplication(chosen);
    }
}

}  // namespace

void Run() {
    console::OpenConsole();
    display::InitCursorControl();
    TitleSequence();
    RunMenu();
}

}  // namespace app
