// The terminal's input bytes -> PC key words (scan code << 8 | character code).
// A pure state machine: bytes go in as they arrive, in any split; keys come out
// of a fixed queue. Time enters only through Timeout(), which the caller invokes
// when no byte has come for TimeoutMs() while something is held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::codec {

// The control bytes the decoder gives a meaning of its own.
namespace ascii {
inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kCtrlC = 0x03;  // the break key
inline constexpr std::uint8_t kBel = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kCtrlZ = 0x1A;  // also SUB, which cancels a sequence
inline constexpr std::uint8_t kSub = 0x1A;
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kCtrlBackslash = 0x1C;
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::uint8_t kDel = 0x7F;
}  // namespace ascii

class KeyDecoder {
public:
    static constexpr std::size_t kQueueSize = 1024;
    // Long enough for a terminal to send the rest of a sequence in one burst,
    // short enough that a lone Esc feels immediate.
    static constexpr int kEscTimeoutMs = 25;
    // The rest of a sequence or a character already begun may lag a little more
    // (a slow link); past this it is taken as broken.
    static constexpr int kSequenceTimeoutMs = 250;
    // A bracketed paste whose end marker never comes (lost, or ESC [ 200 ~ typed
    // by hand) must not leave the keys dead: it ends after a second without
    // input, since a terminal sends a paste in one burst, or after more bytes
    // than a whole form can take (20 answers of 126 characters, 3 bytes each).
    static constexpr int kPasteIdleMs = 1000;
    static constexpr int kPasteLimit = 16384;

    // The byte the terminal's erase key sends (termios VERASE); 7Fh and 08h
    // are taken as erase as well.
    // A byte that means something else (disabled 00h, Ctrl-C, Esc, Enter, Tab, text) is ignored.
    void SetEraseByte(std::uint8_t b) {
        using namespace ascii;
        bool meansOther = b == kNul || b == kCtrlC || b == kTab || b == kLf || b == kCr || b == kEsc ||
                          (b >= kSpace && b != kDel);
        if (!meansOther) erase_ = b;
    }

    void Feed(const std::uint8_t* data, std::size_t length);
    // Nothing more came while a sequence was held: a lone Esc is the Esc key,
    // ESC [ and ESC O alone are Alt+[ and Alt+O, ESC ] ESC P ESC _ ... alone
    // Alt+] Alt+P Alt+_ ... Anything else held was a sequence or a string
    // that lagged past its time (a terminal's answer on a slow link): what
    // is left of it is dropped when it comes, never typed.
    void Timeout();
    // Whether bytes are held that need Timeout() if nothing follows, and after how long.
    bool Holding() const;
    int TimeoutMs() const;

    bool Pop(std::uint16_t& word);
    std::size_t Queued() const { return count_; }
    // Room in the queue; every byte fed yields at most one key.
    std::size_t Room() const { return kQueueSize - count_; }
    void ClearQueue() { head_ = count_ = 0; }
    // True once after a Ctrl-C byte.
    bool TakeBreak() {
        bool b = break_;
        break_ = false;
        return b;
    }

    // Primary device attribute replies (CSI ? ... c) seen since the last call:
    // the terminal's answers to CSI c, in order, never keys.
    int TakeDeviceAttributes() {
        int n = deviceAttributes_;
        deviceAttributes_ = 0;
        return n;
    }
    // While a reply is due, a lone Esc is held as long as a lagging sequence,
    // so a reply split on a slow link is not taken for Esc and typed text;
    // and ESC [, ESC P, ESC ] ... left alone are a reply's start, not Alt keys.
    void SetReplyDue(bool due) { replyDue_ = due; }

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,     // ESC seen
        Csi,        // ESC [
        CsiLinux,   // ESC [ [ (the Linux console's F1-F5)
        Ss3,        // ESC O
        String,     // OSC, DCS, APC, PM, SOS: swallowed up to ST or BEL
        StringEsc,  // ESC inside a string (ST is ESC \)
        Mouse,      // an X10 mouse report's three bytes after ESC [ M
    };

    void Byte(std::uint8_t b);
    // Bytes after a sequence or string timed out (stale_), up to its end.
    void StaleByte(std::uint8_t b);
    void GoStale();
    bool IsCsiLike() const { return state_ == State::Csi || state_ == State::Ss3 || state_ == State::CsiLinux; }
    bool IsErase(std::uint8_t b) const { return b == erase_ || b == ascii::kDel || b == ascii::kBackspace; }
    void Ground(std::uint8_t b);
    void PasteByte(std::uint8_t b);
    void Utf8Byte(std::uint8_t b);
    bool StartUtf8(std::uint8_t b, bool drop);
    void BeginSequence(State s);
    void BeginString(std::uint8_t introducer, bool eightBit);
    void EscapeByte(std::uint8_t b);
    void SequenceByte(std::uint8_t b);
    void FinishCsi(std::uint8_t final);
    void FinishSs3(std::uint8_t final);
    void Push(std::uint16_t word);
    void PushChar(std::uint8_t c);
    // A key that a sequence stands for; none while pasting, where only text counts.
    void PushKey(std::uint16_t word) {
        if (!pasting_) Push(word);
    }
    void PushExtended(std::uint8_t scan) { PushKey(static_cast<std::uint16_t>(scan << 8)); }
    // A byte outside any sequence.
    void Afresh(std::uint8_t b) {
        if (pasting_) PasteByte(b);
        else Ground(b);
    }
    int Param(int index, int fallback) const;

    State state_ = State::Ground;
    std::uint8_t erase_ = ascii::kDel;
    bool break_ = false;
    bool replyDue_ = false;
    int deviceAttributes_ = 0;

    // Parameters of the sequence being read.
    static constexpr int kMaxParams = 8;
    std::array<int, kMaxParams> params_{};
    int paramCount_ = 0;
    bool privateMarker_ = false;  // < = > ? first: a report, never a key
    std::uint8_t marker_ = 0;     // which of them came first
    bool intermediate_ = false;   // 20h-2Fh seen: not a key we know
    bool overflow_ = false;       // more parameters than kMaxParams
    int seqLength_ = 0;  // bytes after ESC [ or ESC O, or in a string
    std::uint8_t introducer_ = 0;  // the string's ESC X, ESC ^, ESC _ ...: Alt+X if nothing follows
    bool string8Bit_ = false;      // begun by a C1 byte: 9Ch ends it too
    int mouseLeft_ = 0;
    // The sequence or string under way timed out: the rest of it, when it
    // comes, is dropped up to its end, a control byte (taken as usual), or
    // tailLeft_ more bytes, so that a lost end cannot swallow typing for long.
    bool stale_ = false;
    int tailLeft_ = 0;

    // UTF-8 character being read.
    char32_t utf8Value_ = 0;
    int utf8Left_ = 0;
    int utf8Length_ = 0;
    bool utf8Drop_ = false;  // Alt + a non-ASCII character: no PC key, dropped whole

    // Bracketed paste: text typed as keys until ESC [ 2 0 1 ~.
    bool pasting_ = false;
    bool pasteLastCr_ = false;
    int pasteBytes_ = 0;

    std::array<std::uint16_t, kQueueSize> queue_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace pc::codec
