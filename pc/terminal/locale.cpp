#include "pc/terminal/locale.h"

#include <cctype>
#include <cstring>

namespace pc::terminal {
namespace {

// "UTF-8", "utf8", "en_US.UTF-8@euro", ...
bool NamesUtf8(const char* s) {
    for (; s != nullptr && *s != 0; ++s) {
        const char* p = s;
        if (std::tolower(static_cast<unsigned char>(p[0])) != 'u' || std::tolower(static_cast<unsigned char>(p[1])) != 't' ||
            std::tolower(static_cast<unsigned char>(p[2])) != 'f')
            continue;
        p += 3;
        if (*p == '-' || *p == '_') ++p;
        if (p[0] == '8' && !std::isdigit(static_cast<unsigned char>(p[1]))) return true;
    }
    return false;
}

bool Set(const char* s) { return s != nullptr && s[0] != 0; }

}  // namespace

bool MayDrawUtf8(const char* codeset, const char* lcAll, const char* lcCtype, const char* lang, const char* insist) {
    if (Set(insist) && std::strcmp(insist, "0") != 0) return true;
    if (codeset != nullptr) return NamesUtf8(codeset);
    // The first of these that is set names the locale, as setlocale reads them.
    const char* name = Set(lcAll) ? lcAll : Set(lcCtype) ? lcCtype : lang;
    return NamesUtf8(name);
}

}  // namespace pc::terminal
