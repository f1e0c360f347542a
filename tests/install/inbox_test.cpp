// lumo-inbox on an inbox as the door leaves it: the worked example's record,
// one whose handle is made to break a CSV or JSON file or a spreadsheet, and
// the worked example cut short, all made by the program itself (on the
// virtual machine) and named as the door names them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/unit/harness.h"
#include "tests/facts.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_harness;

// Each name is UTC time, reference and the record's own name, joined by dashes. Here
// 20261231T083443Z is listed as 2026-12-31 08:34:43Z, wvpU19MrGW is exported as the reference, and
// XY-ansi.app is what the program called the file.
constexpr const char* kWorked = "20261231T083443Z-wvpU19MrGW-XY-ansi.app";
constexpr const char* kHostile = "20261231T090000Z-Abcdefghij.1-ZZ-Vga.app";
// The folder is part of the name: list, show, export and archive take or print it with the
// incomplete/ prefix, and the tests expect this record's state to be cut.
constexpr const char* kCut = "incomplete/20261231T091500Z-Qwertyuiop-XY-ansi.app";
// Each awkward character has a job: the leading = starts a spreadsheet formula, the comma splits a
// CSV cell, the quotes end a CSV cell or a JSON string, and the final backslash would escape
// JSON's closing quote.
constexpr std::string_view kHostileHandle = "=1+2,\"q\"\\";

// Queues the whole session, form, answers and exit, before RunProgram, which takes them as its
// input. The name must be the one the program derives itself, abbreviation first: at() throws when
// no such file was made, so a wrong name fails the test rather than giving an empty record.
std::string Made(int department, std::span<const std::string_view> answers, const std::string& name) {
    pc::virt::Reset();
    PushOpenForm(department);
    PushAnswers(answers);
    PushExit();
    EXPECT_EQ(RunProgram(), 1);
    return pc::virt::Files().at(name).bytes;
}

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the built tool in a child process and collects its standard output through a pipe; standard
// error is not captured. The program path, --inbox and the folder go in front of the caller's
// arguments.
Outcome Inbox(const fs::path& inbox, std::vector<std::string> args) {
    args.insert(args.begin(), {LUMO_INBOX_PATH, "--inbox", inbox.string()});
    int pipe[2];
    // The default Outcome has status -1, which no test expects, so a failed pipe shows up as a
    // failed check.
    if (::pipe(pipe) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe[1], 1);
        ::close(pipe[0]);
        // The pointers lead into the strings of args, so args must not change between here and
        // execv.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    Outcome run;
    char buffer[4096];
    // Reads to the end before waiting: a child with more output than the pipe holds would block on
    // its write, and waitpid would never return. The end comes only because the parent has closed
    // its own write end.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    // A tool killed by a signal gives -1, so a crash cannot pass for an exit code.
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return run;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// tool is started.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class InboxReader : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, which is why this is an array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/lumo-inbox.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        inbox = pattern;
        fs::create_directory(inbox / "incomplete");
        worked = Made(1, facts::kWorkedAnswers, "XY-ansi.app");
        // A copy, so only the handle and the abbreviation differ from the worked example. The
        // abbreviation ZZ with department 2 makes the name ZZ-Vga.app.
        std::array<std::string_view, 20> hostile = facts::kWorkedAnswers;
        hostile[0] = kHostileHandle;
        hostile[1] = "ZZ";
        Write(inbox / kWorked, worked);
        Write(inbox / kHostile, Made(2, hostile, "ZZ-Vga.app"));
        // The hang-up's record after the BBS Number (the door's test of it).
        cut = worked.substr(0, worked.find("Nup: "));
        Write(inbox / kCut, cut);
    }
    void TearDown() override { fs::remove_all(inbox); }

    fs::path inbox;
    std::string worked, cut;
};

// The expected table also fixes the column widths: the longest cell plus two spaces. The hostile
// handle has 9 characters, so the HANDLE column takes 11. The handle is printed as it is here,
// without the quoting of the exports.
TEST_F(InboxReader, ListsEachRecordWithItsDepartmentHandleAndTime) {
    Outcome run = Inbox(inbox, {"list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "TIME                  DEPARTMENT  HANDLE     STATE  FILE\n"
              "2026-12-31 08:34:43Z  Ansi        Nomad      whole  20261231T083443Z-wvpU19MrGW-XY-ansi.app\n"
              "2026-12-31 09:00:00Z  VGA         =1+2,\"q\"\\  whole  20261231T090000Z-Abcdefghij.1-ZZ-Vga.app\n"
              "2026-12-31 09:15:00Z  Ansi        Nomad      cut    incomplete/20261231T091500Z-Qwertyuiop-XY-ansi.app\n");
}

TEST_F(InboxReader, ShowsARecordAsUtf8WithThisSystemsLineEnds) {
    // glibc's own CP437 table as the judge (the record has no control bytes,
    // where it and the PC's glyphs part ways).
    Write(inbox / "expected.cp437", worked);
    // The record's lines end in CR LF; sed takes the CR off so that the lines end as show prints
    // them.
    std::string command = "iconv -f CP437 -t UTF-8 " + (inbox / "expected.cp437").string() + " | sed 's/\\r$//'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) expected.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    // Removed before the tool runs, so that the inbox holds records only.
    fs::remove(inbox / "expected.cp437");

    Outcome run = Inbox(inbox, {"show", kWorked});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.out.find("\nHandle: Nomad\nAbbreviation: XY\nName: Alex Sample\n"), std::string::npos);
    // The last line has a sign that is one byte in the record, F7h, and three in UTF-8, E2 89 88,
    // which is U+2248.
    EXPECT_TRUE(run.out.ends_with("\nCoded By Morvane \xE2\x89\x88)\n")) << run.out.substr(run.out.size() - 40);

    // A cut record is still shown with status 0. It was cut just before "Nup: ", so the BBS Number
    // line is the last one.
    Outcome shown = Inbox(inbox, {"show", kCut});
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(shown.out.ends_with("BBS Number: 555-0199\n"));
}

TEST_F(InboxReader, ExportsCsvWithEveryCellSafe) {
    Outcome run = Inbox(inbox, {"export", "--csv"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // getline takes the LF and leaves the CR, so this checks that each row ends in CR LF
        // before the CR is dropped.
        ASSERT_TRUE(line.ends_with("\r")) << line;
        line.pop_back();
        rows.push_back(line);
    }
    // One header row and three records; a line break let loose by a cell would raise the count.
    ASSERT_EQ(rows.size(), 4u);
    // The Ansi form's questions first, then the ones only the VGA form asks.
    EXPECT_TRUE(rows[0].starts_with("file,state,time,reference,department,Handle,Abbreviation,Name,"
                                    "Voice Phone Number,Data Phone Number,City,Country,Age,Years BBSing,"
                                    "Run a BBS,BBS Name,BBS Number,Nup,Past Affils,Present Affils,How Long,"
                                    "How many pics,Time,Fonts/Full Pics,Comics,"))
        << rows[0];
    EXPECT_TRUE(rows[1].starts_with("20261231T083443Z-wvpU19MrGW-XY-ansi.app,whole,2026-12-31 08:34:43Z,"
                                    "wvpU19MrGW,Ansi,Nomad,XY,Alex Sample,555-0100,555-0101,Riverton,Canada,"
                                    "17,4,Yes,The Attic,555-0199,,None,None,2 years,About 50 lines,3 hours,"
                                    "Full pics,No,"))
        << rows[1];
    // A formula kept as text, the comma and quotes inside one quoted cell.
    EXPECT_NE(rows[2].find(",VGA,\"'=1+2,\"\"q\"\"\\\",ZZ,"), std::string::npos) << rows[2];
    EXPECT_TRUE(rows[3].starts_with("incomplete/20261231T091500Z-Qwertyuiop-XY-ansi.app,cut,")) << rows[3];
    // Four commas after the number mean three empty cells, Nup, Past Affils and Present Affils: a
    // cut record keeps its columns in step with the header.
    EXPECT_NE(rows[3].find(",555-0199,,,,"), std::string::npos) << "the answers not given are empty: " << rows[3];
}

TEST_F(InboxReader, ExportsJsonEscaped) {
    Outcome run = Inbox(inbox, {"export", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("[\n  {\"file\": \"20261231T083443Z-wvpU19MrGW-XY-ansi.app\", \"state\": \"whole\", "
                                    "\"time\": \"2026-12-31 08:34:43Z\", \"reference\": \"wvpU19MrGW\", "
                                    "\"department\": \"Ansi\",\n   \"fields\": [{\"label\": \"Handle\", \"answer\": "
                                    "\"Nomad\"}, {\"label\": \"Abbreviation\", \"answer\": \"XY\"}, "))
        << run.out.substr(0, 400);
    EXPECT_NE(run.out.find("{\"label\": \"Handle\", \"answer\": \"=1+2,\\\"q\\\"\\\\\"}"), std::string::npos);
    // A question answered with nothing stays in the list with an empty string.
    EXPECT_NE(run.out.find("{\"label\": \"Nup\", \"answer\": \"\"}"), std::string::npos);
    EXPECT_TRUE(run.out.ends_with("}]}\n]\n"));
    // Parsed by a JSON reader of its own, where there is one.
    if (::system("command -v python3 >/dev/null") == 0) {
        Write(inbox / ".. json", run.out);
        // The script stands in single quotes for the shell, so its double quotes reach Python
        // untouched, and the handle is passed the same way. A parse error or a failed assert makes
        // Python exit with a nonzero status.
        std::string check = "python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
                            "assert [x[\"state\"] for x in r] == [\"whole\", \"whole\", \"cut\"]; "
                            "assert r[1][\"fields\"][0][\"answer\"] == sys.argv[2]' '" +
                            (inbox / ".. json").string() + "' '=1+2,\"q\"\\'";
        EXPECT_EQ(::system(check.c_str()), 0);
    }
}

TEST_F(InboxReader, ArchivesReadRecordsAsideWithoutReplacingAny) {
    // Archiving moves a record under read/ and keeps its path, so the cut one lands in
    // read/incomplete/.
    EXPECT_EQ(Inbox(inbox, {"archive", kWorked, kCut}).status, 0);
    EXPECT_FALSE(fs::exists(inbox / kWorked));
    EXPECT_FALSE(fs::exists(inbox / kCut));
    EXPECT_TRUE(fs::exists(inbox / "read" / kWorked));
    EXPECT_TRUE(fs::exists(inbox / "read" / kCut));
    // The same name again: kept beside the first.
    Write(inbox / kWorked, "again");
    EXPECT_EQ(Inbox(inbox, {"archive", "--all"}).status, 0);
    // With everything archived only the header is left, its columns shrunk to their titles; what
    // lies under read/ is not listed.
    EXPECT_EQ(Inbox(inbox, {"list"}).out, "TIME  DEPARTMENT  HANDLE  STATE  FILE\n");
    // The second record of the same name gets .1 added to it, and the first keeps both its name
    // and its bytes.
    std::ifstream first(inbox / "read" / kWorked, std::ios::binary), second(inbox / "read" / (std::string(kWorked) + ".1"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), worked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "again");
    EXPECT_TRUE(fs::exists(inbox / "read" / kHostile));

    // Nothing outside the inbox is reached.
    for (const char* outside : {"../x", "/etc/passwd", "incomplete/../../x", ".."}) {
        // The third path starts inside the inbox and climbs out of it, so looking at the first
        // folder alone would not be enough. /etc/passwd normally exists, so its refusal by show
        // does not rest on a missing file.
        EXPECT_EQ(Inbox(inbox, {"archive", outside}).status, 1) << outside;
        EXPECT_EQ(Inbox(inbox, {"show", outside}).status, 1) << outside;
    }
}

}  // namespace
