// The built program in a pseudo-terminal whose output is read by libvterm, so
// that every cell's glyph and exact colour can be looked at. Between the pty
// and the program stands a tiny job-control shell of our own (as bash would
// be): the program is a foreground job in its own process group, Ctrl-Z
// stops it and Continue() is `fg`; the shell never touches the terminal's
// settings, so what the program leaves is what the test sees.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>
#include <vterm.h>

namespace e2e {

struct Options {
    int columns = 80;
    int rows = 30;  // room under the 25 rows for the prompt line
    std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor"};
    std::string dir;  // the program's current directory, another session's; "" for a fresh one
    bool stdoutGone = false;  // standard output a pipe whose reader has gone
    // Bytes a second the terminal takes from the pty, as over a slow link; 0: all at once.
    int drainRate = 0;
    bool answers = true;  // whether the terminal answers queries (CSI c)
    // Whether the terminal repeats with REP (CSI n b); without, it ignores it,
    // as mosh does, and the program's probe of it finds so.
    bool repeats = true;
    // Answers as over a lagging link: each byte answerGapMs after the one
    // before; held back altogether (a stalled link) until ReleaseAnswers().
    int answerGapMs = 0;
    bool holdAnswers = false;
    // The user's cursor style (DECSCUSR 1-6), set in the terminal before the
    // program starts; 1 is libvterm's own, a blinking block.
    int cursorStyle = 1;
};

// A colour as libvterm holds it, in words for assertions.
std::string ColourName(const VTermColor& c);
inline std::string Rgb(int r, int g, int b) {
    return "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}
inline std::string Index(int i) { return "index(" + std::to_string(i) + ")"; }

struct CellState {
    char32_t glyph = 0;
    std::string fg, bg;
    bool operator==(const CellState&) const = default;
};

// termios fields that differ, in words; empty when equal.
std::vector<std::string> TermiosDifferences(const termios& before, const termios& after);

class Session {
public:
    explicit Session(Options options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The program's current directory, a fresh temporary folder.
    const std::string& Dir() const { return dir_; }
    std::string StdoutText() const;  // what the program wrote on standard output

    void Send(const std::string& bytes);
    // Writes as the terminal takes it, reading the program's output meanwhile;
    // false when not all of it went in within ms (nobody reads the terminal).
    bool SendWithin(const std::string& bytes, int ms);
    void Resize(int columns, int rows);
    void Signal(int sig);
    void HangUp();  // closes the terminal's master side, as a closed window does
    // The terminal reads nothing more: what the program writes stays in the pty.
    void StopReading() { reading_ = false; }
    // The answers held back go, answerGapMs apart; true once all have gone.
    void ReleaseAnswers();
    bool AnswersSent() const { return lagging_.empty(); }
    // Bytes typed that nobody has read: what a shell would get next.
    int PendingInput() const;
    void Continue();  // `fg` after a stop
    // The shell takes the terminal back while the program still runs.
    void ShellTakesTerminal();
    // Writes into the terminal from the shell's side, as a shell's messages do.
    void ShellWrites(const std::string& text);
    // Forgets what the terminal shows, as a terminal that loses its contents.
    void BlankLocally();

    // Reads output until pred holds; false (and a test failure with the
    // screen) after the deadline.
    bool WaitFor(const std::function<bool()>& pred, const std::string& what);
    // The program's next wait status (exit, signal or stop); nullopt on timeout.
    std::optional<int> WaitStatus();
    // Waits for the program's end or stop and for all it wrote before it.
    bool Ended() const { return statusSeen_; }
    // Reads what the program wrote, waiting at most timeoutMs: for tests that
    // keep several sessions going at once (a program whose terminal is not read
    // cannot finish its last frame). True once a wait status has come.
    bool PumpOnce(int timeoutMs) {
        Pump(timeoutMs);
        return !statuses_.empty();
    }

    // Screen, 1-based column and row.
    std::string Row(int row) const;  // UTF-8, trailing blanks kept
    std::string Text(int column, int row, int length) const;
    CellState Cell(int column, int row) const;
    std::string Fg(int column, int row) const { return Cell(column, row).fg; }
    std::string Screen() const;  // all rows, for messages
    bool Shows(const std::string& text) const;
    int CursorColumn() const;
    int CursorRow() const;
    bool CursorVisible() const { return cursorVisible_; }
    int CursorShape() const { return cursorShape_; }
    bool CursorBlink() const { return cursorBlink_; }
    int ScrolledLines() const { return scrolled_; }

    // Every state a cell took, in order, from now on (each change once).
    void Watch(int column, int row);
    const std::vector<CellState>& History() const { return history_; }

    const termios& TermiosBefore() const { return before_; }
    termios TermiosNow() const;
    const std::string& Output() const { return output_; }
    // Everything the terminal took, with its resizes between (stream.h), to
    // replay into other terminals; kept where LUMO_E2E_STREAMS names a folder,
    // as that folder's <test name>.stream, when the session ends.
    const std::string& Stream() const { return stream_; }

    // What is left switched on at the end: pen attributes, DEC private modes
    // and keypad mode as the output last set them, cursor; empty when clean.
    std::vector<std::string> LeftOn() const;

    std::chrono::seconds deadline{30};

private:
    void Pump(int timeoutMs);
    void Feed(const char* data, std::size_t length);
    void OnDamage(VTermRect rect);
    static int DamageCallback(VTermRect rect, void* user);
    static int PropCallback(VTermProp prop, VTermValue* val, void* user);
    static int PushLineCallback(int cols, const VTermScreenCell* cells, void* user);
    static void OutputCallback(const char* s, size_t len, void* user);

    std::string dir_;
    std::string own_;  // the session's temporary folder, removed at its end
    int master_ = -1;
    int slave_ = -1;  // ours, for reading the settings
    int command_ = -1;  // to the shell
    int report_ = -1;   // from the shell: the program's pid, then wait statuses
    pid_t shell_ = -1;
    pid_t program_ = -1;
    termios before_{};
    std::string reportBuffer_;
    std::vector<int> statuses_;
    bool statusSeen_ = false;
    std::string output_;
    std::string stream_;
    std::size_t markerScan_ = 0;
    int markersSeen_ = 0;
    int markersWanted_ = 0;
    int drainRate_ = 0;
    bool answers_ = true;
    bool repeats_ = true;
    std::string unread_;  // the start of a sequence cut off by a read, while REP is ignored
    int answerGapMs_ = 0;
    bool holdAnswers_ = false;
    // Answer bytes not yet sent, each with its time.
    std::deque<std::pair<std::chrono::steady_clock::time_point, char>> lagging_;
    void SendDueAnswers();
    int UntilNextAnswer(int timeoutMs) const;
    bool reading_ = true;
    double allowance_ = 0;
    std::chrono::steady_clock::time_point drained_{};
    std::string held_;  // a character cut off by the link, until its rest comes

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    int cursorShape_ = 0;
    bool cursorBlink_ = false;
    int userShape_ = 0;  // the user's style, as libvterm took it
    bool userBlink_ = false;
    int scrolled_ = 0;
    bool watching_ = false;
    int watchColumn_ = 0, watchRow_ = 0;
    std::vector<CellState> history_;
};

}  // namespace e2e
