#include "app/catalogue.h"

namespace app {

// Title lines are 28 blanks and the department's title.
#define TITLE_INDENT "                            "

const std::array<Department, kDepartments> DepartmentCatalogue = {{
    {"-ansi.app", TITLE_INDENT "..Lumo Ansi Application..", "", "", "", "",
     "How many pics: ", "Time: ", "Fonts/Full Pics: ", "Comics: "},
    {"-Vga.app", TITLE_INDENT "..Lumo VGA Application..", " Vga Artist       ",
     "Can You release Monthly             ", "What Resolution Do you Draw in 800x600x256",
     "What program Do you use             ",
     "Program: ", "Time: ", "Release Monthly: ", "Resolution: "},
    {"-code.app", TITLE_INDENT "..Lumo Coding Application..", " Coder        ",
     "What Kind of Coding can you Do (Scroller)", "What Language do you code in              ",
     "Are You good with Graphical Coding    ",
     "Graphical: ", "Pieces: ", "Effects: ", "Language: "},
    {"-lit.app", TITLE_INDENT "..Lumo Literature Application..", " Lit Artist   ",
     "Have You taken any Literature Classes     ", "Are Your Poems Normally Rhyming           ",
     "What Stuff Do you write About         ",
     "About: ", "Pieces: ", "Classes: ", "Rhyming: "},
    {"-musc.app", TITLE_INDENT "..Lumo Music Application..", " Musician         ",
     "How big are your Songs in Kilobytes       ", "How Many can you produce a month          ",
     "What Software Do You Use              ",
     "Software: ", "Pieces: ", "How Many K: ", "Month: "},
}};

#undef TITLE_INDENT

const Department& DepartmentEntry(int number) {
    // The menu hands over 1 to 5 only; anything else would be a program fault.
    if (number < 1 || number > kDepartments) number = 1;
    return DepartmentCatalogue[static_cast<std::size_t>(number - 1)];
}

const std::array<std::string_view, kMenuEntries> MenuLabels = {
    "Ansi Dept.", "VGA Dept.", "Coding Dept.", "Literature Dept.", "Music Dept.", "Exit Lumo-App"};

namespace {
constexpr std::array<std::string_view, 14> kCommonLabels = {
    "Name: ",          "Voice Phone Number: ", "Data Phone Number: ", "City: ",
    "Country: ",       "Age: ",                "Years BBSing: ",      "Run a BBS: ",
    "BBS Name: ",      "BBS Number: ",         "Nup: ",               "Past Affils: ",
    "Present Affils: ", "How Long: "};
}  // namespace

// 22 lines of printable ASCII; the signature ends line 3 at column 48.
const std::array<std::string_view, 22> RecordBanner = {
    "             .o$$$oo.",
    "      s$$$$$$$$$$$$$$.",
    "         `$$$$$$$$$$$$$$$$$$$$$$$$$$$s.Morvane?!",
    "          $$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$",
    "            `$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$.",
    "           $$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$s",
    "           `^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^'",
    "          $l   $$$l       $$$l  $$$l   $$$s.   .s$$$   .s$$$$$s.   $l",
    "          $l   $$$l       $$$l  $$$l   $$$$$s.s$$$$$   $$$'  `$$$   $l",
    "          $l   $$$l       $$$l  $$$l   $$$l`$$$'l$$$   $$$l  l$$$   $l",
    "          $l   $$$l       $$$l  $$$l   $$$l `$' l$$$   $$$l  l$$$  $l",
    "          $l   $$$l       $$$s..s$$l   $$$l  v  l$$$   $$$s..s$$$  $l",
    "         $$    $$$$$$$l   `$$$$$$$'    $$$l     l$$$   `$$$$$$$'   $l",
    "         $$    `^^^^^^'    `^^^^^'     `^^'     `^^'    `^^^^^'    $l",
    "       $$                                                          $l",
    "      $$              ..Lumo Application Generator..               $l",
    "       $$                                                          $l",
    "        $$                                                          $l",
    "                        $$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$",
    "                        `^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^'",
    "                             ..apply, create, belong to the scene....",
    "                                   `o.lumo.o'  ",
};

const std::string_view RecordFooterLine = "..Lumo Application Generator v1.00 -- end of record..";
const std::string_view RecordSignatureLine = "Coded By Morvane \xF7)";

std::string_view FieldLabel(int field, const Department& d) {
    switch (field) {
    case 17: return d.label15;
    case 18: return d.label17;
    case 19: return d.label19;
    case 20: return d.label21;
    default: break;
    }
    if (field >= 3 && field <= 16) return kCommonLabels[static_cast<std::size_t>(field - 3)];
    return {};
}

}  // namespace app
