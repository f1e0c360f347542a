#include "pc/terminal/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/cp437.h"
#include "pc/pc.h"

namespace pc::terminal {

int DosError(int e) {
    switch (e) {
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    default: return e & 0xFF;
    }
}

bool NameToUtf8(const std::uint8_t* name, std::size_t length, char* out, std::size_t outSize) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == 0 || outSize - n < 5) return false;
        n += cp437::EncodeUtf8(cp437::ToUnicode(name[i]), out + n);
    }
    out[n] = 0;
    return true;
}

}  // namespace pc::terminal

namespace pc {

int CreateFile(const std::uint8_t* name, std::size_t length, FileHandle& handle) {
    char path[1024];
    if (!terminal::NameToUtf8(name, length, path, sizeof path)) return length == 0 ? kFileNotFound : kPathNotFound;
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return terminal::DosError(errno);
    // An existing file keeps its old mode through O_TRUNC; records are private.
    if (::fchmod(fd, 0600) != 0 && errno != EPERM) {
        int code = terminal::DosError(errno);
        ::close(fd);
        return code;
    }
    handle = fd;
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* data, std::size_t length, std::size_t& written) {
    written = 0;
    while (written < length) {
        ssize_t n = ::write(handle, data + written, length - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full disk, a file size limit or a failing device: what reached the
        // file is reported and the caller sees a short write.
        if (n == 0 || written > 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO) return 0;
        return terminal::DosError(errno);
    }
    return 0;
}

int CloseFile(FileHandle handle) {
    // Linux frees the descriptor even when close is interrupted.
    if (::close(handle) != 0 && errno != EINTR) return terminal::DosError(errno);
    return 0;
}

}  // namespace pc
