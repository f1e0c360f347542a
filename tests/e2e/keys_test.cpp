// Keys as real terminals send them: byte sequences into the pty, their effect
// read off the screen and out of the record.
#include <chrono>
#include <sys/stat.h>

#include "flows.h"

namespace e2e {
namespace {

constexpr int kEnds = -1;  // the program ends with exit code 1

struct MenuStep {
    const char* bytes;
    int highlight;  // row 6-11 the highlight must reach, or kEnds
};

struct MenuKeyCase {
    const char* name;
    std::vector<MenuStep> steps;
};

void PrintTo(const MenuKeyCase& c, std::ostream* os) { *os << c.name; }

// Each ends on a key whose effect shows, so a key taken wrongly before it
// (a sequence read as Esc, or as letters) leaves the wrong highlight or a form.
const MenuKeyCase kMenuCases[] = {
    {"csi_down", {{"\x1b[B", 7}}},
    {"ss3_down", {{"\x1bOB", 7}}},
    {"csi_up_wraps", {{"\x1b[A", 11}}},
    {"ss3_up_wraps", {{"\x1bOA", 11}}},
    {"down_wraps", {{"\x1b[A", 11}, {"\x1b[B", 6}}},
    {"alt_x_ignored", {{"\x1bx\x1b[B", 7}}},
    {"unknown_sequence_swallowed", {{"\x1b[99~\x1b[B", 7}}},
    {"linux_f1_and_xterm_f5_ignored", {{"\x1b[[A\x1b[15~\x1bOP\x1b[B", 7}}},
    {"letters_h_p_ignored", {{"HPhp 2\x1b[B", 7}}},
    {"left_right_home_end_ignored", {{"\x1b[D\x1b[C\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[B", 7}}},
    {"lone_esc_chooses", {{"\x1b[A", 11}, {"\x1b", kEnds}}},
};

class MenuKeys : public ::testing::TestWithParam<MenuKeyCase> {};

TEST_P(MenuKeys, SequencesActAsTheirKeys) {
    Session s;
    ASSERT_TRUE(ToMenu(s));
    for (const MenuStep& step : GetParam().steps) {
        s.Send(step.bytes);
        if (step.highlight != kEnds) {
            ASSERT_TRUE(WaitHighlight(s, step.highlight)) << Show(step.bytes);
            continue;
        }
        std::optional<int> status = s.WaitStatus();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(DescribeStatus(*status), "exit 1");
        EXPECT_TRUE(s.Shows(kExitFooter));
    }
}

// Ctrl-\\ is not a way out: the tty's quit character is off, so it arrives as
// 1Ch, which the title takes as any key and the menu and a field ignore.
TEST(CtrlBackslash, DoesNothingAtTheTitleTheMenuOrAField) {
    Session s;
    ASSERT_TRUE(WaitTitle(s));
    s.Send("\x1c");
    ASSERT_TRUE(WaitHighlight(s, 6)) << "the title, then the menu, as after any key";
    s.Send("\x1c");
    s.Send(kDown);
    ASSERT_TRUE(WaitHighlight(s, 7));
    s.Send(kUp);
    ASSERT_TRUE(WaitHighlight(s, 6));
    s.Send("\r");
    ASSERT_TRUE(WaitCursor(s, kFields[0].column, kFields[0].row));
    s.Send("ab\x1c" "c");
    ASSERT_TRUE(WaitCursor(s, kFields[0].column + 3, kFields[0].row));
    EXPECT_EQ(s.Text(kFields[0].column, kFields[0].row, 3), "abc");
    EXPECT_FALSE(s.Ended());
}

INSTANTIATE_TEST_SUITE_P(Sequences, MenuKeys, ::testing::ValuesIn(kMenuCases),
                         [](const ::testing::TestParamInfo<MenuKeyCase>& p) { return std::string(p.param.name); });

// One Ansi application typed through real sequences, field by field. Each
// part is sent, then the field must show `shown` (UTF-8) before the next.
struct Part {
    std::string bytes;
    std::string shown;
};
struct FieldInput {
    std::vector<Part> parts;
    std::string answer;  // code page 437 bytes the record must hold
    bool endsItself;     // the last part holds its own line end
};

TEST(FormKeys, TypedBytesBecomeTheRecordsCodePage437) {
    const std::vector<FieldInput> fields = {
        {{{"Zo\xc3\xab", "Zo\xc3\xab"}}, "Zo\x89", false},               // UTF-8 e-diaeresis -> 89h
        {{{"X\xc3\xab", "X\xc3\xab"}}, "X\x89", false},                  // and in the file name
        {{{"a\xe2\x82\xac" "b", "ab"}}, "ab", false},                    // the euro sign has no code: dropped
        {{{"\x1b[200~555-0100\n\x1b[201~", "555-0100"}}, "555-0100", true},  // a pasted line ends its field
        {{{"55\x1b[99~5", "555 "}}, "555", false},                       // an unknown sequence types nothing
        {{{"Rivx\x7f", "Riv "}, {"er", "River"}}, "River", false},       // the erase byte
        {{{"a\x1bOPb\x1b[[Ac\x1b[1;5Cd\x1b[15~e\x1bxf\x1b[A", "abcdef "}}, "abcdef", false},  // keys that type nothing
        {{{"junk", "junk"}, {"\x1b", "    "}, {"17", "17  "}}, "17", false},  // a lone Esc erases the line
        {{{"\x1b[200~Yes\r\nThe Attic\r\n\x1b[201~", ""}}, "Yes", true},  // two pasted lines fill two fields
        {{}, "The Attic", true},  // (the paste above)
    };

    Session s;
    ASSERT_TRUE(ToMenu(s));
    s.Send("\r");  // entry 1: the Ansi form
    ASSERT_TRUE(WaitCursor(s, 13, 8));

    std::array<std::string, 20> answers;
    for (std::size_t n = 0; n < 20; ++n) {
        auto [column, row] = kFields[n];
        if (n < fields.size() && fields[n].parts.empty()) {
            answers[n] = fields[n].answer;  // filled by the paste before it
            continue;
        }
        ASSERT_TRUE(WaitCursor(s, column, row)) << "field " << n + 1;
        if (n >= fields.size()) {
            s.Send("\r");
            continue;
        }
        const FieldInput& f = fields[n];
        answers[n] = f.answer;
        for (const Part& part : f.parts) {
            s.Send(part.bytes);
            if (part.shown.empty()) continue;
            std::size_t cells = 0;
            for (unsigned char ch : part.shown) cells += (ch & 0xC0) != 0x80;
            ASSERT_TRUE(s.WaitFor([&] { return s.Text(column, row, static_cast<int>(cells)) == part.shown; },
                                  "field " + std::to_string(n + 1) + " to show '" + part.shown + "'"))
                << "after " << Show(part.bytes);
        }
        if (!f.endsItself) s.Send("\r");
    }
    ASSERT_TRUE(WaitHighlight(s, 6)) << "back at the menu";

    std::string name = s.Dir() + "/X\xc3\xab-ansi.app";  // the abbreviation's UTF-8 form
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0) << "no record named X\xc3\xab-ansi.app";
    std::vector<std::string> problems = CheckRecord(ReadFile(name), "..Lumo Ansi Application..", answers,
                                                    {"How many pics: ", "Time: ", "Fonts/Full Pics: ", "Comics: "});
    EXPECT_EQ(JoinLines(problems), "");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Reads the terminal for a while, as a person waits.
void Pause(Session& s, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    s.WaitFor([&] { return std::chrono::steady_clock::now() >= end; }, "a pause");
}

// A paste start with no end (typed by hand, or its end lost on the way): keys
// are text only for as long as input keeps coming, then they act again.
TEST(Paste, AnUnendedPasteEndsByItselfAndTheKeysComeBack) {
    Session s;
    ASSERT_TRUE(ToMenu(s));
    s.Send("\x1b[200~");
    s.Send(kDown);  // inside the paste: not a key
    Pause(s, 300);
    ASSERT_EQ(HighlightedRow(s, Rgb(85, 85, 255)), 6) << "the paste did not begin";
    Pause(s, 1200);
    s.Send(kDown);
    EXPECT_TRUE(WaitHighlight(s, 7)) << "the keys did not come back";
}

// A paste that arrives in pieces over more than the idle time is not cut:
// a control byte late in it is still dropped, not taken as Ctrl-A.
TEST(Paste, APasteStillComingIsNotCut) {
    Session s;
    ASSERT_TRUE(ToMenu(s) && OpenForm(s, 1));
    s.Send("\x1b[200~ab");
    for (const char* piece : {"c", "d", "e", "\x01", "f"}) {
        Pause(s, 400);
        s.Send(piece);
    }
    s.Send("\x1b[201~");
    EXPECT_TRUE(WaitCursor(s, 19, 8));
    EXPECT_EQ(s.Text(13, 8, 6), "abcdef");
}

// A paste far longer than the key queue (lines that go through form after
// form, with their fades) is read on all the same: a Ctrl-C typed behind it
// still reaches the program and breaks within a fade's time.
TEST(Paste, TheBreakKeyActsBehindALongPaste) {
    Session s;
    ASSERT_TRUE(ToMenu(s) && OpenForm(s, 1));
    std::string paste = "\x1b[200~";
    while (paste.size() < 20000) paste += "ab\r";
    paste += "\x1b[201~";
    ASSERT_TRUE(s.SendWithin(paste + "\x03", 5000)) << "the terminal stopped taking input";
    s.deadline = std::chrono::seconds(10);
    std::optional<int> status = s.WaitStatus();
    ASSERT_TRUE(status.has_value()) << "the break key did not act";
    EXPECT_EQ(DescribeStatus(*status), "exit 255");
}

}  // namespace
}  // namespace e2e
