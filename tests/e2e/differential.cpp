// A second opinion on every byte: a stream the program wrote (stream.h) is
// replayed into another terminal emulator frame by frame, what that terminal
// shows after each frame is read back, and compared cell by cell, as a person
// sees the cells, with what libvterm shows after the same frame.
//
//   differential play STREAM PAGES capture|settle|print CAPTURE RESIZE
//       Run inside the emulator: plays the stream on its terminal. After each
//       frame it waits for the terminal's answer to a device-attributes
//       request (it has then taken the frame), then `capture` runs CAPTURE
//       and appends what it prints and a form feed to PAGES; `settle` does the
//       same until two reads SETTLE_MS apart agree (a terminal inside
//       another one redraws that one when it likes); `print` sends the terminal's own print-screen
//       request (xterm's, whose printer command keeps the pages; pages
//       already in PAGES are not printed again, and an exit status of 3
//       asks for another try). RESIZE, with
//       %c and %r for the size, resizes the terminal from outside; "" resizes
//       it with the window request (CSI 8 t).
//   differential looks COLUMNS ROWS
//       Prints each cell of the page on its input (a capture as `play` reads
//       back), a line a row, as a person sees it: two captures alike in
//       these show the same, whichever way round their half blocks went.
//   differential compare STREAM PAGES NAME TOLERANCE
//       Compares the pages with libvterm's screen after each frame. Colours
//       differing by up to TOLERANCE in each of red, green and blue count as
//       the same (for a terminal that takes 24-bit colour down to 256).
//       Neither capture-pane nor xterm's print gives the cells at a line's
//       end that an erase filled and nothing was written into since: those
//       stand for any solid colour. A mismatch names the frame and its first
//       cell. What a terminal keeps of its contents through a resize is its
//       own affair (tmux brings back rows it had pushed off the top): after
//       one, frames are compared from the program's redraw in full (a clear) on.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/codec/colours.h"
#include "stream.h"

namespace {

using e2e::Step;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- play

bool WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int Count(const std::string& bytes, const std::string& what) {
    int n = 0;
    for (std::size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
}

// Reads the terminal's answers until `wanted` device-attributes answers
// (CSI ? ... c) have come; false after a few seconds without.
bool AwaitAnswers(int wanted) {
    std::string held;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int seen = 0;
    while (seen < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) return false;
        held.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at = held.find("\x1b[?"); at != std::string::npos; at = held.find("\x1b[?")) {
            std::size_t k = at + 3;
            while (k < held.size() && ((held[k] >= '0' && held[k] <= '9') || held[k] == ';')) ++k;
            if (k == held.size()) break;  // the rest of it still to come
            if (held[k] == 'c') ++seen;
            held.erase(0, k + 1);
        }
        if (held.size() > 4096) held.erase(0, held.size() - 64);
    }
    return true;
}

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

std::string WithSize(std::string command, int columns, int rows) {
    for (std::size_t at = command.find('%'); at != std::string::npos && at + 1 < command.size(); at = command.find('%', at)) {
        const char k = command[at + 1];
        const std::string v = k == 'c' ? std::to_string(columns) : k == 'r' ? std::to_string(rows) : "%";
        command.replace(at, 2, v);
        at += v.size();
    }
    return command;
}

bool SizeIs(int columns, int rows) {
    winsize w{};
    return ioctl(0, TIOCGWINSZ, &w) == 0 && w.ws_col == columns && w.ws_row == rows;
}

// How many pages the printer has put out, reading on from `scanned`.
int PagesIn(const std::string& path, std::size_t& scanned, int& pages) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(scanned));
    for (char c; in.get(c); ++scanned) pages += c == '\f';
    return pages;
}

int Play(const std::string& streamPath, const std::string& pagesPath, const std::string& mode,
         const std::string& capture, const std::string& resize) {
    int columns = 0, rows = 0;
    std::vector<Step> steps;
    if (!e2e::ReadStream(ReadFile(streamPath), columns, rows, steps)) return 2;
    termios before{}, raw{};
    tcgetattr(0, &before);
    raw = before;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    FILE* pages = mode == "print" ? nullptr : std::fopen(pagesPath.c_str(), "wb");
    if (pages == nullptr && mode != "print") return 2;
    int lost = 0, frame = 0, pagesOut = 0;
    std::size_t scanned = 0;  // of the printer's pages
    if (mode == "print") PagesIn(pagesPath, scanned, pagesOut);
    for (const Step& step : steps) {
        if (step.columns > 0) {
            if (resize.empty()) WriteAll("\x1b[8;" + std::to_string(step.rows) + ";" + std::to_string(step.columns) + "t");
            else Run(WithSize(resize, step.columns, step.rows));
            for (int i = 0; i < 300 && !SizeIs(step.columns, step.rows); ++i) usleep(10000);
            continue;
        }
        if (mode == "print") {
            // xterm prints through processes of its own, in no set order: each
            // page is waited for before the next frame goes. Pages kept from
            // an earlier try are not printed again.
            ++frame;
            if (frame <= pagesOut) {
                WriteAll(step.bytes);
                continue;
            }
            WriteAll(step.bytes + "\x1b[i");
            bool out = false;
            for (int i = 0; i < 5000 && !out; ++i) {
                out = PagesIn(pagesPath, scanned, pagesOut) >= frame;
                if (!out) usleep(1000);
            }
            if (!out) {
                // Now and then xterm waits for a printer process that has
                // already gone, and prints no more: another try goes on.
                std::fprintf(stderr, "xterm printed nothing for frame %d\n", frame);
                tcsetattr(0, TCSANOW, &before);
                return 3;
            }
            continue;
        }
        WriteAll(step.bytes + "\x1b[c");
        if (!AwaitAnswers(Count(step.bytes, "\x1b[c") + Count(step.bytes, "\x1b[0c") + 1)) ++lost;
        std::string page = Run(capture);
        const char* settle = std::getenv("SETTLE_MS");
        const int settleMs = settle != nullptr ? std::atoi(settle) : 15;
        for (int i = 0; mode == "settle" && i < 50; ++i) {
            usleep(static_cast<useconds_t>(settleMs) * 1000);
            std::string again = Run(capture);
            if (again == page) break;
            page = again;
        }
        std::fwrite(page.data(), 1, page.size(), pages);
        std::fputc('\f', pages);
        std::fflush(pages);
    }
    // The printer's pages are all out once the terminal has answered after them.
    WriteAll("\x1b[c");
    AwaitAnswers(1);
    if (pages != nullptr) std::fclose(pages);
    tcsetattr(0, TCSANOW, &before);
    if (lost > 0) std::fprintf(stderr, "%d frames went unanswered\n", lost);
    return 0;
}

// ---- compare

constexpr std::int64_t kDefault = -1;  // the terminal's own foreground or background

std::int64_t Indexed(int i) {
    // xterm's own 16, as both sides are taken to show them.
    static constexpr std::uint32_t kXterm16[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                                   0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                                   0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (i < 16) return kXterm16[i];
    const pc::codec::Rgb8 c = pc::codec::Xterm256Colour(i);
    return c.red << 16 | c.green << 8 | c.blue;
}

struct Look {
    char32_t glyph = 0;  // 0: one solid colour
    std::int64_t fg = kDefault, bg = kDefault;
    bool unread = false;  // past the end of a line as read back: any solid colour
};

// What a person sees: blanks and full blocks as solid colours, lower and
// right half blocks as upper and left ones in swapped colours.
Look LookOf(char32_t glyph, std::int64_t fg, std::int64_t bg) {
    if (glyph == U'\u2584') glyph = U'\u2580', std::swap(fg, bg);
    if (glyph == U'\u2590') glyph = U'\u258C', std::swap(fg, bg);
    if (glyph == 0 || glyph == U' ' || glyph == U'\u00A0') return {0, kDefault, bg};
    if (glyph == U'\u2588') return {0, kDefault, fg};
    if (fg == bg) return {0, kDefault, bg};
    return {glyph, fg, bg};
}

using Screen = std::vector<std::vector<Look>>;

// A page as tmux's capture-pane -e or xterm's print with attributes gives
// it: a line a row, SGR colours and UTF-8 text.
Screen ParsePage(const std::string& page, int columns, int rows) {
    Screen screen(static_cast<std::size_t>(rows), std::vector<Look>(static_cast<std::size_t>(columns), Look{}));
    std::size_t at = 0;
    std::int64_t fg = kDefault, bg = kDefault;  // capture-pane carries them from line to line
    bool reverse = false;
    for (int row = 0; row < rows && at <= page.size(); ++row) {
        std::size_t eol = page.find('\n', at);
        if (eol == std::string::npos) eol = page.size();
        const std::string line = page.substr(at, eol - at);
        at = eol + 1;
        int column = 0;
        for (std::size_t i = 0; i < line.size();) {
            const unsigned char b = static_cast<unsigned char>(line[i]);
            if (b == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t k = i + 2;
                while (k < line.size() && (line[k] < 0x40 || line[k] > 0x7e)) ++k;
                if (k < line.size() && line[k] == 'm') {
                    // Groups split at ';', each maybe with ':' subparameters.
                    std::vector<std::vector<int>> groups;
                    std::string params = line.substr(i + 2, k - i - 2);
                    std::stringstream gs(params);
                    for (std::string group; std::getline(gs, group, ';');) {
                        std::vector<int> sub;
                        std::stringstream ss(group);
                        for (std::string part; std::getline(ss, part, ':');) sub.push_back(part.empty() ? -1 : std::atoi(part.c_str()));
                        if (sub.empty()) sub.push_back(0);
                        groups.push_back(sub);
                    }
                    if (groups.empty()) groups.push_back({0});
                    for (std::size_t g = 0; g < groups.size(); ++g) {
                        const int p = groups[g][0];
                        if (p == 0) fg = bg = kDefault, reverse = false;
                        else if (p == 7) reverse = true;
                        else if (p == 27) reverse = false;
                        else if (p >= 30 && p <= 37) fg = Indexed(p - 30);
                        else if (p >= 90 && p <= 97) fg = Indexed(p - 90 + 8);
                        else if (p == 39) fg = kDefault;
                        else if (p >= 40 && p <= 47) bg = Indexed(p - 40);
                        else if (p >= 100 && p <= 107) bg = Indexed(p - 100 + 8);
                        else if (p == 49) bg = kDefault;
                        else if (p == 38 || p == 48) {
                            std::int64_t c = kDefault;
                            const std::vector<int>& s = groups[g];
                            if (s.size() > 1) {  // the colon form
                                if (s[1] == 5 && s.size() > 2) c = Indexed(s[2] & 255);
                                if (s[1] == 2 && s.size() >= 5) {
                                    const std::size_t n = s.size();
                                    c = (s[n - 3] & 255) << 16 | (s[n - 2] & 255) << 8 | (s[n - 1] & 255);
                                }
                            } else if (g + 2 < groups.size() && groups[g + 1][0] == 5) {
                                c = Indexed(groups[g + 2][0] & 255);
                                g += 2;
                            } else if (g + 4 < groups.size() && groups[g + 1][0] == 2) {
                                c = (groups[g + 2][0] & 255) << 16 | (groups[g + 3][0] & 255) << 8 | (groups[g + 4][0] & 255);
                                g += 4;
                            }
                            (p == 38 ? fg : bg) = c;
                        }
                    }
                }
                i = k + 1;
                continue;
            }
            if (b == 0x1b) {  // ESC # 5 and the like
                i += i + 2 < line.size() && line[i + 1] == '#' ? 3 : 2;
                continue;
            }
            if (b < 0x20) {
                ++i;
                continue;
            }
            char32_t c = b;
            int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            if (more > 0) c = b & (0x3F >> more);
            ++i;
            for (; more > 0 && i < line.size(); --more, ++i) c = c << 6 | (static_cast<unsigned char>(line[i]) & 0x3F);
            if (column < columns)
                screen[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
                    reverse ? LookOf(c, bg, fg) : LookOf(c, fg, bg);
            ++column;
        }
        for (; column < columns; ++column) screen[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].unread = true;
    }
    return screen;
}

std::int64_t ColourOf(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return kDefault;
    if (VTERM_COLOR_IS_INDEXED(&c)) return Indexed(c.indexed.idx);
    return c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
}

Screen Reference(VTermScreen* vs, int columns, int rows) {
    Screen screen(static_cast<std::size_t>(rows), std::vector<Look>(static_cast<std::size_t>(columns)));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            std::int64_t fg = ColourOf(cell.fg), bg = ColourOf(cell.bg);
            if (cell.attrs.reverse) std::swap(fg, bg);
            screen[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = LookOf(cell.chars[0], fg, bg);
        }
    }
    return screen;
}

bool SameColour(std::int64_t a, std::int64_t b, int tolerance) {
    if (a == b) return true;
    if (a < 0 || b < 0) return false;
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift & 255) - (b >> shift & 255));
        if (d > tolerance || -d > tolerance) return false;
    }
    return true;
}

std::string Describe(const Look& l) {
    auto colour = [](std::int64_t c) {
        if (c < 0) return std::string("default");
        char s[24];
        std::snprintf(s, sizeof s, "%06llx", static_cast<unsigned long long>(c));
        return std::string(s);
    };
    if (l.unread) return "nothing";
    if (l.glyph == 0) return "solid " + colour(l.bg);
    char g[16];
    std::snprintf(g, sizeof g, "U+%04X", static_cast<unsigned>(l.glyph));
    return std::string(g) + " " + colour(l.fg) + " on " + colour(l.bg);
}

int Compare(const std::string& streamPath, const std::string& pagesPath, const std::string& name, int tolerance) {
    int columns = 0, rows = 0;
    std::vector<Step> steps;
    if (!e2e::ReadStream(ReadFile(streamPath), columns, rows, steps)) {
        std::fprintf(stderr, "%s: not a stream\n", streamPath.c_str());
        return 2;
    }
    const std::string pages = ReadFile(pagesPath);
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    int frame = 0, wrong = 0, frames = 0;
    bool resized = false;
    std::size_t page = 0, offset = 0;
    for (const Step& step : steps) frames += step.columns == 0;
    for (const Step& step : steps) {
        if (step.columns > 0) {
            columns = step.columns, rows = step.rows;
            vterm_set_size(vt, rows, columns);
            resized = true;
            continue;
        }
        ++frame;
        if (resized && step.bytes.find("\x1b[2J") != std::string::npos) resized = false;
        vterm_input_write(vt, step.bytes.data(), step.bytes.size());  // whole frames: see DESIGN's libvterm quirks
        const std::size_t bytesAt = offset;
        offset += step.bytes.size();
        const std::size_t end = pages.find('\f', page);
        if (end == std::string::npos) {
            std::printf("%s: frame %d of %d: %s showed nothing more\n", streamPath.c_str(), frame, frames, name.c_str());
            ++wrong;
            break;
        }
        const Screen want = Reference(vs, columns, rows);
        const Screen got = ParsePage(pages.substr(page, end - page), columns, rows);
        page = end + 1;
        if (resized) continue;
        int differ = 0, firstRow = 0, firstColumn = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const Look& w = want[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                const Look& g = got[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (w.glyph == g.glyph && SameColour(w.fg, g.fg, tolerance) && SameColour(w.bg, g.bg, tolerance)) continue;
                if (g.unread && w.glyph == 0) continue;
                if (differ++ == 0) firstRow = r, firstColumn = c;
            }
        }
        if (differ == 0) continue;
        if (wrong++ < 3) {
            const Look& w = want[static_cast<std::size_t>(firstRow)][static_cast<std::size_t>(firstColumn)];
            const Look& g = got[static_cast<std::size_t>(firstRow)][static_cast<std::size_t>(firstColumn)];
            std::printf("%s: frame %d of %d (stream bytes %zu-%zu): %d cells differ, the first at column %d, row %d: "
                        "libvterm shows %s, %s shows %s\n",
                        streamPath.c_str(), frame, frames, bytesAt, offset, differ, firstColumn + 1, firstRow + 1,
                        Describe(w).c_str(), name.c_str(), Describe(g).c_str());
        }
    }
    vterm_free(vt);
    std::printf("%s: %d of %d frames differ in %s\n", streamPath.c_str(), wrong, frames, name.c_str());
    return wrong > 0 ? 1 : 0;
}

int Looks(int columns, int rows) {
    std::stringstream in;
    in << std::cin.rdbuf();
    for (const std::vector<Look>& row : ParsePage(in.str(), columns, rows)) {
        std::string line;
        for (const Look& cell : row) {
            if (!line.empty()) line += '|';
            line += Describe(cell);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "play" && argc == 7) return Play(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (verb == "compare" && argc == 6) return Compare(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (verb == "looks" && argc == 4) return Looks(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: differential play STREAM PAGES capture|settle|print CAPTURE RESIZE\n"
                 "       differential compare STREAM PAGES NAME TOLERANCE\n"
                 "       differential looks COLUMNS ROWS\n");
    return 2;
}
