/*
 * Holds the constant tables from which the menu, the form and the record take their wording, with
 * two lookups that turn 1-based numbers into entries. A menu choice goes through DepartmentEntry,
 * whose entry gives the form its overlays and the record its file name suffix, title and last four
 * labels. The record then asks FieldLabel for one label per answer. Nothing here changes at run
 * time, so callers may keep references and views. The order of the entries is what ties the tables
 * to each other and to the form's field numbers.
 */
#include "app/catalogue.h"

namespace app {

// Title lines are 28 blanks and the department's title.
#define TITLE_INDENT "                            "

// The caption starts on the "n" of "An", so the "A" stays as its article; the
// questions start where the form's own do. Trailing blanks wipe out the Ansi wording.
constexpr int kCaptionColumn = 61;
// Answers to these questions are typed one row lower, from column 39. The longest texts are 42
// characters, so they end on column 78.
constexpr int kQuestionColumn = 37;

// Entry n - 1 is department n, in the order of MenuLabels. Overlays and labels run in different
// orders: rows 14, 18 and 20 ask for fields 17, 19 and 20, which are labels 0, 2 and 3. Field 18
// has no overlay, only a label. The empty overlays of the first entry make HasOverlays false, so
// the form also leaves the colours alone there.
constexpr std::array<Department, kDepartments> DepartmentCatalogue = {{
    {"-ansi.app", TITLE_INDENT "..Lumo Ansi Application..", {},
     {"How many pics: ", "Time: ", "Fonts/Full Pics: ", "Comics: "}},
    {"-Vga.app", TITLE_INDENT "..Lumo VGA Application..",
     {{{kCaptionColumn, 12, " Vga Artist       "},
       {kQuestionColumn, 18, "Can You release Monthly             "},
       {kQuestionColumn, 20, "What Resolution Do you Draw in 800x600x256"},
       {kQuestionColumn, 14, "What program Do you use             "}}},
     {"Program: ", "Time: ", "Release Monthly: ", "Resolution: "}},
    {"-code.app", TITLE_INDENT "..Lumo Coding Application..",
     {{{kCaptionColumn, 12, " Coder        "},
       {kQuestionColumn, 18, "What Kind of Coding can you Do (Scroller)"},
       {kQuestionColumn, 20, "What Language do you code in              "},
       {kQuestionColumn, 14, "Are You good with Graphical Coding    "}}},
     {"Graphical: ", "Pieces: ", "Effects: ", "Language: "}},
    {"-lit.app", TITLE_INDENT "..Lumo Literature Application..",
     {{{kCaptionColumn, 12, " Lit Artist   "},
       {kQuestionColumn, 18, "Have You taken any Literature Classes     "},
       {kQuestionColumn, 20, "Are Your Poems Normally Rhyming           "},
       {kQuestionColumn, 14, "What Stuff Do you write About         "}}},
     {"About: ", "Pieces: ", "Classes: ", "Rhyming: "}},
    {"-musc.app", TITLE_INDENT "..Lumo Music Application..",
     {{{kCaptionColumn, 12, " Musician         "},
       {kQuestionColumn, 18, "How big are your Songs in Kilobytes       "},
       {kQuestionColumn, 20, "How Many can you produce a month          "},
       {kQuestionColumn, 14, "What Software Do You Use              "}}},
     {"Software: ", "Pieces: ", "How Many K: ", "Month: "}},
}};

#undef TITLE_INDENT

// The reference is into the constant table, which lets BeginRecord keep its address for the later
// WriteAnswerLine calls.
const Department& DepartmentEntry(int number) {
    // The menu hands over 1 to 5 only; anything else would be a program fault.
    if (number < 1 || number > kDepartments) number = 1;
    // The number is 1 to 5 by now, so the index is 0 to 4 and the subtraction cannot go below zero
    // before the cast.
    return DepartmentCatalogue[static_cast<std::size_t>(number - 1)];
}

// The menu passes the chosen position on as the department number, so the first five must keep the
// catalogue's order. The sixth must stay last, as the menu compares the choice with 6 to exit.
constexpr std::array<std::string_view, kMenuEntries> MenuLabels = {
    "Ansi Dept.", "VGA Dept.", "Coding Dept.", "Literature Dept.", "Music Dept.", "Exit Lumo-App"};

namespace {
// Entry 0 belongs to field 3 and entry 13 to field 16. Fields 1 and 2 are absent because
// BeginRecord writes their labels itself.
constexpr std::array<std::string_view, 14> kCommonLabels = {
    "Name: ",          "Voice Phone Number: ", "Data Phone Number: ", "City: ",
    "Country: ",       "Age: ",                "Years BBSing: ",      "Run a BBS: ",
    "BBS Name: ",      "BBS Number: ",         "Nup: ",               "Past Affils: ",
    "Present Affils: ", "How Long: "};
}  // namespace

// 22 lines of printable ASCII; the signature ends line 3 at column 48.
constexpr std::array<std::string_view, 22> RecordBanner = {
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

constexpr std::string_view RecordFooterLine = "..Lumo Application Generator v1.00 -- end of record..";
// A hex escape takes in every hex digit that follows, so the bracket ends this one; a digit or a
// letter A to F there would change the byte.
constexpr std::string_view RecordSignatureLine = "Coded By Morvane \xF7)";

// WriteAnswerLine puts the result directly before the answer, so each label carries its own colon
// and blank.
std::string_view FieldLabel(int field, const Department& d) {
    // Fields 3 to 16 are labelled alike for every department, 17 to 20 by it.
    constexpr int kFirstDepartmentField = 17;
    // Field 19 gives index 2, which is "Release Monthly: " for department 2.
    if (field >= kFirstDepartmentField && field <= 20) {
        return d.labels[static_cast<std::size_t>(field - kFirstDepartmentField)];
    }
    // Fields 1 and 2, or a number above 20, fall through to an empty view instead of indexing
    // outside a table.
    if (field >= 3 && field < kFirstDepartmentField) return kCommonLabels[static_cast<std::size_t>(field - 3)];
    return {};
}

}  // namespace app
