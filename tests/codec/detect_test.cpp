#include "pc/codec/detect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using pc::codec::Answer;
using pc::codec::ColourAnswers;
using pc::codec::ColourMode;
using pc::codec::Environment;
using pc::codec::TerminfoFacts;

constexpr ColourMode k24 = ColourMode::TrueColour;
constexpr ColourMode k256 = ColourMode::Palette256;
constexpr ColourMode k16 = ColourMode::Ansi16;

// "NAME=value NAME=value" -> the variables the detection reads.
struct Env {
    std::vector<std::string> words;
    Environment env;
    const char* ignored = nullptr;  // set by the terminal, read by nothing
    explicit Env(const char* text) {
        std::istringstream in(text);
        for (std::string w; in >> w;) words.push_back(w);
        for (const std::string& w : words) {
            const std::string name = w.substr(0, w.find('='));
            const char* value = w.c_str() + name.size() + 1;
            const char** field = name == "COLORTERM"        ? &env.colorterm
                                 : name == "TERM"           ? &env.term
                                 : name == "STY"            ? &env.sty
                                 : name == "TMUX"           ? &env.tmux
                                 : name == "TERM_PROGRAM"   ? &env.termProgram
                                 : name == "VTE_VERSION"    ? &env.vteVersion
                                 : name == "XTERM_VERSION"  ? &env.xtermVersion
                                 : name == "KITTY_WINDOW_ID" ? &env.kittyWindowId
                                 : name == "WT_SESSION"     ? &env.wtSession
                                 : name == "KONSOLE_VERSION" ? &env.konsoleVersion
                                 : name == "ZUTTY_VERSION"  ? &env.zuttyVersion
                                 : name == "MLTERM"         ? &ignored
                                 : name == "LUMO_COLOURS"   ? &env.forced
                                                            : nullptr;
            if (field == nullptr) ADD_FAILURE() << "unknown variable " << name;
            else *field = value;
        }
    }
};

const char* Name(ColourMode m) { return m == k24 ? "24-bit" : m == k256 ? "256" : "16"; }

TEST(ColourDetection, FromTheEnvironmentTerminfoAndAnswers) {
    const ColourAnswers none{};
    const ColourAnswers sgrYes{Answer::Yes, Answer::None};
    const ColourAnswers sgrNo{Answer::No, Answer::None};
    const ColourAnswers capYes{Answer::None, Answer::Yes};
    const ColourAnswers indexed{Answer::No, Answer::No, Answer::Yes};  // mlterm 3.9: 38;5;16 and 0+r
    const ColourAnswers invalid{};  // zutty 0.14: 0$r, an invalid request
    struct Case {
        const char* env;
        TerminfoFacts terminfo;
        ColourAnswers answers;
        bool ask;  // the environment leaves doubt
        ColourMode mode;
    };
    const Case cases[] = {
        // The terminal says what it is: believed, nothing asked.
        {"TERM=xterm-256color COLORTERM=truecolor", {256, false}, none, false, k24},
        {"TERM=xterm COLORTERM=24bit", {8, false}, none, false, k24},
        // In any case, but whole.
        {"TERM=xterm-256color COLORTERM=TrueColor", {256, false}, none, false, k24},
        {"TERM=XTERM-KITTY", {256, false}, none, false, k24},
        {"TERM=xterm-256color COLORTERM=truecolors", {256, false}, none, true, k256},
        {"TERM=xterm-256color COLORTERM=truecolo", {256, false}, none, true, k256},
        {"TERM=xterm-direct", {1 << 24, false}, none, false, k24},
        {"TERM=xterm-kitty", {256, true}, none, false, k24},  // terminfo's Tc
        {"TERM=xterm-256color KITTY_WINDOW_ID=1", {256, false}, none, false, k24},
        {"TERM=xterm-256color VTE_VERSION=6800", {256, false}, none, false, k24},
        {"TERM=xterm-256color VTE_VERSION=3405", {256, false}, sgrNo, true, k256},
        {"TERM=xterm-256color WT_SESSION=abc", {256, false}, none, false, k24},
        {"TERM=xterm-256color TERM_PROGRAM=iTerm.app", {256, false}, none, false, k24},
        {"TERM=xterm-256color TERM_PROGRAM=Apple_Terminal", {256, false}, none, false, k256},
        {"TERM=linux", {8, false}, none, false, k16},
        {"TERM=dumb", {-1, false}, none, false, k16},
        // GNU screen: 256 colours whatever the terminal outside it says.
        {"TERM=screen STY=1.pts-0.host COLORTERM=truecolor KITTY_WINDOW_ID=1", {8, false}, none, false, k256},
        {"TERM=screen.xterm-256color COLORTERM=truecolor", {256, false}, none, false, k256},
        {"TERM=xterm-256color STY=1.pts-0.host COLORTERM=truecolor", {256, false}, sgrYes, false, k256},
        // tmux maps 24-bit colour down itself, so COLORTERM is good there.
        {"TERM=tmux-256color TMUX=/tmp/s,1,0 COLORTERM=truecolor", {256, false}, none, false, k24},
        {"TERM=tmux-256color TMUX=/tmp/s,1,0", {256, false}, none, false, k256},
        {"TERM=screen TMUX=/tmp/s,1,0", {8, false}, none, false, k256},
        // Doubt: asked, and the answers decide.
        {"TERM=xterm XTERM_VERSION=XTerm(379)", {8, false}, sgrYes, true, k24},
        {"TERM=xterm XTERM_VERSION=XTerm(379)", {8, false}, none, true, k256},
        {"TERM=xterm", {8, false}, none, true, k16},
        {"TERM=xterm", {8, false}, sgrNo, true, k16},
        {"TERM=xterm-256color", {256, false}, capYes, true, k24},
        {"TERM=xterm-256color", {-1, false}, none, true, k256},
        {"TERM=vt220", {-1, false}, none, true, k16},
        {"TERM=xterm-custom", {256, false}, none, true, k256},
        // The read-back came as one of 256 colours: it has those, whatever TERM says.
        {"TERM=mlterm MLTERM=3.9.0", {8, false}, indexed, true, k256},
        {"TERM=xterm", {8, false}, indexed, true, k256},
        // Terminals that show 24-bit colour exactly and answer nothing about it.
        {"TERM=rxvt-unicode-256color COLORTERM=rxvt-xpm", {256, false}, none, false, k24},
        {"TERM=st-256color", {256, false}, none, false, k24},
        {"TERM=xterm-256color ZUTTY_VERSION=0.14", {256, false}, invalid, false, k24},
        {"TERM=xterm-256color", {256, false}, invalid, true, k256},  // zutty over ssh
        {"TERM=stterm-256color", {256, false}, none, false, k24},
        {"TERM=stone", {256, false}, none, true, k256},
        {"TERM=tmux-256color COLORTERM=", {256, false}, none, true, k256},  // tmux's TERM, but not in tmux
        {"TERM=screen COLORTERM=yes", {8, false}, none, false, k256},
        {"", {-1, false}, none, false, k16},
        // Forced, over everything.
        {"TERM=xterm-256color COLORTERM=truecolor LUMO_COLOURS=16", {256, false}, none, false, k16},
        {"TERM=screen STY=1 LUMO_COLOURS=24bit", {8, false}, none, false, k24},
        {"TERM=xterm LUMO_COLOURS=256", {8, false}, sgrYes, false, k256},
        {"TERM=xterm LUMO_COLOURS=lots", {8, false}, none, true, k16},
    };
    for (const Case& c : cases) {
        Env e(c.env);
        pc::codec::ColourGuess guess = pc::codec::GuessColourMode(e.env, c.terminfo);
        EXPECT_EQ(guess.ask, c.ask) << c.env;
        ColourMode got = pc::codec::ChooseColourMode(e.env, c.terminfo, c.answers);
        EXPECT_EQ(got, c.mode) << c.env << ": " << Name(got) << ", not " << Name(c.mode);
    }
}

// One answer, which the colours, the questions and the drawing all go by.
TEST(ColourDetection, OneMultiplexerForTheEnvironment) {
    using pc::codec::Multiplexer;
    struct Case {
        const char* env;
        Multiplexer multiplexer;
    };
    const Case cases[] = {
        {"TERM=xterm-256color", Multiplexer::None},
        {"TERM=tmux-256color TMUX=/tmp/s,1,0", Multiplexer::Tmux},
        {"TERM=screen TMUX=/tmp/s,1,0", Multiplexer::Tmux},  // tmux's old default TERM
        {"TERM=xterm-256color STY=1.pts-0.host", Multiplexer::Screen},
        // Over ssh from inside screen: STY stays behind, TERM comes along.
        {"TERM=screen-256color", Multiplexer::Screen},
        {"TERM=screen.xterm-256color", Multiplexer::Screen},
        // One inside the other: no more than screen passes on.
        {"TERM=screen TMUX=/tmp/s,1,0 STY=1.pts-0.host", Multiplexer::Screen},
        {"TERM=xterm-256color TMUX= STY=", Multiplexer::None},  // emptied, as `TMUX= cmd` does
        {"TERM=tmux-256color", Multiplexer::None},  // tmux's TERM, but not in tmux
        {"", Multiplexer::None},
    };
    for (const Case& c : cases) {
        Env e(c.env);
        EXPECT_EQ(pc::codec::MultiplexerOf(e.env), c.multiplexer) << c.env;
    }
}

// What the drawing may use, from what the terminal was seen to do: the
// answers as measured (cursor column after a block and CSI 1 b from column 1,
// DECRQM 2026's state, the secondary DA's model), none at all, and answers
// that came after the wait (which count as none).
TEST(DrawingDetection, OnlyWhatTheTerminalShowedOrSaid) {
    using pc::codec::DrawingAnswers;
    const TerminfoFacts xterm256{256, false, true, true, true};  // bce, rep, it#8
    const TerminfoFacts plain{8, false, false, false};
    struct Case {
        const char* name;
        const char* env;
        TerminfoFacts terminfo;
        DrawingAnswers answers;
        bool erase, repeat, tabs, sync, block;  // block: the underline shape as a block
    };
    const Case cases[] = {
        {"xterm 379", "TERM=xterm-256color", xterm256, {3, 9, 0, 41}, true, true, true, false, false},
        {"kitty 0.26", "TERM=xterm-kitty", xterm256, {3, 9, 2, 1}, true, true, true, true, false},
        {"kitty, a frame held at the time", "TERM=xterm-kitty", xterm256, {3, 9, 1, 1}, true, true, true, true, false},
        {"VTE 0.70: permanently off", "TERM=xterm-256color", xterm256, {3, 9, 4, 65}, true, true, true, false, true},
        {"DECRQM: always set", "TERM=xterm-256color", xterm256, {3, 9, 3, 0}, true, true, true, true, false},
        {"rxvt-unicode 9.30: no REP", "TERM=rxvt-unicode-256color", xterm256, {2, 9, 0, 85}, true, false, true, false, false},
        {"tmux 3.3a without TMUX: ASCII only", "TERM=xterm-256color", xterm256, {2, 9, -1, 84}, true, false, true, false, false},
        {"mosh 1.4: ignores REP", "TERM=xterm-256color", xterm256, {2, 9, -1, 1}, true, false, true, false, false},
        {"GNU screen without STY: no erase in colour", "TERM=xterm-256color", xterm256, {2, 9, -1, 83}, false, false, true, false, false},
        {"GNU screen by STY", "TERM=xterm-256color STY=1.pts-0.host", xterm256, {2, 9, -1, -1}, false, false, true, false, false},
        {"st 0.9: no DECRQM, no DA2", "TERM=st-256color", xterm256, {3, 9, -1, -1}, true, true, true, false, false},
        {"REP went two on", "TERM=xterm-256color", xterm256, {4, 9, -1, -1}, true, false, true, false, false},
        {"no answers, or late ones", "TERM=xterm-256color", xterm256, {}, true, false, false, false, false},
        {"no answers, terminfo without bce", "TERM=xterm", plain, {}, false, false, false, false, false},
        {"REP seen, terminfo without rep", "TERM=st-256color", plain, {3, 9, -1, -1}, false, false, false, false, false},
        {"VTE by VTE_VERSION, without the secondary DA", "TERM=xterm-256color VTE_VERSION=7006", xterm256, {3, 9, 4, -1}, true, true, true, false, true},
        {"tab stops moved (tabs -4)", "TERM=xterm-256color", xterm256, {3, 5, 0, 41}, true, true, false, false, false},
        {"no second CPR", "TERM=xterm-256color", xterm256, {3, 0, 0, 41}, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        Env e(c.env);
        const pc::codec::Drawing d = pc::codec::DrawingFor(e.env, c.terminfo, c.answers);
        EXPECT_EQ(d.eraseInColour, c.erase) << c.name;
        EXPECT_EQ(d.repeat, c.repeat) << c.name;
        EXPECT_EQ(d.tabStops, c.tabs) << c.name;
        EXPECT_EQ(d.synchronized, c.sync) << c.name;
        EXPECT_EQ(d.thinUnderline, c.block) << c.name;
    }
}

TEST(ColourDetection, QuestionsOnlyWhereTheyAreReadAsQuestions) {
    struct Case {
        const char* env;
        TerminfoFacts terminfo;
        bool colour, palette, cursorStyle, drawing;
    };
    const Case cases[] = {
        {"TERM=xterm XTERM_VERSION=XTerm(379)", {8, false}, true, false, true, true},
        {"TERM=xterm", {8, false}, true, true, true, true},
        {"TERM=xterm-256color COLORTERM=truecolor", {256, false}, false, false, true, true},
        {"TERM=xterm LUMO_COLOURS=16", {8, false}, false, true, true, true},
        // Strings the console does not know show up on it as text.
        {"TERM=linux", {8, false}, false, false, false, false},
        {"", {-1, false}, false, false, false, false},
        // screen passes strings to the terminal outside; its answers say nothing
        // of screen. It answers the drawing questions itself.
        {"TERM=screen STY=1", {8, false}, false, false, false, true},
        {"TERM=tmux-256color TMUX=/tmp/s,1,0", {256, false}, false, false, true, true},
        // kitty keeps its own cursor.
        {"TERM=xterm-kitty KITTY_WINDOW_ID=1 COLORTERM=truecolor", {256, true}, false, false, false, true},
        {"TERM=tmux-256color TMUX=/tmp/s,1,0 KITTY_WINDOW_ID=1", {256, false}, false, false, true, true},
    };
    for (const Case& c : cases) {
        Env e(c.env);
        pc::codec::Questions q = pc::codec::QuestionsFor(e.env, c.terminfo);
        EXPECT_EQ(q.colour, c.colour) << c.env;
        EXPECT_EQ(q.palette, c.palette) << c.env;
        EXPECT_EQ(q.cursorStyle, c.cursorStyle) << c.env;
        EXPECT_EQ(q.drawing, c.drawing) << c.env;
    }
}

}  // namespace
