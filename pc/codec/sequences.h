// What goes over the wire to the terminal, by name: the ECMA-48 and xterm
// sequences the renderer, the session and the signal handlers send. Numbers
// and parameters go between kCsi and a final byte; the rest is sent whole.
#pragma once

#include <string_view>

namespace pc::codec::seq {

// Control sequence introducer: ESC [, then parameters and a final byte.
inline constexpr std::string_view kCsi = "\x1b[";

// Final bytes after kCsi and a count.
inline constexpr std::string_view kUp = "A";       // CUU
inline constexpr std::string_view kDown = "B";     // CUD
inline constexpr std::string_view kForward = "C";  // CUF
inline constexpr std::string_view kBack = "D";     // CUB
inline constexpr std::string_view kColumn = "G";   // CHA: to this column of the row
inline constexpr std::string_view kLine = "d";     // VPA: to this row, the column kept
inline constexpr std::string_view kRepeat = "b";   // REP: the last character n more times
inline constexpr std::string_view kErase = "X";    // ECH: n cells from the cursor, which stays
// CUP row;column (1-based; an omitted one is 1): kCsi alone before it is home.
inline constexpr std::string_view kPosition = "H";
inline constexpr std::string_view kSgr = "m";  // colours: parameters by the colour mode
inline constexpr std::string_view kParameterSeparator = ";";
inline constexpr std::string_view kCursorStyle = " q";  // DECSCUSR 0-6

// Whole sequences.
inline constexpr std::string_view kForwardOne = "\x1b[C";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";     // ED 2, in the background in effect
inline constexpr std::string_view kEraseLine = "\x1b[K";       // EL 0: from the cursor to the row's end
inline constexpr std::string_view kResetColours = "\x1b[0m";    // SGR 0
inline constexpr std::string_view kHideCursor = "\x1b[?25l";    // DECTCEM
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Synchronized output: hold the frame, then show it whole. The NUL, which
// terminals ignore, keeps the frame's first sequence from directly following
// the begin: kitty 0.26 garbles that sequence when a slow link splits it
// between two reads.
inline constexpr std::string_view kSyncBegin{"\x1b[?2026h\0", 9};
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";
inline constexpr std::string_view kPasteOn = "\x1b[?2004h";     // bracketed paste
inline constexpr std::string_view kPasteOff = "\x1b[?2004l";
// Primary DA: answered in order, once the terminal has taken what came before.
inline constexpr std::string_view kDeviceAttributes = "\x1b[c";

// The start-up questions. A 24-bit foreground set and read back (DECRQSS of
// SGR): a terminal that has 24-bit colour reports 1;2;3 again.
inline constexpr std::string_view kProbeColour = "\x1b[38;2;1;2;3m";
inline constexpr std::string_view kAskSgr = "\x1bP$qm\x1b\\";
// XTGETTCAP takes terminfo's names in hex: 52 47 42 is "RGB", the flag for
// 24-bit colour. The answer is 1+r (known) or 0+r (not), then the name again.
inline constexpr std::string_view kRgbName = "524742";
inline constexpr std::string_view kAskRgb = "\x1bP+q524742\x1b\\";
static_assert(kAskRgb.substr(4, kRgbName.size()) == kRgbName);
// OSC 4 ; n ; ? ST: colour n of the terminal's palette (the number between).
inline constexpr std::string_view kAskPaletteHead = "\x1b]4;";
inline constexpr std::string_view kAskPaletteTail = ";?\x1b\\";
// The drawing questions, at the start of the second row (the first frame
// clears it): a full block repeated once, and where that left the cursor
// (CPR); a tab from there, and where that went; the line then erased. Not
// on the first row: over a link slower than the wait for them, the reports
// reach the key decoder, and CSI 1 ; n R is also F3 with modifiers.
// Synchronized output's mode (DECRQM: CSI ? 2026 ; state $ y); the secondary DA.
inline constexpr std::string_view kProbeRepeat = "\x1b[2H\xe2\x96\x88\x1b[1b\x1b[6n\t\x1b[6n\r\x1b[K";
inline constexpr std::string_view kAskSync = "\x1b[?2026$p";
inline constexpr std::string_view kAskModel = "\x1b[>c";
// DECRQSS of DECSCUSR: the cursor style the terminal shows now.
inline constexpr std::string_view kAskCursorStyle = "\x1bP$q q\x1b\\";

}  // namespace pc::codec::seq
