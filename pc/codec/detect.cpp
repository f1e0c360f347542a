#include "pc/codec/detect.h"

#include <cstdlib>
#include <cstring>

namespace pc::codec {
namespace {

bool Set(const char* s) { return s != nullptr && s[0] != 0; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Whole and in any case, in ASCII: the names compared are ASCII, and the
// C locale's rule is no other.
bool Is(const char* s, const char* word) {
    if (s == nullptr) return false;
    for (; *s != 0 && *word != 0; ++s, ++word)
        if (Lower(*s) != Lower(*word)) return false;
    return *s == *word;
}
bool StartsWith(const char* s, const char* prefix) {
    return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
bool Contains(const char* s, const char* part) { return s != nullptr && std::strstr(s, part) != nullptr; }

bool SaysTrueColour(const char* colorterm) { return Is(colorterm, "truecolor") || Is(colorterm, "24bit"); }

// GNU screen cannot pass 24-bit colour on, whatever the terminal outside it
// can; it shows 256 colours (and maps them down for a lesser terminal). The
// variables it inherits (COLORTERM, KITTY_WINDOW_ID, ...) speak of that
// terminal, not of screen.
bool InScreen(const Environment& env) { return MultiplexerOf(env) == Multiplexer::Screen; }
// tmux takes 24-bit colour whatever it runs in and maps it down itself.
bool InTmux(const Environment& env) { return MultiplexerOf(env) == Multiplexer::Tmux; }

bool IsKitty(const Environment& env) { return Set(env.kittyWindowId) || Is(env.term, "xterm-kitty"); }

// Terminals that say who they are and are known to show 24-bit colour.
bool KnownTrueColour(const Environment& env) {
    static const char* const kTerms[] = {"xterm-kitty", "xterm-ghostty", "alacritty", "alacritty-direct",
                                         "foot", "foot-extra", "foot-direct", "wezterm", "contour", "iterm2"};
    for (const char* t : kTerms)
        if (Is(env.term, t)) return true;
    static const char* const kPrograms[] = {"iTerm.app", "WezTerm", "vscode", "Hyper", "ghostty", "Tabby"};
    for (const char* p : kPrograms)
        if (Is(env.termProgram, p)) return true;
    // VTE has had 24-bit colour since 0.36.
    if (Set(env.vteVersion) && std::atoi(env.vteVersion) >= 3600) return true;
    // st has had it since 0.6, rxvt-unicode since 9.21 (Debian's 9.30 shows
    // it exactly); zutty calls itself xterm-256color.
    static const char* const kFamilies[] = {"st-", "stterm", "rxvt-unicode"};
    for (const char* f : kFamilies)
        if (StartsWith(env.term, f)) return true;
    if (Is(env.term, "st")) return true;
    return IsKitty(env) || Set(env.wtSession) || Set(env.konsoleVersion) || Set(env.zuttyVersion);
}

// Where strings it does not know would show as text.
bool TakesNoQuestions(const Environment& env) {
    return !Set(env.term) || StartsWith(env.term, "linux") || Is(env.term, "dumb");
}

}  // namespace

Multiplexer MultiplexerOf(const Environment& env) {
    // screen's STY first: one multiplexer in another passes on no more than
    // screen can, whichever is inside.
    if (Set(env.sty)) return Multiplexer::Screen;
    if (Set(env.tmux)) return Multiplexer::Tmux;
    // STY does not cross ssh, TERM does; under tmux a TERM of screen's is tmux's.
    if (StartsWith(env.term, "screen")) return Multiplexer::Screen;
    return Multiplexer::None;
}

Drawing DrawingFor(const Environment& env, const TerminfoFacts& terminfo, const DrawingAnswers& answers) {
    // REP only where terminfo has `rep` and the block and its repeat left the
    // cursor two columns on: tmux 3.3a repeats only ASCII, GNU screen and
    // mosh not at all, whatever terminfo says. Saying nothing gets none.
    const bool repeats = terminfo.repeat && answers.cursorColumn == 3;
    // Synchronized output only where DECRQM says the terminal has the mode:
    // set, reset or always set (VTE answers 4, always reset; xterm 0, unknown).
    const bool synchronized = answers.syncMode >= 1 && answers.syncMode <= 3;
    // GNU screen does not erase in colour unless told to (defbce), whatever
    // the TERM that crossed ssh says.
    const bool screen = MultiplexerOf(env) == Multiplexer::Screen || answers.model == kScreenModel;
    // Tab stops every 8 columns where terminfo says they start so and the tab
    // from column 3 (or 2) went to column 9: not where `tabs` moved them.
    const bool tabs = terminfo.tabsEvery8 && answers.tabColumn == 9;
    // VTE draws its underline cursor one pixel high, lost on the form's grey.
    const bool vte = Set(env.vteVersion) || answers.model == kVteModel;
    return {terminfo.eraseInColour && !screen, repeats, tabs, synchronized, vte};
}

bool ParseColourMode(const char* value, ColourMode& mode) {
    if (SaysTrueColour(value)) mode = ColourMode::TrueColour;
    else if (Is(value, "256")) mode = ColourMode::Palette256;
    else if (Is(value, "16")) mode = ColourMode::Ansi16;
    else return false;
    return true;
}

ColourGuess GuessColourMode(const Environment& env, const TerminfoFacts& terminfo) {
    ColourMode forced;
    if (ParseColourMode(env.forced, forced)) return {forced, false};
    const bool terminfoDirect = terminfo.rgb || terminfo.colours >= (1 << 24);
    if (InScreen(env)) return {ColourMode::Palette256, false};
    if (InTmux(env))
        return {SaysTrueColour(env.colorterm) || terminfoDirect ? ColourMode::TrueColour : ColourMode::Palette256, false};
    if (SaysTrueColour(env.colorterm) || terminfoDirect || KnownTrueColour(env)) return {ColourMode::TrueColour, false};
    if (Is(env.termProgram, "Apple_Terminal")) return {ColourMode::Palette256, false};
    if (TakesNoQuestions(env)) return {ColourMode::Ansi16, false};
    // xterm itself has had 256 colours for decades, whatever TERM says.
    const bool has256 = Contains(env.term, "256color") || terminfo.colours >= 256 || Set(env.xtermVersion);
    return {has256 ? ColourMode::Palette256 : ColourMode::Ansi16, true};
}

ColourMode ChooseColourMode(const Environment& env, const TerminfoFacts& terminfo, const ColourAnswers& answers) {
    ColourGuess guess = GuessColourMode(env, terminfo);
    if (!guess.ask) return guess.mode;
    if (answers.directSgr == Answer::Yes || answers.rgbCapability == Answer::Yes) return ColourMode::TrueColour;
    // It took the 24-bit colour as the nearest of its 256 (mlterm): it has those.
    if (answers.indexedSgr == Answer::Yes) return ColourMode::Palette256;
    return guess.mode;
}

Questions QuestionsFor(const Environment& env, const TerminfoFacts& terminfo) {
    if (TakesNoQuestions(env)) return {false, false, false, false};
    // screen answers the drawing questions itself, but strings it passes on.
    if (InScreen(env)) return {false, false, false, true};
    ColourGuess guess = GuessColourMode(env, terminfo);
    const bool multiplexed = InTmux(env);
    // kitty's underline cursor is a thin pale line, lost on the form's grey:
    // kitty keeps its own cursor (a block unless the user chose otherwise).
    const bool styles = multiplexed || !IsKitty(env);
    return {guess.ask, guess.mode == ColourMode::Ansi16 && !multiplexed, styles, true};
}

}  // namespace pc::codec
