// A terminal that takes bytes and tells what it shows: libvterm, 80 x 25.
#pragma once

#include <string_view>

#include "bench/references.h"

struct VTerm;
struct VTermScreen;

namespace bench {

class TerminalModel {
public:
    TerminalModel();
    ~TerminalModel();
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    void Feed(std::string_view bytes);
    Snapshot Snap() const;

    // Called by libvterm.
    void SetCursorVisible(bool v) { cursorVisible_ = v; }
    void SetCursorShape(int shape) { cursorShape_ = shape; }
    void SetCursorBlink(bool b) { cursorBlink_ = b; }
    void SetStyleSeen() { styleSeen_ = true; }

private:
    VTerm* vt_;
    VTermScreen* screen_;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;  // block
    bool cursorBlink_ = true;
    bool styleSeen_ = false;
};

}  // namespace bench
