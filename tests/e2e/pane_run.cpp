// Runs one command in a tmux pane the way an interactive shell would, and keeps
// what a shell would hide: the exact wait status (code or signal) and `stty -g`
// of the terminal before and after. Then it prints a prompt where the cursor
// is, waits for Enter, and ends with the command's own status.
//
//   pane_run DIR [--stdout FILE] [--ignore-xfsz] -- COMMAND ARGS...
//
// Writes DIR/stty.before, DIR/stty.after and DIR/status ("exit N" or
// "signal N"), each complete before the prompt appears.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "pane_run: %s: %s\n", what, std::strerror(errno));
    std::exit(120);
}

// `stty -g` of our terminal (stdin) into path.
void RecordStty(const std::string& path) {
    pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(121);
        execlp("stty", "stty", "-g", static_cast<char*>(nullptr));
        _exit(122);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void WriteFile(const std::string& path, const std::string& text) {
    std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "w");
    if (f == nullptr) Fail("status file");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(part.c_str(), path.c_str());  // whole or absent for a reader polling it
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pane_run DIR [--stdout FILE] [--ignore-xfsz] -- COMMAND...\n");
        return 2;
    }
    std::string dir = argv[1];
    const char* stdoutPath = nullptr;
    bool ignoreXfsz = false;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) stdoutPath = argv[++i];
        else if (std::strcmp(argv[i], "--ignore-xfsz") == 0) ignoreXfsz = true;
    }
    if (i + 1 >= argc) return 2;
    char** command = argv + i + 1;

    RecordStty(dir + "/stty.before");

    // As a shell without job control does while it waits for a command.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        if (ignoreXfsz) std::signal(SIGXFSZ, SIG_IGN);  // survives exec: writes fail with EFBIG instead
        if (stdoutPath != nullptr) {
            int fd = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(123);
            close(fd);
        }
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) Fail("waitpid");
    }
    RecordStty(dir + "/stty.after");
    std::string text = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status));
    WriteFile(dir + "/status", text + "\n");

    const char prompt[] = "PROMPT$ ";
    if (write(1, prompt, sizeof prompt - 1) < 0) {
    }
    char c;
    while (read(0, &c, 1) == 1 && c != '\n' && c != '\r') {
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
