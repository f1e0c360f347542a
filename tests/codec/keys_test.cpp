/*
 * Checks a decoder that turns the bytes a terminal sends into 16-bit PC key words, and that
 * reports the Ctrl-C break and device attribute replies apart from those keys. Most tests are
 * tables of rows: a row lists the reads as they arrive and the exact words expected, and Decode
 * plays the reads into a decoder, lets time run out where a pause is marked, and collects what was
 * queued. Tests about timeouts, the reply count, the erase byte or the queue limit keep their own
 * decoder, because they depend on state that lasts between calls. No clock runs here: time passes
 * only when Timeout is called.
 */
#include "pc/codec/keys.h"

#include <gtest/gtest.h>

#include "pc/codec/replies.h"

#include <string>
#include <vector>

namespace {

using pc::codec::KeyDecoder;

// An empty read stands for a pause longer than any timeout.
const std::string kPause;

// What one run of reads produced. The break is kept apart from the keys because it never enters
// the queue, so a row shows that it came but not where among the keys.
struct Decoded {
    std::vector<std::uint16_t> keys;
    bool brk = false;
};

// Feeds each read as the terminal would deliver it; a pause (and the end of
// input) lets the timeout pass if the decoder is holding anything.
Decoded Decode(const std::vector<std::string>& reads, KeyDecoder& d) {
    Decoded out;
    auto drain = [&] {
        std::uint16_t w;
        while (d.Pop(w)) out.keys.push_back(w);
    };
    // Reads follow each other with no time between them, so a sequence split over two reads is
    // still one sequence unless an empty read separates them.
    for (const std::string& r : reads) {
        if (r.empty()) {
            if (d.Holding()) d.Timeout();
        } else {
            d.Feed(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
        }
        // Emptying the queue after each read keeps a long row from running into the queue's limit.
        drain();
    }
    // Input that ends in the middle of something is settled here, so a row ending in a lone ESC
    // gives the Esc key even without a closing pause.
    if (d.Holding()) d.Timeout();
    drain();
    out.brk = d.TakeBreak();
    // One Timeout must settle whatever was held, be it an Esc, a cut sequence, half a character or
    // an open paste. This check runs for every row that goes through Decode.
    EXPECT_FALSE(d.Holding());
    return out;
}

// Starts from a fresh decoder, so no row inherits state from another. Use the other overload when
// a setting must be made first or the decoder is examined afterwards.
Decoded Decode(const std::vector<std::string>& reads) {
    KeyDecoder d;
    return Decode(reads, d);
}

// The break flag comes last and defaults to false, so only rows that expect a break need to name
// it.
struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::uint16_t> keys;
    bool brk = false;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Adds the row's name to any failure message. The checks below do not abort, so one bad
        // row does not hide the rest.
        SCOPED_TRACE(c.name);
        Decoded d = Decode(c.reads);
        EXPECT_EQ(d.keys, c.keys);
        EXPECT_EQ(d.brk, c.brk);
    }
}

TEST(KeyDecoder, TypedCharactersAndControlKeys) {
    // The high byte is the key's scan code and the low byte its character: 0x1E61 is scan code 1Eh
    // with 'a' (61h), the capital keeps 1Eh with 41h, and Ctrl-A keeps it with 01h. The NUL row
    // builds its string by length, since a plain literal would stop at the NUL and become an empty
    // read, which means a pause.
    RunCases({
        {"letter", {"a"}, {0x1E61}},
        {"capital", {"A"}, {0x1E41}},
        {"digit and punctuation", {"1/"}, {0x0231, 0x352F}},
        {"space", {" "}, {0x3920}},
        {"CR is Enter", {"\r"}, {0x1C0D}},
        {"LF is Enter too", {"\n"}, {0x1C0D}},
        {"tab", {"\t"}, {0x0F09}},
        {"DEL is backspace", {"\x7f"}, {0x0E08}},
        {"BS is backspace", {"\x08"}, {0x0E08}},
        {"Ctrl-A", {"\x01"}, {0x1E01}},
        {"Ctrl-Z", {"\x1a"}, {0x2C1A}},
        {"Ctrl-@", {std::string(1, '\0')}, {0x0300}},
        {"Ctrl-C is the break, no key", {"\x03"}, {}, true},
        {"keys around a break stay", {"a\x03z"}, {0x1E61, 0x2C7A}, true},
    });
}

TEST(KeyDecoder, ExtendedKeysFromCsiSs3AndLinuxForms) {
    // Keys without a character have a low byte of zero, and every spelling of a key must give the
    // same word: Home is 0x4700 from CSI H, SS3 H, 1~ and 7~ alike. Neither numbering is even: the
    // ~ numbers skip 16 and 22, and the scan codes jump from 44h for F10 to 85h for F11. Keypad
    // Enter is the exception that carries a character, so it equals the typed Enter.
    RunCases({
        {"CSI arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {0x4800, 0x5000, 0x4B00, 0x4D00}},
        {"SS3 arrows", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, {0x4800, 0x5000, 0x4B00, 0x4D00}},
        {"Home End as CSI, SS3 and ~ forms",
         {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
         {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
        {"editing keys", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {0x5200, 0x5300, 0x4900, 0x5100}},
        {"F1-F4 SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        {"F1-F5 VT220", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
        {"F6-F12", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
         {0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
        {"Linux console F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
        {"Linux console Shift+F3, Shift+F10", {"\x1b[25~\x1b[34~"}, {0x5600, 0x5D00}},
        {"keypad Enter in application mode", {"\x1bOM"}, {0x1C0D}},
    });
}

TEST(KeyDecoder, ModifiersGiveThePcVariants) {
    // The second parameter is one more than a set of bits: Shift 1, Alt 2, Ctrl 4, Meta 8, so 5
    // means Ctrl and 9 means Meta. Function keys move by a fixed step up to F10, as Ctrl+F5 is 3Fh
    // + 23h = 62h, but F12 (86h) goes to 88h, 8Ah and 8Ch instead. Shifted arrows have no word of
    // their own and fall back to the plain key. The rxvt rows carry the modifier in the final
    // byte, not in a parameter.
    RunCases({
        {"Ctrl+Up", {"\x1b[1;5A"}, {0x8D00}},
        {"Alt+Down", {"\x1b[1;3B"}, {0xA000}},
        {"Meta counts as Alt", {"\x1b[1;9A"}, {0x9800}},
        {"Shift+Left is Left", {"\x1b[1;2D"}, {0x4B00}},
        {"Ctrl+Right", {"\x1b[1;5C"}, {0x7400}},
        {"Ctrl+Home, Ctrl+End", {"\x1b[1;5H\x1b[1;5F"}, {0x7700, 0x7500}},
        {"Shift+F1 CSI", {"\x1b[1;2P"}, {0x5400}},
        {"Shift+F1 old SS3", {"\x1bO2P"}, {0x5400}},
        {"Ctrl+F5", {"\x1b[15;5~"}, {0x6200}},
        {"Alt+F10", {"\x1b[21;3~"}, {0x7100}},
        {"Shift, Ctrl, Alt+F12", {"\x1b[24;2~\x1b[24;5~\x1b[24;3~"}, {0x8800, 0x8A00, 0x8C00}},
        {"Ctrl+Del, Alt+Ins", {"\x1b[3;5~\x1b[2;3~"}, {0x9300, 0xA200}},
        {"Ctrl+PgUp, Ctrl+PgDn", {"\x1b[5;5~\x1b[6;5~"}, {0x8400, 0x7600}},
        {"Shift+Tab", {"\x1b[Z"}, {0x0F00}},
        {"rxvt Ctrl+arrows and Ctrl+PgUp", {"\x1bOa\x1bOd\x1b[5^"}, {0x8D00, 0x7300, 0x8400}},
        {"rxvt Shift+Ins", {"\x1b[2$"}, {0x5200}},
    });
}

TEST(KeyDecoder, EscAloneAndAltAsEscPrefix) {
    // After ESC, an ordinary character makes an Alt key: the scan code stays and the character
    // becomes zero, though the digits use a range of their own (Alt+1 is 78h). ESC [ and ESC O
    // also open sequences, so they become Alt keys only when time runs out. A byte with no Alt
    // form, such as Ctrl-A, leaves Esc as a key of its own. Some literals are split in two because
    // a hex escape takes every hex digit after it: "\x1b1" would be a single escape.
    RunCases({
        {"lone Esc after the timeout", {"\x1b", kPause}, {0x011B}},
        {"Esc twice", {"\x1b\x1b", kPause}, {0x011B, 0x011B}},
        {"Esc then a sequence", {"\x1b\x1b[A"}, {0x011B, 0x4800}},
        {"Esc, pause, then text", {"\x1b", kPause, "[A"}, {0x011B, 0x1A5B, 0x1E41}},
        {"Alt+x", {"\x1bx"}, {0x2D00}},
        {"Alt+Shift+x", {"\x1bX"}, {0x2D00}},
        {"Alt+1, Alt+0, Alt+=", {"\x1b" "1\x1b" "0\x1b="}, {0x7800, 0x8100, 0x8300}},
        {"Alt+Enter, Alt+Backspace, Alt+Tab", {"\x1b\r\x1b\x7f\x1b\t"}, {0x1C00, 0x0E00, 0xA500}},
        {"Alt+[ and Alt+O once the timeout passes", {"\x1b[", kPause, "\x1bO", kPause}, {0x1A00, 0x1800}},
        {"Alt + a character the PC has no key for", {"\x1b\xc3\xab" "a"}, {0x1E61}},
        {"Esc then Ctrl-A typed together", {"\x1b\x01"}, {0x011B, 0x1E01}},
    });
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    // No row has a pause, so the decoder must carry its state from one Feed to the next, within a
    // number, a character or a paste marker.
    RunCases({
        {"CSI byte by byte", {"\x1b", "[", "1", ";", "5", "A"}, {0x8D00}},
        {"SS3 split after ESC", {"\x1b", "OP"}, {0x3B00}},
        {"VT220 split in the number", {"\x1b[1", "5~"}, {0x3F00}},
        {"Linux form split", {"\x1b[", "[", "B"}, {0x3C00}},
        {"UTF-8 split", {"\xc3", "\xab"}, {0x0089}},
        {"paste markers split", {"\x1b[20", "0~h", "i\x1b[2", "01", "~", "\x1b[A"}, {0x2368, 0x1769, 0x4800}},
    });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreSwallowedWhole) {
    // The letter after most sequences is the witness: getting exactly that key proves the sequence
    // was swallowed to its end and no further. Control bytes cut a sequence short, yet in an X10
    // mouse report the three bytes after CSI M are raw data, so a CR or ESC there is neither Enter
    // nor a new sequence. In a string opened by a 7-bit introducer, 9Ch may be the tail of a UTF-8
    // character, as in C5h 9Ch, so it does not end the string.
    RunCases({
        {"unknown ~ number", {"\x1b[99~a"}, {0x1E61}},
        {"unknown final", {"\x1b[1;5Yb"}, {0x3062}},
        {"device attributes report", {"\x1b[?1;2cc"}, {0x2E63}},
        {"cursor position report is not F3", {"\x1b[12;40Rd"}, {0x2064}},
        // What a terminal answers the start-up probes, come after the wait for them.
        {"the start-up probes' answers, late", {"\x1b[2;3R\x1b[2;9R\x1b[?2026;2$y\x1b[>41;1;0c\x1b[?62;22cd"}, {0x2064}},
        {"SGR mouse report", {"\x1b[<0;10;5Me"}, {0x1265}},
        {"OSC ended by BEL", {"\x1b]11;rgb:0000/0000/0000\x07x"}, {0x2D78}},
        {"OSC ended by ST", {"\x1b]0;title\x1b\\y"}, {0x1579}},
        {"DCS split across reads", {"\x1bP1$r0", "m\x1b", "\\z"}, {0x2C7A}},
        {"long parameter run", {"\x1b[" + std::string(500, '1') + "~q"}, {0x1071}},
        {"too many parameters", {"\x1b[1;1;1;1;1;1;1;1;1;1A"}, {}},
        {"intermediate byte", {"\x1b[1 A"}, {}},
        {"cut off by a new sequence", {"\x1b[12\x1b[A"}, {0x4800}},
        {"cancelled by CAN", {"\x1b[12\x18w"}, {0x1177}},
        {"Ctrl-C inside a sequence still breaks", {"\x1b[1;\x03"}, {}, true},
        {"sequence left hanging is dropped", {"\x1b[1;5", kPause}, {}},
        {"string left hanging is dropped, and its rest up to a control byte", {"\x1b]0;never ended", kPause, "rest\rk"},
         {0x1C0D, 0x256B}},
        {"stray paste end", {"\x1b[201~m"}, {0x326D}},
        {"X10 mouse report", {"\x1b[M !!a"}, {0x1E61}},
        {"X10 mouse report of control and high bytes", {"\x1b[M\x0d\xff\x1b", "b"}, {0x3062}},
        {"APC", {"\x1b_Gi=1;OK\x1b\\c"}, {0x2E63}},
        {"PM and SOS", {"\x1b^pm\x1b\\\x1bXsos\x07" "d"}, {0x2064}},
        {"Alt+_ and Alt+X alone once the timeout passes", {"\x1b_", kPause, "\x1bX", kPause}, {0x8200, 0x2D00}},
        {"8-bit CSI is a sequence", {"\x9b" "1;5A\x9b" "99~e"}, {0x8D00, 0x1265}},
        {"8-bit SS3", {"\x8fP"}, {0x3B00}},
        {"8-bit OSC, DCS and APC end at 8-bit ST", {"\x9d" "0;t\x9c\x90q\x9c\x9fz\x9c" "f"}, {0x2166}},
        {"8-bit ST ends only an 8-bit string", {"\x1b]0;\xc5\x9c\x07g"}, {0x2267}},
    });
}

TEST(KeyDecoder, BracketedPasteIsTypedAsKeys) {
    // In a paste only text, tabs aside, and line ends become keys; CR followed by LF counts once,
    // so CR LF CR CR is three Enters. The 2015~ row makes sure that a number merely starting with
    // 201 does not close the paste. The limit rows use 01h because it gives nothing inside a paste
    // and 0x1E01 outside, so the first key seen marks the exact byte where the paste stopped;
    // dropped bytes count towards the limit too.
    RunCases({
        {"lines end in Enter", {"\x1b[200~ab\ncd\r\n\x1b[201~"}, {0x1E61, 0x3062, 0x1C0D, 0x2E63, 0x2064, 0x1C0D}},
        {"CR LF is one Enter, CR CR two", {"\x1b[200~\r\n\r\r\x1b[201~"}, {0x1C0D, 0x1C0D, 0x1C0D}},
        {"no break, no controls, no sequences inside",
         {"\x1b[200~x\x03\x01\x1b[Ay\x1b[201~"}, {0x2D78, 0x1579}},
        {"UTF-8 inside", {"\x1b[200~\xc3\xab\x1b[201~"}, {0x0089}},
        {"other sequences inside are dropped whole",
         {"\x1b[200~a\x1b[1;5Ab\x1bxc\x1b[2015~d\x1bOPe\x1b]0;t\x07" "f\x1b[201~"},
         {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166}},
        {"keys decode again after it", {"\x1b[200~1\x1b[201~\x1b[A"}, {0x0231, 0x4800}},
        {"a paste that never ends goes quiet, then keys decode", {"\x1b[200~ab", kPause, "\x1b[A"},
         {0x1E61, 0x3062, 0x4800}},
        {"a paste of its limit is still a paste",
         {"\x1b[200~" + std::string(KeyDecoder::kPasteLimit, '\x01')}, {}},
        {"past its limit, keys decode", {"\x1b[200~" + std::string(KeyDecoder::kPasteLimit, '\x01') + "\x01\x1b[A"},
         {0x1E01, 0x4800}},
    });
}

TEST(KeyDecoder, TypedUtf8BecomesCodePage437) {
    // Characters outside ASCII get scan code zero and their code page 437 byte, so the light shade
    // is 0x00B0. Those whose byte would be a control code are dropped, as the note (0Dh) would
    // otherwise carry Enter's character. Malformed bytes are dropped without taking the letter
    // after them, and U+009B written as UTF-8 does not open a sequence as the bare byte 9Bh does.
    RunCases({
        {"e diaeresis", {"\xc3\xab"}, {0x0089}},
        {"light shade", {"\xe2\x96\x91"}, {0x00B0}},
        {"smiley (01h), note (0Dh), left arrow (1Bh), inverse bullet (08h) are dropped",
         {"\xe2\x98\xba" "a\xe2\x99\xaa" "b\xe2\x86\x90" "c\xe2\x97\x98"}, {0x1E61, 0x3062, 0x2E63}},
        {"a pasted note is dropped too", {"\x1b[200~S\xe2\x99\xaaT\x1b[201~"}, {0x1F53, 0x1454}},
        {"house (7Fh) is text", {"\xe2\x8c\x82"}, {0x007F}},
        {"euro sign is dropped", {"\xe2\x82\xac" "a"}, {0x1E61}},
        {"emoji is dropped", {"\xf0\x9f\x98\x80" "b"}, {0x3062}},
        {"overlong form is dropped", {"\xc0\xaf\xe0\x80\xaf" "c"}, {0x2E63}},
        {"surrogate is dropped", {"\xed\xa0\x80" "d"}, {0x2064}},
        {"stray continuation byte", {"\x80" "e"}, {0x1265}},
        {"character cut off", {"\xe2\x96" "f"}, {0x2166}},
        {"character cut off by a pause", {"\xe2\x96", kPause, "\x91g"}, {0x2267}},
        {"C1 control as UTF-8", {"\xc2\x9b" "A"}, {0x1E41}},
    });
}

TEST(KeyDecoder, TheTerminalsEraseByte) {
    KeyDecoder d;
    EXPECT_EQ(Decode({"\x15"}, d).keys, std::vector<std::uint16_t>{0x1615});  // Ctrl-U
    d.SetEraseByte(0x15);
    // The erase byte is added to DEL and BS and does not replace them. The decoder is the same as
    // above, so 15h has changed from Ctrl-U to Backspace.
    EXPECT_EQ(Decode({"\x15\x7f\x08"}, d).keys, (std::vector<std::uint16_t>{0x0E08, 0x0E08, 0x0E08}));
    // The erase byte must follow the Alt rule too: Alt+Backspace is 0x0E00.
    EXPECT_EQ(Decode({"\x1b\x15"}, d).keys, std::vector<std::uint16_t>{0x0E00});
    // An erase byte that means something else changes nothing.
    KeyDecoder e;
    // NUL, Ctrl-C, Enter, Esc and a printable letter must all keep their own meaning.
    for (std::uint8_t b : {0x00, 0x03, 0x0D, 0x1B, 0x61}) e.SetEraseByte(b);
    // The length is given because the literal starts with a NUL.
    Decoded r = Decode({std::string("\0\r\x1b", 3), kPause, "a\x03"}, e);
    EXPECT_EQ(r.keys, (std::vector<std::uint16_t>{0x0300, 0x1C0D, 0x011B, 0x1E61}));
    EXPECT_TRUE(r.brk);
}

TEST(KeyDecoder, TimeoutIsShortOnlyForALoneEsc) {
    KeyDecoder d;
    EXPECT_FALSE(d.Holding());
    // Fed directly, since Decode would time out whatever is still held before it could be
    // examined.
    d.Feed(reinterpret_cast<const std::uint8_t*>("\x1b"), 1);
    EXPECT_TRUE(d.Holding());
    EXPECT_LE(d.TimeoutMs(), 50);
    d.Feed(reinterpret_cast<const std::uint8_t*>("[1"), 2);
    EXPECT_TRUE(d.Holding());
    EXPECT_GT(d.TimeoutMs(), 50);
    d.Feed(reinterpret_cast<const std::uint8_t*>("~"), 1);
    // Holding is about unfinished input, not waiting keys: the finished Home key is still in the
    // queue here.
    EXPECT_FALSE(d.Holding());
}

// Replies to CSI c come back among the keys, in any split; each one is
// counted and none of it is typed.
TEST(KeyDecoder, DeviceAttributeRepliesAreCountedNeverTyped) {
    struct ReplyCase {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::uint16_t> keys;
        int replies;
    };
    // A reply counts only with the ? marker, the final c and no intermediate byte. The
    // twelve-parameter row must count even though a key sequence with ten parameters is dropped,
    // so the limit for keys must not reject replies.
    const std::vector<ReplyCase> cases = {
        {"xterm's reply alone", {"\x1b[?62;22c"}, {}, 1},
        {"xterm 379's own, more parameters than any key has", {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}, {}, 1},
        {"a long one split, keys around", {"x\x1b[?64;1;2;6;9;15;1", "6;17;18;21;22;28cy"}, {0x2D78, 0x1579}, 1},
        {"byte by byte", {"\x1b", "[", "?", "6", "2", ";", "2", "2", "c"}, {}, 1},
        {"between keys", {"a\x1b[?1;2cb"}, {0x1E61, 0x3062}, 1},
        {"after an arrow, split in the marker", {"\x1b[A\x1b[", "?64;1;4c\x1b[B"}, {0x4800, 0x5000}, 1},
        {"two in one read with Enter between", {"\x1b[?6c\r\x1b[?6c"}, {0x1C0D}, 2},
        {"Esc typed just before", {"\x1b\x1b[?62c", kPause, "x"}, {0x011B, 0x2D78}, 1},
        {"a parameterless reply", {"\x1b[?c"}, {}, 1},
        {"inside a paste", {"\x1b[200~a\x1b[?62cb\x1b[201~"}, {0x1E61, 0x3062}, 1},
        {"secondary attributes are not primary", {"\x1b[>41;3;0cz"}, {0x2C7A}, 0},
        {"a plain CSI c is rxvt's Shift+Right", {"\x1b[cq"}, {0x4D00, 0x1071}, 0},
        {"with an intermediate byte", {"\x1b[?1$cw"}, {0x1177}, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d;
        EXPECT_EQ(Decode(c.reads, d).keys, c.keys);
        EXPECT_EQ(d.TakeDeviceAttributes(), c.replies);
        // Taking the count resets it, so a reply is never reported twice.
        EXPECT_EQ(d.TakeDeviceAttributes(), 0);
    }
}

TEST(KeyDecoder, AnEscWaitsLongerWhileAReplyIsDue) {
    KeyDecoder d;
    // While a reply is due, a lone ESC may be its first byte. Timing out early would type an Esc
    // and then the rest of the reply as text.
    d.SetReplyDue(true);
    d.Feed(reinterpret_cast<const std::uint8_t*>("\x1b"), 1);
    EXPECT_EQ(d.TimeoutMs(), KeyDecoder::kSequenceTimeoutMs);
    // The rest of the reply comes within that time: nothing is typed.
    EXPECT_TRUE(Decode({"[?62;22c"}, d).keys.empty());
    EXPECT_EQ(d.TakeDeviceAttributes(), 1);
    d.SetReplyDue(false);
    d.Feed(reinterpret_cast<const std::uint8_t*>("\x1b"), 1);
    EXPECT_EQ(d.TimeoutMs(), KeyDecoder::kEscTimeoutMs);
    // An Esc that really was typed is still the Esc key once the time is up.
    d.SetReplyDue(true);
    // The ESC fed above is still held. A reply being due lengthens the wait but does not change
    // what a lone ESC becomes.
    EXPECT_EQ(Decode({kPause}, d).keys, std::vector<std::uint16_t>{0x011B});
}

// A terminal's answer that lags past its time on a slow link: whatever is
// left of it is dropped when it comes, up to its end (a string's ST or BEL, a
// CSI's final byte), a control byte, which is taken as usual, or as many
// bytes as the longest answer read, so a lost end swallows little typing.
TEST(KeyDecoder, TheRestOfASequenceThatTimedOutIsNeverTyped) {
    struct LateCase {
        const char* name;
        // Decides how a bare ESC P or ESC [ ends when time runs out: the start of a late answer if
        // one is due, otherwise Alt+P or Alt+[.
        bool replyDue;
        std::vector<std::string> reads;
        std::vector<std::uint16_t> keys;
        int replies = 0;
    };
    // Exactly as many bytes as may be dropped, so in the row that uses it the y right after them
    // must be typed.
    const std::string longest(pc::codec::ReplyReader::kMaxReply, 'x');
    // After a pause inside a sequence the tail is discarded, not decoded: the A that completes a
    // cut Ctrl+Up gives no key, and a cut paste start opens no paste. A device attribute reply is
    // still counted from its tail, so whoever waits for it is not left short.
    const std::vector<LateCase> cases = {
        {"DECRQSS cut in its body", true, {"\x1bP1", kPause, "$r0;38:2::1:2:3m\x1b\\x"}, {0x2D78}},
        {"DECRQSS cut in its ST", true, {"\x1bP1$r0;38:2::1:2:3m\x1b", kPause, "\\x"}, {0x2D78}},
        {"DECRQSS cut twice", true, {"\x1bP1$r", kPause, "0;38:2:", kPause, ":1:2:3m\x1b\\y"}, {0x1579}},
        {"OSC 4 cut, ended by BEL", false, {"\x1b]4;1;rgb:cd", kPause, "cd/0000/0000\x07y"}, {0x1579}},
        {"8-bit DCS cut, ended by 8-bit ST", false, {"\x90" "1$r", kPause, "0m\x9c" "f"}, {0x2166}},
        {"ESC P alone while an answer is due", true, {"\x1bP", kPause, "1$r2 q\x1b\\z"}, {0x2C7A}},
        {"ESC P alone with none due is Alt+P", false, {"\x1bP", kPause, "a"}, {0x1900, 0x1E61}},
        {"DA cut in its parameters, still counted", true, {"\x1b[?6", kPause, "2;22cx"}, {0x2D78}, 1},
        {"ESC [ alone while an answer is due", true, {"\x1b[", kPause, "?1;2cq"}, {0x1071}, 1},
        {"ESC [ alone with none due is Alt+[", false, {"\x1b[", kPause, "q"}, {0x1A00, 0x1071}},
        {"ESC O alone is Alt+O all the same", true, {"\x1bO", kPause, "q"}, {0x1800, 0x1071}},
        {"a key's sequence cut: its final byte is no key", false, {"\x1b[1;5", kPause, "Ab"}, {0x3062}},
        {"a lone Esc is Esc once its time is up", true, {"\x1b", kPause, "a"}, {0x011B, 0x1E61}},
        {"Enter ends the rest and is taken", true, {"\x1bP1$r0;38", kPause, "2\rab"}, {0x1C0D, 0x1E61, 0x3062}},
        {"an arrow ends the rest and is taken", false, {"\x1b]4;1;rgb", kPause, "\x1b[A"}, {0x4800}},
        {"a typed character ends it", false, {"\x1b]0;t", kPause, "\xc3\xab"}, {0x0089}},
        {"a stale ESC is not ST, what follows is typed", false, {"\x1b]0;t\x1b", kPause, "a"}, {0x1E61}},
        {"a lost end swallows no more than the longest answer", true, {"\x1bP1$r", kPause, longest + "yz"},
         {0x1579, 0x2C7A}},
        {"a paste start cut: the text is still typed", false, {"\x1b[20", kPause, "0~ab"}, {0x1E61, 0x3062}},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d;
        // Must be set before the reads, because Decode calls Timeout while it plays them.
        d.SetReplyDue(c.replyDue);
        EXPECT_EQ(Decode(c.reads, d).keys, c.keys);
        EXPECT_EQ(d.TakeDeviceAttributes(), c.replies);
    }
}

TEST(KeyDecoder, QueueKeepsOrderAndBoundsItself) {
    KeyDecoder d;
    // Ten more keys than fit, fed without a Pop in between. The surplus is lost, not kept for
    // later: after ClearQueue only the keys of "ab" come out.
    std::string many(KeyDecoder::kQueueSize + 10, 'x');
    d.Feed(reinterpret_cast<const std::uint8_t*>(many.data()), many.size());
    EXPECT_EQ(d.Queued(), KeyDecoder::kQueueSize);
    EXPECT_EQ(d.Room(), 0u);
    d.ClearQueue();
    d.Feed(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    std::uint16_t w = 0;
    // Stops the test on failure, because the word would otherwise be compared without having been
    // set.
    ASSERT_TRUE(d.Pop(w));
    EXPECT_EQ(w, 0x1E61);
    ASSERT_TRUE(d.Pop(w));
    EXPECT_EQ(w, 0x3062);
    EXPECT_FALSE(d.Pop(w));
}

}  // namespace
