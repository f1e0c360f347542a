// The whole program from the title to its exit code, and the menu's keys.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "display/display.h"
#include "harness.h"
#include "pc/machine.h"

namespace {

using namespace testing_harness;
using pc::virt::AttributeAt;
using pc::virt::ScreenRow;

// The entry whose label shows in light blue; 0 when none or more than one.
int Highlighted() {
    // Label number entry starts at column 61 of row 5 + entry. A label must have one colour over
    // its whole length, either 0x09 or the plain 0x0F; a mixed label or a third colour also gives
    // 0, so a half-repainted menu does not pass as a valid one.
    int found = 0;
    for (int entry = 1; entry <= 6; ++entry) {
        int len = static_cast<int>(app::MenuLabels[entry - 1].size());
        std::uint8_t first = AttributeAt(61, 5 + entry);
        for (int c = 0; c < len; ++c) {
            if (AttributeAt(61 + c, 5 + entry) != first) return 0;
        }
        if (first == 0x09) {
            if (found != 0) return 0;
            found = entry;
        } else if (first != 0x0F) {
            return 0;
        }
    }
    return found;
}

// Copies the whole text screen, 80 by 25 cells of a character and an attribute byte, which makes
// 4000. Being a copy, it can be compared with the screen of a later run after a Reset.
std::array<std::uint8_t, 4000> Screen() {
    std::array<std::uint8_t, 4000> s{};
    std::memcpy(s.data(), pc::VideoMemory(), s.size());
    return s;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override { pc::virt::Reset(); }
};

TEST_F(Program, UpThenEnterShowsTheExitScreenAndEndsWithCode1) {
    pc::virt::PushText("x");
    PushExit();
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(Screen(), display::ExitScreen);  // nothing written over it
    EXPECT_EQ(pc::virt::KeysLeft(), 0u);
    // The position variables start at 9 so that the zeros expected below must come from the call
    // and not from their initial values.
    std::uint8_t s = 0, e = 0, col = 9, row = 9;
    pc::GetCursorShape(s, e);
    EXPECT_EQ(s, 6);  // the start-up shape is back
    EXPECT_EQ(e, 7);
    pc::GetCursorPosition(col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    // The last fade-in has to end exactly on the saved palette, or the DOS screen would keep
    // altered colours.
    for (int i = 0; i < 256; ++i) {
        const auto& now = pc::machine::DacEntry(i);
        const auto& saved = display::SavedPalette()[i];
        ASSERT_EQ(now.red, saved.red);
        ASSERT_EQ(now.green, saved.green);
        ASSERT_EQ(now.blue, saved.blue);
    }
    EXPECT_TRUE(pc::virt::StandardOutput().empty());
    // Title, menu, exit: three fade-outs of 1.5 s and three fade-ins of 2 s.
    EXPECT_EQ(pc::virt::ClockMilliseconds(), 3u * 1500u + 3u * 2000u);
}

TEST_F(Program, TheStartUpOrderSavesThePaletteHidesTheCursorAndFadesTheTitleIn) {
    EXPECT_EQ(RunProgram(), kScriptEnded);  // waiting at the title
    EXPECT_EQ(Screen(), display::TitleScreen);
    // The palette is read entry by entry, then the cursor is hidden, then the fade writes.
    const auto& log = pc::virt::Log();
    // Asserted first because the checks below index the log up to 257. The palette's data reads
    // add no events of their own, so the 256 index writes stand next to each other.
    ASSERT_GT(log.size(), 258u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(log[i].kind, pc::virt::EventKind::OutPort);
        ASSERT_EQ(log[i].a, pc::kDacReadIndex);
        ASSERT_EQ(log[i].b, i);
    }
    EXPECT_EQ(log[256].kind, pc::virt::EventKind::CursorShape);
    EXPECT_EQ(log[256].a, 0x20u);
    EXPECT_EQ(log[257].a, pc::kDacWriteIndex);
    // One fade-out runs before the title's fade-in, 50 waits of 30 ms and then 50 of 40 ms.
    EXPECT_EQ(pc::virt::ClockMilliseconds(), 1500u + 2000u);
}

struct MenuCase {
    const char* name;
    std::vector<std::uint16_t> keys;  // BIOS key words after the title's key
    int highlighted;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuKeys : public Program, public ::testing::WithParamInterface<MenuCase> {};

// Builds a BIOS key word with the scan code in the high byte and a zero character, so Up is 4800h.
// A plain character has its code in the low byte instead.
constexpr std::uint16_t Ext(std::uint8_t scan) { return static_cast<std::uint16_t>(scan << 8); }
constexpr std::uint16_t kUp = Ext(0x48), kDown = Ext(0x50);

// The first run, without menu keys, records the untouched menu. The second adds the keys, and when
// the highlight ends on entry 1 the whole screen must match the first, colours included.
TEST_P(MenuKeys, MoveTheHighlightOrChangeNothing) {
    pc::virt::PushText("x");
    EXPECT_EQ(RunProgram(), kScriptEnded);
    ASSERT_EQ(Highlighted(), 1);
    auto before = Screen();
    pc::virt::Reset();
    pc::virt::PushText("x");
    for (std::uint16_t k : GetParam().keys) pc::virt::PushKey(k);
    EXPECT_EQ(RunProgram(), kScriptEnded);
    EXPECT_EQ(Highlighted(), GetParam().highlighted);
    std::uint8_t c = 0, r = 0;
    pc::GetCursorPosition(c, r);
    EXPECT_EQ(c, 60);
    // GetCursorPosition counts from 0 while Highlighted's rows count from 1: entry 3 is on screen
    // row 8, which is 7 here.
    EXPECT_EQ(r, 4 + GetParam().highlighted);
    if (GetParam().highlighted == 1) {
        EXPECT_EQ(Screen(), before);
    }
}

// 'H' and 'P' have the codes 48h and 50h, the same numbers as the scan codes of Up and Down, so
// these cases fail if the menu takes a plain letter for an arrow. Six Downs pass through all six
// entries and wrap to the first.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeys,
    ::testing::Values(
        MenuCase{"up_wraps_to_exit", {kUp}, 6},
        MenuCase{"down_wraps_to_first", {kDown, kDown, kDown, kDown, kDown, kDown}, 1},
        MenuCase{"down_twice", {kDown, kDown}, 3},
        MenuCase{"up_then_down", {kUp, kDown}, 1},
        MenuCase{"up_twice", {kUp, kUp}, 5},
        MenuCase{"left_right_home_end_pages_fkeys",
                 {Ext(0x4B), Ext(0x4D), Ext(0x47), Ext(0x4F), Ext(0x49), Ext(0x51), Ext(0x3B), Ext(0x86)}, 1},
        MenuCase{"letters_digits_space_tab", {'H', 'P', 'h', 'p', '1', '6', ' ', '\t', 0x7F}, 1},
        MenuCase{"ignored_keys_between_moves", {kDown, 'P', Ext(0x4D), kDown}, 3}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Program, AnExtendedKeyAtTheTitleLeavesTheMenuAlone) {
    pc::virt::PushExtended(0x50);  // Down: 00h ends the title wait, 50h reaches the menu as 'P'
    EXPECT_EQ(RunProgram(), kScriptEnded);
    EXPECT_EQ(Highlighted(), 1);
}

TEST_F(Program, EscOnExitEndsLikeEnter) {
    pc::virt::PushText("x");
    PushUp();
    pc::virt::PushText("\x1b");
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(Screen(), display::ExitScreen);
}

TEST_F(Program, EnterAndEscOnADepartmentOpenItsForm) {
    // Both keys must lead to the same form; the Reset gives the second one a fresh start from the
    // title.
    for (const char* key : {"\r", "\x1b"}) {
        pc::virt::Reset();
        pc::virt::PushText("x");
        PushDown();  // VGA
        pc::virt::PushText(key);
        EXPECT_EQ(RunProgram(), kScriptEnded) << key;
        EXPECT_EQ(ScreenRow(12).substr(36, 35), "How Long Have You Been A Vga Artist") << key;
    }
}

TEST_F(Program, AfterAnApplicationTheMenuStartsAgainAtEntryOne) {
    pc::virt::PushText("x");
    PushDown();
    PushDown();
    pc::virt::PushText("\r");
    // One Enter for each of the 20 fields. The form was opened from entry 3, so finding the
    // highlight on 1 afterwards shows that the menu does not keep the old choice.
    for (int i = 0; i < 20; ++i) pc::virt::PushText("\r");
    EXPECT_EQ(RunProgram(), kScriptEnded);
    EXPECT_EQ(Highlighted(), 1);
    std::uint8_t s = 0, e = 0;
    pc::GetCursorShape(s, e);
    EXPECT_EQ(s, 0x20);  // hidden again in the menu
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pc::machine::DacEntry(i).red, display::SavedPalette()[i].red);
    }
}

TEST_F(Program, TheBreakKeyEndsWith255AndRestoresTheCursor) {
    for (int at : {0, 1, 3}) {  // at the title, in the menu, in a form field
        pc::virt::Reset();
        if (at >= 1) pc::virt::PushText("x");
        if (at >= 3) {
            pc::virt::PushText("\r");
            pc::virt::PushText("Nom");
        }
        pc::virt::PushBreak();
        // Keys typed after the break must be thrown away, which the KeysLeft check below confirms.
        pc::virt::PushText("\r\r\r");
        EXPECT_EQ(RunProgram(), 255) << at;
        std::uint8_t s = 0, e = 0;
        pc::GetCursorShape(s, e);
        EXPECT_EQ(s, 6) << at;
        EXPECT_TRUE(pc::virt::StandardOutput().empty()) << at;
        EXPECT_EQ(pc::virt::KeysLeft(), 0u) << at;
    }
}

TEST_F(Program, TheBreakKeyDuringAFadeActsAtTheNextScreenWrite) {
    pc::virt::PushText("x");
    // The title takes 50 waits to fade out and 50 to fade in, and leaving it takes 50 more, so 150
    // waits end where the menu's fade-in begins. The fade itself does not look for the break.
    pc::virt::BreakAfterWaits(150);  // inside the menu's fade-in
    PushDown();
    EXPECT_EQ(RunProgram(), 255);
    // The first label write took the break, at the first label's place.
    EXPECT_EQ(pc::virt::KeysLeft(), 0u);
    // Row 6, column 61 is where the first label belongs; finding ^C there shows that the program
    // stopped before drawing it.
    EXPECT_EQ(ScreenRow(6).substr(60, 2), "^C");
}

}  // namespace
