/*
 * Checks the terminfo reader in two ways: TerminfoOf gets byte images held in memory, and
 * ReadTerminfo looks entries up by terminal name. The images come from Entry, which builds small
 * ones, or from a file that tic compiled. Two tests point TERMINFO at temporary folders, one in
 * the test process until its look-ups are done and the other in forked children only.
 */
#include "pc/terminal/terminfo.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A compiled entry with the numbers given, in the legacy or the extended format.
std::vector<std::uint8_t> Entry(bool extended, const std::vector<int>& numbers, int boolCount) {
    // The parts go in the order the format sets: six 16-bit header words, names, flags, padding,
    // numbers. With 12 header bytes and 12 name bytes the flags start at offset 24.
    std::vector<std::uint8_t> e;
    // Low byte first, whatever the host's own order: 256 becomes 00 01.
    auto put16 = [&](int v) {
        e.push_back(static_cast<std::uint8_t>(v & 0xFF));
        e.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    };
    const char names[] = "test|a test";
    // The magic number tells a reader how wide the numbers are: 0432 octal for 16 bits, 01036 for
    // 32.
    put16(extended ? 01036 : 0432);
    put16(sizeof names);
    put16(boolCount);
    put16(static_cast<int>(numbers.size()));
    put16(0);
    put16(0);
    e.insert(e.end(), names, names + sizeof names);
    for (int i = 0; i < boolCount; ++i) e.push_back(1);
    // Numbers must start at an even offset: five flags end at 29, so one zero byte moves the
    // numbers to 30, while four end at 28 and need none.
    if (e.size() % 2 != 0) e.push_back(0);
    for (int v : numbers) {
        put16(v & 0xFFFF);
        if (extended) put16(v >> 16 & 0xFFFF);
    }
    return e;
}

TEST(Terminfo, ReadsTheColourCount) {
    std::vector<int> numbers(15, -1);
    // Index 13 is the colour count in terminfo's fixed order of numbers; the others stay -1, which
    // means absent.
    numbers[13] = 256;
    for (int bools : {4, 5}) {  // an odd count needs the padding byte
        auto legacy = Entry(false, numbers, bools);
        EXPECT_EQ(pc::terminal::TerminfoOf(legacy.data(), legacy.size()).colours, 256) << bools;
    }
    numbers[13] = 1 << 24;
    auto direct = Entry(true, numbers, 3);
    EXPECT_EQ(pc::terminal::TerminfoOf(direct.data(), direct.size()).colours, 1 << 24);
    numbers[13] = -1;
    auto none = Entry(false, numbers, 2);
    EXPECT_EQ(pc::terminal::TerminfoOf(none.data(), none.size()).colours, -1);
    // The flags end at 26, so number 13 lies at 52 and 53 of 56 bytes. Dropping four takes away
    // just it and number 14. The bytes are still in the vector, so reading past the given size
    // would give 8 and not -1.
    auto cut = Entry(false, std::vector<int>(15, 8), 2);
    EXPECT_EQ(pc::terminal::TerminfoOf(cut.data(), cut.size() - 4).colours, -1);
    auto shortList = Entry(false, std::vector<int>(10, 8), 2);
    EXPECT_EQ(pc::terminal::TerminfoOf(shortList.data(), shortList.size()).colours, -1);
}

TEST(Terminfo, FindsInstalledEntries) {
    if (pc::terminal::ReadTerminfo("xterm-256color").colours < 0) GTEST_SKIP() << "no terminfo database here";
    EXPECT_EQ(pc::terminal::ReadTerminfo("xterm-256color").colours, 256);
    EXPECT_EQ(pc::terminal::ReadTerminfo("xterm").colours, 8);
    EXPECT_EQ(pc::terminal::ReadTerminfo("no-such-terminal").colours, -1);
    EXPECT_EQ(pc::terminal::ReadTerminfo("../x/xterm").colours, -1);
    EXPECT_EQ(pc::terminal::ReadTerminfo(nullptr).colours, -1);
}

TEST(Terminfo, ReadsEraseInColourRepeatAndTabsOfInstalledEntries) {
    if (pc::terminal::ReadTerminfo("xterm-256color").colours < 0) GTEST_SKIP() << "no terminfo database here";
    struct Case {
        const char* term;
        bool erase, repeat, tabs;
    };
    const Case cases[] = {
        {"xterm-256color", true, true, true}, {"linux", true, false, true}, {"tmux-256color", false, false, true},
        {"screen", false, false, true},       {"dumb", false, false, false}, {"no-such-terminal", false, false, false},
    };
    for (const Case& c : cases) {
        const pc::codec::TerminfoFacts d = pc::terminal::ReadTerminfo(c.term);
        EXPECT_EQ(d.eraseInColour, c.erase) << c.term;
        EXPECT_EQ(d.repeat, c.repeat) << c.term;
        EXPECT_EQ(d.tabsEvery8, c.tabs) << c.term;
    }
    // An entry cut short says nothing; init_tabs of another width is not every 8.
    auto cut = Entry(false, std::vector<int>(15, 8), 40);
    // 30 bytes hold the header, the names and just six of the forty flags, all of them 1, and none
    // of the numbers.
    const pc::codec::TerminfoFacts d = pc::terminal::TerminfoOf(cut.data(), 30);
    EXPECT_FALSE(d.eraseInColour);
    EXPECT_FALSE(d.repeat);
    EXPECT_FALSE(d.tabsEvery8);
    auto every4 = Entry(false, {80, 4, 24}, 40);
    EXPECT_FALSE(pc::terminal::TerminfoOf(every4.data(), every4.size()).tabsEvery8);
    auto every8 = Entry(true, {80, 8, 24}, 40);
    EXPECT_TRUE(pc::terminal::TerminfoOf(every8.data(), every8.size()).tabsEvery8);
}

// Entries compiled by ncurses' own tic, so the extended part is laid out as
// real ones are: flags and numbers of our own around the ones looked for, and
// extended strings before the names.
TEST(Terminfo, ReadsDirectColourFromTheExtendedCapabilities) {
    const std::string dir = testing::TempDir() + "terminfo-" + std::to_string(::getpid());
    struct Case {
        const char* name;
        const char* capabilities;
        int colours;
        bool direct;
    };
    // Either name counts, RGB or Tc, and RGB may be a flag or a number, but RGB#0 does not count.
    // The colour count is a separate matter: lumo-tc has 256 and direct colour too.
    const Case cases[] = {
        {"lumo-rgb", "colors#0x1000000, AX, RGB, XT, Ms=\\E]52;%p1%s;%p2%s\\007, Smulx=\\E[4:%p1%dm,", 1 << 24, true},
        {"lumo-tc", "colors#256, AX, Tc, Ss=\\E[%p1%d q,", 256, true},
        {"lumo-rgbnum", "colors#256, U8#1, RGB#8, Se=\\E[2 q,", 256, true},
        {"lumo-rgbzero", "colors#256, RGB#0,", 256, false},
        {"lumo-plain", "colors#256, AX, XT, Ss=\\E[%p1%d q,", 256, false},
        {"lumo-legacy", "colors#8,", 8, false},
    };
    std::string source;
    // Each entry also has a standard string, cup, so a reader has to get past a filled string
    // table before the extended part.
    for (const Case& c : cases) source += std::string(c.name) + "|a test,\n\tcup=\\E[%i%p1%d;%p2%dH, " + c.capabilities + "\n";
    const std::string sourcePath = dir + ".src";
    std::ofstream(sourcePath) << source;
    // -x makes tic keep capability names it does not know, such as Tc; without it the flags looked
    // for would be dropped.
    const std::string command = "mkdir -p " + dir + " && tic -x -o " + dir + " " + sourcePath + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no tic here";
    ::setenv("TERMINFO", dir.c_str(), 1);
    for (const Case& c : cases) {
        const pc::codec::TerminfoFacts e = pc::terminal::ReadTerminfo(c.name);
        EXPECT_EQ(e.colours, c.colours) << c.name;
        EXPECT_EQ(e.rgb, c.direct) << c.name;
    }
    ::unsetenv("TERMINFO");
    // Cut before the flag's name ends, an entry does not have the flag.
    std::ifstream in(dir + "/l/lumo-rgb", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length 4 takes in the closing zero byte, so the search finds the name with its end and
    // nameEnd lies just past it.
    const std::string name("RGB", 4);
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t nameEnd = static_cast<std::size_t>(at - bytes.begin()) + name.size();
    // Cut right after the closing zero, the entry still has the flag; one byte less and it does
    // not.
    EXPECT_TRUE(pc::terminal::TerminfoOf(bytes.data(), nameEnd).rgb);
    for (std::size_t n = 0; n < nameEnd; ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(pc::terminal::TerminfoOf(cut.data(), cut.size()).rgb) << n;
    }
}

// A FIFO where an entry or the folder is looked for is no entry, and opening
// it must not wait for a writer that never comes: each look-up runs in a
// child that an alarm ends, so a hang fails instead of holding the test.
TEST(Terminfo, AFifoOnTheWayIsPassedOverWithoutWaiting) {
    const std::string dir = testing::TempDir() + "terminfo-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/entries").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/entries/x").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/linked").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/linked/x").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir + "/entries/x/xterm-256color").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir + "/fifo").c_str(), (dir + "/linked/x/xterm-256color").c_str()), 0);
    // What the system's own entry says, found once the FIFO is passed over.
    const int expected = pc::terminal::ReadTerminfo("xterm-256color").colours;
    struct Case {
        const char* name;
        std::string terminfo;
    };
    // Each value takes the look-up to the FIFO at another step: as the folder, as the entry
    // x/xterm-256color in it, and as the target of a link there.
    const Case cases[] = {
        {"TERMINFO a FIFO", dir + "/fifo"},
        {"the entry a FIFO", dir + "/entries"},
        {"the entry a link to a FIFO", dir + "/linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child alone changes TERMINFO and ends by _exit, so the parent's environment stays as
        // it was and its exit handlers and buffered output do not run twice. Status 0 means the
        // colours matched.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(5);
            ::setenv("TERMINFO", c.terminfo.c_str(), 1);
            ::_exit(pc::terminal::ReadTerminfo("xterm-256color").colours == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An ending by SIGALRM is told apart from a wrong colour count, which exits with 1.
        EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "held by the FIFO";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
