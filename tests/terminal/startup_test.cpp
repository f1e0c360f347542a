/*
 * Runs one table of locale settings through MayDrawUtf8 and compares each answer with the row's
 * last field. The codeset, the locale names and the user's override all go in as arguments, so the
 * test neither calls setlocale nor changes the environment.
 */
#include "pc/terminal/startup.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, UnicodeGoesOutOnlyWhereTheLocaleIsUtf8OrTheUserInsists) {
    struct Case {
        const char* codeset;  // null: setlocale failed
        const char *lcAll, *lcCtype, *lang, *insist;
        bool utf8;
    };
    // A known codeset outweighs the names: ISO-8859-15 stays false beside LANG=de_DE.UTF-8.
    // Without one, LC_ALL goes before LC_CTYPE and LANG, so "C" there beats fr_FR.UTF-8, and
    // xx.UTF-80 must not match on its first part.
    const Case cases[] = {
        {"UTF-8", nullptr, nullptr, "C.UTF-8", nullptr, true},
        {"utf8", nullptr, nullptr, nullptr, nullptr, true},
        {"ANSI_X3.4-1968", nullptr, nullptr, "C", nullptr, false},
        {"ISO-8859-1", nullptr, nullptr, "de_DE", nullptr, false},
        {"ISO-8859-15", "de_DE@euro", nullptr, "de_DE.UTF-8", nullptr, false},
        {"UTF-16", nullptr, nullptr, nullptr, nullptr, false},
        {"ANSI_X3.4-1968", nullptr, nullptr, "C", "1", true},
        {"ANSI_X3.4-1968", nullptr, nullptr, "C", "0", false},
        {"ANSI_X3.4-1968", nullptr, nullptr, "C", "", false},
        // A locale named but not installed: its name is all there is to go by.
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", nullptr, true},
        {nullptr, nullptr, "fr_FR.utf8", "C", nullptr, true},
        {nullptr, "C", "fr_FR.UTF-8", nullptr, nullptr, false},
        {nullptr, "", "", "ja_JP.eucJP", nullptr, false},
        {nullptr, nullptr, nullptr, "xx.UTF-80", nullptr, false},
        {nullptr, nullptr, nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::terminal::MayDrawUtf8(c.codeset, c.lcAll, c.lcCtype, c.lang, c.insist), c.utf8)
            << (c.codeset ? c.codeset : "(none)") << " LANG=" << (c.lang ? c.lang : "-")
            << " LUMO_UTF8=" << (c.insist ? c.insist : "-");
    }
}

}  // namespace
