/*
 * Turns environment variables, a terminfo entry and the terminal's own replies into the values a
 * session starts with. ReadStartupFacts has to run first, since AskTheTerminal derives its
 * questions from those facts and weighs them again beside the replies when it picks the colour
 * mode and drawing. The questions go out in one batch under one time limit, and bytes that are not
 * replies pass to the caller's sink. The UTF-8 gate stands apart: it goes by the locale or an
 * override variable, and ends the process through Refuse when neither allows it.
 */
#include "pc/terminal/startup.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "pc/codec/replies.h"
#include "pc/codec/sequences.h"
#include "pc/terminal/signals.h"
#include "pc/terminal/terminfo.h"

namespace pc::terminal {
namespace {

// An empty variable counts as unset, as it does for setlocale.
bool Set(const char* s) { return s != nullptr && s[0] != 0; }

codec::Environment ReadEnvironment() {
    codec::Environment env;
    env.colorterm = std::getenv("COLORTERM");
    env.term = std::getenv("TERM");
    env.sty = std::getenv("STY");
    env.tmux = std::getenv("TMUX");
    env.termProgram = std::getenv("TERM_PROGRAM");
    env.vteVersion = std::getenv("VTE_VERSION");
    env.xtermVersion = std::getenv("XTERM_VERSION");
    env.kittyWindowId = std::getenv("KITTY_WINDOW_ID");
    env.wtSession = std::getenv("WT_SESSION");
    env.konsoleVersion = std::getenv("KONSOLE_VERSION");
    env.zuttyVersion = std::getenv("ZUTTY_VERSION");
    env.forced = std::getenv("LUMO_COLOURS");
    return env;
}

// "UTF-8", "utf8", "en_US.UTF-8@euro", ...
bool NamesUtf8(const char* s) {
    for (; s != nullptr && *s != 0; ++s) {
        const char* p = s;
        // The tests stop at the first mismatch, so a string ending here is not read past its
        // terminator. The casts matter: tolower is undefined for a negative char.
        if (std::tolower(static_cast<unsigned char>(p[0])) != 'u' || std::tolower(static_cast<unsigned char>(p[1])) != 't' ||
            std::tolower(static_cast<unsigned char>(p[2])) != 'f')
            continue;
        p += 3;
        if (*p == '-' || *p == '_') ++p;
        // The digit check keeps "utf-80" from matching, while "UTF-8@euro" passes.
        if (p[0] == '8' && !std::isdigit(static_cast<unsigned char>(p[1]))) return true;
    }
    return false;
}

// The locale's character set, read without leaving the locale changed (the
// program's own character handling stays in the C locale); null when the
// locale named in the environment is not installed.
const char* LocaleCodeset(char* buffer, std::size_t size) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    char previous[64] = "C";
    // Copied because a later setlocale call may overwrite the string that current points to.
    if (current != nullptr) std::snprintf(previous, sizeof previous, "%s", current);
    const char* codeset = nullptr;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        // Copied out before the locale is put back, which may invalidate nl_langinfo's string.
        std::snprintf(buffer, size, "%s", ::nl_langinfo(CODESET));
        codeset = buffer;
    }
    std::setlocale(LC_CTYPE, previous);
    return codeset;
}

// A terminal that does not answer costs this once; one that answers, a round trip.
constexpr int kAnswerWaitMs = 100;

long MillisecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1000 - 800 =
    // 200 ms.
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

}  // namespace

StartupFacts ReadStartupFacts() {
    StartupFacts facts;
    facts.env = ReadEnvironment();
    // Needs the environment read above, as TERM names the entry.
    facts.terminfo = ReadTerminfo(facts.env.term);
    return facts;
}

void Refuse(int code, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need: for 300 only 255 bytes are in line,
    // so the count is capped there.
    if (n > 0) WriteAll(2, line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
    ::_exit(code);
}

bool MayDrawUtf8(const char* codeset, const char* lcAll, const char* lcCtype, const char* lang, const char* insist) {
    // Any value but an empty one or exactly "0" insists, and then the locale is not looked at.
    if (Set(insist) && std::strcmp(insist, "0") != 0) return true;
    if (codeset != nullptr) return NamesUtf8(codeset);
    // The first of these that is set names the locale, as setlocale reads them.
    const char* name = Set(lcAll) ? lcAll : Set(lcCtype) ? lcCtype : lang;
    // With none of the three set, name may be null, which NamesUtf8 answers with false.
    return NamesUtf8(name);
}

void RequireUtf8() {
    char codeset[64];
    const char* set = LocaleCodeset(codeset, sizeof codeset);
    if (MayDrawUtf8(set, std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"), std::getenv("LUMO_UTF8")))
        return;
    Refuse(kLocaleExit,
           "lumo-app: the locale's character set is %s, not UTF-8: set LANG=C.UTF-8 "
           "(or LUMO_UTF8=1 if this terminal is UTF-8 all the same)\n",
           set != nullptr ? set : "unknown");
}

TerminalAnswers AskTheTerminal(int tty, const StartupFacts& facts, InputSink other) {
    const codec::Questions questions = codec::QuestionsFor(facts.env, facts.terminfo);

    char ask[512];
    std::size_t n = 0;
    auto add = [&](std::string_view text) {
        for (std::size_t i = 0; i < text.size() && n < sizeof ask; ++i) ask[n++] = text[i];
    };
    // A 24-bit colour set and read back (then the colours reset), and the
    // terminfo flag by name.
    if (questions.colour) {
        add(codec::seq::kProbeColour);
        add(codec::seq::kAskSgr);
        add(codec::seq::kResetColours);
        add(codec::seq::kAskRgb);
    }
    if (questions.palette) {
        for (int colour = 0; colour < 16; ++colour) {
            // Holds two digits at most ("15") and the terminator, which is not sent.
            char number[4];
            const int digits = std::snprintf(number, sizeof number, "%d", colour);
            add(codec::seq::kAskPaletteHead);
            add(std::string_view(number, static_cast<std::size_t>(digits)));
            add(codec::seq::kAskPaletteTail);
        }
    }
    if (questions.cursorStyle) add(codec::seq::kAskCursorStyle);
    if (questions.drawing) {
        add(codec::seq::kProbeRepeat);
        add(codec::seq::kAskSync);
        add(codec::seq::kAskModel);
    }

    TerminalAnswers answers{};
    codec::ReplyReader reader;
    // With nothing to ask, no Device Attributes request goes out either: there is no wait, and
    // answered and answerOwed both stay false.
    if (n > 0) {
        add(codec::seq::kDeviceAttributes);
        WriteAll(tty, ask, n);
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        std::uint8_t in[256];
        std::uint8_t rest[sizeof in + codec::ReplyReader::kMaxReply + 2];
        while (!reader.DeviceAttributes()) {
            // Measured from the one start, so typed keys cannot stretch the wait: after 70 ms, 30
            // are left. A poll that times out or is interrupted comes back here too.
            const long left = kAnswerWaitMs - MillisecondsSince(start);
            if (left <= 0) break;
            pollfd p{tty, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            const ssize_t got = ::read(tty, in, sizeof in);
            // End of file or a real error means the terminal has gone; an interrupted or empty
            // read only tries again.
            if (got <= 0) {
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                answers.hungUp = true;
                break;
            }
            other(rest, reader.Feed(in, static_cast<std::size_t>(got), rest));
        }
        // At most one of hungUp, answerOwed and answered is true, since the loop stops reading
        // once the attributes are in.
        answers.answerOwed = !reader.DeviceAttributes() && !answers.hungUp;
        answers.answered = reader.DeviceAttributes();
        // Late answers (a far link) are read on from where these stopped.
        if (answers.answerOwed) answers.reader = reader;
        else other(rest, reader.Finish(rest));
    }

    // A reader that was fed nothing is still consulted here, so the choice then rests on the
    // environment and terminfo.
    answers.mode = codec::ChooseColourMode(facts.env, facts.terminfo, reader.Colour());
    answers.palette = codec::kStandard16;
    for (int ansi = 0; ansi < 16; ++ansi) {
        std::uint32_t rgb;
        // Only colours the terminal reported replace the standard ones: if 5 replies came, the
        // other 11 entries stay as they were. AnsiColour turns the number asked for into the
        // palette's own index.
        if (reader.PaletteColour(ansi, rgb)) answers.palette[static_cast<std::size_t>(codec::AnsiColour(ansi))] = rgb;
    }
    answers.cursorStyle = reader.CursorStyle();
    // Answers that come after the wait count as none here: the session takes
    // them on once the last of them is in (session.cpp).
    answers.drawing = codec::DrawingFor(facts.env, facts.terminfo, reader.Drawing());
    return answers;
}

}  // namespace pc::terminal
