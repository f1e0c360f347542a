// Start-up: what the environment and terminfo say of the terminal, each read
// once; the locale gate; and the questions put to the terminal where doubt
// remains, before the first frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/codec/colours.h"
#include "pc/codec/detect.h"
#include "pc/codec/replies.h"
#include "pc/codec/palette16.h"

namespace pc::terminal {

// The facts the session starts from. The environment's strings are its own
// (nothing changes it after start-up).
struct StartupFacts {
    codec::Environment env;
    codec::TerminfoFacts terminfo;  // TERM's entry
};
StartupFacts ReadStartupFacts();

// One line on standard error, then the exit code: start-up's refusals.
[[noreturn]] void Refuse(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether the screen may go out as UTF-8: only where the locale's character
// set is UTF-8, or the user insists (a terminal that is UTF-8 whatever the
// locale says). Anything else would read our bytes as controls or garbage.
// codeset: nl_langinfo(CODESET) after setlocale(LC_CTYPE, ""), or null when
// setlocale failed (a locale named but not installed: its name is read
// instead). lcAll, lcCtype, lang: those variables; insist: LUMO_UTF8.
bool MayDrawUtf8(const char* codeset, const char* lcAll, const char* lcCtype, const char* lang, const char* insist);
// The exit code when it may not: a configuration error, as sysexits.h has it.
inline constexpr int kLocaleExit = 78;
// The gate: refused with kLocaleExit, saying why, unless it may.
void RequireUtf8();

// What the terminal said of itself, or what is taken without its word.
struct TerminalAnswers {
    codec::ColourMode mode;
    codec::Palette16 palette;  // its 16 colours as they look
    int cursorStyle;           // the DECSCUSR style (0-6) it has; -1 when it did not say
    codec::Drawing drawing;    // what it has shown it does beyond plain ECMA-48
    bool hungUp;               // it went while we waited
    // Asked, but its Primary DA answer had not come by the end of the wait:
    // the answers may yet come, late, among the keys.
    bool answerOwed;
    // Its Primary DA answer came within the wait: it answers.
    bool answered;
    // Then the answers read so far, and one begun, for the rest to follow.
    codec::ReplyReader reader;
};
// Bytes read that are not answers (keys typed meanwhile), for the decoder.
using InputSink = void (*)(const std::uint8_t* data, std::size_t length);
// Asks what the facts leave open, with a Primary DA request behind the
// questions: its answer comes last, so once it is in nothing more will come.
TerminalAnswers AskTheTerminal(int tty, const StartupFacts& facts, InputSink other);

}  // namespace pc::terminal
