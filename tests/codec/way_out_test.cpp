/*
 * Checks, byte for byte, the escape sequences that hand the terminal back when a session ends.
 * Each row of a table pairs a state with the exact output expected, and one loop runs them all
 * through the same builder.
 */
#include "pc/codec/way_out.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::codec::WayOut;

// The returned length alone bounds the string, so the buffer needs no terminating zero and a
// result of 0 gives "".
std::string Built(const WayOut& state) {
    char out[pc::codec::kWayOutBytes];
    return std::string(out, pc::codec::BuildWayOut(state, out));
}

// The reset, then where the prompt goes, for what a session may have published.
TEST(WayOut, ResetAndPromptRowForWhatWasPublished) {
    // A cursor style goes before the final show-cursor sequence, so the cases that send one spell
    // out their bytes.
    const std::string reset = "\x1b[0m\x1b[?2004l\x1b[?25h";
    struct Case {
        const char* name;
        WayOut state;
        std::string bytes;
    };
    // Rows in the sequences count from 1: with 22 showing, the prompt goes to 23. With all 25
    // showing on 25 rows there is no row 26, hence the line feed.
    const Case cases[] = {
        {"nothing to put back before the session or after it", {false, 80, 25, 22, 4}, ""},
        {"25 rows: under the last row showing", {true, 80, 25, 22, -1}, reset + "\x1b[23;1H"},
        {"25 rows, nothing showing: the top row", {true, 80, 25, 0, -1}, reset + "\x1b[1;1H"},
        {"25 rows all showing: a new line under them", {true, 80, 25, 25, -1}, reset + "\x1b[25;1H\r\n"},
        {"more rows: under the screen, whatever shows", {true, 80, 40, 3, -1}, reset + "\x1b[26;1H"},
        {"one row more: under the screen", {true, 132, 26, 25, -1}, reset + "\x1b[26;1H"},
        {"too narrow for the screen: under its last row", {true, 79, 40, 3, -1}, reset + "\x1b[25;1H\r\n"},
        {"too low for the screen: under its last row", {true, 80, 24, 3, -1}, reset + "\x1b[25;1H\r\n"},
        {"the terminal's own cursor style put back", {true, 80, 25, 22, 4},
         "\x1b[0m\x1b[?2004l\x1b[4 q\x1b[?25h\x1b[23;1H"},
        {"style 0, the terminal's default, is a style too", {true, 80, 30, 22, 0},
         "\x1b[0m\x1b[?2004l\x1b[0 q\x1b[?25h\x1b[26;1H"},
        {"a frame cut inside synchronized output: ended first", {true, 80, 25, 22, -1, true},
         "\x1b[?2026l" + reset + "\x1b[23;1H"},
        {"no such style: none sent", {true, 80, 25, 22, 7}, reset + "\x1b[23;1H"},
    };
    for (const Case& c : cases) EXPECT_EQ(Built(c.state), c.bytes) << c.name;
}

}  // namespace
