// Console services on the virtual machine: screen writes, line editing,
// text files and the ways out.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "pc/virtual/virtual.h"

namespace {

using pc::virt::AttributeAt;
using pc::virt::CharAt;
using pc::virt::ScreenRow;

// Reset comes first because OpenConsole takes its attribute from the screen; the other order would
// take it from what the last test left.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        pc::virt::Reset();
        console::OpenConsole();
    }
};

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_F(Console, OpenTakesTheAttributeUnderTheCursorWithoutBlink) {
    // Byte 0 is the character at column 1, row 1 and byte 1 its attribute. 9Eh is blink (80h),
    // background 1 and foreground 14; without blink, 1Eh is left.
    pc::VideoMemory()[1] = 0x9E;
    console::OpenConsole();
    EXPECT_EQ(console::CurrentAttribute(), 0x1E);
    console::SetColors(7, 1);
    EXPECT_EQ(console::CurrentAttribute(), 0x71);
    // 20 gives foreground 4 and the blink bit, and background 7 stays: 80h + 70h + 04h = F4h.
    console::SetForeground(16 + 4);  // above 15 sets blink
    EXPECT_EQ(console::CurrentAttribute(), 0xF4);
}

TEST_F(Console, WritesWrapScrollAndObeyControlCodes) {
    console::SetColors(1, 14);
    console::MoveCursor(79, 1);
    console::WriteText("abc");
    EXPECT_EQ(CharAt(80, 1), 'b');
    EXPECT_EQ(CharAt(1, 2), 'c');
    EXPECT_EQ(AttributeAt(1, 2), 0x1E);

    console::MoveCursor(1, 3);
    // After xy the cursor is in column 3; the three 08h take it to 2, 1 and again 1, where z
    // replaces x. 07h beeps and draws nothing.
    console::WriteText("xy\x08\x08\x08z\x07");
    EXPECT_EQ(Trimmed(ScreenRow(3)), "zy");  // 08h stops at column 1 and erases nothing
    ASSERT_FALSE(pc::virt::Log().empty());
    EXPECT_EQ(pc::virt::Log().back().kind, pc::virt::EventKind::Beep);

    // A move with one part out of range is dropped whole: the column stays 2, behind the z, though
    // 5 would be a valid one.
    console::MoveCursor(0, 3);   // off screen: ignored
    console::MoveCursor(81, 3);
    console::MoveCursor(5, 26);
    EXPECT_EQ(console::CursorColumn(), 2);

    // The line end in row 25 scrolls, which also takes the c from row 2 to row 1. The new bottom
    // row gets the current attribute, 1Eh.
    console::MoveCursor(1, 25);
    console::WriteText("last");
    console::WriteLine("");
    EXPECT_EQ(Trimmed(ScreenRow(24)), "last");
    EXPECT_EQ(Trimmed(ScreenRow(1)), "c");  // everything moved up a row
    EXPECT_EQ(AttributeAt(1, 25), 0x1E);
    EXPECT_EQ(console::CursorRow(), 25);
}

TEST_F(Console, ExtendedKeysArriveAsZeroThenScanCode) {
    // The scan code and the letter H are both 48h, so just the zero before it tells a caller which
    // was pressed.
    pc::virt::PushExtended(0x48);
    pc::virt::PushText("H");
    EXPECT_EQ(console::ReadKeyCode(), 0);
    EXPECT_EQ(console::ReadKeyCode(), 0x48);
    EXPECT_EQ(console::ReadKeyCode(), 'H');
}

struct LineCase {
    const char* name;
    const char* previous;  // a line read before, for the recall keys
    std::string keys;
    bool masked;
    std::string result;
    std::string echo;  // what the row shows, trailing blanks trimmed
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTable : public Console, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTable, EditsAndEchoes) {
    const LineCase& c = GetParam();
    // Both reads use this one string, so the second starts with the first line still held, for the
    // recall keys to draw on.
    console::ShortString line;
    console::MoveCursor(1, 5);
    if (c.previous != nullptr) {
        pc::virt::PushText(c.previous);
        pc::virt::PushText("\r");
        console::ReadLine(line);
    }
    console::MoveCursor(1, 10);
    pc::virt::PushText(c.keys);
    console::ReadLine(line, c.masked);
    EXPECT_EQ(std::string(line.View()), c.result);
    EXPECT_EQ(Trimmed(ScreenRow(10)), c.echo);
    EXPECT_EQ(console::CursorRow(), 11);  // Enter echoes CR LF
    EXPECT_EQ(console::CursorColumn(), 1);
}

const std::string kExtendedLeft("\0\x4B", 2);  // a scan-code pair as two key words

// 08h and 13h erase one character, 1Bh and 01h all of them. 04h brings back one and 06h all the
// rest, taken from the held line at the place where typing stands: HE over hello gets characters 3
// to 5 and becomes HEllo, and abcd erased to ab gets its c back. Nothing comes back past the held
// line's end. Literals such as "\x13" "d" are split because the hex escape would otherwise take in
// the d.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineTable,
    ::testing::Values(
        LineCase{"plain", nullptr, "abc\r", false, "abc", "abc"},
        LineCase{"empty", nullptr, "\r", false, "", ""},
        LineCase{"backspace", nullptr, "abc\x08\r", false, "ab", "ab"},
        LineCase{"ctrlS_erases_one", nullptr, "abc\x13" "d\r", false, "abd", "abd"},
        LineCase{"erase_at_start_does_nothing", nullptr, "\x08\x08x\r", false, "x", "x"},
        LineCase{"esc_erases_all", nullptr, "abc\x1b\r", false, "", ""},
        LineCase{"ctrlA_erases_all", nullptr, "abc\x01xy\r", false, "xy", "xy"},
        LineCase{"other_controls_ignored", nullptr, "a\x02\x09\x0a" "b\r", false, "ab", "ab"},
        LineCase{"recall_one_from_previous", "hello", "\x04\x04\r", false, "he", "he"},
        LineCase{"recall_all_from_previous", "hello", "\x06\r", false, "hello", "hello"},
        LineCase{"recall_over_typed", "hello", "HE\x06\r", false, "HEllo", "HEllo"},
        LineCase{"recall_just_erased", nullptr, "abcd\x08\x08\x04\r", false, "abc", "abc"},
        LineCase{"recall_after_erase_all", nullptr, "abcd\x1b\x06\r", false, "abcd", "abcd"},
        LineCase{"recall_stops_at_what_was_held", "hi", "\x06\x04\x04\r", false, "hi", "hi"},
        LineCase{"masked", nullptr, "pw\r", true, "pw", "**"},
        LineCase{"masked_erase", nullptr, "pwx\x08\r", true, "pw", "**"},
        LineCase{"masked_recall", "secret", "\x06\x08\r", true, "secre", "*****"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Console, ReadLineIgnoresExtendedKeysAndStopsAt126) {
    console::ShortString line;
    pc::virt::PushText("a");
    // The second halves, 4Bh and 53h, are also the codes of K and S, so an extended key has to be
    // dropped as a pair or a letter would show up in the line.
    pc::virt::PushExtended(0x4B);
    pc::virt::PushExtended(0x53);
    // 131 characters are typed and 126 kept, the a and 125 z; the last five are dropped, and Enter
    // still ends the read.
    pc::virt::PushText(std::string(130, 'z'));
    pc::virt::PushText("\r");
    console::MoveCursor(1, 1);
    console::ReadLine(line);
    EXPECT_EQ(std::string(line.View()), "a" + std::string(125, 'z'));
    EXPECT_EQ(console::CursorRow(), 3);  // 126 characters fill row 1 and part of row 2
}

// --- Ways out.

std::string order;
console::ExitHandler savedA = nullptr;
console::ExitHandler savedB = nullptr;
// Putting the earlier handler back is what leads on from one to the next: B restores A, and A
// restores what was there before both.
void HandlerA() {
    console::CurrentExitHandler = savedA;
    order += "A";
}
void HandlerB() {
    console::CurrentExitHandler = savedB;
    order += "B";
}

TEST_F(Console, ExitHandlersRunLastInstalledFirst) {
    order.clear();
    savedA = console::CurrentExitHandler;
    console::CurrentExitHandler = HandlerA;
    savedB = console::CurrentExitHandler;
    console::CurrentExitHandler = HandlerB;
    try {
        // The virtual machine ends a program by throwing ExitCalled, so the test goes on and can
        // look at what the ending left.
        console::Terminate(257);
        FAIL() << "Terminate returned";
    } catch (const pc::virt::ExitCalled& e) {
        EXPECT_EQ(e.code, 1);  // code mod 256
    }
    EXPECT_EQ(order, "BA");
    EXPECT_TRUE(pc::virt::StandardOutput().empty());
}

TEST_F(Console, RunErrorRunsHandlersThenPrintsTheMessage) {
    order.clear();
    savedA = nullptr;
    console::CurrentExitHandler = HandlerA;
    try {
        console::RunError(console::kRangeError, 0x0001, 0xBEEF);
    } catch (const pc::virt::ExitCalled& e) {
        EXPECT_EQ(e.code, 201);
    }
    EXPECT_EQ(order, "A");
    EXPECT_EQ(pc::virt::StandardOutput(), "Runtime error 201 at 0001:BEEF.\r\n");
}

TEST_F(Console, BreakAtAKeyReadEchoesCaretCAndEndsWith255) {
    savedA = nullptr;
    order.clear();
    console::CurrentExitHandler = HandlerA;
    pc::virt::PushText("a");
    pc::virt::PushBreak();
    // Text behind the break shows that the buffer is emptied: otherwise KeysLeft would count these
    // ten characters.
    pc::virt::PushText("never read");
    console::MoveCursor(1, 7);
    console::ShortString line;
    try {
        console::ReadLine(line);
        FAIL();
    } catch (const pc::virt::ExitCalled& e) {
        EXPECT_EQ(e.code, 255);
    }
    // The a was echoed before the break, so ^C follows it; the line end then takes the cursor to
    // row 8.
    EXPECT_EQ(Trimmed(ScreenRow(7)), "a^C");
    EXPECT_EQ(console::CursorRow(), 8);
    EXPECT_EQ(pc::virt::KeysLeft(), 0u);  // the keyboard buffer was emptied
    EXPECT_EQ(order, "A");
    EXPECT_TRUE(pc::virt::StandardOutput().empty());
}

TEST_F(Console, BreakDuringAWaitActsAtTheNextScreenWrite) {
    pc::virt::BreakAfterWaits(2);
    console::WaitMilliseconds(30);
    console::WaitMilliseconds(30);
    console::WaitMilliseconds(30);  // waits do not look at the break flag
    // The pending break is acted on before anything is drawn, so ^C stands in the row and x does
    // not.
    EXPECT_THROW(console::WriteText("x"), pc::virt::ExitCalled);
    EXPECT_EQ(Trimmed(ScreenRow(1)), "^C");
}

// --- Text files.

struct FileFault {
    const char* name;
    std::size_t diskBytes;
    std::size_t written;      // bytes the program hands over before it stops
    std::size_t onDisk;       // what the file keeps
    // The last four hex digits of the address equal onDisk: 012C is 300.
    const char* message;
};

void PrintTo(const FileFault& f, std::ostream* os) { *os << f.name; }

class TextFileFaults : public Console, public ::testing::WithParamInterface<FileFault> {};

TEST_P(TextFileFaults, ShortWriteStopsWith101AndKeepsWhatReachedTheDisk) {
    const FileFault& f = GetParam();
    pc::virt::DiskFullAfter(f.diskBytes);
    console::TextFile file;
    console::CreateTextFile(file, "T.TXT");
    console::CheckIoResult();
    // Counts just the lines whose check passed, 48 letters plus CR LF each; the line that stops is
    // left out.
    std::size_t handed = 0;
    try {
        for (int line = 0; line < 100; ++line) {
            console::WriteLine(file, std::string(48, 'a' + line % 26));
            console::CheckIoResult();
            handed += 50;
        }
        console::CloseTextFile(file);
        console::CheckIoResult();
        FAIL() << "no stop";
    } catch (const pc::virt::ExitCalled& e) {
        EXPECT_EQ(e.code, 101);
    }
    EXPECT_EQ(handed, f.written);
    EXPECT_EQ(pc::virt::Files().at("T.TXT").bytes.size(), f.onDisk);
    EXPECT_EQ(pc::virt::StandardOutput(), f.message);
}

INSTANTIATE_TEST_SUITE_P(
    Disk, TextFileFaults,
    ::testing::Values(
        // 50-byte lines: the third fill of the 128-byte buffer happens in the 8th line.
        FileFault{"full_at_a_buffer_boundary", 256, 350, 256, "Runtime error 101 at 0002:0100.\r\n"},
        FileFault{"full_inside_a_buffer", 300, 350, 300, "Runtime error 101 at 0002:012C.\r\n"},
        FileFault{"nothing_fits", 0, 100, 0, "Runtime error 101 at 0002:0000.\r\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Console, CloseWritesTheRestAndAShortCloseStopsToo) {
    console::TextFile file;
    console::CreateTextFile(file, "A.TXT");
    console::WriteLine(file, "hello");
    console::CheckIoResult();
    EXPECT_EQ(pc::virt::Files().at("A.TXT").bytes, "");  // still in the buffer
    console::CloseTextFile(file);
    console::CheckIoResult();
    EXPECT_EQ(pc::virt::Files().at("A.TXT").bytes, "hello\r\n");
    EXPECT_FALSE(pc::virt::Files().at("A.TXT").open);

    // The three bytes count from here: the 7 already in A.TXT use up none of them.
    pc::virt::DiskFullAfter(3);
    console::CreateTextFile(file, "B.TXT");
    console::WriteText(file, "hello");
    console::CheckIoResult();
    // The short write does not stop the program here; the error is kept, and CheckIoResult is what
    // acts on it.
    console::CloseTextFile(file);
    EXPECT_THROW(console::CheckIoResult(), pc::virt::ExitCalled);
    EXPECT_EQ(pc::virt::Files().at("B.TXT").bytes, "hel");
    EXPECT_EQ(pc::virt::StandardOutput(), "Runtime error 101 at 0002:0003.\r\n");
}

TEST_F(Console, CreateFailureGivesTheSystemsCode) {
    pc::virt::FailNextCreate(5);
    console::TextFile file;
    console::CreateTextFile(file, "X.TXT");
    EXPECT_THROW(console::CheckIoResult(), pc::virt::ExitCalled);
    EXPECT_EQ(pc::virt::StandardOutput(), "Runtime error 005 at 0001:0000.\r\n");
    EXPECT_TRUE(pc::virt::Files().empty());
}

TEST_F(Console, FileNamesAreCutTo79) {
    struct Case { std::string given; std::string created; };
    const Case cases[] = {
        {std::string(100, 'n'), std::string(79, 'n')},
        {"\x89t\xE9.app", "\x89t\xE9.app"},  // code page 437 bytes pass unchanged
    };
    for (const Case& c : cases) {
        console::TextFile file;
        console::CreateTextFile(file, c.given);
        console::CheckIoResult();
        EXPECT_EQ(pc::virt::Files().count(c.created), 1u) << c.given;
    }
}

}  // namespace
