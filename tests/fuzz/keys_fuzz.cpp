// libFuzzer target for the key decoder: tests/fuzz/run.sh keys builds and runs it.
// What must hold for any input: no crash or overrun (the sanitizers watch),
// no stall, never more keys than bytes, nothing held after a timeout, the
// decoder back in step afterwards, and no byte of an escape sequence ever
// coming out as typed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/codec/keys.h"
#include "tests/fuzz/reader.h"

namespace {

using fuzz::Reader;
using pc::codec::KeyDecoder;

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::uint16_t> Drain(KeyDecoder& d) {
    std::vector<std::uint16_t> keys;
    std::uint16_t w;
    while (d.Pop(w)) keys.push_back(w);
    return keys;
}

void Feed(KeyDecoder& d, const std::string& s) {
    d.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Any bytes at all, in reads of any size, with pauses anywhere.
void RawBytes(const std::uint8_t* data, std::size_t size) {
    KeyDecoder d;
    d.SetEraseByte(size > 0 ? data[0] : 0x7F);
    std::uint32_t rng = static_cast<std::uint32_t>(size) * 2654435761u;
    std::size_t at = 0, keys = 0;
    while (at < size) {
        rng = rng * 1664525u + 1013904223u;
        std::size_t n = 1 + (rng >> 24) % 17;
        if (n > size - at) n = size - at;
        d.Feed(data + at, n);
        at += n;
        if ((rng >> 8) % 5 == 0 && d.Holding()) d.Timeout();
        keys += Drain(d).size();
        Check(keys <= at);
    }
    // A sequence's timeout, then a paste's.
    for (int i = 0; i < 2 && d.Holding(); ++i) d.Timeout();
    Check(!d.Holding());
    Drain(d);
    // Back in step: a paste left open is closed, then keys decode as usual.
    Feed(d, "\x1b[201~\x1b[1;5Az");
    std::vector<std::uint16_t> after = Drain(d);
    Check(after.size() == 2 && after[0] == 0x8D00 && after[1] == 0x2C7A);
}

// A stream of typed text and escape sequences as terminals send them; the
// text typed must be exactly the text segments, whatever the sequences were.
void Structured(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    std::string stream;
    std::vector<std::uint8_t> expected;
    auto printable = [&] { return static_cast<char>(0x20 + r.Byte() % 95); };
    while (r.More()) {
        switch (r.Byte() % 6) {
        case 0: {  // text
            int n = 1 + r.Byte() % 8;
            for (int i = 0; i < n; ++i) {
                char c = printable();
                stream += c;
                expected.push_back(static_cast<std::uint8_t>(c));
            }
            break;
        }
        case 1: {  // CSI: parameters, intermediates, a final byte
            stream += "\x1b[";
            bool privateMarker = r.Byte() % 4 == 0;
            std::size_t start = stream.size();
            if (privateMarker) stream += "<=>?"[r.Byte() % 4];
            int n = r.Byte() % 6;
            for (int i = 0; i < n; ++i) stream += "0123456789;:"[r.Byte() % 12];
            int m = r.Byte() % 3 == 0 ? 1 : 0;
            // '$' ends rxvt's Shift+editing keys; other sequences have it only after a private marker.
            if (m) stream += privateMarker ? " !\"#$%&'()*+,-./"[r.Byte() % 16] : " !\"#%&'()*+,-./"[r.Byte() % 15];
            char final = static_cast<char>(0x40 + r.Byte() % 63);
            stream += final;
            if (final == '[' && stream.size() == start + 1) stream += static_cast<char>('A' + r.Byte() % 5);
            // ESC [ M alone is an X10 mouse report: three bytes of any value follow.
            if (final == 'M' && stream.size() == start + 1)
                for (int i = 0; i < 3; ++i) stream += static_cast<char>(r.Byte());
            break;
        }
        case 2: {  // SS3, leaving out the keypad keys that type characters
            stream += "\x1bO";
            if (r.Byte() % 3 == 0) stream += static_cast<char>('1' + r.Byte() % 8);
            static const char kFinals[] = "@ABCDEFGHIJKLMNPQRSTUVWYZ[\\]^_`abcdefghiz{|}~";
            stream += kFinals[r.Byte() % (sizeof kFinals - 1)];
            break;
        }
        case 3: {  // Alt + a key
            char c = static_cast<char>(0x21 + r.Byte() % 94);
            if (c == '[' || c == 'O' || c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') c = 'a';
            stream += '\x1b';
            stream += c;
            break;
        }
        case 4: {  // OSC or DCS string
            stream += r.Byte() % 2 ? "\x1b]" : "\x1bP";
            int n = r.Byte() % 12;
            for (int i = 0; i < n; ++i) {
                std::uint8_t b = r.Byte();
                stream += static_cast<char>(b >= 0x80 ? b : 0x20 + b % 95);
            }
            stream += r.Byte() % 2 ? "\x07" : "\x1b\\";
            break;
        }
        case 5: {  // a typed character beyond ASCII
            char32_t cp = 0xA0 + (static_cast<char32_t>(r.Byte()) << 8 | r.Byte()) % 0x2600;
            char utf8[4];
            stream.append(utf8, pc::cp437::EncodeUtf8(cp, utf8));
            int code = pc::cp437::FromUnicode(cp);
            if (code >= 0x20) expected.push_back(static_cast<std::uint8_t>(code));  // glyphs of control codes are dropped
            break;
        }
        }
    }
    KeyDecoder d;
    std::vector<std::uint16_t> keys;
    std::uint32_t rng = static_cast<std::uint32_t>(size);
    for (std::size_t at = 0; at < stream.size();) {
        rng = rng * 1664525u + 1013904223u;
        std::size_t n = 1 + (rng >> 24) % 9;
        if (n > stream.size() - at) n = stream.size() - at;
        d.Feed(reinterpret_cast<const std::uint8_t*>(stream.data() + at), n);
        at += n;
        for (std::uint16_t k : Drain(d)) keys.push_back(k);
    }
    d.Timeout();
    for (std::uint16_t k : Drain(d)) keys.push_back(k);
    Check(!d.TakeBreak());
    std::vector<std::uint8_t> typed;
    for (std::uint16_t k : keys) {
        if ((k & 0xFF) != 0 && k != 0x1C0D) typed.push_back(static_cast<std::uint8_t>(k & 0xFF));
    }
    Check(typed == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RawBytes(data, size);
    Structured(data, size);
    return 0;
}
