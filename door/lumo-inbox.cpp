// lumo-inbox: the door's inbox for the group's admin (lumo-inbox(8)).
//
//   lumo-inbox [--inbox DIR] list
//   lumo-inbox [--inbox DIR] show FILE
//   lumo-inbox [--inbox DIR] export --csv|--json
//   lumo-inbox [--inbox DIR] archive FILE...|--all
//
// Records are what strangers typed, in code page 437 with CR LF: every byte is
// shown as its glyph (so none reaches the terminal as a control), and CSV and
// JSON are escaped here rather than by hand in a shell. FILE is a name in the
// inbox, or incomplete/NAME for one cut short; nothing outside is read.
#include "pc/cp437.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Raw code page 437 bytes, so this must be compared with a line before Utf8 converts it. The hex
// escape ends at the closing bracket, which is not a hex digit.
constexpr std::string_view kClosing = "Coded By Morvane \xf7)";
constexpr const char* kDefaultInbox = "/var/spool/lumo-door/inbox";

// Filled by Load: ParseName sets time and reference from the file name, ParseRecord the rest from
// the contents. What cannot be found stays empty, so a cut or oddly named record is still listed.
struct Record {
    std::string file;  // as given to show: NAME or incomplete/NAME
    bool whole = false;
    std::string time;       // from the door's name, ISO 8601
    std::string reference;  // the session
    std::string department;
    std::vector<std::pair<std::string, std::string>> fields;  // label, answer (UTF-8)
    std::string handle;
};

// The result grows to several bytes per character, so anything that compares or splits raw record
// bytes has to run before this.
std::string Utf8(std::string_view cp437) {
    std::string out;
    for (unsigned char byte : cp437) {
        char buffer[4];
        // EncodeUtf8 fills the buffer and returns the length. Both arguments are evaluated before
        // append reads the buffer, so their order does not matter.
        out.append(buffer, pc::cp437::EncodeUtf8(pc::cp437::ToUnicode(byte), buffer));
    }
    return out;
}

// A file name as the program made it (UTF-8), fit for a terminal: anything
// that is not a whole character, or is a control, shows as '?'.
std::string Printable(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        char32_t c = 0;
        std::size_t n = pc::cp437::DecodeUtf8(name, c);
        if (n == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += '?';
            // An undecodable byte is skipped on its own. Without this, n would stay 0, nothing
            // would be removed and the loop would never end.
            n = n == 0 ? 1 : n;
        } else {
            out.append(name.substr(0, n));
        }
        name.remove_prefix(n);
    }
    return out;
}

// Counts characters, not bytes, by leaving out UTF-8 continuation bytes (10xxxxxx). The two bytes
// C3 A9 count as 1: C3 & C0 is C0, A9 & C0 is 80.
std::size_t Width(std::string_view text) {
    std::size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

// Appends to out, so callers pass an empty string. On failure out may already hold part of the
// file and must not be used.
bool ReadAll(int folder, const std::string& name, std::string& out) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open of a FIFO from waiting for
    // a writer. The type is then checked on the open descriptor, so the file checked is the file
    // read.
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    ssize_t n = 0;
    while (ok && (n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // n is 0 at end of file and -1 after a read error, so a record read only in part counts as a
    // failure.
    return ok && n == 0;
}

// The door names a record TIME-SESSION[.N]-NAME, TIME as 20261231T083443Z.
void ParseName(std::string_view name, Record& r) {
    std::size_t first = name.find('-');
    // The stamp is 16 characters with T at 8 and Z at 15. A name such as unknown-time-..., which
    // the door uses when it has no time, has its first dash at 7 and leaves time and reference
    // empty.
    if (first != 16 || name[8] != 'T' || name[15] != 'Z') return;
    const char* t = name.data();
    char iso[24];
    // The precisions cut each piece out of the unterminated view, stepping over the T at offset 8:
    // 20261231T083443Z becomes 2026-12-31 08:34:43Z, 20 characters and the terminator.
    std::snprintf(iso, sizeof iso, "%.4s-%.2s-%.2s %.2s:%.2s:%.2sZ", t, t + 4, t + 6, t + 9, t + 11, t + 13);
    r.time = iso;
    std::size_t second = name.find('-', first + 1);
    if (second == std::string_view::npos) return;
    std::string_view session = name.substr(first + 1, second - first - 1);
    // Drops the door's copy number: 42.1 gives 42. With no dot, find returns npos and the whole
    // session is taken.
    r.reference = std::string(session.substr(0, session.find('.')));
}

// The record's lines: the banner, the title "..Lumo DEPARTMENT Application..",
// a blank, then "Label: answer" lines up to a blank, the footer and the
// closing line. A cut record stops anywhere; a line cut short is kept too.
void ParseRecord(std::string_view bytes, Record& r) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find("\r\n");
        // With no line end left, end is npos and substr takes the remainder, which is how a line
        // cut short is kept. A final CR LF adds no empty line, so lines.back() is the last real
        // line.
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
    }
    // Decided by the contents alone, not by the folder the record lies in.
    r.whole = !lines.empty() && lines.back() == kClosing && bytes.empty();
    std::size_t i = 0;
    constexpr std::string_view kBefore = "..Lumo ", kAfter = " Application..";
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // On a blank line find_first_not_of returns npos; min turns that into the line's size,
        // since remove_prefix must not go past the end.
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        // Strictly longer than both parts together (7 + 14), so a match has at least one character
        // of department between them and the two parts cannot overlap.
        if (line.size() > kBefore.size() + kAfter.size() && line.substr(0, kBefore.size()) == kBefore &&
            line.substr(line.size() - kAfter.size()) == kAfter) {
            line.remove_prefix(kBefore.size());
            line.remove_suffix(kAfter.size());
            r.department = Utf8(line);
            break;
        }
    }
    // Steps over the title and the blank after it. If no title was found, i is already
    // lines.size() and the record gets no fields.
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
        std::string_view line = lines[i];
        // Splits at the first colon and space only, so "Handle: a: b" gives the answer "a: b". A
        // line without one becomes a label with an empty answer.
        std::size_t colon = line.find(": ");
        std::string_view label = colon == std::string_view::npos ? line : line.substr(0, colon);
        std::string_view answer = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
        r.fields.emplace_back(Utf8(label), Utf8(answer));
        if (label == "Handle") r.handle = Utf8(answer);
    }
}

// Descriptors opened once in main and used for every lookup. incomplete stays -1 when that folder
// cannot be opened; Names then returns nothing and lookups in it fail as for a missing record.
struct Inbox {
    int folder = -1;
    int incomplete = -1;
    std::string path;
};

bool Load(const Inbox& inbox, const std::string& file, Record& r) {
    // True only when the name starts with the prefix, as rfind may match at position 0 alone. The
    // prefix is 11 characters, hence substr(11).
    bool cut = file.rfind("incomplete/", 0) == 0;
    std::string name = cut ? file.substr(11) : file;
    // With no slash allowed in what remains, the name can only be an entry of the chosen folder:
    // both read/x and incomplete/a/b are refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    std::string bytes;
    if (!ReadAll(cut ? inbox.incomplete : inbox.folder, name, bytes)) return false;
    r.file = file;
    ParseName(name, r);
    ParseRecord(bytes, r);
    return true;
}

std::vector<std::string> Names(int folder) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and the folder stays
    // open for Load. The duplicate shares its read position with the original, so Names counts on
    // being called once per folder, as each command does through All.
    int fd = folder < 0 ? -1 : ::dup(folder);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        // Leaves out directories, among them incomplete and read, which lie inside the inbox, and
        // symbolic links too.
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // Names begin with a fixed-width time, so byte order is also order of time.
    std::sort(names.begin(), names.end());
    return names;
}

// Inbox records come first, then the incomplete ones, each group sorted by name. A file that
// cannot be read is passed over without a message.
std::vector<Record> All(const Inbox& inbox) {
    std::vector<Record> all;
    for (const std::string& name : Names(inbox.folder)) {
        Record r;
        if (Load(inbox, name, r)) all.push_back(std::move(r));
    }
    for (const std::string& name : Names(inbox.incomplete)) {
        Record r;
        if (Load(inbox, "incomplete/" + name, r)) all.push_back(std::move(r));
    }
    return all;
}

int List(const Inbox& inbox) {
    // The headings are row 0, so they count towards the column widths and fix the number of
    // columns.
    std::vector<std::vector<std::string>> rows = {{"TIME", "DEPARTMENT", "HANDLE", "STATE", "FILE"}};
    for (const Record& r : All(inbox))
        rows.push_back({r.time.empty() ? "-" : r.time, r.department.empty() ? "-" : r.department,
                        r.handle.empty() ? "-" : r.handle, r.whole ? "whole" : "cut", Printable(r.file)});
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the widest cell plus two spaces: a cell of 3 in a column of 6 gets 5. The
            // subtraction cannot wrap, as the width is the column's maximum. The last column gets
            // no trailing spaces.
            if (c + 1 < row.size()) line.append(widths[c] - Width(row[c]) + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

// Works on the raw bytes without parsing, so a cut record, or one with no recognisable title, is
// shown in full.
int Show(const Inbox& inbox, const std::string& file) {
    bool cut = file.rfind("incomplete/", 0) == 0;
    std::string name = cut ? file.substr(11) : file;
    std::string bytes;
    if (name.empty() || name.find('/') != std::string::npos || !ReadAll(cut ? inbox.incomplete : inbox.folder, name, bytes)) {
        std::fprintf(stderr, "lumo-inbox: no record %s in %s\n", Printable(file).c_str(), inbox.path.c_str());
        return 1;
    }
    // Each line as its glyphs, ended as this system ends lines.
    std::string_view rest = bytes;
    std::string out;
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        out += Utf8(rest.substr(0, end));
        // Also added after a last line that had no line end, so the output of a cut record still
        // ends with a newline.
        out += '\n';
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// RFC 4180: quoted where needed, quotes doubled. A cell that a spreadsheet
// would take for a formula (= + - @ at the front) gets a leading ' so that
// what a stranger typed stays text.
std::string Csv(const std::string& cell) {
    std::string text = cell;
    // Must come before the quoting test, which looks at the changed text: =1,2 becomes '=1,2 and
    // is then quoted for its comma.
    if (!text.empty() && std::strchr("=+-@\t\r", text[0]) != nullptr) text.insert(0, 1, '\'');
    // Spaces at either end also force quotes, since some readers trim bare cells. An empty cell
    // stays bare; testing for it first keeps front and back off an empty string.
    if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string Json(const std::string& text) {
    std::string out = "\"";
    // Unsigned matters: where char is signed, the bytes of a UTF-8 character would be negative,
    // pass the c < 0x20 test and be escaped as controls. As it is, they go through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

int Export(const Inbox& inbox, bool csv) {
    std::vector<Record> all = All(inbox);
    // File names are the one thing not from the code page: only whole characters.
    for (Record& r : all) r.file = Printable(r.file);
    if (csv) {
        // One column per label, in the order first met: the departments ask
        // different questions.
        std::vector<std::string> labels;
        // All records are gone through before the heading is written, because a later record may
        // bring a label the earlier ones lack.
        for (const Record& r : all)
            for (const auto& [label, answer] : r.fields)
                if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        std::string out = "file,state,time,reference,department";
        for (const std::string& label : labels) out.append(",").append(Csv(label));
        out += "\r\n";
        for (const Record& r : all) {
            out += Csv(r.file) + "," + (r.whole ? "whole" : "cut") + "," + Csv(r.time) + "," + Csv(r.reference) + "," +
                   Csv(r.department);
            for (const std::string& label : labels) {
                // Takes the first field with this label, so if a record repeats a label, CSV shows
                // only its first answer. The JSON form lists every field in order.
                auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](const auto& f) { return f.first == label; });
                // Written even when the record has no such field; otherwise later answers would
                // slide into the wrong column.
                out.append(",");
                if (it != r.fields.end()) out.append(Csv(it->second));
            }
            out += "\r\n";
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Record& r = all[i];
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"file\": " + Json(r.file) + ", \"state\": \"" + (r.whole ? "whole" : "cut") + "\", \"time\": " +
               Json(r.time) + ", \"reference\": " + Json(r.reference) + ", \"department\": " + Json(r.department) +
               ",\n   \"fields\": [";
        for (std::size_t f = 0; f < r.fields.size(); ++f)
            out += std::string(f == 0 ? "" : ", ") + "{\"label\": " + Json(r.fields[f].first) +
                   ", \"answer\": " + Json(r.fields[f].second) + "}";
        out += "]}";
    }
    // With no records the opening bracket is closed at once, giving [] rather than an empty line
    // between brackets.
    out += all.empty() ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Read ones go to read/ (read/incomplete/ for cut ones) by link(2), which
// never replaces a file; a name there already gets .1, .2, ...
int Archive(const Inbox& inbox, std::vector<std::string> files, bool all) {
    if (all) {
        // Keeps the names exactly as on disk. The form Printable gives may differ from the real
        // name and would not be found below.
        for (const Record& r : All(inbox)) files.push_back(r.file);
    }
    std::string read = inbox.path + "/read";
    ::mkdir(read.c_str(), 0700);
    ::mkdir((read + "/incomplete").c_str(), 0700);
    // The results of mkdir are not looked at, since the folders usually exist already; these opens
    // decide whether they can be used. O_NOFOLLOW refuses a symbolic link in the place of either.
    int to = ::open(read.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    int toCut = ::open((read + "/incomplete").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (to < 0 || toCut < 0) {
        std::fprintf(stderr, "lumo-inbox: %s: %s\n", read.c_str(), std::strerror(errno));
        return 1;
    }
    int status = 0;
    for (const std::string& file : files) {
        bool cut = file.rfind("incomplete/", 0) == 0;
        std::string name = cut ? file.substr(11) : file;
        int from = cut ? inbox.incomplete : inbox.folder;
        struct stat st {};
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            ::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "lumo-inbox: no record %s in %s\n", Printable(file).c_str(), inbox.path.c_str());
            // A bad name does not stop the run: the other files are still moved and the exit
            // status remains 1.
            status = 1;
            continue;
        }
        bool moved = false;
        // Tries the plain name, then .1 to .100. Only a name already taken leads to another try;
        // any other error ends the loop at once.
        for (int n = 0; n <= 100 && !moved; ++n) {
            std::string target = name;
            if (n > 0) target.append(".").append(std::to_string(n));
            if (::linkat(from, name.c_str(), cut ? toCut : to, target.c_str(), 0) == 0) moved = true;
            else if (errno != EEXIST) break;
        }
        // The old name is removed only after the new link exists, so the record has a name at
        // every moment. If the removal fails, it stays in both places and is reported.
        if (!moved || ::unlinkat(from, name.c_str(), 0) != 0) {
            std::fprintf(stderr, "lumo-inbox: %s not moved: %s\n", Printable(file).c_str(), std::strerror(errno));
            status = 1;
        }
    }
    return status;
}

int Usage() {
    std::fputs("usage: lumo-inbox [--inbox DIR] list | show FILE | export --csv|--json | archive FILE...|--all\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Inbox inbox;
    inbox.path = kDefaultInbox;
    // Recognised only as the first argument. It is erased with its value, so the command is
    // args[0] either way.
    if (args.size() >= 2 && args[0] == "--inbox") {
        inbox.path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    inbox.folder = ::open(inbox.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (inbox.folder < 0) {
        std::fprintf(stderr, "lumo-inbox: %s: %s\n", inbox.path.c_str(), std::strerror(errno));
        return 1;
    }
    // Failure is not an error here: an inbox without this folder simply has no cut records.
    inbox.incomplete = ::openat(inbox.folder, "incomplete", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    const std::string& command = args[0];
    if (command == "list" && args.size() == 1) return List(inbox);
    if (command == "show" && args.size() == 2) return Show(inbox, args[1]);
    if (command == "export" && args.size() == 2 && (args[1] == "--csv" || args[1] == "--json"))
        return Export(inbox, args[1] == "--csv");
    // Must stand before the general archive case, which would take --all for a file name, as it
    // does when other arguments follow it.
    if (command == "archive" && args.size() == 2 && args[1] == "--all") return Archive(inbox, {}, true);
    if (command == "archive" && args.size() >= 2) return Archive(inbox, {args.begin() + 1, args.end()}, false);
    return Usage();
}
