// Fades, palette save and cursor control against the virtual DAC and BIOS.
#include <gtest/gtest.h>

#include "console/console.h"
#include "display/display.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/virtual/virtual.h"
#include "tests/dac.h"

namespace {

using pc::virt::Event;
using pc::virt::EventKind;

using testing_dac::SetEntry;

// SavePalette runs after the two SetEntry calls, so the saved palette holds 63, 42, 0 at entries 1
// and 255. ClearLog comes last because ExpectFadeWrites reads the log from index 0 and expects
// nothing there but the fade's own events.
class Fades : public ::testing::Test {
protected:
    void SetUp() override {
        pc::virt::Reset();
        console::OpenConsole();
        SetEntry(1, 63, 42, 0);
        SetEntry(255, 63, 42, 0);
        display::SavePalette();
        pc::virt::ClearLog();
    }
};

// A dark value is the saved one less 50, stopped at zero: 63 gives 13, while 42 gives 0. Fading in
// must bring back 42 and not 50, so the way up has to stop at the saved value rather than undo the
// steps by count.
TEST_F(Fades, ComponentsSinkByFiftyAndReturnExactly) {
    struct Case { int entry; std::uint8_t saved[3]; std::uint8_t dark[3]; };
    const Case cases[] = {
        {1, {63, 42, 0}, {13, 0, 0}},
        {255, {63, 42, 0}, {13, 0, 0}},       // the last entry fades like the rest
        {7, {0x2A, 0x2A, 0x2A}, {0, 0, 0}},   // light grey as the BIOS left it
        {0x3F, {63, 63, 63}, {13, 13, 13}},   // white stays faintly visible
        {100, {0, 0, 0}, {0, 0, 0}},
    };
    display::FadeOut();
    for (const Case& c : cases) {
        const auto& e = pc::machine::DacEntry(c.entry);
        EXPECT_EQ(e.red, c.dark[0]) << "entry " << c.entry;
        EXPECT_EQ(e.green, c.dark[1]) << "entry " << c.entry;
        EXPECT_EQ(e.blue, c.dark[2]) << "entry " << c.entry;
    }
    display::FadeIn();
    for (const Case& c : cases) {
        const auto& e = pc::machine::DacEntry(c.entry);
        EXPECT_EQ(e.red, c.saved[0]) << "entry " << c.entry;
        EXPECT_EQ(e.green, c.saved[1]) << "entry " << c.entry;
        EXPECT_EQ(e.blue, c.saved[2]) << "entry " << c.entry;
    }
}

// Every step writes all 256 entries, index then red, green, blue, then waits.
void ExpectFadeWrites(int waitMs, int checkedEntry, const std::uint8_t (&perStep)[3][3]) {
    const auto& log = pc::virt::Log();
    // 50 steps of 1024 port writes and one wait make 51250 events. The exact size is asserted
    // first so that the k++ reads below cannot run past the end of the log.
    ASSERT_EQ(log.size(), 50u * (256u * 4u + 1u));
    std::size_t k = 0;
    for (int step = 1; step <= 50; ++step) {
        for (int i = 0; i < 256; ++i) {
            const Event& index = log[k++];
            ASSERT_EQ(index.kind, EventKind::OutPort);
            ASSERT_EQ(index.a, pc::kDacWriteIndex);
            ASSERT_EQ(index.b, static_cast<std::uint32_t>(i));
            for (int c = 0; c < 3; ++c) {
                const Event& data = log[k++];
                ASSERT_EQ(data.a, pc::kDacData);
                // perStep has three rows, so values are compared for steps 1 to 3 of one entry;
                // for the other data writes only the port is checked.
                if (i == checkedEntry && step <= 3) {
                    EXPECT_EQ(data.b, perStep[step - 1][c]) << "step " << step;
                }
            }
        }
        ASSERT_EQ(log[k].kind, EventKind::Wait);
        ASSERT_EQ(log[k++].a, static_cast<std::uint32_t>(waitMs));
    }
}

TEST_F(Fades, FadeOutWritesEveryEntryEveryStepThenWaits30) {
    const std::uint8_t firstSteps[3][3] = {{62, 41, 0}, {61, 40, 0}, {60, 39, 0}};
    display::FadeOut();
    ExpectFadeWrites(30, 1, firstSteps);
    EXPECT_EQ(pc::virt::ClockMilliseconds(), 1500u);
}

TEST_F(Fades, FadeInAtTheSavedPaletteChangesNothingButStillWritesAndWaits) {
    const std::uint8_t unchanged[3][3] = {{63, 42, 0}, {63, 42, 0}, {63, 42, 0}};
    // The entries already equal the saved palette, so a fade that skipped equal values would leave
    // a shorter log and fail the size check.
    display::FadeIn();
    ExpectFadeWrites(40, 1, unchanged);
    EXPECT_EQ(pc::virt::ClockMilliseconds(), 2000u);
}

TEST(Dac, PortsFollowTheVgaProtocol) {
    pc::virt::Reset();
    // Power-on colours reach text colours through the attribute palette.
    EXPECT_EQ(pc::machine::TextColour(7).red, 0x2A);
    EXPECT_EQ(pc::machine::TextColour(6).green, 0x15);  // brown is entry 14h
    EXPECT_EQ(pc::machine::TextColour(9).blue, 0x3F);
    EXPECT_EQ(pc::machine::TextColour(9).red, 0x15);
    EXPECT_EQ(pc::machine::DacEntry(64).red, 0);
    // Index advances after blue; values are masked to 6 bits.
    pc::OutPort(pc::kDacWriteIndex, 10);
    // Six bytes fill two entries with one index write: 0xFF, 1, 2 go to entry 10, the first cut to
    // 0x3F, and 3, 4, 5 go to entry 11.
    for (std::uint8_t v : {0xFF, 1, 2, 3, 4, 5}) pc::OutPort(pc::kDacData, v);
    EXPECT_EQ(pc::machine::DacEntry(10).red, 0x3F);
    EXPECT_EQ(pc::machine::DacEntry(11).blue, 5);
    pc::OutPort(pc::kDacReadIndex, 11);
    EXPECT_EQ(pc::InPort(pc::kDacData), 3);
    EXPECT_EQ(pc::InPort(pc::kDacData), 4);
    EXPECT_EQ(pc::InPort(pc::kDacData), 5);
    EXPECT_EQ(pc::InPort(pc::kDacData), 0x2A);  // entry 12: red
}

TEST(Cursor, HideRestoreAndTheExitHandlerPutTheStartShapeBack) {
    pc::virt::Reset();
    console::OpenConsole();
    pc::SetCursorShape(0x0B, 0x0C);  // whatever the machine had at start
    display::InitCursorControl();
    display::HideCursor();
    // The second call must not take the hidden shape 0x20 as the one to restore, or the 0x0B
    // expected below would be lost.
    display::HideCursor();
    std::uint8_t s = 0, e = 0;
    pc::GetCursorShape(s, e);
    EXPECT_EQ(s, 0x20);
    EXPECT_EQ(e, 0x20);
    display::RestoreCursor();
    pc::GetCursorShape(s, e);
    EXPECT_EQ(s, 0x0B);
    display::HideCursor();
    // Terminate leaves by throwing ExitCalled, so the test can still read the shape that the exit
    // handler put back.
    EXPECT_THROW(console::Terminate(1), pc::virt::ExitCalled);
    pc::GetCursorShape(s, e);
    EXPECT_EQ(s, 0x0B);
    EXPECT_EQ(e, 0x0C);
    EXPECT_EQ(console::CurrentExitHandler, nullptr);
}

}  // namespace
