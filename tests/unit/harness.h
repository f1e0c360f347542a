// Runs the program on the virtual machine and reads back what it left.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "pc/pc.h"
#include "pc/virtual/virtual.h"

namespace testing_harness {

inline constexpr int kScriptEnded = -1000;

// Runs the whole program on the keys already pushed; the exit code, or
// kScriptEnded when the program asked for a key the script did not have.
inline int RunProgram() {
    try {
        app::Run();
    } catch (const pc::virt::ExitCalled& e) {
        return e.code;
    } catch (const pc::virt::ScriptExhausted&) {
        return kScriptEnded;
    }
    return kScriptEnded;
}

inline void PushUp() { pc::virt::PushExtended(0x48); }
inline void PushDown() { pc::virt::PushExtended(0x50); }

// Keys from the title to the form of a department (1-5), by the Down arrow.
inline void PushOpenForm(int department) {
    pc::virt::PushText("x");  // the title's key
    for (int i = 1; i < department; ++i) PushDown();
    pc::virt::PushText("\r");
}

// Up, then Enter on "Exit Lumo-App".
inline void PushExit() {
    PushUp();
    pc::virt::PushText("\r");
}

inline void PushAnswers(std::span<const std::string_view> answers) {
    for (std::string_view a : answers) {
        pc::virt::PushText(a);
        pc::virt::PushText("\r");
    }
}

}  // namespace testing_harness
