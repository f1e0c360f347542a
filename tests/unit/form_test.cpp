// The application form and the record it leaves, on the virtual machine.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "console/console.h"
#include "harness.h"
#include "tests/facts.h"

namespace {

using namespace testing_harness;
using pc::virt::AttributeAt;
using pc::virt::CharAt;
using pc::virt::ScreenRow;

using facts::kWorkedAnswers;

// Splits on CR LF pairs and drops them; a lone CR or LF stays inside its line. Text after the last
// pair is not returned, but it fails the check on start. Empty input gives no lines and passes
// that check.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Comparing i + 1 with the size, rather than i with size() - 1, keeps the unsigned arithmetic
    // from wrapping on an empty string.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == '\r' && bytes[i + 1] == '\n') {
            lines.push_back(bytes.substr(start, i - start));
            // For "a\r\nb\r\n" the match at i = 1 stores "a" and moves start to 3; the extra ++i
            // steps over the LF.
            start = i + 2;
            ++i;
        }
    }
    EXPECT_EQ(start, bytes.size()) << "the last line must end with CR LF";
    return lines;
}

class Form : public ::testing::Test {
protected:
    void SetUp() override { pc::virt::Reset(); }

    // Title, department, the answers, then Exit.
    int Apply(int department, std::span<const std::string_view> answers) {
        // The answers must number 20, one for each field, or the keys of PushExit would be typed
        // into the form. PushExit relies on the menu coming back at entry 1, from where Up wraps
        // to the exit entry. Apply does not reset the machine, so a test that runs it twice calls
        // Reset in between.
        PushOpenForm(department);
        PushAnswers(answers);
        PushExit();
        return RunProgram();
    }

    // The reference points into the virtual machine's file table, which Reset empties, so a caller
    // that needs the bytes after a Reset copies them first.
    const std::string& Record(const std::string& name) {
        const auto& files = pc::virt::Files();
        auto it = files.find(name);
        EXPECT_NE(it, files.end()) << name;
        // A missing file is a non-fatal failure, so something must still be returned; the static
        // string outlives the call, as a reference needs.
        static const std::string none;
        return it == files.end() ? none : it->second.bytes;
    }
};

TEST_F(Form, TheWorkedExampleGivesItsRecordByteForByte) {
    ASSERT_EQ(Apply(1, kWorkedAnswers), 1);
    const std::string& bytes = Record("XY-ansi.app");
    // The size is the sum of two parts: 1360 banner characters with 22 line ends make 1404 bytes,
    // and the tail adds 521.
    EXPECT_EQ(bytes.size(), 1925u);
    std::vector<std::string> lines = Lines(bytes);
    // 22 banner lines, 4 lines around the title, 20 answers and 3 closing lines make 49. The
    // answer to field f is therefore at lines[25 + f], an offset the other tests here use too. The
    // assert also guards the indexing below.
    ASSERT_EQ(lines.size(), 49u);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(lines[i], app::RecordBanner[i]) << "line " << i + 1;
    const std::vector<std::string> tail = {
        "", "", std::string(28, ' ') + "..Lumo Ansi Application..", "",
        "Handle: Nomad", "Abbreviation: XY", "Name: Alex Sample", "Voice Phone Number: 555-0100",
        "Data Phone Number: 555-0101", "City: Riverton", "Country: Canada", "Age: 17",
        "Years BBSing: 4", "Run a BBS: Yes", "BBS Name: The Attic", "BBS Number: 555-0199", "Nup: ",
        "Past Affils: None", "Present Affils: None", "How Long: 2 years",
        "How many pics: About 50 lines", "Time: 3 hours", "Fonts/Full Pics: Full pics", "Comics: No", "",
        std::string(app::RecordFooterLine), "Coded By Morvane \xF7)"};
    std::size_t tailBytes = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(lines[22 + i], tail[i]) << "line " << 23 + i;
        // The 2 stands for the CR LF that Lines took off.
        tailBytes += lines[22 + i].size() + 2;
    }
    EXPECT_EQ(tailBytes, 521u);
    // Read as unsigned char, the closing byte 0xF7 counts as 247; as a signed char it would be
    // negative and fail the lower bound.
    for (unsigned char b : bytes) {
        if (b != '\r' && b != '\n') {
            ASSERT_GE(b, 0x20);
        }
    }
    EXPECT_FALSE(pc::virt::Files().at("XY-ansi.app").open);
}

TEST(Banner, HasItsWidthsLeadingBlanksAndSignature) {
    const int widths[22] = {21, 22, 48, 60, 65, 66, 58, 69, 70, 70, 69, 69, 69, 69, 69, 69, 69, 70, 71, 71, 69, 47};
    const int leading[22] = {13, 6, 9, 10, 12, 11, 11, 10, 10, 10, 10, 10, 9, 9, 7, 6, 7, 8, 24, 24, 29, 35};
    std::size_t total = 0;
    for (int i = 0; i < 22; ++i) {
        std::string_view line = app::RecordBanner[i];
        EXPECT_EQ(line.size(), static_cast<std::size_t>(widths[i])) << "line " << i + 1;
        EXPECT_EQ(line.find_first_not_of(' '), static_cast<std::size_t>(leading[i])) << "line " << i + 1;
        std::size_t trailing = line.size() - 1 - line.find_last_not_of(' ');
        EXPECT_EQ(trailing, i == 21 ? 2u : 0u) << "line " << i + 1;
        for (char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E);
        total += line.size();
    }
    EXPECT_EQ(total, 1360u);
    EXPECT_EQ(app::RecordBanner[2].substr(39), "Morvane?!");
    EXPECT_EQ(app::RecordFooterLine.size(), 53u);
}

TEST(Catalogue, TitlesAndSuffixesHaveTheirLengths) {
    const std::size_t titleLengths[5] = {53, 52, 55, 59, 54};
    const std::size_t nameLengths[5] = {11, 10, 11, 10, 11};  // with a two-letter abbreviation
    for (int d = 1; d <= 5; ++d) {
        const app::Department& dep = app::DepartmentEntry(d);
        EXPECT_EQ(dep.recordTitle.size(), titleLengths[d - 1]) << d;
        EXPECT_EQ(dep.recordTitle.find_first_not_of(' '), 28u) << d;
        // The 2 is the length of an abbreviation such as "XY": with the 9 characters of
        // "-ansi.app" it gives 11.
        EXPECT_EQ(2 + dep.fileSuffix.size(), nameLengths[d - 1]) << d;
        for (std::string_view label : dep.labels) {
            // Asserted before the substr, because size() - 2 would wrap on a label shorter than
            // two characters.
            ASSERT_GE(label.size(), 3u);
            EXPECT_EQ(label.substr(label.size() - 2), ": ") << d;
        }
    }
}

// Rows 12, 14, 18 and 20 as each department shows them.
struct OverlayCase {
    // The row texts carry no trailing blanks, since Panel strips them from what it reads.
    int department;
    std::string row12, row14, row18, row20;
};

// GoogleTest finds this overload by argument type and prints the department in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const OverlayCase& c, std::ostream* os) { *os << "department " << c.department; }

// Form brings the Reset in SetUp, and the interface adds GetParam.
class Overlays : public Form, public ::testing::WithParamInterface<OverlayCase> {};

std::string Panel(int row) {
    // ScreenRow gives a string indexed from 0, while AttributeAt and CharAt count columns from 1,
    // hence 36 for column 37. The width of 42 is just enough for the longest wording, department
    // 2's row 20. Only trailing blanks are stripped, so leftover text from another wording would
    // still show in the comparison.
    std::string s = ScreenRow(row).substr(36, 42);  // columns 37 to 78
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_P(Overlays, ShowOnlyTheDepartmentsWording) {
    const OverlayCase& c = GetParam();
    PushOpenForm(c.department);
    pc::virt::PushText("a");
    // No Enter follows the "a", so the program runs out of keys with the form still on the screen,
    // where it can be inspected.
    ASSERT_EQ(RunProgram(), kScriptEnded);  // waiting at the first field, "a" typed
    EXPECT_EQ(Panel(12), c.row12);
    EXPECT_EQ(Panel(14), c.row14);
    EXPECT_EQ(Panel(16), "How Long Do You Spend On One Piece");
    EXPECT_EQ(Panel(18), c.row18);
    EXPECT_EQ(Panel(20), c.row20);
    // All 42 cells of a row are checked, blanks included, so a wording shorter than another one
    // cannot leave cells in a different colour.
    for (int row : {12, 14, 16, 18, 20}) {
        for (int col = 37; col <= 78; ++col) ASSERT_EQ(AttributeAt(col, row), 0x78) << col << "," << row;
    }
    for (int row = 13; row <= 21; row += 2) EXPECT_EQ(CharAt(37, row), ':') << row;
    // Everything the applicant types shows blue on light grey.
    EXPECT_EQ(CharAt(13, 8), 'a');
    EXPECT_EQ(AttributeAt(13, 8), 0x71);
}

// The department number makes the test name, and GoogleTest requires those names to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(
    Departments, Overlays,
    ::testing::Values(
        OverlayCase{1, "How Long Have You Been An Ansi Artist", "Normally, How Long Are Your Pictures",
                    "Are You Better At Fonts Or Full Pics", "Do You Use Comic Books"},
        OverlayCase{2, "How Long Have You Been A Vga Artist", "What program Do you use",
                    "Can You release Monthly", "What Resolution Do you Draw in 800x600x256"},
        OverlayCase{3, "How Long Have You Been A Coder", "Are You good with Graphical Coding",
                    "What Kind of Coding can you Do (Scroller)", "What Language do you code in"},
        OverlayCase{4, "How Long Have You Been A Lit Artist", "What Stuff Do you write About",
                    "Have You taken any Literature Classes", "Are Your Poems Normally Rhyming"},
        OverlayCase{5, "How Long Have You Been A Musician", "What Software Do You Use",
                    "How big are your Songs in Kilobytes", "How Many can you produce a month"}),
    [](const auto& tc) { return "department" + std::to_string(tc.param.department); });

TEST_F(Form, FieldsAreReadInOrderAtTheirPlacesInBlueOnGrey) {
    for (int department : {1, 4}) {
        // SetUp resets only once per test, so the second department needs its own Reset to start
        // without the first one's file and screen.
        pc::virt::Reset();
        PushOpenForm(department);
        for (int f = 1; f <= 20; ++f) {
            // Field f gets a letter of its own, 'A' for field 1 up to 'T' for field 20, so an
            // answer shown at the wrong place is told apart. The 'B' of field 2 becomes the start
            // of the file name checked below.
            pc::virt::PushText(std::string(1, static_cast<char>('A' + f - 1)));
            // The last field gets no Enter, because finishing it would end the form and replace
            // the screen under test.
            if (f < 20) pc::virt::PushText("\r");
        }
        ASSERT_EQ(RunProgram(), kScriptEnded);  // the last field still open
        for (int f = 1; f <= 20; ++f) {
            const facts::Place& p = facts::kFieldPlaces[static_cast<std::size_t>(f - 1)];
            // Field 13 is the Nup, which echoes an asterisk in place of the 'M' typed.
            char expected = f == 13 ? '*' : static_cast<char>('A' + f - 1);
            EXPECT_EQ(CharAt(p.column, p.row), expected) << "field " << f;
            EXPECT_EQ(AttributeAt(p.column, p.row), 0x71) << "field " << f;
        }
        std::uint8_t s = 0, e = 0;
        pc::GetCursorShape(s, e);
        EXPECT_EQ(s, 6) << "the cursor shows while the fields are read";
        // The record so far: banner .. field 19, still in the buffer or on disk.
        EXPECT_EQ(pc::virt::Files().count(department == 1 ? "B-ansi.app" : "B-lit.app"), 1u);
    }
}

TEST_F(Form, EnterAtEveryFieldGivesEveryLabelAlone) {
    // An empty abbreviation is accepted and leaves the suffix alone as the file name.
    ASSERT_EQ(Apply(3, std::vector<std::string_view>(20, "")), 1);
    std::vector<std::string> lines = Lines(Record("-code.app"));
    ASSERT_EQ(lines.size(), 49u);
    EXPECT_EQ(lines[26], "Handle: ");
    EXPECT_EQ(lines[27], "Abbreviation: ");
    EXPECT_EQ(lines[28], "Name: ");
    EXPECT_EQ(lines[42], "Graphical: ");
    EXPECT_EQ(lines[43], "Pieces: ");
    EXPECT_EQ(lines[44], "Effects: ");
    EXPECT_EQ(lines[45], "Language: ");
}

TEST_F(Form, TheLongestAnswerAtTheLowestFieldWrapsWithoutScrolling) {
    PushOpenForm(1);
    for (int f = 1; f < 20; ++f) pc::virt::PushText("\r");
    // The field starts at column 39 of row 21, so 42 characters fill that row, 80 fill row 22 and
    // 4 reach row 23: 126 in all. Column 5 of row 23 must stay blank.
    pc::virt::PushText(std::string(126, 'w'));
    ASSERT_EQ(RunProgram(), kScriptEnded);
    EXPECT_EQ(ScreenRow(21).substr(38), std::string(42, 'w'));
    EXPECT_EQ(ScreenRow(22), std::string(80, 'w'));
    EXPECT_EQ(ScreenRow(23).substr(0, 4), "wwww");
    EXPECT_EQ(CharAt(5, 23), ' ');
    EXPECT_EQ(ScreenRow(9).substr(4, 24), "Two Letter Abbreviation:");  // nothing scrolled
}

TEST_F(Form, TheNupFieldShowsAsterisksAndRecordsTheCharacters) {
    std::vector<std::string_view> answers(20, "x");
    // typed "pass", erase 2, recall 1, type "Z": the line is "pasZ"
    answers[12] = "pass\x08\x08\x04Z";
    // A different answer in the field before tells which line the recall reads: taken from "555",
    // the third character would give "pa5Z" instead of "pasZ".
    answers[11] = "555";
    ASSERT_EQ(Apply(1, answers), 1);
    std::vector<std::string> lines = Lines(Record("x-ansi.app"));
    EXPECT_EQ(lines[38], "Nup: pasZ");

    // The record only exists in full once the form is over, and the asterisks only show while it
    // is open, so the same keys are run a second time and stopped inside the field.
    pc::virt::Reset();
    PushOpenForm(1);
    for (int f = 1; f <= 12; ++f) pc::virt::PushText("x\r");
    pc::virt::PushText("pass\x08\x08\x04Z");
    ASSERT_EQ(RunProgram(), kScriptEnded);
    // The two blanks after the four asterisks show that erasing and retyping left nothing behind.
    EXPECT_EQ(ScreenRow(20).substr(9, 6), "****  ");
}

// Keys typed at fields 12 to 14 (BBS number, Nup, Past Affils): what the record's
// lines 38-40 hold and what the screen shows at the Nup and Past fields.
TEST_F(Form, KeysAtTheFieldsAroundTheNupGiveTheirScreenAndRecord) {
    struct Case {
        const char* what;
        const char* bbsNumber;
        const char* nup;
        const char* past;
        const char* bbsLine;
        const char* nupLine;
        const char* pastLine;
        const char* nupShown;   // row 20 from column 10
        const char* pastShown;  // row 10 from column 43
    };
    // The third case would show a leak by length: with "secret" still in the recall buffer under
    // "ab", a full recall could give "abcret". The last case shows that recall does work from one
    // field to the next, so the empty results of the first two belong to the Nup alone.
    const Case cases[] = {
        {"Ctrl-F after the Nup brings back nothing", "555", "secret", "\x06", "BBS Number: 555", "Nup: secret",
         "Past Affils: ", "******  ", "  "},
        {"Ctrl-D after the Nup brings back nothing", "555", "secret", "\x04\x04", "BBS Number: 555", "Nup: secret",
         "Past Affils: ", "******  ", "  "},
        {"a Past answer erased comes back, and no more", "555", "secret", "ab\x01\x06", "BBS Number: 555",
         "Nup: secret", "Past Affils: ab", "******  ", "ab  "},
        {"the BBS number recalled into the Nup shows as asterisks", "555", "\x06", "x", "BBS Number: 555",
         "Nup: 555", "Past Affils: x", "***  ", "x  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::virt::Reset();
        std::vector<std::string_view> answers(20, "");
        answers[1] = "XY";
        answers[11] = c.bbsNumber;
        answers[12] = c.nup;
        answers[13] = c.past;
        PushOpenForm(1);
        // The first 13 answers go in with their Enters, and the Past keys follow without one, so
        // both fields can be read from the screen.
        PushAnswers(std::vector<std::string_view>(answers.begin(), answers.begin() + 13));
        pc::virt::PushText(c.past);
        ASSERT_EQ(RunProgram(), kScriptEnded);  // at the Past field, before its Enter
        // The compared width is that of the expected text, so its trailing blanks check that
        // nothing more stands there.
        EXPECT_EQ(ScreenRow(20).substr(9, std::string_view(c.nupShown).size()), c.nupShown);
        EXPECT_EQ(ScreenRow(10).substr(42, std::string_view(c.pastShown).size()), c.pastShown);

        pc::virt::Reset();
        // The second run types the same keys to the end of the form, this time to check the
        // record.
        ASSERT_EQ(Apply(1, answers), 1);
        std::vector<std::string> lines = Lines(Record("XY-ansi.app"));
        ASSERT_EQ(lines.size(), 49u);
        EXPECT_EQ(lines[37], c.bbsLine);
        EXPECT_EQ(lines[38], c.nupLine);
        EXPECT_EQ(lines[39], c.pastLine);
    }
}

// An end asked from outside in the middle of the form (the terminal hung up, or
// termination asked) keeps every answer given; the break key keeps the DOS
// loss of what the 128-byte buffer held.
TEST_F(Form, AnEndAskedMidFormKeepsEveryAnswerGiven) {
    struct Case {
        const char* what;
        int request;      // 0: the break key
        int fieldsGiven;  // answered before it
        int exitCode;
    };
    // A requested end gives 128 plus the request number, as a shell reports a signal: 1 gives 129
    // and 15 gives 143. The break key gives 255.
    const Case cases[] = {
        {"hang-up at the Past field", 1, 13, 129},
        {"termination at the last field", 15, 19, 143},
        {"hang-up halfway through a line", 1, 5, 129},
        {"hang-up before the record is made", 1, 1, 129},
        {"the break key at the Past field", 0, 13, 255},
    };
    ASSERT_EQ(Apply(1, kWorkedAnswers), 1);
    // A copy, because the loop resets the machine. The interrupted records are compared with
    // beginnings of this complete one.
    const std::string whole = Record("XY-ansi.app");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::virt::Reset();
        PushOpenForm(1);
        PushAnswers(std::vector<std::string_view>(kWorkedAnswers.begin(), kWorkedAnswers.begin() + c.fieldsGiven));
        // A line without its Enter is not an answer, so none of this text may appear in the
        // record.
        pc::virt::PushText("half an ans");
        if (c.request != 0) pc::virt::PushEndRequest(c.request);
        else pc::virt::PushBreak();
        EXPECT_EQ(RunProgram(), c.exitCode);
        std::uint8_t start = 0, end = 0;
        pc::GetCursorShape(start, end);
        EXPECT_EQ(start, 6) << "the cursor's exit handler ran";
        // The file takes its name from field 2, so an end during that field leaves no file at all.
        if (c.fieldsGiven < 2) {
            EXPECT_TRUE(pc::virt::Files().empty());
            continue;
        }
        // Lines 1-28 come with the abbreviation, then one line per answer.
        std::size_t given = 0;
        // Moves given past one CR LF per turn. With 13 answers it covers 39 lines and stops at
        // byte 1701.
        for (int line = 0; line < 26 + c.fieldsGiven; ++line) given = whole.find("\r\n", given) + 2;
        // The break key loses the part of the buffer not yet written, so the length is cut to a
        // multiple of the buffer size: with 128 bytes, 1701 becomes 1664.
        if (c.request == 0) given -= given % console::kTextFileBuffer;
        EXPECT_EQ(Record("XY-ansi.app"), whole.substr(0, given));
    }
}

TEST_F(Form, RecordNamesComeFromTheAbbreviationAsTyped) {
    struct Case { int department; std::string abbreviation; std::string file; };
    const std::string long75(75, 'L');
    // The long name is cut to 79 characters: 75 letters and the 9 of "-ansi.app" make 84, so it
    // ends in "-ans". Slashes and backslashes become underscores, while dots, blanks, letter case
    // and bytes above 7Fh are kept.
    const Case cases[] = {
        {1, "", "-ansi.app"},
        {5, "XY  ", "XY  -musc.app"},
        {2, "Ab", "Ab-Vga.app"},
        {1, long75, (long75 + "-ansi.app").substr(0, 79)},
        {4, "\x89t", "\x89t-lit.app"},             // code page 437 bytes as typed
        // never leaves the current directory
        {3, "../up", ".._up-code.app"},
        {1, "a/b", "a_b-ansi.app"},
        {2, "..\\..\\x", ".._.._x-Vga.app"},
        {5, "/etc/passwd", "_etc_passwd-musc.app"},
    };
    for (const Case& c : cases) {
        pc::virt::Reset();
        std::vector<std::string_view> answers(20, "a");
        answers[1] = c.abbreviation;
        ASSERT_EQ(Apply(c.department, answers), 1) << c.file;
        ASSERT_EQ(pc::virt::Files().size(), 1u) << c.file;
        EXPECT_EQ(pc::virt::Files().begin()->first, c.file);
        // The replacement and the cut apply to the file name only; the record holds the
        // abbreviation exactly as typed.
        EXPECT_EQ(Lines(pc::virt::Files().begin()->second.bytes)[27], "Abbreviation: " + c.abbreviation);
    }
}

TEST_F(Form, ManyApplicationsInOneRunOverwriteByNameAndComeBackToTheMenu) {
    std::vector<std::string_view> first(20, "first");
    std::vector<std::string_view> second(20, "second");
    first[1] = second[1] = "QQ";
    PushOpenForm(1);
    PushAnswers(first);
    pc::virt::PushText("\r");  // the menu is back at entry 1: Ansi again
    PushAnswers(second);
    PushDown();
    pc::virt::PushText("\r");  // Vga with the same abbreviation
    PushAnswers(second);
    PushExit();
    ASSERT_EQ(RunProgram(), 1);
    // Three applications leave two files, because the second Ansi record replaces the first under
    // the same name.
    ASSERT_EQ(pc::virt::Files().size(), 2u);
    EXPECT_EQ(Lines(Record("QQ-ansi.app"))[26], "Handle: second");
    EXPECT_EQ(Lines(Record("QQ-Vga.app"))[42], "Program: second");
}

struct FaultCase {
    // Also used as the test name, so it may hold only letters, digits and underscores.
    const char* name;
    int createCode;          // 0: the create succeeds
    std::size_t diskBytes;   // with createCode 0
    int exitCode;
    // For a full disk, the length of the record's beginning that the file must keep.
    std::size_t onDisk;
    const char* message;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RecordFaults : public Form, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RecordFaults, StopTheRunInTheMiddleOfTheForm) {
    const FaultCase& c = GetParam();
    // A run without faults supplies the reference record. It is copied and the machine reset
    // before the fault is armed, so the fault hits the second run only.
    ASSERT_EQ(Apply(1, kWorkedAnswers), 1);
    const std::string whole = Record("XY-ansi.app");
    pc::virt::Reset();

    if (c.createCode != 0) {
        pc::virt::FailNextCreate(c.createCode);
    } else {
        pc::virt::DiskFullAfter(c.diskBytes);
    }
    EXPECT_EQ(Apply(1, kWorkedAnswers), c.exitCode);
    EXPECT_EQ(pc::virt::StandardOutput(), c.message);
    std::uint8_t s = 0, e = 0;
    pc::GetCursorShape(s, e);
    EXPECT_EQ(s, 6);  // the start-up shape is back
    if (c.createCode != 0) {
        EXPECT_TRUE(pc::virt::Files().empty());
        // The stop came right after field 2: fields 3 to 20 and the exit keys stay unread.
        std::size_t unread = 2;
        for (std::size_t i = 2; i < kWorkedAnswers.size(); ++i) unread += kWorkedAnswers[i].size() + 1;
        EXPECT_EQ(pc::virt::KeysLeft(), unread);
    } else {
        // The file keeps exactly what reached the disk: a beginning of the record.
        EXPECT_EQ(Record("XY-ansi.app"), whole.substr(0, c.onDisk));
        // Even when the fault comes at the close, after the last answer, the two exit keys are
        // still unread.
        EXPECT_GT(pc::virt::KeysLeft(), 0u);
    }
}

// With a full disk, the offset in the message is the number of bytes written, in hexadecimal: 1280
// is 0500h, 1300 is 0514h and 1920 is 0780h. The first two limits fall inside the 1404 bytes of
// the banner. 1920 is 15 full buffers of 128, so only the last 5 bytes of the 1925 fail, when the
// close writes them out.
INSTANTIATE_TEST_SUITE_P(
    Failures, RecordFaults,
    ::testing::Values(
        FaultCase{"create_refused", 5, 0, 5, 0, "Runtime error 005 at 0001:0000.\r\n"},
        FaultCase{"full_at_a_buffer_boundary", 0, 1280, 101, 1280, "Runtime error 101 at 0002:0500.\r\n"},
        FaultCase{"full_inside_a_buffer", 0, 1300, 101, 1300, "Runtime error 101 at 0002:0514.\r\n"},
        FaultCase{"full_at_the_close", 0, 1920, 101, 1920, "Runtime error 101 at 0002:0780.\r\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
