#include "pc/terminal/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
    // Only a regular file of our own is ever written. A link is refused rather
    // than replaced: its target is someone's file, and the link may be theirs.
    // Non-blocking, so that a FIFO planted here cannot hold the open for good.
    // A first look keeps devices and the like from being opened at all.
    struct stat st {};
    if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kAccessDenied;
    // Whether the file is new is told by the open itself, not by that look: a
    // file or hard link planted between the two must not pass as ours.
    int fd = -1;
    bool created = false;
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;  // gone again: create it after all
        }
        if (fd < 0 && errno != EINTR) break;
    }
    if (fd < 0) return errno == ELOOP || errno == ENXIO || errno == EEXIST ? kAccessDenied : terminal::DosError(errno);
    // Nothing is emptied until the file is known to be a regular one, no other
    // run is writing it and it is private: the password must not be readable
    // by others, and a refused file keeps what it held.
    int code = 0;
    if (::fstat(fd, &st) != 0) {
        code = terminal::DosError(errno);
    } else if (!S_ISREG(st.st_mode)) {
        code = kAccessDenied;
    } else if (!created && (st.st_uid != ::geteuid() || st.st_nlink > 1)) {
        // Someone else's file stays theirs to read even at 0600 (root could
        // chmod it), and a hard link would put the record under other names.
        code = kAccessDenied;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        code = kAccessDenied;  // another run's record; a file system that cannot lock goes on unlocked
    } else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        code = terminal::DosError(errno);  // someone else's file: EPERM, access denied
    } else if (::fstat(fd, &st) != 0) {
        code = terminal::DosError(errno);
    } else if ((st.st_mode & 077) != 0) {
        // A file system that takes chmod and does nothing (FAT mounted quiet,
        // some network ones) would leave the password for others to read.
        code = kAccessDenied;
    } else if (::ftruncate(fd, 0) != 0) {
        code = terminal::DosError(errno);
    }
    if (code != 0) {
        ::close(fd);
        return code;
    }
    handle = fd;  // the lock goes with the descriptor, at the close or the end of the process
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* data, std::size_t length, std::size_t& written) {
    written = 0;
    // A record whose name is gone (its folder removed under it) would take the
    // answers into nothing: say so now rather than at the next create.
    struct stat st {};
    if (::fstat(handle, &st) != 0) return terminal::DosError(errno);
    if (S_ISREG(st.st_mode) && st.st_nlink == 0) return kFileNotFound;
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
