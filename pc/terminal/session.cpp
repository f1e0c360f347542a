#include "pc/terminal/session.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include "pc/codec/detect.h"
#include "pc/codec/flow.h"
#include "pc/codec/keys.h"
#include "pc/codec/render.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/terminal/backlog.h"
#include "pc/terminal/signals.h"
#include "pc/terminal/startup.h"

namespace pc::terminal {
namespace {

int tty = -1;
termios saved{};
termios raw{};
bool restored = false;  // the terminal is back as found; nothing more is drawn
bool gone = false;      // hung up: nothing more is read either

codec::KeyDecoder decoder;
codec::Renderer renderer;
codec::FrameFlow flow;
std::uint32_t framesDrawn = 0;  // frames the renderer made, to tell a turn that drew one
// What the environment and terminfo say, read once at start-up.
StartupFacts facts;
int columns = kColumns;
int rows = kRows;
// What the handlers need to put the terminal back, as of the last frame.
codec::WayOut wayOut;
// Since when the decoder has held an unfinished sequence.
std::int64_t heldSince = 0;

constexpr std::size_t kReadBytes = 256;
// Reads taken in between two waits at most (4 KB at 256 bytes a read): keys
// typed during a fade are in well within that, and a terminal that never stops
// sending (a long paste) cannot hold the program here; the rest comes next time.
constexpr int kDrainReads = 16;

// The terminal back as found: nothing more is drawn, and a handler that runs
// after this has nothing left to put back.
void PutBack() {
    RestoreTerminal();
    restored = true;
    wayOut.modesOn = false;
    PublishWayOut(wayOut);
}

// A terminal that has gone: nothing more is drawn or read, and the program is
// asked to end as on SIGHUP, at its next key read, screen write or wait.
void HangUp() {
    if (gone) return;
    gone = true;
    PutBack();  // as far as a terminal that is gone allows
    RequestEnd(SIGHUP);
}

void UpdateSize() {
    winsize ws{};
    if (::ioctl(tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
    wayOut.columns = columns;
    wayOut.rows = rows;
    PublishWayOut(wayOut);
}

// One frame of the machine; what it leaves showing is published for the way out.
std::string_view Render(const codec::FrameInput& in) {
    renderer.SetSlowLink(flow.SlowLink());
    renderer.SetByteBudget(flow.FrameBudget());
    std::string_view bytes = renderer.Render(in, columns, rows);
    if (!bytes.empty()) {
        ++framesDrawn;
        wayOut.rowsShowing = renderer.RowsShowing();
        PublishWayOut(wayOut);
    }
    return bytes;
}

// What the renderer needs of the machine, read as it stands now.
codec::FrameInput FromMachine() {
    codec::FrameInput in;
    in.video = machine::Video();
    for (int i = 0; i < 16; ++i) in.colours[static_cast<std::size_t>(i)] = machine::TextColour(i);
    in.cursor = machine::CursorState();
    return in;
}

std::int64_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The decoder and the signal handlers know whether an answer is on its way,
// start-up's included, however late it is.
void TellRepliesDue() {
    const bool due = flow.AnswersOwed();
    decoder.SetReplyDue(due);
    SetRepliesDue(due);
}

void FeedDecoder(const std::uint8_t* data, std::size_t length) {
    decoder.Feed(data, length);
    if (decoder.TakeBreak()) RaiseBreak();
    flow.Replies(decoder.TakeDeviceAttributes(), NowMs());
    TellRepliesDue();
}

InputBacklog backlog;
constexpr DecoderInput kToDecoder{[] { return decoder.Room(); }, FeedDecoder};

void FeedBacklog() { backlog.FeedOn(kToDecoder); }

// Bytes from the terminal, through the backlog to the decoder.
void TakeInput(const std::uint8_t* data, std::size_t length) {
    backlog.Take(data, length, kToDecoder);
    // The decoder's time runs from the last byte that came (a long paste
    // on a slow link goes on as long as its bytes keep coming).
    if (decoder.Holding()) heldSince = NowMs();
}

// The start-up answers that come after its wait, as over a far link: until
// the last of them (its DA) is in, what the terminal sends goes through the
// start-up's reader, which passes keys on; then what they show the terminal
// does is taken on from the next frame. A terminal that has not answered in
// kLateAnswersMs never will: the reader gives back what it holds.
constexpr std::int64_t kLateAnswersMs = 3000;
codec::ReplyReader lateReader;
bool lateReading = false;
std::int64_t lateUntil = 0;
bool drawingDue = false;  // the late answers are in, not yet used
codec::Drawing lateDrawing{};

void StopLateReading() {
    lateReading = false;
    std::uint8_t held[codec::ReplyReader::kMaxReply + 2];
    TakeInput(held, lateReader.Finish(held));
}

void TakeLate(const std::uint8_t* data, std::size_t length) {
    std::uint8_t keys[kReadBytes + codec::ReplyReader::kMaxReply + 2];
    std::size_t n = 0, i = 0;
    // A byte at a time, so that nothing after its DA (a frame's answer) is taken for the start-up's.
    while (i < length && !lateReader.DeviceAttributes()) n += lateReader.Feed(data + i++, 1, keys + n);
    TakeInput(keys, n);
    if (lateReader.DeviceAttributes()) {
        StopLateReading();
        flow.Replies(1, NowMs());  // start-up's, which the flow counts first
        TellRepliesDue();
        lateDrawing = codec::DrawingFor(facts.env, facts.terminfo, lateReader.Drawing());
        drawingDue = true;
    }
    TakeInput(data + i, length - i);
}

// One read of what the terminal sent; a terminal that has gone ends the program.
// It reads whatever the queue holds: a full kernel input buffer would keep a
// Ctrl-C behind it from becoming SIGINT. How many bytes it took.
std::size_t ReadInput() {
    std::uint8_t buffer[kReadBytes];
    ssize_t n = ::read(tty, buffer, sizeof buffer);
    if (n > 0) {
        if (lateReading) TakeLate(buffer, static_cast<std::size_t>(n));
        else TakeInput(buffer, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(n);
    }
    if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) HangUp();  // end of file or EIO
    return 0;
}

void UseDrawing(const codec::Drawing& drawing) {
    renderer.SetDrawing(drawing.eraseInColour, drawing.repeat);
    renderer.SetTabStops(drawing.tabStops);
    flow.SetSynchronized(drawing.synchronized);
    renderer.SetWholeFrames(drawing.synchronized);
}

// Asks the terminal what start-up leaves open, and takes its word.
void AskTheTerminal() {
    const TerminalAnswers answers = terminal::AskTheTerminal(tty, facts, TakeInput);
    if (answers.hungUp) HangUp();
    // Its answers may come yet, split by a slow link: until the last of them
    // is in, the decoder takes what looks like one for one.
    if (answers.answerOwed) {
        flow.AwaitEarlier();
        lateReader = answers.reader;
        lateReading = true;
        lateUntil = NowMs() + kLateAnswersMs;
    }
    if (answers.answered) flow.Heard();
    TellRepliesDue();
    renderer.SetMode(answers.mode);
    renderer.SetPalette16(answers.palette);
    // Only a terminal that said which cursor style it had gets one from us,
    // and gets exactly that one back.
    wayOut.cursorStyle = answers.cursorStyle;
    PublishWayOut(wayOut);
    renderer.SetCursorStyles(answers.cursorStyle >= 0, answers.drawing.thinUnderline);
    UseDrawing(answers.drawing);
}

}  // namespace

void OpenTerminal() {
    // A terminal that cannot place the cursor (an editor's shell buffer) is as
    // good as none: full-screen output would only be noise there.
    facts = ReadStartupFacts();
    if (facts.env.term != nullptr && std::strcmp(facts.env.term, "dumb") == 0)
        Refuse(kNoTerminalExit, "lumo-app: no terminal to draw on (TERM=dumb cannot place the cursor)\n");
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0 || !::isatty(tty) || ::tcgetattr(tty, &saved) != 0)
        Refuse(kNoTerminalExit, "lumo-app: no terminal to draw on (/dev/tty: %s)\n", std::strerror(errno != 0 ? errno : ENOTTY));
    RequireUtf8();
    // Written without blocking: a slow terminal must not hold up the program.
    ::fcntl(tty, F_SETFL, ::fcntl(tty, F_GETFL) | O_NONBLOCK);
    KeepForRestore(tty, saved);
    decoder.SetEraseByte(saved.c_cc[VERASE]);
}

void StartSession() {
    // Raw, but with ISIG kept: Ctrl-C is SIGINT (the break key), Ctrl-Z suspends.
    raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C and Ctrl-Z must not throw away a frame on its way out: the
    // renderer's idea of the screen would no longer be the terminal's.
    raw.c_lflag |= NOFLSH;
    // Ctrl-\ is a key (1Ch), which does nothing: as SIGQUIT it would end the
    // program with the record cut short (and a core file where those are on).
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    wayOut.modesOn = true;
    PublishWayOut(wayOut);
    ::tcsetattr(tty, TCSANOW, &raw);
    WriteAll(tty, kStart.data(), kStart.size());
    AskTheTerminal();

    // The machine itself is in its power-on state since before main.
    UpdateSize();
    renderer.Invalidate();
    Flush();  // the screen cleared at once
}

bool SessionOpen() { return tty >= 0; }

void HandleEvents() {
    if (TakeContinued()) {
        if (!restored) {
            ::tcsetattr(tty, TCSANOW, &raw);
            WriteAll(tty, kStart.data(), kStart.size());
        }
        UpdateSize();
        flow.Drop();  // the rest of a frame cut off by the stop: all is redrawn
        renderer.Invalidate();
    }
    if (TakeResized()) {
        UpdateSize();
        renderer.Invalidate();
    }
}

namespace {

// Bytes the terminal has taken, so that a wait on the way out can tell a slow
// terminal from one that takes nothing.
std::uint64_t taken = 0;

// Whether a frame cut off now would leave the terminal holding it, for the way out.
void PublishSync() {
    if (wayOut.syncOpen == flow.InsideSync()) return;
    wayOut.syncOpen = flow.InsideSync();
    PublishWayOut(wayOut);
}

// Writes what the terminal takes now, without waiting. Once it has gone,
// nothing is written to it again.
void WriteSome() {
    while (flow.Writing() && !gone) {
        std::string_view parts[codec::FrameFlow::kMostParts];
        iovec pieces[codec::FrameFlow::kMostParts];
        const int count = flow.Pending(parts);
        for (int k = 0; k < count; ++k) pieces[k] = iovec{const_cast<char*>(parts[k].data()), parts[k].size()};
        PublishSync();  // before the write that may begin a frame
        ssize_t n = ::writev(tty, pieces, count);
        if (n > 0) {
            flow.Wrote(static_cast<std::size_t>(n));
            taken += static_cast<std::uint64_t>(n);
            PublishSync();  // and after the one that ends it
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            HangUp();
        }
    }
    if (gone) flow.Drop();
}

// Writes the rest of the frame under way, however slow the terminal, but not
// for a terminal that has taken nothing for kPatienceMs.
void FinishWriting() {
    std::int64_t quietSince = NowMs();
    std::uint64_t seen = taken;
    while (flow.Writing() && !gone) {
        pollfd p{tty, POLLOUT, 0};
        ::poll(&p, 1, 100);
        WriteSome();
        const std::int64_t now = NowMs();
        if (taken != seen) {
            seen = taken;
            quietSince = now;
        } else if (now - quietSince >= kPatienceMs) {
            flow.Drop();
        }
    }
}

}  // namespace

// A new frame only once the terminal has taken the last one; until then the
// machine may run ahead, and the frame after is drawn from where it stands.
void Flush(bool forKey) {
    HandleEvents();
    if (restored || tty < 0) return;
    WriteSome();
    if (lateReading && NowMs() >= lateUntil) StopLateReading();
    // Between frames: one cut off must end as it began.
    if (drawingDue && !flow.Writing()) {
        UseDrawing(lateDrawing);
        drawingDue = false;
    }
    auto write = [] {
        TellRepliesDue();
        WriteSome();
    };
    std::uint32_t drawn = framesDrawn;
    flow.Turn(FromMachine(), NowMs(), Render, write, forKey);
    // A frame cut short by the byte budget: the rest of the same screen goes
    // as soon as a frame may.
    while (renderer.Cut() && framesDrawn != drawn) {
        if (flow.Writing() || !flow.MayDraw(NowMs())) {
            flow.MoreToDraw();
            break;
        }
        drawn = framesDrawn;
        flow.Turn(FromMachine(), NowMs(), Render, write, forKey);
    }
    TellRepliesDue();
}

bool Behind() { return !gone && (flow.HeldBack() || flow.Writing()); }

void Bell() { renderer.Bell(); }

bool PopKey(std::uint16_t& word) {
    // Keys wait while the notice stands for the screen: nobody can see what
    // they would do. They are read once the terminal is large enough.
    if (columns < kColumns || rows < kRows) return false;
    if (decoder.Pop(word)) return true;
    FeedBacklog();
    return decoder.Pop(word);
}
// The backlog goes through the decoder all the same, keys and all dropped, so
// that it stays in step with the terminal (a paste's end, an answer due).
void ClearKeys() {
    do {
        decoder.ClearQueue();
        FeedBacklog();
    } while (!backlog.Empty());
    decoder.ClearQueue();
}

void Await(int timeoutMs) {
    if (tty < 0) return;
    if (gone) {
        // Nothing to read or write: the time passes without the terminal, and
        // a handler still wakes the wait.
        pollfd wake{WakeFd(), POLLIN, 0};
        if (timeoutMs > 0 && ::poll(&wake, wake.fd >= 0 ? 1 : 0, timeoutMs) > 0) DrainWake();
        return;
    }
    // Input already here comes before any wait.
    if (!backlog.Empty() && decoder.Room() > 0) {
        FeedBacklog();
        return;
    }
    // The soonest of: the caller's time, the end of a sequence the decoder
    // holds, and the time an answer from the terminal counts as lost.
    std::int64_t now = NowMs();
    int timeout = timeoutMs;
    auto Sooner = [&timeout](int t) {
        if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
    };
    // What waits in the backlog is the rest of the sequence held, not a pause.
    if (decoder.Holding() && backlog.Empty()) {
        std::int64_t left = heldSince + decoder.TimeoutMs() - now;
        if (left <= 0) {
            decoder.Timeout();
            return;
        }
        Sooner(static_cast<int>(left));
    }
    if (flow.HeldBack()) Sooner(flow.TimeoutMs(now));
    if (lateReading) Sooner(static_cast<int>(lateUntil > now ? lateUntil - now : 0));
    const int wake = WakeFd();
    pollfd fds[2] = {{tty, static_cast<short>(POLLIN | (flow.Writing() ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
    int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeout);
    if (ready <= 0) return;  // time, or a signal whose flag the caller looks at
    if (wake >= 0 && fds[1].revents != 0) DrainWake();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    if (fds[0].revents & POLLOUT) WriteSome();
    if (fds[0].revents & POLLNVAL) HangUp();
}

void WaitForInput() { Await(-1); }

void DrainInput() {
    if (tty < 0 || gone) return;
    // The tty does not block: a read finds out as cheaply as a poll would
    // whether anything came, and a short one means the queue is empty.
    for (int i = 0; i < kDrainReads && !gone; ++i)
        if (ReadInput() < kReadBytes) return;
}

void Shutdown() {
    if (restored) return;
    HandleEvents();
    if (tty >= 0) {
        // The last frame goes out whole, however slow the terminal, and asks
        // nothing; answers still due are waited for (a while at most).
        FinishWriting();
        std::string_view bytes = gone ? std::string_view() : Render(FromMachine());
        if (!bytes.empty()) {
            flow.Frame(bytes, NowMs(), true);
            FinishWriting();
        }
        const std::int64_t askedUntil = NowMs() + kPatienceMs;
        while (flow.ReplyDue() && !gone) {
            ClearKeys();  // keys typed now go nowhere; the answer is what counts
            const std::int64_t now = NowMs();
            int wait = flow.TimeoutMs(now);
            if (now >= askedUntil) break;
            if (wait < 0 || wait > askedUntil - now) wait = static_cast<int>(askedUntil - now);
            pollfd p{tty, POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) ReadInput();
            flow.MayDraw(NowMs());  // past its time an answer counts as lost
        }
        TellRepliesDue();
    }
    PutBack();
}

}  // namespace pc::terminal
