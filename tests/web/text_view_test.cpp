// The page's text view: what the screen says, read from video memory and the
// cursor, at the program's own screens as it leaves them waiting for a key.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pc/pc.h"
#include "pc/virtual/virtual.h"
#include "pc/web/text_view.h"
#include "tests/unit/harness.h"

namespace {

using namespace testing_harness;

std::string Describe() {
    char out[8192];
    return std::string(out, pc::web::DescribeScreen(out, sizeof out));
}

// Runs the program on the keys pushed until it waits for one more.
std::string DescribeAfterKeys() {
    EXPECT_EQ(RunProgram(), kScriptEnded);
    return Describe();
}

// The reading's own lines, before the screen's phrases.
std::string Head(const std::string& reading, int lines) {
    std::size_t end = 0;
    for (int i = 0; i < lines && end != std::string::npos; ++i) end = reading.find('\n', end + (i ? 1 : 0));
    return reading.substr(0, end + 1);
}

class TextView : public ::testing::Test {
protected:
    void SetUp() override { pc::virt::Reset(); }
};

TEST_F(TextView, TheTitleIsItsWords) {
    const std::string r = DescribeAfterKeys();
    EXPECT_EQ(Head(r, 1), "screen\n");
    for (std::string_view phrase : {"A Lumo Lightworks Production, Summer 1996\n", "Application Generator By\n",
                                    "Morvane\n", "Hit ne Key 2 kontinue\n"}) {
        EXPECT_NE(r.find(phrase), std::string::npos) << phrase << " in\n" << r;
    }
    // The logo's blocks and shades are no words.
    EXPECT_EQ(r.find("\xE2\x96"), std::string::npos) << r;
}

// The highlighted entry follows the arrows, round the ends; the entries and
// their rows are where a tap finds them.
TEST_F(TextView, TheMenuNamesItsEntriesAndTheHighlightedOne) {
    constexpr std::string_view kEntries =
        "6\tAnsi Dept.\n7\tVGA Dept.\n8\tCoding Dept.\n9\tLiterature Dept.\n10\tMusic Dept.\n11\tExit Lumo-App\n";
    struct Case { int downs, ups, highlighted; };
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 2}, Case{4, 0, 5}, Case{0, 1, 6}, Case{5, 0, 6}, Case{6, 0, 1}}) {
        pc::virt::Reset();
        pc::virt::PushText("x");
        for (int i = 0; i < c.downs; ++i) PushDown();
        for (int i = 0; i < c.ups; ++i) PushUp();
        const std::string r = DescribeAfterKeys();
        EXPECT_EQ(Head(r, 8), "menu\n" + std::to_string(c.highlighted) + "\n" + std::string(kEntries))
            << c.downs << " down, " << c.ups << " up";
        EXPECT_NE(r.find("Copyright (c) 1996\n"), std::string::npos) << r;
    }
}

// The field at the cursor: its label, from its row or the question above it,
// and the answer so far as the screen shows it (the Nup as asterisks).
TEST_F(TextView, TheFormNamesTheFieldAndItsAnswerSoFar) {
    struct Case { int department; std::vector<std::string_view> answers; std::string_view typing, label; };
    const std::vector<std::string_view> twelve(12, "a");
    const std::vector<std::string_view> fifteen(15, "a");
    const std::vector<std::string_view> eighteen(18, "a");
    const Case cases[] = {
        {1, {}, "", "Handle"},
        {1, {}, "Nom", "Handle"},
        {1, {"Nomad"}, "X", "Two Letter Abbreviation"},
        {1, twelve, "hush", "Nup"},
        {1, {"Nomad", "XY", "Alex Sample", "555-0100", "555-0101", "Riverton", "Canada", "17", "4", "Yes",
             "The Attic", "555-0199", "x", "None"}, "Some: with colon", "Present"},
        {1, fifteen, "2 years", "How Long Have You Been An Ansi Artist"},
        {3, eighteen, "C", "What Kind of Coding can you Do (Scroller)"},
    };
    for (const Case& c : cases) {
        pc::virt::Reset();
        PushOpenForm(c.department);
        for (std::string_view a : c.answers) {
            pc::virt::PushText(a);
            pc::virt::PushText("\r");
        }
        pc::virt::PushText(c.typing);
        const std::string r = DescribeAfterKeys();
        const std::string shown = std::string(c.label) == "Nup" ? std::string(c.typing.size(), '*') : std::string(c.typing);
        EXPECT_EQ(Head(r, 3), "form\n" + std::string(c.label) + "\n" + shown + "\n") << c.label;
    }
}

// Past the end of its row an answer's echo wraps over the next row's label;
// the page has read the field at its start (it reads at every key wait).
TEST_F(TextView, AnAnswerThatRunsOnPastItsRowIsStillItsFields) {
    struct Case { int answered, column, row, length; };  // the field's start, 0-based
    for (const Case c : {Case{0, 12, 7, 70}, Case{0, 12, 7, 126}, Case{15, 38, 12, 50}}) {
        pc::virt::Reset();
        PushOpenForm(1);
        for (int i = 0; i < c.answered; ++i) pc::virt::PushText("a\r");
        ASSERT_EQ(Head(DescribeAfterKeys(), 1), "form\n");
        std::string typed;
        for (int i = 0; typed.size() < static_cast<std::size_t>(c.length); ++i) typed += "word" + std::to_string(i) + " ";
        typed.resize(static_cast<std::size_t>(c.length));
        // The echo as the console writes it: on across the rows.
        const int end = c.row * pc::kColumns + c.column + c.length;
        for (int i = 0; i < c.length; ++i) pc::VideoMemory()[(c.row * pc::kColumns + c.column + i) * 2] = static_cast<std::uint8_t>(typed[static_cast<std::size_t>(i)]);
        pc::SetCursorPosition(static_cast<std::uint8_t>(end % pc::kColumns), static_cast<std::uint8_t>(end / pc::kColumns));
        EXPECT_EQ(Head(Describe(), 3), "form\n" + std::string(c.answered ? "How Long Have You Been An Ansi Artist" : "Handle") + "\n" + typed + "\n")
            << c.length << " characters from " << c.column << "," << c.row;
    }
}

// After Exit the cursor stays hidden: the exit screen is its words.
TEST_F(TextView, TheExitScreenIsItsWords) {
    pc::virt::PushText("x");
    PushExit();
    EXPECT_EQ(RunProgram(), 1);
    const std::string r = Describe();
    EXPECT_EQ(Head(r, 1), "screen\n");
    EXPECT_NE(r.find("Lumo Application Generater Illustrated and Coded By Morvane of Lumo\n"), std::string::npos) << r;
}

}  // namespace
