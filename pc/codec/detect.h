// What the terminal can show, worked out from what the user's environment says
// about it and, where doubt remains, from the terminal's own answers. Pure:
// the host reads the environment and terminfo and does the asking.
#pragma once

#include <cstdint>

#include "pc/codec/colours.h"

namespace pc::codec {

// The variables that speak of the terminal; null where unset.
struct Environment {
    const char* colorterm = nullptr;
    const char* term = nullptr;
    const char* sty = nullptr;   // GNU screen
    const char* tmux = nullptr;  // tmux
    const char* termProgram = nullptr;
    const char* vteVersion = nullptr;
    const char* xtermVersion = nullptr;
    const char* kittyWindowId = nullptr;
    const char* wtSession = nullptr;  // Windows Terminal
    const char* konsoleVersion = nullptr;
    const char* forced = nullptr;  // LUMO_COLOURS
};

// The multiplexer between the program and the terminal, by the variables it
// sets (TMUX, STY) or the TERM it gives.
enum class Multiplexer : std::uint8_t { None, Tmux, Screen };
Multiplexer MultiplexerOf(const Environment& env);

// What terminfo says of TERM.
struct TerminfoFacts {
    int colours = -1;  // -1 unknown
    bool rgb = false;  // the `RGB` or `Tc` flag: direct colour
    bool eraseInColour = false;  // `bce`: an erase fills with the background in effect
    bool repeat = false;  // `rep` as ECMA-48's REP: CSI n b repeats the character before
    bool tabsEvery8 = false;  // `it#8`: the terminal starts with a tab stop every 8 columns
};

enum class Answer : std::uint8_t { None, Yes, No };

// The terminal's answers to the start-up questions.
struct ColourAnswers {
    Answer directSgr = Answer::None;  // DECRQSS read back a 24-bit SGR just set
    Answer rgbCapability = Answer::None;  // XTGETTCAP RGB
};

struct ColourGuess {
    ColourMode mode;
    bool ask;  // doubt remains: the answers may still raise it to 24-bit
};

// The mode from the environment alone, and whether to ask the terminal.
ColourGuess GuessColourMode(const Environment& env, const TerminfoFacts& terminfo);
// The mode once the answers (if any were asked for) are in.
ColourMode ChooseColourMode(const Environment& env, const TerminfoFacts& terminfo, const ColourAnswers& answers);

// Which questions may be put to this terminal at all. A multiplexer answers
// for itself or passes strings on to the terminal outside it, whose answers
// then say nothing of it; the Linux console shows a string it does not know.
struct Questions {
    bool colour;   // the 24-bit questions
    bool palette;  // OSC 4 for the 16 colours
    bool cursorStyle;  // DECRQSS for DECSCUSR
    bool syncOutput;   // DECRQM of synchronized output (a CSI: read as one even where strings are not)
};
Questions QuestionsFor(const Environment& env, const TerminfoFacts& terminfo);

// What the renderer may use to send fewer bytes.
struct Drawing {
    bool eraseInColour;
    bool repeat;
    bool tabStops;  // HT moves to the next multiple of 8 columns
};
Drawing DrawingFor(const Environment& env, const TerminfoFacts& terminfo);

// A LUMO_COLOURS value: "24bit"/"truecolor", "256" or "16"; false for anything else.
bool ParseColourMode(const char* value, ColourMode& mode);

}  // namespace pc::codec
