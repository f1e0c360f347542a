/*
 * Sorts terminal input into the answers it recognises and everything else, which goes on to the
 * key decoder. Feed runs each byte through Byte, a state machine that passes plain bytes on at
 * once and holds whatever follows an Esc in held_ until its kind is known. A finished CSI sequence
 * is tried by Report and given back if it is no answer; a finished string goes to Control or
 * Command and is swallowed. State lasts between calls, so an answer may arrive in pieces, and
 * Finish lets go of one that never completed.
 */
#include "pc/codec/replies.h"

#include <cstring>
#include <string_view>

#include "pc/codec/sequences.h"

namespace pc::codec {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One component of an X colour value (rgb:RRRR/GGGG/BBBB), 1-4 hex digits, scaled to 8 bits.
bool Component(std::string_view& s, int& value) {
    unsigned v = 0, max = 0;
    std::size_t n = 0;
    while (n < s.size() && n < 4 && HexDigit(s[n]) >= 0) {
        v = v << 4 | static_cast<unsigned>(HexDigit(s[n]));
        // max grows with the digits read, so the scale fits the component's own width: "8" gives
        // (8 * 255 + 7) / 15 = 136, the same as "88".
        max = max << 4 | 0xF;
        ++n;
    }
    if (n == 0) return false;
    value = static_cast<int>((v * 255 + max / 2) / max);
    s.remove_prefix(n);
    return true;
}

// "rgb:RRRR/GGGG/BBBB" -> 0xRRGGBB.
bool ParseRgb(std::string_view s, std::uint32_t& rgb) {
    if (s.substr(0, 4) != "rgb:") return false;
    s.remove_prefix(4);
    int c[3];
    for (int i = 0; i < 3; ++i) {
        if (!Component(s, c[i])) return false;
        if (i < 2) {
            if (s.empty() || s.front() != '/') return false;
            s.remove_prefix(1);
        }
    }
    // Anything left over, such as a fifth digit or a fourth component, rejects the whole value;
    // rgb is written only on success.
    if (!s.empty()) return false;
    rgb = static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
    return true;
}

// Whether an SGR read back holds the 24-bit foreground 1,2,3 that was set:
// 38;2;1;2;3, 38:2:1:2:3 or 38:2::1:2:3 (with an empty colour space).
bool HoldsProbeColour(std::string_view sgr) {
    std::string_view fields[16];
    std::size_t count = 0;
    // Semicolons and colons split alike, so the three forms differ only in the empty field. Fields
    // past the sixteenth are not looked at.
    while (count < 16) {
        std::size_t end = sgr.find_first_of(";:");
        fields[count++] = sgr.substr(0, end);
        if (end == std::string_view::npos) break;
        sgr.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i + 4 < count; ++i) {
        if (fields[i] != "38" || fields[i + 1] != "2") continue;
        std::size_t at = i + 2;
        // 38:2::1:2:3 splits into 38, 2, an empty field, 1, 2, 3: the empty one is stepped over so
        // that the comparison starts at the 1.
        if (at + 3 < count && fields[at].empty()) ++at;
        if (at + 2 < count && fields[at] == "1" && fields[at + 1] == "2" && fields[at + 2] == "3") return true;
    }
    return false;
}

// Whether an SGR read back holds a foreground as one of 256: 38;5;N or 38:5:N.
bool HoldsIndexedColour(std::string_view sgr) {
    for (std::size_t at = sgr.find("38"); at != std::string_view::npos; at = sgr.find("38", at + 1)) {
        // Only a 38 that begins a parameter counts, not the end of 138. The separator after the 5
        // must equal the one before it, which also rules out 38;55.
        const bool starts = at == 0 || sgr[at - 1] == ';';
        if (starts && at + 4 < sgr.size() && (sgr[at + 2] == ';' || sgr[at + 2] == ':') && sgr[at + 3] == '5' &&
            sgr[at + 4] == sgr[at + 2])
            return true;
    }
    return false;
}

// Returns -1 for empty text, a non-digit or more than five characters; the length limit keeps v
// within an int.
int SmallNumber(std::string_view s) {
    if (s.empty() || s.size() > 5) return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

bool ReplyReader::PaletteColour(int n, std::uint32_t& rgb) const {
    if (n < 0 || n >= 16 || (paletteKnown_ >> n & 1) == 0) return false;
    rgb = palette_[static_cast<std::size_t>(n)];
    return true;
}

// Once held_ is full, further bytes are dropped but the state machine still follows the sequence
// to its end; overflow_ records that the held text is incomplete.
void ReplyReader::Hold(std::uint8_t b) {
    if (heldLength_ < sizeof held_) held_[heldLength_++] = static_cast<char>(b);
    else overflow_ = true;
}

void ReplyReader::GiveBack(std::uint8_t* other, std::size_t& out) {
    // Cut short, only the start goes back: the decoder then swallows the rest.
    std::size_t n = overflow_ ? 2 : heldLength_;
    std::memcpy(other + out, held_, n);
    out += n;
    heldLength_ = 0;
    overflow_ = false;
    state_ = State::Ground;
}

void ReplyReader::Control(const char* text, std::size_t length) {
    std::string_view s(text, length);
    if (s.substr(0, 3) == "1$r") {  // DECRQSS, a valid request
        s.remove_prefix(3);
        if (s.size() >= 2 && s.substr(s.size() - 2) == " q") {
            int style = SmallNumber(s.substr(0, s.size() - 2));
            if (style >= 0 && style <= 6) cursorStyle_ = style;
        } else if (!s.empty() && s.back() == 'm') {
            const std::string_view sgr = s.substr(0, s.size() - 1);
            // Both answers are set from the same reply, so a colour that came back as an index
            // gives No for direct and Yes for indexed.
            colour_.directSgr = HoldsProbeColour(sgr) ? Answer::Yes : Answer::No;
            colour_.indexedSgr = HoldsIndexedColour(sgr) ? Answer::Yes : Answer::No;
        }
    } else if (s.substr(3, seq::kRgbName.size()) == seq::kRgbName) {  // XTGETTCAP, of "RGB"
        if (s.substr(0, 3) == "1+r") colour_.rgbCapability = Answer::Yes;
        if (s.substr(0, 3) == "0+r") colour_.rgbCapability = Answer::No;
    }
}

void ReplyReader::Command(const char* text, std::size_t length) {
    std::string_view s(text, length);
    if (s.substr(0, 2) != "4;") return;
    s.remove_prefix(2);
    std::size_t semicolon = s.find(';');
    if (semicolon == std::string_view::npos) return;
    int n = SmallNumber(s.substr(0, semicolon));
    std::uint32_t rgb;
    // Takes one colour per reply, as in 4;1;rgb:ffff/0000/0000; a second pair after it makes
    // ParseRgb fail. rgb is read only once ParseRgb has set it.
    if (n < 0 || n >= 16 || !ParseRgb(s.substr(semicolon + 1), rgb)) return;
    palette_[static_cast<std::size_t>(n)] = rgb;
    paletteKnown_ = static_cast<std::uint16_t>(paletteKnown_ | 1u << n);
}

// The CSI answers: the cursor's position (CPR: row;column R), a DEC private
// mode's state (DECRQM: ?mode;state$y), the secondary DA (>model;...c) and
// the primary one (?...c), which ends the wait.
bool ReplyReader::Report(const char* text, std::size_t length) {
    std::string_view s(text, length);
    const char final = s.back();
    s.remove_suffix(1);
    // Field n, counted from 0, or -1 when it is missing or not a small number. It reads s by
    // reference, so it sees the prefixes removed further down.
    auto Field = [&s](std::size_t n) {
        std::string_view rest = s;
        for (; n > 0; --n) {
            const std::size_t semicolon = rest.find(';');
            if (semicolon == std::string_view::npos) return -1;
            rest.remove_prefix(semicolon + 1);
        }
        return SmallNumber(rest.substr(0, rest.find(';')));
    };
    if (final == 'R' && !s.empty() && s.front() != '?' && s.front() != '>') {
        const int column = Field(1);
        if (Field(0) < 1 || column < 1) return false;
        // 0 means not answered yet, which is why columns below 1 are refused above. The first
        // report fills cursorColumn and the second tabColumn, so the order of the answers matters;
        // later ones are swallowed unused.
        if (drawing_.cursorColumn == 0) drawing_.cursorColumn = column;
        else if (drawing_.tabColumn == 0) drawing_.tabColumn = column;
        return true;
    }
    if (final == 'y' && s.size() > 2 && s.front() == '?' && s.back() == '$') {
        s.remove_prefix(1);
        s.remove_suffix(1);
        // For ?2026;2$y the fields are 2026, the synchronized output mode, and its state 2. A
        // report on another mode is not taken.
        if (Field(0) != 2026 || Field(1) < 0) return false;
        drawing_.syncMode = Field(1);
        return true;
    }
    if (final == 'c' && !s.empty() && s.front() == '>') {
        s.remove_prefix(1);
        drawing_.model = Field(0) >= 0 ? Field(0) : 0;
        return true;
    }
    if (final == 'c' && !s.empty() && s.front() == '?') {
        deviceAttributes_ = true;
        return true;
    }
    return false;
}

void ReplyReader::Byte(std::uint8_t b, std::uint8_t* other, std::size_t& out) {
    switch (state_) {
    case State::Ground:
        if (b == kEsc) {
            Hold(b);
            state_ = State::Escape;
        } else {
            other[out++] = b;
        }
        return;
    case State::Escape:
        Hold(b);
        if (b == '[') state_ = State::Csi;
        else if (b == 'P' || b == ']') state_ = State::String;
        else GiveBack(other, out);  // Alt+key, SS3 and the like: the decoder's
        return;
    case State::Csi:
        Hold(b);
        if (b >= 0x40 && b <= 0x7E) {
            // After an overflow the final byte was not held, so Report would judge the sequence by
            // the wrong one.
            if (!overflow_ && Report(held_ + 2, heldLength_ - 2)) {
                heldLength_ = 0;
                state_ = State::Ground;
            } else {
                GiveBack(other, out);  // a key
            }
        } else if (b < 0x20 || b > 0x3F) {
            // Parameter and intermediate bytes lie in 20h-3Fh. This byte is already held, so it
            // goes back with the rest.
            GiveBack(other, out);  // not a sequence after all
        }
        return;
    case State::String:
        if (b == kBel || b == kEsc) {
            if (b == kEsc) {
                state_ = State::StringEscape;
                return;
            }
            break;
        }
        Hold(b);
        return;
    case State::StringEscape:
        if (b != '\\') {
            // An Esc that does not end the string begins something new.
            heldLength_ = 0;
            overflow_ = false;
            state_ = State::Ground;
            // With the state back at Ground, the Esc is held afresh and b is judged as the byte
            // after it, so this goes only one call deep.
            Byte(kEsc, other, out);
            Byte(b, other, out);
            return;
        }
        break;
    }
    // The string ended.
    if (!overflow_) {
        // The byte after the Esc tells the two kinds of string apart: P for a device control
        // string, ] for an operating system command.
        if (held_[1] == 'P') Control(held_ + 2, heldLength_ - 2);
        else Command(held_ + 2, heldLength_ - 2);
    }
    heldLength_ = 0;
    overflow_ = false;
    state_ = State::Ground;
}

// other needs room for length bytes plus those still held from earlier calls, which may all come
// back in this one.
std::size_t ReplyReader::Feed(const std::uint8_t* data, std::size_t length, std::uint8_t* other) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) Byte(data[i], other, out);
    return out;
}

std::size_t ReplyReader::Finish(std::uint8_t* other) {
    // A string still coming goes to the key decoder, which swallows strings.
    std::size_t out = 0;
    // The Esc that led to this state was not held, so it is added before the string goes back.
    if (state_ == State::StringEscape) Hold(kEsc);
    if (state_ != State::Ground) GiveBack(other, out);
    return out;
}

}  // namespace pc::codec
