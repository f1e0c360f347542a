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
    const char* zuttyVersion = nullptr;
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
    bool repeat = false;  // `rep`: a promise only (tmux, screen and mosh do not keep it)
    bool tabsEvery8 = false;  // `it#8`: the terminal starts with a tab stop every 8 columns
};

enum class Answer : std::uint8_t { None, Yes, No };

// The terminal's answers to the start-up questions.
struct ColourAnswers {
    Answer directSgr = Answer::None;  // DECRQSS read back a 24-bit SGR just set
    Answer rgbCapability = Answer::None;  // XTGETTCAP RGB
    Answer indexedSgr = Answer::None;  // the read-back came as 38;5;N: the nearest of 256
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
    bool drawing;      // the drawing questions (CSI only)
};
Questions QuestionsFor(const Environment& env, const TerminfoFacts& terminfo);

// The terminal's answers to the drawing questions, each seen rather than
// promised: a block glyph written and repeated once (REP), then the cursor
// read back; DECRQM of synchronized output; the secondary DA's model.
struct DrawingAnswers {
    int cursorColumn = 0;  // CPR's column after the two; 0 for no answer
    int tabColumn = 0;     // a second CPR's, after a tab from there; 0 for none
    int syncMode = -1;     // DECRQM's Ps (0 unknown, 1 set, 2 reset, 3/4 permanent); -1 none
    int model = -1;        // the secondary DA's first parameter; -1 none
};
// The secondary DA's model of GNU screen ('S'): seen over ssh, where STY is not.
inline constexpr int kScreenModel = 83;

// What the renderer and the frames may use beyond plain ECMA-48.
struct Drawing {
    bool eraseInColour;  // an erase fills with the background in effect
    bool repeat;         // REP repeats any glyph
    bool tabStops;       // HT moves to the next multiple of 8 columns
    bool synchronized;   // CSI ? 2026 h/l holds a frame and shows it whole
    bool thinUnderline;  // its underline cursor is one pixel (VTE): a block instead
};
// The secondary DA's model of VTE ('A'), for when VTE_VERSION did not cross ssh.
inline constexpr int kVteModel = 65;
Drawing DrawingFor(const Environment& env, const TerminfoFacts& terminfo, const DrawingAnswers& answers);

// A LUMO_COLOURS value: "24bit"/"truecolor", "256" or "16"; false for anything else.
bool ParseColourMode(const char* value, ColourMode& mode);

}  // namespace pc::codec
