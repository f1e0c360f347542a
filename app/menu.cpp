#include "app/app.h"
#include "app/catalogue.h"
#include "console/console.h"
#include "display/display.h"

namespace app {
namespace {

constexpr int kLabelColumn = 61;
constexpr int kExitEntry = 6;

int selection = 1;

void WriteLabel(int entry) {
    console::WriteText(MenuLabels[static_cast<std::size_t>(entry - 1)]);
    console::CheckIoResult();
}

void DrawLabels() {
    console::SetColors(0, 9);
    for (int entry = 1; entry <= kMenuEntries; ++entry) {
        console::MoveCursor(kLabelColumn, 5 + entry);
        if (entry >= 2) console::SetColors(0, 15);
        WriteLabel(entry);
    }
}

// Returns the chosen entry once Enter or Esc ends the key loop.
int RunKeyLoop() {
    for (;;) {
        MenuAction action = ReadMenuKey();
        if (action == MenuAction::None) continue;
        console::SetColors(0, 15);
        WriteLabel(selection);
        if (action == MenuAction::Up) {
            selection = selection <= 1 ? kExitEntry : selection - 1;
        } else if (action == MenuAction::Down) {
            selection = selection >= kExitEntry ? 1 : selection + 1;
        }
        console::SetColors(0, 9);
        console::MoveCursor(kLabelColumn, 5 + selection);
        WriteLabel(selection);
        console::MoveCursor(kLabelColumn, 5 + selection);
        if (action == MenuAction::Select || action == MenuAction::Cancel) return selection;
    }
}

}  // namespace

void Run() {
    console::OpenConsole();
    display::InitCursorControl();
    TitleSequence();
    RunMenu();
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

MenuAction ReadMenuKey() {
    std::uint8_t code = console::ReadKeyCode();
    if (code == 0) {
        std::uint8_t scan = console::ReadKeyCode();
        if (scan == 0x48) return MenuAction::Up;
        if (scan == 0x50) return MenuAction::Down;
        return MenuAction::None;
    }
    if (code == 0x0D) return MenuAction::Select;
    if (code == 0x1B) return MenuAction::Cancel;
    return MenuAction::None;
}

void RunMenu() {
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
        console::MoveCursor(kLabelColumn, 6);
        selection = 1;
        int chosen = RunKeyLoop();
        console::SetColors(7, 1);
        if (chosen == kExitEntry) {
            display::FadeOut();
            console::ClearScreen();
            display::ShowScreen(display::ExitScreen);
            display::FadeIn();
            console::Terminate(1);
        }
        RunApplication(chosen);
    }
}

}  // namespace app
