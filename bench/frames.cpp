// The renderer alone, on the frames of the benchmark's run: the same script
// (the title, one application of each department, Exit) on the virtual
// machine, the screen taken whenever the program is about to wait, as the
// terminal back end draws it. Each frame goes through the renderer with REP
// and without, and through the layer encoder the same two ways; every frame
// of both is fed to libvterm and checked cell by cell against the machine's
// screen; then as a link too slow for a fade's frames draws them (SlowLink).
// Prints figures for lumo_bench to show beside its own; nothing here
// passes or fails on a size or a time, only on a wrong frame. --nap-us N sleeps
// before each frame, --only NAME runs one renderer line (see main); --twin,
// --touch and --spin-ms take a frame's cost after a sleep apart (see below);
// --anew makes every frame anew (none sent as the step before's bytes).
//
// pc::WaitMilliseconds and pc::ReadKey are wrapped at link time (-Wl,--wrap).
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "bench/references.h"
#include "bench/terminal_model.h"
#include "pc/codec/colours.h"
#include "pc/codec/render.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/virtual/virtual.h"
#include "tests/facts.h"

extern "C" std::uint16_t __real__ZN2pc7ReadKeyEv();
extern "C" void __real__ZN2pc16WaitMillisecondsEt(std::uint16_t ms);

namespace {

struct Shot {
    std::array<std::uint8_t, pc::kVideoBytes> video;
    std::array<pc::machine::Rgb6, 16> colours;
    pc::machine::Cursor cursor;
    bool fade;  // a FadeOut or FadeIn step
};

std::vector<Shot> shots;

void Take(bool fade) {
    Shot s;
    const std::uint8_t* v = pc::machine::Video();
    std::copy(v, v + pc::kVideoBytes, s.video.begin());
    for (int i = 0; i < 16; ++i) s.colours[static_cast<std::size_t>(i)] = pc::machine::TextColour(i);
    s.cursor = pc::machine::CursorState();
    s.fade = fade;
    shots.push_back(s);
}

// The screen as a person sees it in the 24-bit mode.
bench::Snapshot Expected(const Shot& s) {
    bench::Snapshot out;
    auto Rgb = [&](int colour) {
        const pc::machine::Rgb6& c = s.colours[static_cast<std::size_t>(colour)];
        return bench::Colour{false, pc::codec::Widen(c.red), pc::codec::Widen(c.green), pc::codec::Widen(c.blue)};
    };
    for (std::size_t i = 0; i < out.cells.size(); ++i) {
        const std::uint8_t glyph = s.video[2 * i], attribute = s.video[2 * i + 1];
        bench::Cell& c = out.cells[i];
        c.chars[0] = glyph == 0x00 || glyph == 0xFF ? 0x20 : pc::cp437::ToUnicode(glyph);
        c.fg = Rgb(attribute & 15);
        c.bg = Rgb(attribute >> 4 & 7);
    }
    out.cursorVisible = !pc::machine::CursorHidden(s.cursor);
    out.cursorRow = std::min<int>(s.cursor.row, bench::kRows - 1);
    out.cursorColumn = std::min<int>(s.cursor.column, bench::kColumns - 1);
    out.cursorStyle = (s.cursor.startLine & 0x1F) <= 3 ? 2 : 4;  // steady: libvterm's report of the blink is not compared
    return out;
}

bool Shows(const bench::Snapshot& shown, const bench::Snapshot& want) {
    for (std::size_t i = 0; i < want.cells.size(); ++i)
        if (bench::LooksDifferent(shown.cells[i], want.cells[i])) return false;
    if (shown.cursorVisible != want.cursorVisible) return false;
    return !want.cursorVisible || (shown.cursorRow == want.cursorRow && shown.cursorColumn == want.cursorColumn);
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::max<std::size_t>(rank, 1) - 1];
}

struct Tally {
    double fadeBytes = 0, allBytes = 0;
    std::vector<double> perFade, cpuMs;
    int wrong = 0, firstWrong = -1;
    long kept = -1;  // frames that went as a kept one's bytes (the renderer's lines)
    void Add(std::size_t bytes, bool fade, std::size_t frame, bool right) {
        allBytes += static_cast<double>(bytes);
        if (fade) fadeBytes += static_cast<double>(bytes), perFade.push_back(static_cast<double>(bytes));
        if (!right && wrong++ == 0) firstWrong = static_cast<int>(frame);
    }
};

void Print(const char* name, const Tally& t) {
    std::printf("%s fade_bytes %.0f median %.0f max %.0f all_bytes %.0f wrong %d first_wrong %d", name, t.fadeBytes,
                Percentile(t.perFade, 50), Percentile(t.perFade, 100), t.allBytes, t.wrong, t.firstWrong);
    if (!t.cpuMs.empty()) std::printf(" cpu_median_ms %.4f cpu_p99_ms %.4f", Percentile(t.cpuMs, 50), Percentile(t.cpuMs, 99));
    if (t.kept >= 0) std::printf(" kept %ld", t.kept);
    std::printf("\n");
}

// --nap-us N: a sleep before each frame, as the program sleeps between fade
// steps (on some machines a frame after a sleep costs twice as much or more).
long napMicroseconds = 0;
// What a frame after a sleep pays for, taken apart; each is done after the
// nap and before the timed frame. --twin: a second renderer with the same
// history draws the same frame first (the code and the branch history then
// warm); --touch: every line of the renderer read; --spin-ms N: N ms spent
// reading the thread's clock (a system call each time), no sleep needed.
bool twin = false, touch = false;
double spinMs = 0;
volatile unsigned char touched;
// --only NAME: only that renderer line (renderer_rep_whole, ...), for quick runs.
std::string_view only;
// --anew: every frame made anew, none sent as the step before's bytes in new colours.
bool anew = false;
// LUMO_FRAMES_DUMPALL=PREFIX: every fade frame of each renderer line into
// PREFIX.<line>, each as its length (4 bytes, little-endian) and its bytes.
// LUMO_FRAMES_SETTLED=PREFIX: the first three settled frames of a slow link
// (REP, frames shown whole) into PREFIX0, PREFIX1, PREFIX2.
const char* dumpAll = nullptr;

// Renderers are large: not on the stack.
pc::codec::Renderer renderers[4];
pc::codec::Renderer twins[4];

// whole: as on a terminal known to show frames whole (synchronized output).
Tally Renderer(bool repeat, bool whole, const std::vector<bench::Snapshot>& want) {
    const int line = whole ? (repeat ? 2 : 3) : repeat ? 1 : 0;
    pc::codec::Renderer& renderer = renderers[line];
    std::FILE* dump = nullptr;
    if (dumpAll) {
        static constexpr const char* kLines[4] = {".norep", ".rep", ".rep_whole", ".norep_whole"};
        dump = std::fopen((std::string(dumpAll) + kLines[line]).c_str(), "wb");
    }
    for (pc::codec::Renderer* r : {&renderer, &twins[line]}) {
        r->SetDrawing(true, repeat);
        r->SetWholeFrames(whole);
        r->SetTabStops(true);  // as terminfo's it#8 for xterm-256color says
        r->SetKeepFrames(!anew);
    }
    bench::TerminalModel term;
    Tally t;
    for (std::size_t k = 0; k < shots.size(); ++k) {
        pc::codec::FrameInput in;
        in.video = shots[k].video.data();
        in.colours = shots[k].colours;
        in.cursor = shots[k].cursor;
        if (napMicroseconds > 0) {
            const timespec nap{napMicroseconds / 1000000, napMicroseconds % 1000000 * 1000};
            nanosleep(&nap, nullptr);
        }
        if (spinMs > 0)
            for (const double from = ThreadCpuMs(); ThreadCpuMs() - from < spinMs;) {
            }
        if (twin) twins[line].Render(in, pc::kColumns, pc::kRows);
        if (touch) {
            const auto* p = reinterpret_cast<const unsigned char*>(&renderer);
            unsigned char x = 0;
            for (std::size_t b = 0; b < sizeof renderer; b += 64) x = static_cast<unsigned char>(x ^ p[b]);
            touched = x;
        }
        const double start = ThreadCpuMs();
        std::string_view bytes = renderer.Render(in, pc::kColumns, pc::kRows);
        const double cpu = ThreadCpuMs() - start;
        if (shots[k].fade && k > 0) t.cpuMs.push_back(cpu);
        term.Feed(bytes);
        if (const char* d = std::getenv("LUMO_FRAMES_DUMP"); d && std::atoi(d) == static_cast<int>(k)) {
            std::FILE* f = std::fopen(repeat ? "/tmp/ren_rep.bin" : "/tmp/ren_norep.bin", "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        if (dump && shots[k].fade && k > 0) {
            const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
            std::fwrite(&n, 4, 1, dump);
            std::fwrite(bytes.data(), 1, bytes.size(), dump);
        }
        t.Add(bytes.size(), shots[k].fade && k > 0, k, Shows(term.Snap(), want[k]));
    }
    if (dump) std::fclose(dump);
    t.kept = static_cast<long>(renderer.KeptSent());
    return t;
}

Tally Encoder(bool repeat, const std::vector<bench::Snapshot>& want) {
    bench::LayerEncoder encoder(repeat);
    bench::TerminalModel term;
    Tally t;
    for (std::size_t k = 0; k < shots.size(); ++k) {
        const std::string bytes = encoder.Frame(term.Snap(), want[k]);
        if (const char* d = std::getenv("LUMO_FRAMES_DUMP"); d && std::atoi(d) == static_cast<int>(k)) {
            std::FILE* f = std::fopen(repeat ? "/tmp/enc_rep.bin" : "/tmp/enc_norep.bin", "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        term.Feed(bytes);
        t.Add(bytes.size(), shots[k].fade && k > 0, k, Shows(term.Snap(), want[k]));
    }
    return t;
}

// As on a link too slow for a fade's frames (the terminal back end's pacer):
// each change of screen gets its first fade frame, then the screen settled
// at the next key wait, the frames between skipped. The settled frames are
// whole screens drawn over another, which decide such a link's times; each
// is checked in libvterm like the rest. The layer encoder for the same.
// `budget`: the bytes a frame held whole may take (what 1200 B/s takes in
// 1.2 s), the parts of a frame over it counted as one.
void SlowLink(bool repeat, bool whole, const std::vector<bench::Snapshot>& want, std::size_t budget = 0) {
    auto renderer = std::make_unique<pc::codec::Renderer>();
    renderer->SetDrawing(true, repeat);
    renderer->SetWholeFrames(whole);
    renderer->SetTabStops(true);
    renderer->SetSlowLink(true);
    renderer->SetByteBudget(budget);
    int parts = 0;
    std::size_t mostPart = 0;
    bench::LayerEncoder encoder(repeat);
    bench::TerminalModel term, encoded;
    std::vector<double> ours, theirs;
    int wrong = 0;
    bool fading = false;
    for (std::size_t k = 0; k < shots.size(); ++k) {
        const bool first = shots[k].fade && !fading;
        fading = shots[k].fade;
        if (shots[k].fade && !first) continue;
        pc::codec::FrameInput in;
        in.video = shots[k].video.data();
        in.colours = shots[k].colours;
        in.cursor = shots[k].cursor;
        std::string bytes(renderer->Render(in, pc::kColumns, pc::kRows));
        term.Feed(bytes);
        mostPart = std::max(mostPart, bytes.size());
        for (int part = 1; renderer->Cut() && part < 50; ++part) {
            const std::string_view more = renderer->Render(in, pc::kColumns, pc::kRows);
            mostPart = std::max(mostPart, more.size());
            term.Feed(more);
            bytes += more;
            ++parts;
        }
        wrong += !Shows(term.Snap(), want[k]);
        const std::string reference = encoder.Frame(encoded.Snap(), want[k]);
        encoded.Feed(reference);
        if (k > 0 && !shots[k].fade && shots[k - 1].fade) {
            if (const char* d = std::getenv("LUMO_FRAMES_SETTLED"); d && repeat && whole && ours.size() < 3) {
                std::FILE* f = std::fopen((std::string(d) + std::to_string(ours.size())).c_str(), "wb");
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            ours.push_back(static_cast<double>(bytes.size()));
            theirs.push_back(static_cast<double>(reference.size()));
        }
    }
    double sum = 0, encoderSum = 0;
    for (double b : ours) sum += b;
    for (double b : theirs) encoderSum += b;
    std::printf("slow_link_%s%s%s settled %zu bytes %.0f encoder %.0f wrong %d", repeat ? "rep" : "norep",
                whole ? "_whole" : "", budget != 0 ? "_in_parts" : "", ours.size(), sum, encoderSum, wrong);
    if (budget != 0) std::printf(" parts_after_the_first %d largest_part %zu", parts, mostPart);
    std::printf(" first:");
    for (std::size_t i = 0; i < ours.size() && i < 3; ++i) std::printf(" %.0f/%.0f", ours[i], theirs[i]);
    std::printf("\n");
}

// The 16- and 256-colour modes choose the screen's colours together, anew at
// every step of a fade: what that costs a step.
void ColourChoice(const char* name, pc::codec::ColourMode mode) {
    std::vector<double> ms;
    std::uint32_t seen = 0;
    for (const Shot& s : shots) {
        if (!s.fade) continue;
        const double start = ThreadCpuMs();
        const auto shown =
            pc::codec::ColoursShown(mode, s.colours, pc::codec::MeetingsOf(s.video.data()), pc::codec::kStandard16);
        ms.push_back(ThreadCpuMs() - start);
        seen ^= shown[15];
    }
    std::printf("%s steps %zu cpu_median_ms %.4f cpu_p99_ms %.4f (%u)\n", name, ms.size(), Percentile(ms, 50),
                Percentile(ms, 99), seen & 1);
}

}  // namespace

extern "C" void __wrap__ZN2pc16WaitMillisecondsEt(std::uint16_t ms) {
    Take(ms == 30 || ms == 40);
    __real__ZN2pc16WaitMillisecondsEt(ms);
}

extern "C" std::uint16_t __wrap__ZN2pc7ReadKeyEv() {
    Take(false);
    return __real__ZN2pc7ReadKeyEv();
}

int main(int argc, char** argv) {
    bool encoder = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-encoder") encoder = false;
        else if (arg == "--nap-us" && i + 1 < argc) napMicroseconds = std::atol(argv[++i]);
        else if (arg == "--twin") twin = true;
        else if (arg == "--anew") anew = true;
        else if (arg == "--touch") touch = true;
        else if (arg == "--spin-ms" && i + 1 < argc) spinMs = std::atof(argv[++i]);
        else if (arg == "--only" && i + 1 < argc) only = argv[++i], encoder = false;
    }
    dumpAll = std::getenv("LUMO_FRAMES_DUMPALL");
    pc::virt::Reset();
    pc::virt::KeepLog(false);
    shots.reserve(2500);
    Take(false);  // the terminal cleared at start-up
    pc::virt::PushText("x");
    for (int department = 1; department <= 5; ++department) {
        for (int i = 1; i < department; ++i) pc::virt::PushExtended(0x50);
        pc::virt::PushText("\r");
        for (std::string_view a : facts::kWorkedAnswers) {
            pc::virt::PushText(a);
            pc::virt::PushText("\r");
        }
    }
    pc::virt::PushExtended(0x48);  // Up to "Exit Lumo-App"
    pc::virt::PushText("\r");
    try {
        app::Run();
    } catch (const pc::virt::ExitCalled&) {
    } catch (const pc::virt::ScriptExhausted&) {
        std::fprintf(stderr, "lumo_frames: the script ran out\n");
        return 1;
    }
    Take(false);  // the last screen, as the exit draws it
    std::vector<bench::Snapshot> want;
    want.reserve(shots.size());
    int fades = 0;
    for (const Shot& s : shots) want.push_back(Expected(s)), fades += s.fade;
    std::printf("frames %zu fade_frames %d\n", shots.size(), fades);
    struct Line {
        const char* name;
        bool repeat, whole;
    };
    for (const Line& l : {Line{"renderer_rep", true, false}, Line{"renderer_norep", false, false},
                          Line{"renderer_rep_whole", true, true}, Line{"renderer_norep_whole", false, true}})
        if (only.empty() || only == l.name) Print(l.name, Renderer(l.repeat, l.whole, want));
    if (!only.empty()) return 0;
    for (const Line& l : {Line{"", true, true}, Line{"", false, true}, Line{"", true, false}})
        SlowLink(l.repeat, l.whole, want);
    SlowLink(true, true, want, 1440);  // 1200 B/s, where frames go in parts
    ColourChoice("colour_choice_16", pc::codec::ColourMode::Ansi16);
    ColourChoice("colour_choice_256", pc::codec::ColourMode::Palette256);
    if (encoder) {
        Print("encoder_rep", Encoder(true, want));
        Print("encoder_norep", Encoder(false, want));
    }
    return 0;
}
