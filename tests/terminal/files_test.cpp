/*
 * Runs the program's create, write and close calls against the real file system and checks the DOS
 * code they return, the count written and what is left on disk. The folder tests work in a fresh
 * temporary folder made the current directory, because the records have relative names. A derived
 * fixture plants something at the record's name first and runs the create in a child process,
 * whose exit status carries the code back. Tests that need a second user or a special mount are
 * skipped when not run as root.
 */
#include "pc/terminal/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pc/pc.h"

namespace {

// Several errno values share one DOS code: 2 for a missing file, 3 for a bad path, 4 for too many
// open files, 5 for access denied, 6 for a bad handle. Those without a match keep their low byte,
// so 300 becomes 300 - 256 = 44.
TEST(Files, ErrnoBecomesTheDosCode) {
    const std::pair<int, int> table[] = {
        {0, 0},           {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},
        {ENFILE, 4},      {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {ETXTBSY, 5},
        {EEXIST, 5},      {EBADF, 6},   {ENOSPC, ENOSPC}, {EIO, EIO},    {300, 300 & 0xFF},
    };
    for (auto [e, dos] : table) EXPECT_EQ(pc::terminal::DosError(e), dos) << e;
}

// Gives each test an empty folder of its own as the current directory. That directory belongs to
// the whole process, so these tests cannot run side by side in threads.
class FilesInFolder : public testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/lumo-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the folder before removing it, so that the process does not stay in a directory
        // that is gone.
        ASSERT_EQ(chdir("/"), 0);
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The name goes in as code page 437 bytes with a length, not as UTF-8.
    static int Create(const std::string& cp437, pc::FileHandle& h) {
        return pc::CreateFile(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size(), h);
    }
    std::string folder_;
};

TEST_F(FilesInFolder, CreateMakesAPrivateFileNamedInUtf8) {
    pc::FileHandle h = -1;
    ASSERT_EQ(Create("XY-\x89.app", h), 0);  // 89h is e with diaeresis
    std::size_t written = 0;
    ASSERT_EQ(pc::WriteFile(h, reinterpret_cast<const std::uint8_t*>("abc"), 3, written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(pc::CloseFile(h), 0);
    struct stat st {};
    // Looked up by the UTF-8 name: the single byte 89h has become C3 AB on disk.
    ASSERT_EQ(stat("XY-\xc3\xab.app", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 3);
}

TEST_F(FilesInFolder, CreateEmptiesAnExistingFileAndMakesItPrivate) {
    int fd = open("old.app", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "old contents", 12), 12);
    // The mode given to open is narrowed by the umask; fchmod sets exactly 0644, so the 0600 found
    // later must come from the create.
    fchmod(fd, 0644);
    close(fd);
    pc::FileHandle h = -1;
    ASSERT_EQ(Create("old.app", h), 0);
    EXPECT_EQ(pc::CloseFile(h), 0);
    struct stat st {};
    ASSERT_EQ(stat("old.app", &st), 0);
    // All 12 old bytes are gone although nothing was written after the create.
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each failure takes a different errno through the table: a missing parent folder is ENOENT and
// gives 2, a folder at the name gives 5, a name of 300 bytes is over the usual limit of 255 and
// gives 3, and handle -1 gives 6.
TEST_F(FilesInFolder, FailuresGiveDosCodes) {
    ASSERT_EQ(mkdir("folder.app", 0700), 0);
    pc::FileHandle h = -1;
    EXPECT_EQ(Create("no-such-folder/x.app", h), 2);
    EXPECT_EQ(Create("folder.app", h), 5);
    EXPECT_EQ(Create(std::string(300, 'n'), h), 3);
    EXPECT_EQ(pc::CloseFile(-1), 6);
    std::size_t written = 0;
    EXPECT_EQ(pc::WriteFile(-1, reinterpret_cast<const std::uint8_t*>("x"), 1, written), 6);
}

// Unix lets a process go on writing to an unlinked file, and the data vanishes at the close.
// WriteFile must report this instead, with code 2 and a count of 0, so that an answer is not taken
// as saved.
TEST_F(FilesInFolder, AWriteToARecordWhoseNameIsGoneFails) {
    pc::FileHandle h = -1;
    ASSERT_EQ(Create("XY-ansi.app", h), 0);
    std::size_t written = 0;
    ASSERT_EQ(pc::WriteFile(h, reinterpret_cast<const std::uint8_t*>("head"), 4, written), 0);
    ASSERT_EQ(unlink("XY-ansi.app"), 0);
    EXPECT_EQ(pc::WriteFile(h, reinterpret_cast<const std::uint8_t*>("Nup"), 3, written), 2);
    EXPECT_EQ(written, 0u);
    pc::CloseFile(h);
}

// DOS reports a full disk as success with a count below the one asked for, so the code is 0 and
// the caller has to compare the counts. The count starts at 99 to show that the call sets it to 0
// itself.
TEST(Files, AFullDiskIsAShortWrite) {
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    std::size_t written = 99;
    EXPECT_EQ(pc::WriteFile(fd, reinterpret_cast<const std::uint8_t*>("data"), 4, written), 0);
    EXPECT_EQ(written, 0u);
    close(fd);
}

TEST_F(FilesInFolder, AFileSizeLimitIsAShortWrite) {
    // The size limit and the ignored signal hold for the whole process, so they are set in a
    // child. Its exit code, 10 to 14, tells which step failed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills a process that writes past its limit; ignored, it lets the
        // write return an error.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        pc::FileHandle h = -1;
        if (Create("big.app", h) != 0) _exit(10);
        std::size_t written = 0;
        std::string data(25, 'x');
        // Of 25 bytes the 10 that fit are written and the code is still 0. The next write has no
        // room at all and gives code 0 with a count of 0.
        if (pc::WriteFile(h, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), written) != 0) _exit(11);
        if (written != 10) _exit(12);
        if (pc::WriteFile(h, reinterpret_cast<const std::uint8_t*>("y"), 1, written) != 0 || written != 0) _exit(13);
        _exit(pc::CloseFile(h) == 0 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What already stands at the record's name decides the create. Each create runs
// in a child of its own with an alarm, so one that hangs fails instead of
// hanging the suite, and one that runs as another user can.
class PlantedAtTheName : public FilesInFolder {
public:
    // Lets go of what the plants hold open, then has the base class remove the folder.
    void TearDown() override {
        for (int fd : open_) close(fd);
        FilesInFolder::TearDown();
    }
    // The code of a create of XY-ansi.app in another process; -1 if it hung.
    static int CreateElsewhere(uid_t asUser = 0) {
        pid_t child = fork();
        if (child == 0) {
            // A create that blocks, as opening a FIFO for writing does while nobody reads it, is
            // killed by SIGALRM after 5 seconds. The child then has not exited normally, and the
            // result is -1.
            alarm(5);
            // 200 is none of the codes the tests expect, so a failed change of user is not taken
            // for a refused create.
            if (asUser != 0 && setuid(asUser) != 0) _exit(200);
            pc::FileHandle h = -1;
            // The DOS code becomes the exit status; a file that was opened is closed by the exit.
            // 11 is the length of the name.
            _exit(pc::CreateFile(reinterpret_cast<const std::uint8_t*>("XY-ansi.app"), 11, h));
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A file that cannot be opened also gives "", so an empty result alone does not prove that the
    // file is there; the check for an emptied record looks at the mode as well.
    static std::string Contents(const std::string& path) {
        std::string s;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
            std::fclose(f);
        }
        return s;
    }
    static void Put(const std::string& path, const char* text, mode_t mode) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
        // Sets the mode again because the umask may have taken bits from the one given to open,
        // such as the write bits of 0666.
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    // lstat describes a link itself and not its target, so the tests can see whether the link
    // still stands. 0 means there is nothing at the path.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }
    // Descriptors a plant needs open while the create runs: a FIFO's reader, a bound socket, a
    // first run's record. They are closed after each case.
    std::vector<int> open_;
};

// Walks through what can stand at the name. Only an empty place and an old record of our own give
// 0; a link, FIFO, socket, folder, second hard link or record in use gives 5, and where the case
// can tell, what was there is checked to be unchanged.
TEST_F(PlantedAtTheName, OnlyARegularFileOfOurOwnIsEverWritten) {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    const std::string outside = folder_ + "/elsewhere/target";
    struct Case {
        const char* what;
        std::function<void(PlantedAtTheName&)> plant;
        int code;
        // What must hold afterwards; a problem in words, or "".
        std::function<std::string(PlantedAtTheName&)> after;
    };
    const Case cases[] = {
        {"nothing", [](PlantedAtTheName&) {}, 0,
         [](PlantedAtTheName&) { return (Mode("XY-ansi.app") & 07777) == 0600 ? "" : "not a private file"; }},
        {"an old record of ours, world-readable",
         [](PlantedAtTheName&) { Put("XY-ansi.app", "old", 0644); }, 0,
         [](PlantedAtTheName&) {
             return Contents("XY-ansi.app").empty() && (Mode("XY-ansi.app") & 07777) == 0600 ? "" : "not emptied and private";
         }},
        {"a link to a file outside",
         [&](PlantedAtTheName&) {
             Put(outside, "precious", 0644);
             ASSERT_EQ(symlink(outside.c_str(), "XY-ansi.app"), 0);
         },
         5,
         [&](PlantedAtTheName&) {
             // The target must keep its bytes and its mode, and the link must still be a link:
             // replacing it with a new file would fail too.
             return Contents(outside) == "precious" && (Mode(outside) & 07777) == 0644 && S_ISLNK(Mode("XY-ansi.app"))
                        ? ""
                        : "the link's target or the link was touched";
         }},
        {"a dangling link",
         [&](PlantedAtTheName&) { ASSERT_EQ(symlink(outside.c_str(), "XY-ansi.app"), 0); }, 5,
         [&](PlantedAtTheName&) { return Mode(outside) == 0 ? "" : "a file appeared at the link's target"; }},
        {"a FIFO nobody reads",
         [](PlantedAtTheName&) { ASSERT_EQ(mkfifo("XY-ansi.app", 0644), 0); }, 5,
         [](PlantedAtTheName&) { return S_ISFIFO(Mode("XY-ansi.app")) ? "" : "the FIFO is gone"; }},
        {"a FIFO with a reader",
         [](PlantedAtTheName& t) {
             ASSERT_EQ(mkfifo("XY-ansi.app", 0644), 0);
             // With a reader present, an open for writing succeeds at once, so here the refusal
             // has to come from the kind of file and not from a failed open. O_NONBLOCK lets the
             // reader open without waiting for a writer.
             t.open_.push_back(open("XY-ansi.app", O_RDONLY | O_NONBLOCK));
         },
         5, [](PlantedAtTheName&) { return ""; }},
        {"a socket",
         [](PlantedAtTheName& t) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, "XY-ansi.app");
             // bind is what makes the socket's entry in the folder.
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             t.open_.push_back(s);
         },
         5, [](PlantedAtTheName&) { return ""; }},
        {"a hard link to a file outside",
         [&](PlantedAtTheName&) {
             Put(outside, "precious", 0644);
             // A hard link is an ordinary file of the same owner, with nothing to see in its type;
             // emptying it or changing its mode would do the same to the file outside.
             ASSERT_EQ(link(outside.c_str(), "XY-ansi.app"), 0);
         },
         5,
         [&](PlantedAtTheName&) {
             return Contents(outside) == "precious" && (Mode(outside) & 07777) == 0644 ? "" : "the other name's file was touched";
         }},
        {"a folder", [](PlantedAtTheName&) { ASSERT_EQ(mkdir("XY-ansi.app", 0755), 0); }, 5,
         [](PlantedAtTheName&) { return ""; }},
        {"the record another run is writing",
         [](PlantedAtTheName& t) {
             pc::FileHandle h = -1;
             // The first handle stays open in this process while the child tries the same name, as
             // two runs at once would. The file is regular, private and ours, so only its being in
             // use sets it apart from an old record.
             ASSERT_EQ(pc::CreateFile(reinterpret_cast<const std::uint8_t*>("XY-ansi.app"), 11, h), 0);
             ASSERT_EQ(write(h, "first run", 9), 9);
             t.open_.push_back(h);
         },
         5, [](PlantedAtTheName&) { return Contents("XY-ansi.app") == "first run" ? "" : "the first run's record was touched"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the name and the outside target for the next case; -r because the plant may be a
        // folder.
        std::string command = "rm -rf XY-ansi.app '" + outside + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        c.plant(*this);
        EXPECT_EQ(CreateElsewhere(), c.code);
        EXPECT_EQ(c.after(*this), "");
        // Only after the create and the checks, since closing earlier would undo the plant.
        // Clearing the list keeps TearDown from closing the same numbers again.
        for (int fd : open_) close(fd);
        open_.clear();
    }
}

// Someone else's world-writable file: it cannot be made private, so it is left
// as it was, contents and mode, and the create fails.
TEST_F(PlantedAtTheName, AFileThatCannotBeMadePrivateIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the create as another user";
    // mkdtemp makes the folder 0700; without search permission for others, user 65534 could not
    // reach the file, and the create would fail for the wrong reason.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    // With 0666 the other user may open the file for writing, but only its owner or root may
    // change its mode, so it is the chmod that fails.
    Put("XY-ansi.app", "someone's", 0666);
    EXPECT_EQ(CreateElsewhere(65534), 5);
    EXPECT_EQ(Contents("XY-ansi.app"), "someone's");
    EXPECT_EQ(Mode("XY-ansi.app") & 07777, 0666u);
}

// Root can make anyone's file 0600, but its owner would still read the
// password: a file of someone else's is refused whoever runs the program.
TEST_F(PlantedAtTheName, SomeoneElsesFileIsLeftAloneEvenByRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant another user's file";
    Put("XY-ansi.app", "someone's", 0600);
    ASSERT_EQ(chown("XY-ansi.app", 65534, 65534), 0);
    // No user is given, so the create runs as root, which could open and change this file; the
    // refusal must come from the owner.
    EXPECT_EQ(CreateElsewhere(), 5);
    EXPECT_EQ(Contents("XY-ansi.app"), "someone's");
}

// A name that comes and goes while the create runs: another user's file linked
// in at the record's name between any two steps must never be written.
TEST_F(PlantedAtTheName, AHardLinkPlantedDuringTheCreateIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant another user's file";
    Put("victim", "precious", 0644);
    ASSERT_EQ(chown("victim", 65534, 65534), 0);
    pid_t racer = fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        // Ends the racer even if the test itself stops before it reaches the kill.
        alarm(20);
        for (;;) {
            // Both calls may fail and are not checked: link does so when the create has just made
            // the name, and the unlink then removes that record.
            link("victim", "XY-ansi.app");
            unlink("XY-ansi.app");
        }
    }
    int written = 0;
    for (int i = 0; i < 3000; ++i) {
        pc::FileHandle h = -1;
        // A refusal is a proper result here, met whenever the victim's link stands at the name, so
        // the loop just tries again.
        if (pc::CreateFile(reinterpret_cast<const std::uint8_t*>("XY-ansi.app"), 11, h) != 0) continue;
        std::size_t n = 0;
        // The result is not checked, because the racer may already have removed the name, which
        // makes the write fail. What counts is that the bytes never land in the victim.
        pc::WriteFile(h, reinterpret_cast<const std::uint8_t*>("Nup: secret"), 11, n);
        pc::CloseFile(h);
        ++written;
    }
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
    EXPECT_EQ(Contents("victim"), "precious");
    EXPECT_EQ(Mode("victim") & 07777, 0644u);
    // Counts the creates that succeeded. With none in 3000 tries nothing would have been written,
    // and the checks on the victim would pass without proving anything.
    EXPECT_GT(written, 0) << "the race left no create through: nothing was tried";
}

// Where chmod is taken and does nothing, a record would be readable by all.
TEST_F(FilesInFolder, AFileSystemThatIgnoresChmodIsRefused) {
    if (geteuid() != 0 || std::system("command -v bindfs >/dev/null") != 0)
        GTEST_SKIP() << "needs root and bindfs";
    ASSERT_EQ(mkdir("real", 0755), 0);
    ASSERT_EQ(mkdir("mount", 0755), 0);
    // The mount accepts a chmod without carrying it out and gives new files 0666, so the create
    // has to look at the resulting mode and not at chmod's return value.
    ASSERT_EQ(std::system("bindfs --chmod-ignore --create-with-perms=0666 real mount"), 0);
    pc::FileHandle h = -1;
    // The code is kept and checked only after the unmount: an assertion that left the test here
    // would leave the mount standing when TearDown removes the folder.
    const int code = Create("mount/XY-ansi.app", h);
    if (code == 0) pc::CloseFile(h);
    struct stat st {};
    const bool made = stat("real/XY-ansi.app", &st) == 0;
    EXPECT_EQ(std::system("fusermount -u mount || umount mount"), 0);
    EXPECT_EQ(code, 5);
    ASSERT_TRUE(made);
    // The file was made before its mode could be found wrong, so it stays behind, but empty: the
    // create failed before an answer could be written.
    EXPECT_EQ(st.st_size, 0);
}

}  // namespace
