#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Workbook.h"

namespace xl {
namespace {

Error WriteError(const std::string& path, int err)
{
    return Error(ErrorKind::CannotWrite, std::strerror(err), path);
}

Error ReadError(const std::string& path, int err)
{
    return Error(ErrorKind::CannotRead, std::strerror(err), path);
}

struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// Split into folder and file name; the folder of "book.xls" is ".".
std::string FolderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Failures name shown, the file the user asked for.
void FsyncPath(const std::string& path, int flags, const std::string& shown)
{
    Fd f;
    f.fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (f.fd < 0) throw WriteError(shown, errno);
    if (::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS)
        throw WriteError(shown, errno);
}

}  // namespace

void ReplaceFileAtomically(const std::string& pathIn,
                           const std::function<void(const std::string&)>& produce)
{
    if (pathIn.empty()) throw Error(ErrorKind::CannotWrite, "no file name given");
    std::string path = pathIn;
    // Writing through a symbolic link replaces the file it points at, not the link.
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) path = resolved;
    }
    struct stat old {};
    bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) throw Error(ErrorKind::CannotWrite, "it is a folder", pathIn);

    std::string folder = FolderOf(path);
    std::string temp = folder + "/." + BaseName(path) + ".XXXXXX";
    Fd f;
    f.fd = ::mkstemp(temp.data());
    if (f.fd < 0) {
        const int err = errno;
        throw Error(ErrorKind::CannotWrite, "the folder \"" + folder + "\": " + std::strerror(err), pathIn);
    }
    ::fcntl(f.fd, F_SETFD, FD_CLOEXEC);
    struct Cleanup {
        std::string name;
        bool armed = true;
        ~Cleanup() { if (armed) ::unlink(name.c_str()); }
    } cleanup{temp};

    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(f.fd, mode);
    ::close(f.fd);
    f.fd = -1;

    produce(temp);

    // The producer may have replaced the file; check that something complete is there.
    struct stat st {};
    if (::stat(temp.c_str(), &st) != 0) throw WriteError(pathIn, errno);
    ::chmod(temp.c_str(), mode);
    FsyncPath(temp, O_RDONLY, pathIn);
    if (::rename(temp.c_str(), path.c_str()) != 0) throw WriteError(pathIn, errno);
    cleanup.armed = false;
    // Make the rename itself durable; a failure here no longer endangers the data.
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    ReplaceFileAtomically(path, [&](const std::string& temp) {
        Fd f;
        f.fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (f.fd < 0) throw WriteError(path, errno);
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(f.fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw WriteError(path, errno);
            }
            p += n;
            left -= std::size_t(n);
        }
        if (::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS)
            throw WriteError(path, errno);
        if (::close(f.fd) != 0) {
            f.fd = -1;
            throw WriteError(path, errno);
        }
        f.fd = -1;
    });
}

std::string ReadWholeFile(const std::string& path, std::size_t maxBytes)
{
    Fd f;
    // Non-blocking, so that a named pipe under a workbook's name cannot hang the open.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) throw ReadError(path, errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw ReadError(path, errno);
    if (S_ISDIR(st.st_mode)) throw Error(ErrorKind::CannotRead, "it is a folder, not a workbook", path);
    if (!S_ISREG(st.st_mode)) throw Error(ErrorKind::CannotRead, "it is not a regular file", path);
    if (std::uint64_t(st.st_size) > maxBytes) throw Error(ErrorKind::TooLarge, "the file is larger than any workbook we read", path);
    std::string bytes;
    bytes.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ReadError(path, errno);
        }
        if (n == 0) break;   // the file shrank meanwhile
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace xl
