#include "pc/codec/render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "tests/codec/small_terminal.h"

namespace {

using namespace codec_test;
using pc::codec::Renderer;

TEST(Renderer, TerminalShowsTheScreenThroughManyChangesInEveryMode) {
    for (ColourMode mode : kModes) {
        for (int variant = 0; variant < 4; ++variant) {
            const int width = variant % 2 ? 132 : 80;
            const bool compact = variant >= 2;  // with erases in colour, REP and tab stops
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " width " << width << " compact " << compact);
            auto r = std::make_unique<Renderer>(mode);
            r->SetDrawing(compact, compact);
            r->SetTabStops(compact);
            r->SetWholeFrames(compact);
            Terminal t(width, 30);
            Machine m;
            Lcg rng{static_cast<std::uint32_t>(width) * 7 + static_cast<std::uint32_t>(mode)};
            for (int frame = 0; frame < 12; ++frame) {
                int changes = frame == 0 ? 2000 : static_cast<int>(rng.Next() % 300);
                for (int k = 0; k < changes; ++k) {
                    m.Set(static_cast<int>(rng.Next() % 80), static_cast<int>(rng.Next() % 25),
                          static_cast<std::uint8_t>(rng.Next()), static_cast<std::uint8_t>(rng.Next()));
                }
                // Runs of one cell, some to the row's end or just short of it.
                for (int k = 0; k < 4; ++k) {
                    int row = static_cast<int>(rng.Next() % 25), from = static_cast<int>(rng.Next() % 80);
                    int to = k == 0 ? 79 : k == 1 ? 78 : from + static_cast<int>(rng.Next() % 30);
                    std::uint8_t glyph = static_cast<std::uint8_t>(k == 2 ? 0xDC : rng.Next());
                    std::uint8_t attribute = static_cast<std::uint8_t>(rng.Next());
                    for (int c = from; c <= to && c < 80; ++c) m.Set(c, row, glyph, attribute);
                }
                if (frame % 3 == 2) {
                    Rgb6& c = m.colours[rng.Next() % 16];
                    c = Rgb6{static_cast<std::uint8_t>(rng.Next() % 64), static_cast<std::uint8_t>(rng.Next() % 64),
                             static_cast<std::uint8_t>(rng.Next() % 64)};
                }
                m.cursor = {static_cast<std::uint8_t>(frame % 4 == 0 ? 0x20 : rng.Next() % 8), 7,
                            static_cast<std::uint8_t>(rng.Next() % 80), static_cast<std::uint8_t>(rng.Next() % 25)};
                t.Feed(r->Render(m.Input(), width, 30));
                ExpectShows(t, m, mode);
            }
        }
    }
}

// Erasing in colour, REP and the half blocks' two ways round each make a
// frame shorter, and the terminal still shows the screen.
TEST(Renderer, CompactDrawingSendsFewerBytesForTheSameScreen) {
    struct Case {
        const char* name;
        void (*draw)(Machine&);
        std::size_t mostBytes;  // of the second frame, drawn compactly
    };
    const Case cases[] = {
        {"a clear screen", [](Machine&) {}, 40},
        {"a row of one glyph", [](Machine& m) { for (int c = 0; c < 80; ++c) m.Set(c, 5, 0xB1, 0x1E); }, 90},
        {"half blocks drawn both ways round",
         [](Machine& m) { for (int c = 0; c < 80; ++c) m.Set(c, 7, c % 2 ? 0xDC : 0xDF, c % 2 ? 0x41 : 0x14); }, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::size_t bytes[2];
        for (bool compact : {false, true}) {
            auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
            r->SetDrawing(compact, compact);
            Terminal t(80, 25);
            Machine m;
            for (std::size_t i = 0; i < m.video.size(); i += 2) m.video[i + 1] = 0x00;  // black
            t.Feed(r->Render(m.Input(), 80, 25));
            std::size_t first = r->Render(m.Input(), 80, 25).size();
            EXPECT_EQ(first, 0u);
            k.draw(m);
            r->Invalidate();  // as after a resize: everything again
            Terminal fresh(80, 25);
            std::string_view frame = r->Render(m.Input(), 80, 25);
            fresh.Feed(frame);
            ExpectShows(fresh, m, ColourMode::TrueColour);
            bytes[compact] = frame.size();
        }
        EXPECT_LE(bytes[1], k.mostBytes);
        EXPECT_LT(bytes[1] * 10, bytes[0]);
    }
}

// Block art is small patches in a few colours. Drawn row by row a fade step
// changes colour at every patch; drawn colour by colour, once per colour.
// Half blocks join either colour pair, blanks any foreground, full blocks any
// background; repeats and the last column still come out right.
TEST(Renderer, PatchesInFewColoursTakeAColourChangePerColour) {
    struct Patch {
        std::uint8_t glyph, attribute;
    };
    constexpr Patch kPatches[] = {{0xB0, 0x01}, {0xDE, 0x0E}, {0xDF, 0x4E}, {0xDC, 0xE4}, {' ', 0x40},
                                  {0xDB, 0x0C}, {'.', 0x07}, {0xDD, 0x1E}, {0xB1, 0x01}};
    for (ColourMode mode : kModes) {
        for (bool compact : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " compact " << compact);
            auto r = std::make_unique<Renderer>(mode);
            r->SetDrawing(compact, compact);
            Terminal t(80, 25);
            Machine m;
            Lcg rng{7u + static_cast<std::uint32_t>(mode)};
            for (int row = 0; row < 25; ++row) {
                for (int column = 0; column < 80;) {
                    const Patch& p = kPatches[rng.Next() % std::size(kPatches)];
                    for (int n = 1 + static_cast<int>(rng.Next() % 4); n > 0 && column < 80; --n, ++column)
                        m.Set(column, row, p.glyph, p.attribute);
                }
            }
            t.Feed(r->Render(m.Input(), 80, 25));
            ExpectShows(t, m, mode);
            // A fade-in's steps: every colour moves, so every cell changes.
            for (int step = 0; step < 6; ++step) {
                for (std::size_t i = 0; i < 16; ++i) {
                    Rgb6 full = PowerOnColour(static_cast<int>(i));
                    auto Part = [step](std::uint8_t v) { return static_cast<std::uint8_t>(v * (step + 1) / 7); };
                    m.colours[i] = Rgb6{Part(full.red), Part(full.green), Part(full.blue)};
                }
                t.sgrs = 0;
                t.Feed(r->Render(m.Input(), 80, 25));
                ExpectShows(t, m, mode);
                // Seven colour pairs, each a change or two: far fewer than the
                // patches (about 800).
                if (mode == ColourMode::TrueColour) {
                    EXPECT_LE(t.sgrs, 16);
                }
            }
        }
    }
}

// A fade step of block art changes every cell of a colour at once; what
// keeps it short, one way each, with the terminal still showing the screen.
TEST(Renderer, AFadeStepOfArtGoesInFewBytesEachWay) {
    auto Count = [](std::string_view frame, std::string_view what) {
        int n = 0;
        for (std::size_t p = frame.find(what); p != std::string_view::npos; p = frame.find(what, p + 1)) ++n;
        return n;
    };
    struct Case {
        const char* name;
        bool repeat, tabs;
        void (*draw)(Machine&);
        bool (*holds)(std::string_view frame, int (*count)(std::string_view, std::string_view));
    };
    const Case cases[] = {
        {"a run goes over cells a later colour repaints, frames shown whole", true, false,
         [](Machine& m) {
             for (int c = 0; c < 80; ++c) m.Set(c, 5, c % 10 == 5 ? 0xB0 : 0xB2, c % 10 == 5 ? 0x1C : 0x1E);
         },
         [](std::string_view f, auto count) { return count(f, "\u2593") == 1 && count(f, "\u2591") == 8; }},
        {"blanks to the row's end in the background go as EL", true, false,
         [](Machine& m) {
             for (int c = 0; c < 80; ++c) m.Set(c, 7, c < 3 ? 'A' : ' ', 0x1F);
         },
         [](std::string_view f, auto count) { return count(f, "\x1b[K") == 1 && count(f, " ") == 0; }},
        {"without REP, a long run of blanks goes as ECH", false, false,
         [](Machine& m) {
             for (int c = 0; c < 80; ++c) m.Set(c, 7, c < 3 || c > 40 ? 'A' : ' ', 0x1F);
         },
         [](std::string_view f, auto count) { return count(f, "\x1b[38X") == 1 && count(f, " ") == 0; }},
        {"a full block goes as a blank on its colour", true, false,
         [](Machine& m) {
             for (int c = 0; c < 80; ++c) m.Set(c, 9, c < 40 ? ' ' : 0xDB, c < 40 ? 0x1F : 0x01);
         },
         [](std::string_view f, auto count) { return count(f, "\u2588") == 0; }},
        {"the edges of a box go down each edge", true, false,
         [](Machine& m) {
             for (int row = 3; row < 21; ++row) m.Set(10, row, 0xDB, 0x01), m.Set(50, row, 0xDB, 0x01);
         },
         [](std::string_view f, auto count) { return count(f, "\n\b") >= 30 && f.size() < 150; }},
        {"tab stops reach every 8th column in one byte", true, true,
         [](Machine& m) {
             for (int c = 8; c < 80; c += 8) m.Set(c, 11, 0xB1, 0x0A);
         },
         [](std::string_view f, auto count) { return count(f, "\t") == 9 && count(f, "C") == 0; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        r->SetDrawing(true, k.repeat);
        r->SetTabStops(k.tabs);
        r->SetWholeFrames(true);
        Terminal t(80, 25);
        Machine m;
        for (std::size_t i = 0; i < m.video.size(); i += 2) m.video[i + 1] = 0x00;  // black
        k.draw(m);
        t.Feed(r->Render(m.Input(), 80, 25));
        ExpectShows(t, m, ColourMode::TrueColour);
        for (std::size_t i = 1; i < 16; ++i) {  // half way down a fade
            const Rgb6 full = PowerOnColour(static_cast<int>(i));
            m.colours[i] = Rgb6{static_cast<std::uint8_t>(full.red / 2), static_cast<std::uint8_t>(full.green / 2),
                                static_cast<std::uint8_t>(full.blue / 2)};
        }
        const std::string frame(r->Render(m.Input(), 80, 25));
        t.Feed(frame);
        ExpectShows(t, m, ColourMode::TrueColour);
        EXPECT_TRUE(k.holds(frame, +Count)) << frame;
    }
}

// Down to black in 8 steps and up again, as the program fades.
Rgb6 FadeColour(int colour, int step) {
    const int level = step <= 8 ? 8 - step : step - 8;
    const Rgb6 full = PowerOnColour(colour);
    auto Part = [level](std::uint8_t v) { return static_cast<std::uint8_t>(v * level / 8); };
    return Rgb6{Part(full.red), Part(full.green), Part(full.blue)};
}

// A fade step like the one before it goes as that one's bytes in the new
// colours. Whatever comes between steps, each frame is the one a renderer
// that makes every frame anew sends, and the terminal shows the screen.
TEST(Renderer, AFadeStepLikeTheOneBeforeGoesAsItsBytesInTheNewColours) {
    using Both = Renderer* const (&)[2];
    struct Case {
        const char* name;
        void (*at)(int step, Machine& m, Both r);  // before the step's frame
    };
    const Case cases[] = {
        {"steps alone", [](int, Machine&, Both) {}},
        {"a cell changes", [](int step, Machine& m, Both) {
             if (step == 4) m.Set(40, 12, 'x', 0x1E);
         }},
        {"the cursor shows, then moves", [](int step, Machine& m, Both) {
             if (step >= 3) m.cursor = {6, 7, static_cast<std::uint8_t>(step < 6 ? 10 : 11), 3};
         }},
        {"a bell", [](int step, Machine&, Both r) {
             if (step == 5) r[0]->Bell(), r[1]->Bell();
         }},
        {"a colour stays for two steps", [](int step, Machine& m, Both) {
             if (step == 3 || step == 4) m.colours[1] = FadeColour(1, 2);
         }},
        {"one colour stays, then another, on as many cells", [](int step, Machine& m, Both) {
             for (int i = 0; i < 2000 && step == 0; ++i)
                 m.Set(i % 80, i / 80, 0xDB, i >= 1920 ? 0x03 : i % 80 < 40 ? 0x01 : 0x02);
             if (step == 3) m.colours[1] = FadeColour(1, 2);
             if (step == 4) m.colours[2] = FadeColour(2, 3);
         }},
        {"two colours meet", [](int step, Machine& m, Both) {
             if (step >= 5) m.colours[3] = m.colours[2];
         }},
        {"a budget cuts two steps", [](int step, Machine&, Both r) {
             for (Renderer* each : r) each->SetByteBudget(step == 4 || step == 5 ? 900 : 0);
         }},
        {"the terminal's contents are lost", [](int step, Machine&, Both r) {
             if (step == 5) r[0]->Invalidate(), r[1]->Invalidate();
         }},
        {"REP goes off", [](int step, Machine&, Both r) {
             for (Renderer* each : r) each->SetDrawing(true, step < 4);
         }},
        {"a few patches, made both ways, the shorter changing with the colours", [](int step, Machine& m, Both) {
             for (int i = 0; i < 2000 && step == 0; ++i) {
                 const int row = i / 80, column = i % 80;
                 const bool patch = row % 2 == 1 && column % 7 < 2;
                 m.Set(column, row, patch ? (column % 2 ? 0xDC : 'o') : ' ', patch ? 0x1E + (row % 4) : 0x00);
             }
         }},
    };
    for (ColourMode mode : kModes) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ", mode " << int(mode));
            auto kept = std::make_unique<Renderer>(mode);
            auto anew = std::make_unique<Renderer>(mode);
            anew->SetKeepFrames(false);
            Renderer* const both[2] = {kept.get(), anew.get()};
            for (Renderer* each : both) {
                each->SetDrawing(true, true);
                each->SetWholeFrames(true);
                each->SetTabStops(true);
            }
            Terminal t(80, 25);
            Machine m;
            // Block art: patches in a few colour pairs.
            Lcg rng{11};
            static constexpr std::uint8_t kAttributes[] = {0x17, 0x4E, 0x0C, 0x71, 0x06, 0x1F};
            std::uint8_t attribute = 0x17;
            for (int i = 0; i < 2000; ++i) {
                if (rng.Next() % 5 == 0) attribute = kAttributes[rng.Next() % 6];
                static constexpr std::uint8_t kGlyphs[] = {0xDB, 0xDF, 0xDC, 0xDD, 0xB0, 0xB1, ' ', '.'};
                m.Set(i % 80, i / 80, kGlyphs[rng.Next() % 8], attribute);
            }
            for (int step = 0; step <= 16; ++step) {
                for (int c = 0; c < 16; ++c) m.colours[static_cast<std::size_t>(c)] = FadeColour(c, step);
                k.at(step, m, both);
                for (int part = 0; part < 20; ++part) {
                    const std::string frame(kept->Render(m.Input(), 80, 25));
                    ASSERT_EQ(frame, anew->Render(m.Input(), 80, 25)) << "step " << step << " part " << part;
                    ASSERT_EQ(kept->Cut(), anew->Cut());
                    t.Feed(frame);
                    if (!kept->Cut()) break;
                }
                ExpectShows(t, m, mode);
            }
            // In 24-bit most steps change every cell alike. The 16 colours
            // choose anew each step; in 256 the steps here seldom repeat which
            // colours alike and which cells change.
            if (mode == ColourMode::TrueColour) {
                EXPECT_GE(kept->KeptSent(), 6u);
            } else if (mode == ColourMode::Ansi16) {
                EXPECT_EQ(kept->KeptSent(), 0u);
            }
        }
    }
}

// A screen shown over another changes most glyphs. Where the terminal erases
// in colour and shows frames whole, behind a slow link, the frame may start
// from an erase in the new screen's commonest colour, if that is shorter;
// elsewhere each cell shows its old look or its new one all the way through
// A frame over its byte budget goes in parts, the screen's top first: after
// each part every cell shows its old look or its new one (a terminal that
// times out a frame held whole shows no more than that), and no part starts
// from an erase, which would blank the cells still to come.
TEST(Renderer, AFrameOverItsByteBudgetGoesInPartsThatEachLeaveOldOrNewLooks) {
    struct Case {
        const char* name;
        bool fade;           // a fade step, else a screen over another
        std::size_t budget;  // bytes; 0 for none
    };
    const Case cases[] = {
        {"a screen over another", false, 900},
        {"a fade step", true, 900},
        {"no budget", true, 0},
        {"a budget the frame is within", true, 100000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Two renderers with the same past: one draws the frame whole, for its size.
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        auto whole = std::make_unique<Renderer>(ColourMode::TrueColour);
        for (Renderer* each : {r.get(), whole.get()}) {
            each->SetDrawing(true, true);
            each->SetWholeFrames(true);
            each->SetSlowLink(true);
        }
        Terminal t(80, 25);
        Machine m;
        // Block art: patches of a few cells in one of eight colours.
        Lcg rng{5};
        std::uint8_t attribute = 0x10;
        for (int i = 0; i < 2000; ++i) {
            if (rng.Next() % 6 == 0) attribute = static_cast<std::uint8_t>(0x10 + rng.Next() % 8);
            static constexpr std::uint8_t kBlocks[] = {0xDB, 0xDF, 0xDC, 0xB0, 0xB1, 0xB2, ' '};
            m.Set(i % 80, i / 80, kBlocks[rng.Next() % 7], attribute);
        }
        t.Feed(r->Render(m.Input(), 80, 25));
        whole->Render(m.Input(), 80, 25);
        const Machine old = m;
        if (k.fade) {
            for (Rgb6& c : m.colours) c = Rgb6{static_cast<std::uint8_t>(c.red / 2), static_cast<std::uint8_t>(c.green / 2), static_cast<std::uint8_t>(c.blue / 2)};
        } else {
            for (int i = 0; i < 2000; ++i)
                m.Set(i % 80, i / 80, i % 7 == 3 ? '.' : ' ', i % 7 == 3 ? 0x1F : 0x10);
        }
        const std::size_t wholeBytes = whole->Render(m.Input(), 80, 25).size();
        const std::array<std::string, 16> before = Expected(ColourMode::TrueColour, old.colours, old.video.data());
        const std::array<std::string, 16> after = Expected(ColourMode::TrueColour, m.colours, m.video.data());
        auto Look = [](const Machine& s, const std::array<std::string, 16>& colour, std::size_t i) {
            const std::uint8_t a = s.video[2 * i + 1];
            return Visible(pc::cp437::ToUnicode(s.video[2 * i]), colour[a & 15], colour[a >> 4 & 7]);
        };
        r->SetByteBudget(k.budget);
        int parts = 0;
        std::size_t total = 0;
        for (;;) {
            const std::string frame(r->Render(m.Input(), 80, 25));
            if (frame.empty()) break;
            ASSERT_LT(++parts, 40) << "the parts never end";
            total += frame.size();
            if (r->Cut()) {
                EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos) << "part " << parts;
            }
            if (k.budget != 0) {
                EXPECT_LE(frame.size(), k.budget * 3 / 2) << "part " << parts;
            }
            t.Feed(frame);
            int third = 0;
            for (std::size_t i = 0; i < 2000; ++i) {
                const Terminal::Cell& c = t.At(static_cast<int>(i % 80), static_cast<int>(i / 80));
                const std::string shown = Visible(c.glyph, c.fg, c.bg);
                if (shown != Look(old, before, i) && shown != Look(m, after, i) && ++third <= 3)
                    ADD_FAILURE() << "cell " << i << " shows " << shown << " after part " << parts;
            }
            if (!r->Cut()) break;
        }
        EXPECT_TRUE(r->Render(m.Input(), 80, 25).empty()) << "all of it went";
        ExpectShows(t, m, ColourMode::TrueColour);
        if (k.budget == 0 || wholeBytes <= k.budget) {
            EXPECT_EQ(parts, 1);
        } else {
            EXPECT_GE(parts, 2);
            EXPECT_LE(total, wholeBytes * 4 / 3) << "the parts cost not much more than the whole";
        }
    }
}

// the frame, and a fast terminal does not pay for the frame made twice.
TEST(Renderer, AScreenOverAnotherStartsFromAnEraseOnlyWhereItMay) {
    struct Case {
        const char* name;
        bool eraseInColour, whole, slow;
        std::uint8_t blank;  // the new screen's blanks' attribute; 0 for none
        bool erases;
    };
    const Case cases[] = {
        {"erases in colour, frames shown whole, a slow link", true, true, true, 0x10, true},
        {"a fast link", true, true, false, 0x10, false},
        {"frames not shown whole", true, false, true, 0x10, false},
        {"no erase in colour", false, true, true, 0x10, false},
        {"no cell the erase would spare", true, true, true, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        r->SetDrawing(k.eraseInColour, true);
        r->SetWholeFrames(k.whole);
        r->SetSlowLink(k.slow);
        Terminal t(80, 25);
        Machine m;
        Lcg rng{11};
        for (int i = 0; i < 2000; ++i)
            m.Set(i % 80, i / 80, static_cast<std::uint8_t>(0xB0 + rng.Next() % 4), static_cast<std::uint8_t>(rng.Next()));
        t.Feed(r->Render(m.Input(), 80, 25));
        const Machine old = m;
        // Dots on blanks, or glyphs in colours of their own everywhere.
        for (int i = 0; i < 2000; ++i) {
            const bool dot = i % 7 == 3;
            const auto other = static_cast<std::uint8_t>((rng.Next() % 8) << 4 | (8 + rng.Next() % 8));  // never a blank
            m.Set(i % 80, i / 80, k.blank != 0 && !dot ? ' ' : dot ? '.' : 'A' + rng.Next() % 26,
                  k.blank != 0 ? (dot ? 0x1F : k.blank) : other);
        }
        const std::string frame(r->Render(m.Input(), 80, 25));
        EXPECT_EQ(frame.find("\x1b[2J") != std::string::npos, k.erases);
        if (!k.whole) {
            // Fed a piece at a time, each cell shows one of the two screens' looks.
            const std::array<std::string, 16> before = Expected(ColourMode::TrueColour, old.colours, old.video.data());
            const std::array<std::string, 16> after = Expected(ColourMode::TrueColour, m.colours, m.video.data());
            auto Look = [](const Machine& s, const std::array<std::string, 16>& colour, std::size_t i) {
                const std::uint8_t a = s.video[2 * i + 1];
                return Visible(pc::cp437::ToUnicode(s.video[2 * i]), colour[a & 15], colour[a >> 4 & 7]);
            };
            int third = 0;
            for (std::size_t at = 0; at < frame.size(); at += 64) {
                t.Feed(std::string_view(frame).substr(at, 64));
                for (std::size_t i = 0; i < 2000; ++i) {
                    const Terminal::Cell& c = t.At(static_cast<int>(i % 80), static_cast<int>(i / 80));
                    const std::string shown = Visible(c.glyph, c.fg, c.bg);
                    if (shown != Look(old, before, i) && shown != Look(m, after, i) && ++third <= 3)
                        ADD_FAILURE() << "cell " << i << " shows " << shown << " after " << at + 64 << " bytes";
                }
            }
        } else {
            t.Feed(frame);
        }
        ExpectShows(t, m, ColourMode::TrueColour);
    }
}

TEST(Renderer, FadeStepsShowTheDacColoursExactlyIn24Bit) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    m.Set(0, 0, 'A', 0x0F);  // white
    m.Set(1, 0, 'B', 0x09);  // light blue
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(0, 0).fg, "rgb:FFFFFF");
    EXPECT_EQ(t.At(1, 0).fg, "rgb:5555FF");
    m.colours[15] = Rgb6{13, 13, 13};  // a step of the fade-out: 63 -> 13
    t.ClearWritten();
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(0, 0).fg, "rgb:343434");
    EXPECT_EQ(t.Written(), 1);
}

TEST(Renderer, SixteenColoursAreTheNearestOfTheTerminalsOwn) {
    auto r = std::make_unique<Renderer>(ColourMode::Ansi16);
    pc::codec::Palette16 xterm = pc::codec::kStandard16;
    xterm[7] = 0xE5E5E5;  // as xterm answers: a grey far lighter than the PC's
    xterm[8] = 0x7F7F7F;
    r->SetPalette16(xterm);
    Terminal t(80, 25);
    Machine m;
    m.Set(0, 0, 'A', 0x70);  // black on grey
    m.Set(1, 0, 'B', 0x0F);  // white
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(0, 0).bg, "ansi:8") << "the PC's grey is nearer xterm's dark grey";
    EXPECT_EQ(t.At(1, 0).fg, "ansi:15");
    m.colours[15] = Rgb6{40, 40, 40};  // a step of the fade-out
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(1, 0).fg, "ansi:8");
    m.colours[15] = Rgb6{50, 50, 50};
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.At(1, 0).fg, "ansi:7");
}

// A bright one of the 16 has no background everywhere, so a full block in it
// goes as a block, never as an erase in that colour: neither when the screen
// is first drawn nor when a screen of them replaces another.
TEST(Renderer, BrightFullBlocksAreNeverAnEraseInSixteenColours) {
    for (bool over : {false, true}) {
        SCOPED_TRACE(over ? "over another screen" : "first frame");
        auto r = std::make_unique<Renderer>(ColourMode::Ansi16);
        r->SetDrawing(true, true);
        r->SetWholeFrames(true);
        Terminal t(80, 25);
        Machine m;
        for (int i = 0; i < 2000; ++i) m.Set(i % 80, i / 80, static_cast<std::uint8_t>('a' + i % 26), 0x1F);
        if (over) t.Feed(r->Render(m.Input(), 80, 25));
        for (int i = 0; i < 2000; ++i) m.Set(i % 80, i / 80, i % 9 == 0 ? '.' : 0xDB, i % 9 == 0 ? 0x07 : 0x0E);
        t.Feed(r->Render(m.Input(), 80, 25));
        ExpectShows(t, m, ColourMode::Ansi16);
        int erased = 0;
        for (int i = 0; i < 2000; ++i) erased += t.At(i % 80, i / 80).glyph != U'\u2588' && i % 9 != 0;
        EXPECT_EQ(erased, 0);
    }
}

TEST(Renderer, SendsNothingWhenNothingVisibleChanged) {
    struct Change {
        const char* name;
        void (*apply)(Machine&);
        ColourMode mode;
    };
    const Change changes[] = {
        {"nothing", [](Machine&) {}, ColourMode::TrueColour},
        {"a blank's foreground", [](Machine& m) { m.Set(5, 5, ' ', 0x0F); }, ColourMode::TrueColour},
        {"00h, 20h and FFh are all blanks", [](Machine& m) { m.Set(6, 5, 0x00, 0x07); m.Set(7, 5, 0xFF, 0x07); }, ColourMode::Palette256},
        {"a full block's background", [](Machine& m) { m.Set(10, 10, 0xDB, 0x4E); }, ColourMode::TrueColour},
        {"a glyph in its own background colour", [](Machine& m) { m.Set(11, 10, 'B', 0x44); }, ColourMode::TrueColour},
        {"blink", [](Machine& m) { m.Set(12, 10, 'x', 0x9E); }, ColourMode::TrueColour},
        {"a DAC step too small for 16 colours", [](Machine& m) { m.colours[14] = Rgb6{60, 63, 24}; }, ColourMode::Ansi16},
        {"a DAC step too small for 256 colours", [](Machine& m) { m.colours[14] = Rgb6{63, 63, 20}; }, ColourMode::Palette256},
        {"a hidden cursor moving", [](Machine& m) { m.cursor.column = 40; }, ColourMode::TrueColour},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<Renderer>(c.mode);
        Machine m;
        m.Set(10, 10, 0xDB, 0x1E);
        m.Set(11, 10, 'A', 0x44);
        m.Set(12, 10, 'x', 0x1E);
        m.colours[14] = Rgb6{63, 63, 21};  // yellow
        ASSERT_FALSE(r->Render(m.Input(), 80, 25).empty());
        c.apply(m);
        EXPECT_EQ(r->Render(m.Input(), 80, 25), "");
    }
}

TEST(Renderer, AChangedCellSendsOnlyItself) {
    for (ColourMode mode : kModes) {
        SCOPED_TRACE(int(mode));
        auto r = std::make_unique<Renderer>(mode);
        Terminal t(100, 30);
        Machine m;
        for (int column = 0; column < 80; ++column) m.Set(column, 3, static_cast<std::uint8_t>('a' + column % 26), 0x1F);
        t.Feed(r->Render(m.Input(), 100, 30));
        t.ClearWritten();
        t.moves = t.sgrs = 0;
        m.Set(40, 3, 'Z', 0x1F);
        std::string_view frame = r->Render(m.Input(), 100, 30);
        t.Feed(frame);
        EXPECT_EQ(t.Written(), 1);
        EXPECT_TRUE(t.At(40, 3).written);
        EXPECT_LE(t.moves, 1);
        EXPECT_LE(frame.size(), std::string_view("\x1b[4;41HZ").size()) << "more than one move to the cell";
        EXPECT_LE(t.sgrs, 1);
        ExpectShows(t, m, mode);
    }
}

// Either way round a half block needs two colours set; the way that goes is
// the one whose colours the next changed cell of its row takes, so that it
// needs none. A cell in another row settles nothing.
TEST(Renderer, AHalfBlocksWayRoundIsSettledByTheNextChangedCellOfItsRow) {
    struct Case {
        const char* name;
        int nextColumn, nextRow;
        int sgrs;
    } cases[] = {
        {"the next changed cell further along the row", 30, 5, 1},
        {"the next changed cell at the start of the next row", 0, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        Terminal t(80, 25);
        Machine m;
        t.Feed(r->Render(m.Input(), 80, 25));
        m.Set(10, 5, 0xDF, 0x12);  // an upper half, green on blue
        m.Set(c.nextColumn, c.nextRow, 'X', 0x21);  // blue on green
        t.sgrs = 0;
        t.Feed(r->Render(m.Input(), 80, 25));
        EXPECT_EQ(t.sgrs, c.sgrs);
        ExpectShows(t, m, ColourMode::TrueColour);
    }
}

TEST(Renderer, MovesAreCoalesced) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    t.Feed(r->Render(m.Input(), 80, 25));
    // Two cells close together on a row, then the last of a row and the first of the next.
    m.Set(10, 4, 'a', 0x07);
    m.Set(13, 4, 'b', 0x07);
    m.Set(79, 6, 'c', 0x07);
    m.Set(0, 7, 'd', 0x07);
    t.moves = 0;
    t.Feed(r->Render(m.Input(), 80, 25));
    EXPECT_EQ(t.moves, 2);
    ExpectShows(t, m, ColourMode::TrueColour);
    // The cursor already where it must be: no move at all.
    m.cursor = {6, 7, 5, 9};
    t.Feed(r->Render(m.Input(), 80, 25));
    t.moves = 0;
    m.Set(5, 9, 'e', 0x07);
    m.cursor.column = 6;
    std::string_view bytes = r->Render(m.Input(), 80, 25);
    t.Feed(bytes);
    EXPECT_EQ(t.moves, 0);
    EXPECT_EQ(bytes, "e");  // colours set, cursor there and left where it must be
}

TEST(Renderer, CursorShapeAndVisibility) {
    struct Shape {
        std::uint8_t start, end;
        bool styles;  // the terminal told us its cursor style
        int visible, style;
        bool thin = false;  // its underline is one pixel (VTE)
    };
    const Shape shapes[] = {{6, 7, true, 1, 3},     {0, 7, true, 1, 1},     {2, 7, true, 1, 1},
                            {7, 7, true, 1, 3},     {0x20, 0, true, 0, -1}, {0x26, 7, true, 0, -1},
                            // Otherwise its own cursor shows, whatever the shape.
                            {6, 7, false, 1, -1},   {0, 7, false, 1, -1},   {0x20, 0, false, 0, -1},
                            // A thin underline would be lost on the form: a block.
                            {6, 7, true, 1, 1, true}, {0, 7, true, 1, 1, true}, {6, 7, false, 1, -1, true}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << int(s.start) << "-" << int(s.end) << (s.styles ? "" : " without styles")
                                        << (s.thin ? ", thin underline" : ""));
        auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
        r->SetCursorStyles(s.styles, s.thin);
        Terminal t(80, 25);
        Machine m;
        m.cursor = {s.start, s.end, 12, 20};
        t.Feed(r->Render(m.Input(), 80, 25));
        EXPECT_EQ(t.cursorVisible, s.visible);
        EXPECT_EQ(t.cursorStyle, s.style);
        ExpectShows(t, m, ColourMode::TrueColour);
    }
}

TEST(Renderer, InvalidateRedrawsEverything) {
    auto r = std::make_unique<Renderer>(ColourMode::Palette256);
    Machine m;
    for (int k = 0; k < 2000; ++k) m.Set(k % 80, k / 80, static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(k * 13));
    m.cursor = {6, 7, 3, 3};
    r->Render(m.Input(), 80, 25);
    r->Invalidate();
    Terminal t(80, 25);  // the terminal has lost what it showed
    t.Feed(r->Render(m.Input(), 80, 25));
    ExpectShows(t, m, ColourMode::Palette256);
    EXPECT_EQ(t.cursorStyle, 3);
}

TEST(Renderer, TooSmallATerminalGetsANoticeUntilItGrows) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Machine m;
    m.Set(0, 0, 'Q', 0x0F);
    Terminal t(70, 20);
    for (auto [columns, rows] : {std::pair{70, 20}, std::pair{60, 20}, std::pair{30, 10}, std::pair{12, 24}, std::pair{200, 24}}) {
        SCOPED_TRACE(columns);
        t.Resize(columns, rows);
        t.Feed(r->Render(m.Input(), columns, rows));
        std::string all;
        std::vector<std::string> lines;
        for (int row = 0; row < rows; ++row) {
            std::string line;
            for (int column = 0; column < columns; ++column) line += static_cast<char>(t.At(column, row).glyph);
            std::size_t left = line.find_first_not_of(' '), right = line.find_last_not_of(' ');
            if (left == std::string::npos) continue;
            // Centred: as much room on the left as on the right, give or take one.
            EXPECT_LE(std::abs(static_cast<int>(left) - (columns - 1 - static_cast<int>(right))), 1) << line;
            lines.push_back(line.substr(left, right - left + 1));
            all += lines.back() + " ";
        }
        EXPECT_NE(all.find("lumo-app needs a terminal of at least 80 x 25"), std::string::npos) << all;
        std::string size = "(this one is " + std::to_string(columns) + " x " + std::to_string(rows) + ")";
        EXPECT_NE(all.find(size), std::string::npos) << all;
        // Where the size fits a line, it is not broken up.
        bool whole = false;
        for (const std::string& line : lines) whole = whole || line.find(size) != std::string::npos;
        EXPECT_TRUE(whole || columns < static_cast<int>(size.size())) << all;
        EXPECT_EQ(all.find('Q'), std::string::npos);
        EXPECT_EQ(t.cursorVisible, 0);
        EXPECT_EQ(r->Render(m.Input(), columns, rows), "");
    }
    t.Resize(80, 25);
    t.Feed(r->Render(m.Input(), 80, 25));
    ExpectShows(t, m, ColourMode::TrueColour);
}

TEST(Renderer, EveryGlyphReachesTheTerminalAsItsUnicodeCharacter) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    for (int g = 0; g < 256; ++g) m.Set(g % 80, g / 80, static_cast<std::uint8_t>(g), 0x1E);
    t.Feed(r->Render(m.Input(), 80, 25));
    for (int g = 0; g < 256; ++g) {
        // The full block as a blank in its colour: no font's glyph, no seams.
        char32_t want = g == 0 || g == 0xFF || g == 0xDB ? U' ' : pc::cp437::ToUnicode(static_cast<std::uint8_t>(g));
        EXPECT_EQ(static_cast<unsigned>(t.At(g % 80, g / 80).glyph), static_cast<unsigned>(want)) << g;
    }
    EXPECT_EQ(t.At(0xDB % 80, 0xDB / 80).bg, t.At('A' % 80, 'A' / 80).fg) << "the full block's colour";
    // In 16 colours a bright one has no background: there it stays a block.
    auto r16 = std::make_unique<Renderer>(ColourMode::Ansi16);
    Terminal t16(80, 25);
    t16.Feed(r16->Render(m.Input(), 80, 25));
    EXPECT_EQ(static_cast<unsigned>(t16.At(0xDB % 80, 0xDB / 80).glyph), 0x2588u);
}

TEST(Renderer, BellGoesOutOnceWithTheNextFrame) {
    auto r = std::make_unique<Renderer>(ColourMode::TrueColour);
    Terminal t(80, 25);
    Machine m;
    t.Feed(r->Render(m.Input(), 80, 25));
    r->Bell();
    EXPECT_EQ(r->Render(m.Input(), 80, 25), "\a");
    EXPECT_EQ(r->Render(m.Input(), 80, 25), "");
}

TEST(Renderer, RowsShowingEndsAtTheLastRowAPersonSeesAnythingIn) {
    struct Case {
        const char* what;
        int column, row;  // 0-based
        std::uint8_t glyph, attribute;
        int dacBlackColour;  // a text colour faded to black; -1 none, -2 blue half faded
        int rows[3];         // RowsShowing in TrueColour, Palette256, Ansi16
    };
    const Case cases[] = {
        {"all blank", 0, 0, ' ', 0x07, -1, {0, 0, 0}},
        {"a letter", 5, 9, 'A', 0x07, -1, {10, 10, 10}},
        {"a blank on blue", 79, 24, ' ', 0x17, -1, {25, 25, 25}},
        {"a letter in its background's colour", 3, 19, 'A', 0x00, -1, {0, 0, 0}},
        {"a full block", 0, 2, 0xDB, 0x01, -1, {3, 3, 3}},
        {"a full block in black", 0, 2, 0xDB, 0x10, -1, {0, 0, 0}},
        {"FFh, a blank", 7, 4, 0xFF, 0x07, -1, {0, 0, 0}},
        // A DAC gone black is black in every mode, the 16 colours' nearest too.
        {"a blank on blue faded to black", 0, 14, ' ', 0x17, 1, {0, 0, 0}},
        {"a blank on blue faded half way", 0, 14, ' ', 0x17, -2, {15, 15, 15}},
    };
    for (const Case& c : cases) {
        for (std::size_t mode = 0; mode < std::size(kModes); ++mode) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            auto r = std::make_unique<Renderer>(kModes[mode]);
            Machine m;
            m.Set(c.column, c.row, c.glyph, c.attribute);
            if (c.dacBlackColour >= 0) m.colours[static_cast<std::size_t>(c.dacBlackColour)] = Rgb6{0, 0, 0};
            if (c.dacBlackColour == -2) m.colours[1] = Rgb6{0, 0, 30};
            r->Render(m.Input(), 80, 25);
            EXPECT_EQ(r->RowsShowing(), c.rows[mode]);
        }
    }
}

}  // namespace
