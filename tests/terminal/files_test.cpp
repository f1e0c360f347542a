#include "pc/terminal/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/pc.h"

namespace {

TEST(Files, ErrnoBecomesTheDosCode) {
    const std::pair<int, int> table[] = {
        {0, 0},           {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},
        {ENFILE, 4},      {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {ETXTBSY, 5},
        {EEXIST, 5},      {EBADF, 6},   {ENOSPC, ENOSPC}, {EIO, EIO},    {300, 300 & 0xFF},
    };
    for (auto [e, dos] : table) EXPECT_EQ(pc::terminal::DosError(e), dos) << e;
}

class FilesInFolder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumo-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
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
    ASSERT_EQ(stat("XY-\xc3\xab.app", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 3);
}

TEST_F(FilesInFolder, CreateEmptiesAnExistingFileAndMakesItPrivate) {
    int fd = open("old.app", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "old contents", 12), 12);
    fchmod(fd, 0644);
    close(fd);
    pc::FileHandle h = -1;
    ASSERT_EQ(Create("old.app", h), 0);
    EXPECT_EQ(pc::CloseFile(h), 0);
    struct stat st {};
    ASSERT_EQ(stat("old.app", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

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

TEST(Files, AFullDiskIsAShortWrite) {
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    std::size_t written = 99;
    EXPECT_EQ(pc::WriteFile(fd, reinterpret_cast<const std::uint8_t*>("data"), 4, written), 0);
    EXPECT_EQ(written, 0u);
    close(fd);
}

TEST_F(FilesInFolder, AFileSizeLimitIsAShortWrite) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        pc::FileHandle h = -1;
        if (Create("big.app", h) != 0) _exit(10);
        std::size_t written = 0;
        std::string data(25, 'x');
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

}  // namespace
