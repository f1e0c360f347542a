// Whether the screen may go out as UTF-8: only where the locale's character
// set is UTF-8, or the user insists (a terminal that is UTF-8 whatever the
// locale says). Anything else would read our bytes as controls or garbage.
#pragma once

namespace pc::terminal {

// codeset: nl_langinfo(CODESET) after setlocale(LC_CTYPE, ""), or null when
// setlocale failed (a locale named but not installed: its name is read
// instead). lcAll, lcCtype, lang: those variables; insist: LUMO_UTF8.
bool MayDrawUtf8(const char* codeset, const char* lcAll, const char* lcCtype, const char* lang, const char* insist);

// The exit code when it may not: a configuration error, as sysexits.h has it.
inline constexpr int kLocaleExit = 78;

}  // namespace pc::terminal
