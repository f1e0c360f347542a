#include "pc/codec/keys.h"

#include "pc/cp437.h"

namespace pc::codec {
namespace {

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
enum Key : std::uint8_t { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 };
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
    if (c <= 0x20 || c >= 0x7F) return 0;
    std::uint8_t scan = kScanCodes[c];
    if (scan == 0) return 0;
    if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<std::uint8_t>(scan + 0x76);
    return static_cast<std::uint16_t>(scan << 8);
}

constexpr std::uint16_t kEnter = 0x1C0D;
constexpr std::uint16_t kEsc = 0x011B;
constexpr std::uint16_t kBackspace = 0x0E08;
constexpr std::uint16_t kTab = 0x0F09;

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

void KeyDecoder::ResetState() {
    state_ = State::Ground;
    utf8Left_ = 0;
    pasting_ = false;
    pasteLastCr_ = false;
}

bool KeyDecoder::Holding() const {
    return state_ != State::Ground || utf8Left_ > 0;
}

int KeyDecoder::TimeoutMs() const {
    return state_ == State::Escape && !replyDue_ ? kEscTimeoutMs : kSequenceTimeoutMs;
}

void KeyDecoder::Timeout() {
    utf8Left_ = 0;
    if (state_ == State::Escape) PushKey(kEsc);
    if (state_ == State::Csi && seqLength_ == 0) PushKey(AltWord('['));
    if (state_ == State::Ss3 && seqLength_ == 0) PushKey(AltWord('O'));
    state_ = State::Ground;
}

void KeyDecoder::Feed(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) Byte(data[i]);
}

void KeyDecoder::Byte(std::uint8_t b) {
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
    default:
        SequenceByte(b);
        break;
    }
}

bool KeyDecoder::StartUtf8(std::uint8_t b, bool drop) {
    if (b >= 0xC2 && b <= 0xDF) {
        utf8Left_ = 1;
        utf8Min_ = 0x80;
        utf8Value_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8Left_ = 2;
        utf8Min_ = 0x800;
        utf8Value_ = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8Left_ = 3;
        utf8Min_ = 0x10000;
        utf8Value_ = b & 0x07;
    } else {
        return false;  // a stray continuation or an impossible lead: dropped
    }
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
    bool valid = utf8Value_ >= utf8Min_ && utf8Value_ <= 0x10FFFF &&
                 !(utf8Value_ >= 0xD800 && utf8Value_ <= 0xDFFF);
    if (!valid || utf8Drop_) return;
    int code = cp437::FromUnicode(utf8Value_);
    if (code < 0) return;  // code page 437 lacks it
    Push(static_cast<std::uint16_t>(code));
}

void KeyDecoder::Ground(std::uint8_t b) {
    if (b == 0x1B) {
        state_ = State::Escape;
        return;
    }
    if (b == 0x03) {
        break_ = true;
        return;
    }
    if (b == erase_ || b == 0x7F || b == 0x08) {
        Push(kBackspace);
        return;
    }
    if (b == 0x0D || b == 0x0A) {
        Push(kEnter);
        return;
    }
    if (b == 0x09) {
        Push(kTab);
        return;
    }
    if (b == 0x00) {
        Push(0x0300);  // Ctrl-@ (Ctrl-2)
        return;
    }
    if (b <= 0x1A) {
        // Ctrl + letter: the letter's key and the control code.
        Push(static_cast<std::uint16_t>(kScanCodes['a' + b - 1] << 8 | b));
        return;
    }
    if (b < 0x20) {
        static constexpr std::uint16_t kRest[] = {0x2B1C, 0x1B1D, 0x071E, 0x0C1F};
        Push(kRest[b - 0x1C]);
        return;
    }
    if (b < 0x7F) {
        PushChar(b);
        return;
    }
    StartUtf8(b, false);
}

void KeyDecoder::BeginSequence(State s) {
    state_ = s;
    params_.fill(-1);
    paramCount_ = 1;
    privateMarker_ = false;
    marker_ = 0;
    intermediate_ = false;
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
        // OSC and DCS: replies a terminal may send. (SOS, PM and APC are left
        // to Alt+X, Alt+^ and Alt+_, which people do type.)
        state_ = State::String;
        return;
    case 0x1B:
        // Esc pressed twice: the first is a key, the second may start anything.
        PushKey(kEsc);
        state_ = State::Escape;
        return;
    case 0x0D:
    case 0x0A:
        PushKey(0x1C00);  // Alt+Enter
        return;
    case 0x09:
        PushKey(0xA500);  // Alt+Tab
        return;
    default:
        break;
    }
    if (b == erase_ || b == 0x7F || b == 0x08) {
        PushKey(0x0E00);  // Alt+Backspace
        return;
    }
    if (b < 0x20) {
        // Esc, then a control key typed before the timeout.
        PushKey(kEsc);
        Afresh(b);
        return;
    }
    if (b < 0x7F) {
        std::uint16_t w = AltWord(b);
        if (w != 0) PushKey(w);
        return;
    }
    StartUtf8(b, true);
}

void KeyDecoder::SequenceByte(std::uint8_t b) {
    if (state_ == State::String) {
        if (b == 0x07 || b == 0x18 || b == 0x1A) state_ = State::Ground;
        else if (b == 0x1B) state_ = State::StringEsc;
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
    if (b == 0x1B) {
        state_ = State::Escape;  // broken off by a new sequence
        return;
    }
    if (b == 0x18 || b == 0x1A) {
        state_ = State::Ground;  // CAN, SUB: cancelled
        return;
    }
    if (b < 0x20 || b >= 0x7F) {
        // Not part of any sequence: the one begun is dropped, the byte read as typed.
        state_ = State::Ground;
        Afresh(b);
        return;
    }
    if (state_ == State::CsiLinux) {
        state_ = State::Ground;
        if (b >= 'A' && b <= 'E') PushExtended(ExtendedScan(F1 + (b - 'A'), 0));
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
        else intermediate_ = true;  // more than any key has: not a key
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
    if (s == State::Csi && b == '[' && seqLength_ == 1) {
        state_ = State::CsiLinux;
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
    if (privateMarker_ || intermediate_) return;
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
        PushKey(0x0F00);  // Shift+Tab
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
        int n = Param(0, -1);
        switch (n) {
        case 1: case 7: key = Home; break;
        case 2: key = Ins; break;
        case 3: key = Del; break;
        case 4: case 8: key = End; break;
        case 5: key = PgUp; break;
        case 6: key = PgDn; break;
        case 11: case 12: case 13: case 14: case 15: key = F1 + (n - 11); break;
        case 17: case 18: case 19: case 20: case 21: key = F1 + 5 + (n - 17); break;
        case 23: key = F1 + 10; break;
        case 24: key = F1 + 11; break;
        // The Linux console's and rxvt's Shift+F3-F10 (its F13-F20).
        case 25: case 26: key = F1 + 2 + (n - 25); mods |= kShift; break;
        case 28: case 29: key = F1 + 4 + (n - 28); mods |= kShift; break;
        case 31: case 32: case 33: case 34: key = F1 + 6 + (n - 31); mods |= kShift; break;
        case 200:
            if (final == '~' && !pasting_) {
                pasting_ = true;
                pasteLastCr_ = false;
            }
            return;
        case 201:
            if (final == '~') pasting_ = false;
            return;
        default:
            return;
        }
        break;
    }
    default:
        return;  // unknown: swallowed
    }
    PushExtended(ExtendedScan(key, mods));
}

void KeyDecoder::FinishSs3(std::uint8_t final) {
    if (privateMarker_ || intermediate_) return;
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
    if (b == 0x1B) {
        // A sequence inside the paste: read as usual, but only its end marker counts.
        state_ = State::Escape;
        return;
    }
    bool cr = b == 0x0D;
    bool afterCr = pasteLastCr_;
    pasteLastCr_ = cr;
    if (cr || (b == 0x0A && !afterCr)) {
        Push(kEnter);  // one Enter per pasted line end, CR LF or not
    } else if (b == 0x09) {
        Push(kTab);
    } else if (b >= 0x20 && b < 0x7F) {
        PushChar(b);
    } else if (b >= 0x80) {
        StartUtf8(b, false);
    }
    // Other control bytes in a paste are not keystrokes: dropped.
}

}  // namespace pc::codec
