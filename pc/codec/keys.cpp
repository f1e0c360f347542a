#include "pc/codec/keys.h"

#include "pc/codec/replies.h"
#include "pc/cp437.h"

namespace pc::codec {
namespace {

// C1 controls as single bytes, as a terminal in 8-bit mode sends them.
namespace c1 {
constexpr std::uint8_t kSs3 = 0x8F;
constexpr std::uint8_t kDcs = 0x90;
constexpr std::uint8_t kSos = 0x98;
constexpr std::uint8_t kCsi = 0x9B;
constexpr std::uint8_t kSt = 0x9C;
constexpr std::uint8_t kOsc = 0x9D;
constexpr std::uint8_t kPm = 0x9E;
constexpr std::uint8_t kApc = 0x9F;
}  // namespace c1

// The US keyboard's scan code for each printable ASCII character (shifted
// characters share their key's code), as the BIOS reports it with the character.
constexpr std::array<std::uint8_t, 128> MakeScanCodes() {
    std::array<std::uint8_t, 128> t{};
    const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    const std::uint8_t firsts[] = {0x02, 0x10, 0x1E, 0x2B};
    const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i] != 0; ++i) {
            t[static_cast<std::size_t>(rows[r][i])] = static_cast<std::uint8_t>(firsts[r] + i);
            t[static_cast<std::size_t>(shifted[r][i])] = static_cast<std::uint8_t>(firsts[r] + i);
        }
    }
    t[' '] = 0x39;
    return t;
}
constexpr std::array<std::uint8_t, 128> kScanCodes = MakeScanCodes();

// The PC's extended keys: scan code plain, with Shift, with Ctrl, with Alt.
struct ExtendedKey {
    std::uint8_t plain, shift, ctrl, alt;
};
enum Key : std::uint8_t { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
                         F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12 };
constexpr ExtendedKey kExtended[] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
    // F1-F12
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C}};

// xterm's modifier parameter is 1 + bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// The keys that CSI and SS3 share by final byte; -1 for others.
int CursorKey(std::uint8_t final) {
    switch (final) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    default: return -1;
    }
}

std::uint8_t ExtendedScan(int key, int mods) {
    const ExtendedKey& k = kExtended[key];
    if (mods & (kAlt | kMeta)) return k.alt;
    if (mods & kCtrl) return k.ctrl;
    if (mods & kShift) return k.shift;
    return k.plain;
}

// Alt + a printable character: 00h and the key's code (Alt+digit row 78h-83h);
// 0 when the PC has no such key.
std::uint16_t AltWord(std::uint8_t c) {
    if (c <= ascii::kSpace || c >= ascii::kDel) return 0;
    std::uint8_t scan = kScanCodes[c];
    if (scan == 0) return 0;
    if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<std::uint8_t>(scan + 0x76);
    return static_cast<std::uint16_t>(scan << 8);
}

// The key words that a byte or a sequence stands for, scan code << 8 | character.
constexpr std::uint16_t kEnter = 0x1C0D;
constexpr std::uint16_t kEsc = 0x011B;
constexpr std::uint16_t kBackspace = 0x0E08;
constexpr std::uint16_t kTab = 0x0F09;
constexpr std::uint16_t kCtrlAt = 0x0300;  // Ctrl-2 on the PC: the 2 key, character 00h
// 1Ch-1Fh: Ctrl-\, Ctrl-], Ctrl-^ (the 6 key) and Ctrl-_ (the - key).
constexpr std::uint16_t kCtrlPunctuation[] = {0x2B1C, 0x1B1D, 0x071E, 0x0C1F};
// Extended keys the PC has no character for: 00h, then the scan code.
constexpr std::uint16_t kAltEnter = 0x1C00;
constexpr std::uint16_t kAltTab = 0xA500;
constexpr std::uint16_t kAltBackspace = 0x0E00;
constexpr std::uint16_t kShiftTab = 0x0F00;

// CSI n ~ and its rxvt forms ($ ^ @ for Shift, Ctrl, both): the key each n
// stands for, with the modifier some terminals fold into n.
struct TildeKey {
    int number;
    Key key;
    int mods;
};
constexpr TildeKey kTildeKeys[] = {
    {1, Home, 0}, {2, Ins, 0}, {3, Del, 0}, {4, End, 0}, {5, PgUp, 0}, {6, PgDn, 0},
    {7, Home, 0}, {8, End, 0},  // rxvt's Home and End
    {11, F1, 0}, {12, F2, 0}, {13, F3, 0}, {14, F4, 0}, {15, F5, 0},
    {17, F6, 0}, {18, F7, 0}, {19, F8, 0}, {20, F9, 0}, {21, F10, 0},
    {23, F11, 0}, {24, F12, 0},
    // The Linux console's and rxvt's Shift+F3-F10 (its F13-F20).
    {25, F3, kShift}, {26, F4, kShift}, {28, F5, kShift}, {29, F6, kShift},
    {31, F7, kShift}, {32, F8, kShift}, {33, F9, kShift}, {34, F10, kShift}};
const TildeKey* TildeKeyFor(int number) {
    for (const TildeKey& t : kTildeKeys) {
        if (t.number == number) return &t;
    }
    return nullptr;
}

// Bracketed paste: CSI 200 ~ before the pasted text, CSI 201 ~ after it.
constexpr int kPasteStart = 200;
constexpr int kPasteEnd = 201;

}  // namespace

void KeyDecoder::Push(std::uint16_t word) {
    if (count_ == kQueueSize) return;  // full, as the BIOS buffer drops keys
    queue_[(head_ + count_) % kQueueSize] = word;
    ++count_;
}

void KeyDecoder::PushChar(std::uint8_t c) {
    std::uint8_t scan = c < 0x80 ? kScanCodes[c] : 0;
    Push(static_cast<std::uint16_t>(scan << 8 | c));
}

bool KeyDecoder::Pop(std::uint16_t& word) {
    if (count_ == 0) return false;
    word = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    --count_;
    return true;
}

bool KeyDecoder::Holding() const {
    return (state_ != State::Ground && !stale_) || utf8Left_ > 0 || pasting_;
}

int KeyDecoder::TimeoutMs() const {
    if ((state_ == State::Ground || stale_) && utf8Left_ == 0) return kPasteIdleMs;
    return state_ == State::Escape && !replyDue_ ? kEscTimeoutMs : kSequenceTimeoutMs;
}

void KeyDecoder::GoStale() {
    stale_ = true;
    tailLeft_ = static_cast<int>(ReplyReader::kMaxReply);
}

void KeyDecoder::Timeout() {
    if ((state_ == State::Ground || stale_) && utf8Left_ == 0) {
        pasting_ = false;  // a paste that went quiet without its end marker
        return;
    }
    utf8Left_ = 0;
    switch (state_) {
    case State::Escape:
        PushKey(kEsc);
        break;
    case State::Csi:
    case State::String:
        // While an answer is due, ESC [ or ESC P alone is far likelier its
        // start than Alt+[ or Alt+P typed.
        if (seqLength_ > 0 || replyDue_ || (state_ == State::String && introducer_ == 0)) {
            GoStale();
            return;
        }
        PushKey(AltWord(state_ == State::Csi ? '[' : introducer_));
        break;
    case State::Ss3:
        if (seqLength_ > 0) {
            GoStale();
            return;
        }
        PushKey(AltWord('O'));
        break;
    case State::CsiLinux:
    case State::StringEsc:  // ST's backslash may still come
        GoStale();
        return;
    default:
        break;
    }
    state_ = State::Ground;
}

void KeyDecoder::Feed(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) Byte(data[i]);
}

void KeyDecoder::StaleByte(std::uint8_t b) {
    const bool printable = b >= ascii::kSpace && b < ascii::kDel;
    if (--tailLeft_ < 0) {
        // Longer than any answer: not one, and what comes is typed again.
        stale_ = false;
        state_ = State::Ground;
        Byte(b);
        return;
    }
    if (state_ == State::String) {
        if (printable) return;
        stale_ = false;
        if (b == ascii::kEsc) {
            state_ = State::StringEsc;  // ST, or a key's sequence
        } else if (b == ascii::kBel || b == ascii::kCan || b == ascii::kSub || (b == c1::kSt && string8Bit_)) {
            state_ = State::Ground;  // its end
        } else {
            state_ = State::Ground;
            Byte(b);
        }
        return;
    }
    if (state_ == State::StringEsc) {
        // Its ESC came long ago: only ST's backslash belongs to it.
        stale_ = false;
        state_ = State::Ground;
        if (b != '\\') Byte(b);
        return;
    }
    // CSI or SS3: read on to its final byte, which is no key now (an answer
    // to CSI c is still counted); a control byte breaks it off as ever.
    if (!printable) stale_ = false;
    SequenceByte(b);
    if (!IsCsiLike()) stale_ = false;
}

void KeyDecoder::Byte(std::uint8_t b) {
    if (pasting_ && ++pasteBytes_ > kPasteLimit) pasting_ = false;
    if (stale_) {
        StaleByte(b);
        return;
    }
    if (utf8Left_ > 0) {
        Utf8Byte(b);
        return;
    }
    switch (state_) {
    case State::Ground:
        Afresh(b);
        break;
    case State::Escape:
        EscapeByte(b);
        break;
    case State::Mouse:
        if (--mouseLeft_ == 0) state_ = State::Ground;
        break;
    default:
        SequenceByte(b);
        break;
    }
}

bool KeyDecoder::StartUtf8(std::uint8_t b, bool drop) {
    // The byte-at-a-time form of cp437::DecodeUtf8, on the same rules: a key
    // read may end between the bytes of one character.
    const std::size_t length = cp437::Utf8Length(b);
    if (length < 2) return false;  // a stray continuation or an impossible lead: dropped
    utf8Length_ = static_cast<int>(length);
    utf8Left_ = utf8Length_ - 1;
    utf8Value_ = cp437::Utf8LeadBits(b, length);
    utf8Drop_ = drop;
    return true;
}

void KeyDecoder::Utf8Byte(std::uint8_t b) {
    if ((b & 0xC0) != 0x80) {
        // Broken off: the character is dropped and this byte read afresh.
        utf8Left_ = 0;
        Byte(b);
        return;
    }
    utf8Value_ = utf8Value_ << 6 | (b & 0x3F);
    if (--utf8Left_ > 0) return;
    if (!cp437::Utf8Allowed(utf8Value_, static_cast<std::size_t>(utf8Length_)) || utf8Drop_) return;
    int code = cp437::FromUnicode(utf8Value_);
    // Lacking in code page 437, or a glyph whose code is a control key's
    // (the note 0Dh would be Enter): typed text is only ever text.
    if (code < 0x20) return;
    Push(static_cast<std::uint16_t>(code));
}

void KeyDecoder::Ground(std::uint8_t b) {
    if (b == ascii::kEsc) {
        state_ = State::Escape;
        return;
    }
    if (b == ascii::kCtrlC) {
        break_ = true;
        return;
    }
    if (IsErase(b)) {
        Push(kBackspace);
        return;
    }
    if (b == ascii::kCr || b == ascii::kLf) {
        Push(kEnter);
        return;
    }
    if (b == ascii::kTab) {
        Push(kTab);
        return;
    }
    if (b == ascii::kNul) {
        Push(kCtrlAt);
        return;
    }
    if (b <= ascii::kCtrlZ) {
        // Ctrl + letter: the letter's key and the control code.
        Push(static_cast<std::uint16_t>(kScanCodes['a' + b - 1] << 8 | b));
        return;
    }
    if (b < ascii::kSpace) {
        Push(kCtrlPunctuation[b - ascii::kCtrlBackslash]);
        return;
    }
    if (b < ascii::kDel) {
        PushChar(b);
        return;
    }
    // C1 introducers as single bytes (a terminal in 8-bit mode); in UTF-8 they
    // can only be stray continuation bytes, so nothing typed is lost.
    switch (b) {
    case c1::kCsi: BeginSequence(State::Csi); return;
    case c1::kSs3: BeginSequence(State::Ss3); return;
    case c1::kDcs: case c1::kSos: case c1::kOsc: case c1::kPm: case c1::kApc: BeginString(0, true); return;
    default: break;
    }
    StartUtf8(b, false);
}

void KeyDecoder::BeginString(std::uint8_t introducer, bool eightBit) {
    state_ = State::String;
    introducer_ = introducer;
    string8Bit_ = eightBit;
    seqLength_ = 0;
}

void KeyDecoder::BeginSequence(State s) {
    state_ = s;
    params_.fill(-1);
    paramCount_ = 1;
    privateMarker_ = false;
    marker_ = 0;
    intermediate_ = false;
    overflow_ = false;
    seqLength_ = 0;
}

void KeyDecoder::EscapeByte(std::uint8_t b) {
    state_ = State::Ground;
    switch (b) {
    case '[':
        BeginSequence(State::Csi);
        return;
    case 'O':
        BeginSequence(State::Ss3);
        return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        // OSC, DCS, SOS, PM, APC: strings a terminal may send unasked. Typed
        // as Alt+], Alt+P, Alt+X, Alt+^, Alt+_ they stand alone, and are those
        // keys once the timeout passes.
        BeginString(b, false);
        return;
    case ascii::kEsc:
        // Esc pressed twice: the first is a key, the second may start anything.
        PushKey(kEsc);
        state_ = State::Escape;
        return;
    case ascii::kCr:
    case ascii::kLf:
        PushKey(kAltEnter);
        return;
    case ascii::kTab:
        PushKey(kAltTab);
        return;
    default:
        break;
    }
    if (IsErase(b)) {
        PushKey(kAltBackspace);
        return;
    }
    if (b < ascii::kSpace) {
        // Esc, then a control key typed before the timeout.
        PushKey(kEsc);
        Afresh(b);
        return;
    }
    if (b < ascii::kDel) {
        std::uint16_t w = AltWord(b);
        if (w != 0) PushKey(w);
        return;
    }
    StartUtf8(b, true);
}

void KeyDecoder::SequenceByte(std::uint8_t b) {
    if (state_ == State::String) {
        ++seqLength_;
        if (b == ascii::kBel || b == ascii::kCan || b == ascii::kSub || (b == c1::kSt && string8Bit_)) state_ = State::Ground;
        else if (b == ascii::kEsc) state_ = State::StringEsc;
        return;
    }
    if (state_ == State::StringEsc) {
        // ESC \ ends the string; an ESC followed by anything else starts afresh.
        if (b == '\\') {
            state_ = State::Ground;
        } else {
            state_ = State::Escape;
            EscapeByte(b);
        }
        return;
    }
    // CSI, SS3 and the Linux console's ESC [ [.
    if (b == ascii::kEsc) {
        state_ = State::Escape;  // broken off by a new sequence
        return;
    }
    if (b == ascii::kCan || b == ascii::kSub) {
        state_ = State::Ground;  // cancelled
        return;
    }
    if (b < ascii::kSpace || b >= ascii::kDel) {
        // Not part of any sequence: the one begun is dropped, the byte read as typed.
        state_ = State::Ground;
        Afresh(b);
        return;
    }
    if (state_ == State::CsiLinux) {
        state_ = State::Ground;
        if (b >= 'A' && b <= 'E' && !stale_) PushExtended(ExtendedScan(F1 + (b - 'A'), 0));
        return;
    }
    ++seqLength_;
    if (b >= '0' && b <= '9') {
        int& p = params_[static_cast<std::size_t>(paramCount_ - 1)];
        if (p < 0) p = 0;
        if (p < 100000) p = p * 10 + (b - '0');
        return;
    }
    if (b == ';' || b == ':') {
        if (paramCount_ < kMaxParams) ++paramCount_;
        else overflow_ = true;  // more than any key has: not a key (a report may have more)
        return;
    }
    if (b >= 0x3C && b <= 0x3F) {
        if (!privateMarker_ && seqLength_ == 1) marker_ = b;
        privateMarker_ = true;  // < = > ?: a report or a mouse event
        return;
    }
    if (b == '$' && state_ == State::Csi && !privateMarker_) {
        // rxvt ends Shift+editing keys with '$', which is not a final byte.
        FinishCsi(b);
        state_ = State::Ground;
        return;
    }
    if (b < 0x40) {
        intermediate_ = true;
        return;
    }
    State s = state_;
    state_ = State::Ground;
    if (s == State::Csi && b == '[' && seqLength_ == 1 && !stale_) {
        state_ = State::CsiLinux;
        return;
    }
    if (s == State::Csi && b == 'M' && seqLength_ == 1 && !stale_) {
        // An X10 mouse report: button, column and row follow as raw bytes.
        state_ = State::Mouse;
        mouseLeft_ = 3;
        return;
    }
    if (s == State::Csi) FinishCsi(b);
    else FinishSs3(b);
}

int KeyDecoder::Param(int index, int fallback) const {
    if (index >= paramCount_) return fallback;
    int p = params_[static_cast<std::size_t>(index)];
    return p < 0 ? fallback : p;
}

void KeyDecoder::FinishCsi(std::uint8_t final) {
    if (marker_ == '?' && final == 'c' && !intermediate_) {
        if (deviceAttributes_ < 1000000) ++deviceAttributes_;
        return;
    }
    if (privateMarker_ || intermediate_ || overflow_ || stale_) return;
    int mods = Param(1, 1) - 1;
    if (mods < 0) mods = 0;
    int key = CursorKey(final);
    if (key >= 0) {
        PushExtended(ExtendedScan(key, mods));
        return;
    }
    switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        // With a first parameter other than 1, R is a cursor position report.
        if (Param(0, 1) != 1) return;
        key = F1 + (final - 'P');
        break;
    case 'Z':
        PushKey(kShiftTab);
        return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
        // rxvt's Shift+arrows.
        key = CursorKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
        mods = kShift;
        break;
    case '~':
    case '$':
    case '^':
    case '@': {
        if (final == '$') mods = kShift;
        if (final == '^') mods = kCtrl;
        if (final == '@') mods = kCtrl | kShift;
        const int n = Param(0, -1);
        if (n == kPasteStart) {
            if (final == '~' && !pasting_) {
                pasting_ = true;
                pasteLastCr_ = false;
                pasteBytes_ = 0;
            }
            return;
        }
        if (n == kPasteEnd) {
            if (final == '~') pasting_ = false;
            return;
        }
        const TildeKey* found = TildeKeyFor(n);
        if (found == nullptr) return;
        key = found->key;
        mods |= found->mods;
        break;
    }
    default:
        return;  // unknown: swallowed
    }
    PushExtended(ExtendedScan(key, mods));
}

void KeyDecoder::FinishSs3(std::uint8_t final) {
    if (privateMarker_ || intermediate_ || overflow_ || stale_) return;
    // Old xterms put the modifier in the only parameter (ESC O 2 P).
    int mods = (paramCount_ > 1 ? Param(1, 1) : Param(0, 1)) - 1;
    if (mods < 0) mods = 0;
    int key = CursorKey(final);
    switch (final) {
    case 'P': case 'Q': case 'R': case 'S': key = F1 + (final - 'P'); break;
    case 'a': case 'b': case 'c': case 'd':
        // rxvt's Ctrl+arrows.
        key = CursorKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
        mods = kCtrl;
        break;
    case 'M':
        PushKey(kEnter);  // keypad Enter
        return;
    default: {
        if (key >= 0) break;
        // The keypad in application mode: its characters with the keypad's scan codes.
        static constexpr char kPad[] = "jklmnopqrstuvwxyX";
        static constexpr char kPadChars[] = "*+,-./0123456789=";
        static constexpr std::uint8_t kPadScans[] = {0x37, 0x4E, 0x33, 0x4A, 0x53, 0x35, 0x52, 0x4F, 0x50,
                                                     0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x0D};
        for (int i = 0; kPad[i] != 0; ++i) {
            if (kPad[i] == static_cast<char>(final)) {
                PushKey(static_cast<std::uint16_t>(kPadScans[i] << 8 | static_cast<std::uint8_t>(kPadChars[i])));
                return;
            }
        }
        return;
    }
    }
    PushExtended(ExtendedScan(key, mods));
}

void KeyDecoder::PasteByte(std::uint8_t b) {
    if (b == ascii::kEsc) {
        // A sequence inside the paste: read as usual, but only its end marker counts.
        state_ = State::Escape;
        return;
    }
    bool cr = b == ascii::kCr;
    bool afterCr = pasteLastCr_;
    pasteLastCr_ = cr;
    if (cr || (b == ascii::kLf && !afterCr)) {
        Push(kEnter);  // one Enter per pasted line end, CR LF or not
    } else if (b == ascii::kTab) {
        Push(kTab);
    } else if (b >= ascii::kSpace && b < ascii::kDel) {
        PushChar(b);
    } else if (b >= 0x80) {
        StartUtf8(b, false);
    }
    // Other control bytes in a paste are not keystrokes: dropped.
}

}  // namespace pc::codec
