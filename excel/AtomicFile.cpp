#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Workbook.h"
#include "XmlDocument.h"   // AppendUtf8

namespace xl {
namespace {

Error WriteError(const std::string& path, const std::string& why)
{
    return Error(ErrorKind::CannotWrite, why, path);
}

Error SysWriteError(const std::string& path, const std::string& what, int err)
{
    return WriteError(path, what + ": " + std::strerror(err));
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    void Reset(int f = -1)
    {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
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

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The file a save to path must replace: symbolic links followed one by one, so
// that a dangling link yields the name it points at (that file is created)
// where realpath() would fail.
std::string ResolveLinks(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(std::size_t(PATH_MAX), '\0');
        ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n <= 0 || std::size_t(n) >= target.size()) throw SysWriteError(path, "cannot follow the link", errno ? errno : ENAMETOOLONG);
        target.resize(std::size_t(n));
        p = target[0] == '/' ? target : Join(FolderOf(p), target);
    }
    throw SysWriteError(path, "cannot follow the link", ELOOP);
}

// ------------------------------------------------- versions read from disk --

// Which version of a file this process last read or wrote: a save refuses a
// file that changed since, so that it never drops a save made meanwhile by
// another program or another run of ours.
struct Version {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Version&) const = default;
};

Version VersionOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::mutex gVersionsMutex;
std::map<std::string, Version>& Versions()
{
    static std::map<std::string, Version> versions;
    return versions;
}

// Keyed by the name the file has after links are followed, as both reading
// and saving reach it by that name.
std::string VersionKey(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : ResolveLinks(path);
}

void RememberVersion(const std::string& key, const struct stat& st)
{
    std::lock_guard lock(gVersionsMutex);
    Versions()[key] = VersionOf(st);
}

std::optional<Version> RememberedVersion(const std::string& key)
{
    std::lock_guard lock(gVersionsMutex);
    auto it = Versions().find(key);
    if (it == Versions().end()) return std::nullopt;
    return it->second;
}

// ------------------------------------------------- other programs' locks --

// One field of a LibreOffice lock file: fields end at an unescaped ',' or
// ';', and '\' escapes the next character.
std::vector<std::string> LibreOfficeLockFields(const std::string& text)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            fields.back() += text[++i];
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == ';') {
            break;
        } else if (c != '\n' && c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}


// Excel's owner file starts with the user name as a length byte and 8-bit
// characters (in the writer's code page, unknown here), and repeats it a few
// bytes on as a 16-bit length and UTF-16 characters.  The UTF-16 copy is
// preferred; the 8-bit one only when it is plain ASCII.
std::string ExcelLockUser(const std::string& bytes)
{
    if (bytes.empty()) return {};
    std::size_t n = std::uint8_t(bytes[0]);
    if (n == 0 || n + 1 > bytes.size()) return {};
    for (std::size_t at : {std::size_t(54), std::size_t(55)}) {
        if (at + 2 + 2 * n > bytes.size()) continue;
        std::size_t len = std::uint8_t(bytes[at]) | std::size_t(std::uint8_t(bytes[at + 1])) << 8;
        if (len != n) continue;
        std::string name;
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i) {
            std::uint32_t u = std::uint8_t(bytes[at + 2 + 2 * i]) | std::uint32_t(std::uint8_t(bytes[at + 3 + 2 * i])) << 8;
            if (u < 0x20 || (u >= 0xD800 && u < 0xE000)) ok = false;
            else AppendUtf8(name, u);
        }
        if (ok) return name;
    }
    std::string ansi = bytes.substr(1, n);
    for (char c : ansi)
        if (std::uint8_t(c) < 0x20 || std::uint8_t(c) >= 0x80) return {};
    return ansi;
}

std::optional<std::string> ReadSmallFile(const std::string& path)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (f.fd < 0) return std::nullopt;
    std::string bytes(4096, '\0');
    ssize_t n = ::read(f.fd, bytes.data(), bytes.size());
    bytes.resize(n > 0 ? std::size_t(n) : 0);
    return bytes;
}

// Refuses a file that LibreOffice or Excel has open: saving into it now would
// be overwritten, results and all, when the user saves there.  A lock file is
// looked for beside the name the user gave and beside the file it leads to.
void RefuseWhenOpenElsewhere(const std::string& shown, const std::string& given, const std::string& target)
{
    std::vector<std::string> places{target};
    if (given != target) places.push_back(given);
    for (const std::string& p : places) {
        const std::string folder = FolderOf(p), name = BaseName(p);
        const std::string office = Join(folder, ".~lock." + name + "#");
        if (auto text = ReadSmallFile(office)) {
            auto fields = LibreOfficeLockFields(*text);
            auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
            std::string who = !field(0).empty() ? field(0) : field(1);
            if (!field(2).empty()) who += (who.empty() ? "" : " ") + std::string("on ") + field(2);
            if (!field(3).empty()) who += (who.empty() ? "" : ", ") + std::string("since ") + field(3);
            throw Error(ErrorKind::InUse,
                        "it is open in LibreOffice" + (who.empty() ? std::string() : " (" + who + ")") +
                            "; close it there first (if LibreOffice is not running, delete the lock file \"" +
                            BaseName(office) + "\")",
                        shown);
        }
        const std::string excel = Join(folder, "~$" + name);
        if (auto bytes = ReadSmallFile(excel)) {
            std::string who = ExcelLockUser(*bytes);
            throw Error(ErrorKind::InUse,
                        "it is open in Excel" + (who.empty() ? std::string() : " (" + who + ")") +
                            "; close it there first (if Excel is not running, delete the lock file \"" +
                            BaseName(excel) + "\")",
                        shown);
        }
    }
}

// ------------------------------------------------------- our own lock --

// Holds an advisory lock (flock) on the file being replaced, or on its folder
// while the file does not exist yet, for as long as a save runs.  Another save
// of ours waits for it.  The lock sits on the old file: once that is renamed
// away a waiter may hold a lock on a file nobody will use again, so it checks
// that the name still leads to what it locked, and tries again otherwise.
class SaveLock {
public:
    SaveLock(const std::string& shown, const std::string& given, std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            target_ = ResolveLinks(given);
            struct stat st {};
            exists_ = ::stat(target_.c_str(), &st) == 0;
            bool onFile = exists_ && S_ISREG(st.st_mode);
            Fd f(::open(onFile ? target_.c_str() : FolderOf(target_).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | (onFile ? 0 : O_DIRECTORY)));
            if (f.fd < 0 && onFile) {
                // Unreadable but replaceable: lock the folder instead.
                onFile = false;
                f.Reset(::open(FolderOf(target_).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
            }
            if (f.fd < 0) throw SysWriteError(shown, "cannot open the folder " + FolderOf(target_), errno);
            if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat now {};
                bool same = ResolveLinks(given) == target_ &&
                            (onFile ? ::stat(target_.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev
                                    : (::stat(target_.c_str(), &now) == 0) == exists_);
                if (same) {
                    fd_.Reset(f.fd);
                    f.fd = -1;
                    return;
                }
                continue;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                // A file system without locks: save unguarded rather than not at all.
                if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return;
                throw SysWriteError(shown, "cannot lock the file", errno);
            }
            if (std::chrono::steady_clock::now() >= deadline)
                throw Error(ErrorKind::InUse,
                            "another save into it is still in progress (waited " +
                                std::to_string(wait.count() / 1000) + "." + std::to_string(wait.count() % 1000 / 100) +
                                " s); try again when it has finished",
                            shown);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    const std::string& Target() const { return target_; }
    bool Exists() const { return exists_; }

private:
    Fd fd_;   // closing it releases the lock
    std::string target_;
    bool exists_ = false;
};

// ------------------------------------------------------ temporary files --

constexpr std::string_view kTempMark = ".~kalvero.";

// ".NAME.~kalvero.PID.XXXXXX"
std::string TempNameFor(const std::string& target)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kChars[rd() % (sizeof kChars - 1)];
    return Join(FolderOf(target), "." + BaseName(target) + std::string(kTempMark) + std::to_string(::getpid()) + "." + suffix);
}

bool SixLettersOrDigits(std::string_view s)
{
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Removes temporary files that earlier saves of target left behind when they
// were killed: ours whose process is gone, and those of the earlier versions
// of this program (".NAME.XXXXXX") once they are an hour old, old enough that
// no save can still be writing them.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target), prefix = "." + BaseName(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n.size() <= prefix.size() || n.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = n.substr(prefix.size());
        const std::string path = Join(folder, std::string(n));
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (rest.substr(0, kTempMark.size()) == kTempMark) {
            rest.remove_prefix(kTempMark.size());
            auto dot = rest.find('.');
            if (dot == std::string_view::npos || !SixLettersOrDigits(rest.substr(dot + 1))) continue;
            long pid = 0;
            for (char c : rest.substr(0, dot)) {
                if (c < '0' || c > '9' || pid > 1 << 24) { pid = -1; break; }
                pid = pid * 10 + (c - '0');
            }
            if (pid <= 0 || pid == ::getpid()) continue;
            if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlink(path.c_str());
        } else if (rest.size() == 7 && rest[0] == '.' && SixLettersOrDigits(rest.substr(1))) {
            if (std::time(nullptr) - st.st_mtime > 3600) ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

// The name of the temporary file that a signal handler must remove, while
// there is one.  One slot: a second save running at the same time in another
// thread goes without (its temporary file, if named, is removed at the next
// save of that target).
char gSignalTemp[PATH_MAX + 1];
volatile std::sig_atomic_t gSignalTempSet = 0;
std::atomic<bool> gSignalSlotBusy{false};

extern "C" void RemoveTemporaryAndDie(int sig)
{
    if (gSignalTempSet) ::unlink(gSignalTemp);
    // The handler was installed with SA_RESETHAND: the signal, blocked until
    // we return, then ends the process as it would have without us.
    ::raise(sig);
}

// Registers a named temporary file for removal on a signal, for its lifetime.
class SignalGuard {
public:
    explicit SignalGuard(const std::string& name)
    {
        if (name.size() > PATH_MAX || gSignalSlotBusy.exchange(true)) return;
        std::memcpy(gSignalTemp, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gSignalTempSet = 1;
        owned_ = true;
    }
    ~SignalGuard() { Release(); }
    void Release()
    {
        if (!owned_) return;
        gSignalTempSet = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gSignalSlotBusy = false;
        owned_ = false;
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    bool owned_ = false;
};

// The new content on its way in.  Preferably an unnamed file (O_TMPFILE) that
// a kill at any moment takes with it; it gets a name only just before the
// rename.  The producer reaches it through /proc/self/fd.  Where the file
// system or /proc does not allow that, a named file with a recognisable name.
class TempFile {
public:
    TempFile(const std::string& shown, const std::string& target) : shown_(shown), target_(target)
    {
        const std::string folder = FolderOf(target);
#ifdef O_TMPFILE
        fd_.Reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (fd_.fd >= 0) {
            producerName_ = "/proc/self/fd/" + std::to_string(fd_.fd);
            struct stat a {}, b {};
            if (::fstat(fd_.fd, &a) == 0 && ::stat(producerName_.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
                a.st_dev == b.st_dev)
                return;
            fd_.Reset();
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = TempNameFor(target);
            signal_.emplace(name_);
            // Mode 0666 less the umask, as for any new file; the original's bits follow later.
            fd_.Reset(::open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666));
            if (fd_.fd >= 0) break;
            signal_.reset();
            if (errno != EEXIST) throw SysWriteError(shown, "cannot write into the folder " + folder, errno);
        }
        if (fd_.fd < 0) throw SysWriteError(shown, "cannot write into the folder " + folder, EEXIST);
        producerName_ = name_;
    }

    ~TempFile()
    {
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& ProducerName() const { return producerName_; }
    int Descriptor() const { return fd_.fd; }

    // A producer may have replaced a named file rather than writing into it.
    void Reopen()
    {
        if (name_.empty()) return;
        fd_.Reset(::open(name_.c_str(), O_RDWR | O_CLOEXEC));
        if (fd_.fd < 0) throw SysWriteError(shown_, "the new content vanished", errno);
    }

    // Gives the content target's name.  An unnamed file is first linked in
    // under a temporary name (link() cannot replace a file), then renamed.
    void Commit()
    {
        if (name_.empty()) {
            for (int attempt = 0;; ++attempt) {
                name_ = TempNameFor(target_);
                signal_.emplace(name_);
                if (::linkat(AT_FDCWD, producerName_.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                const int err = errno;
                signal_.reset();
                name_.clear();
                if (err != EEXIST || attempt > 100) throw SysWriteError(shown_, "cannot write into the folder " + FolderOf(target_), err);
            }
        }
        if (::rename(name_.c_str(), target_.c_str()) != 0) throw SysWriteError(shown_, "cannot replace the file", errno);
        name_.clear();
        signal_.reset();
    }

private:
    std::string shown_, target_;
    std::string name_;           // the temporary file's name while it has one
    std::string producerName_;
    Fd fd_;
    std::optional<SignalGuard> signal_;
};

}  // namespace

void ReplaceFileAtomically(const std::string& path, const std::function<void(const std::string&)>& produce,
                           std::chrono::milliseconds lockWait)
{
    if (path.empty()) throw Error(ErrorKind::CannotWrite, "cannot write a workbook without a file name");

    SaveLock lock(path, path, lockWait);
    const std::string& target = lock.Target();
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) throw WriteError(path, "it is a folder");
    if (exists && !S_ISREG(old.st_mode)) throw WriteError(path, "it is not a regular file");
    if (exists) {
        RefuseWhenOpenElsewhere(path, path, target);
        if (auto seen = RememberedVersion(VersionKey(target)); seen && !(*seen == VersionOf(old)))
            throw Error(ErrorKind::InUse,
                        "it was changed on disk since it was opened here (saved by another program or run?); "
                        "open it again and repeat the save",
                        path);
        // A rename gives the new content to this name only; the file's other
        // names would keep the old content without a word.  Writing into the
        // shared file instead would give up the promise that a failed or
        // killed save leaves the old content whole.  Hard-linked workbooks are
        // rare; refusing, with the reason, is the honest choice.
        if (old.st_nlink > 1)
            throw WriteError(path, "it has " + std::to_string(old.st_nlink) +
                                       " names (hard links); replacing it would leave the others with the old "
                                       "content; save under another name");
    }
    RemoveStaleTemporaries(target);

    TempFile temp(path, target);
    produce(temp.ProducerName());
    temp.Reopen();

    const int fd = temp.Descriptor();
    if (exists) {
        // Owner and group where the process may (root may; a member of the
        // file's group may keep the group), then the permission bits: a change
        // of owner clears set-user-ID bits.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) throw SysWriteError(path, "cannot set the permissions", errno);
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) throw SysWriteError(path, "cannot write", errno);
    struct stat written {};
    const bool stamped = ::fstat(fd, &written) == 0;

    temp.Commit();
    if (stamped) RememberVersion(VersionKey(target), written);
    // Make the rename itself durable; a failure here no longer endangers the data.
    Fd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, std::chrono::milliseconds lockWait)
{
    ReplaceFileAtomically(
        path,
        [&](const std::string& temp) {
            Fd f(::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (f.fd < 0) throw SysWriteError(path, "cannot write", errno);
            const char* p = bytes.data();
            std::size_t left = bytes.size();
            while (left > 0) {
                ssize_t n = ::write(f.fd, p, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw SysWriteError(path, "cannot write", errno);
                }
                p += n;
                left -= std::size_t(n);
            }
            const int fdToClose = f.fd;
            f.fd = -1;
            if (::close(fdToClose) != 0) throw SysWriteError(path, "cannot write", errno);
        },
        lockWait);
}

std::string ReadWholeFile(const std::string& path, std::size_t maxBytes)
{
    // Non-blocking, so that a named pipe under a workbook's name cannot hang the open.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (f.fd < 0) throw Error(ErrorKind::CannotRead, std::string("cannot open it: ") + std::strerror(errno), path);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw Error(ErrorKind::CannotRead, std::string("cannot open it: ") + std::strerror(errno), path);
    if (S_ISDIR(st.st_mode)) throw Error(ErrorKind::CannotRead, "it is a folder, not a workbook", path);
    if (!S_ISREG(st.st_mode)) throw Error(ErrorKind::CannotRead, "it is not a regular file", path);
    if (std::uint64_t(st.st_size) > maxBytes) throw Error(ErrorKind::TooLarge, "the file is too large for a workbook", path);
    std::string bytes;
    bytes.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(ErrorKind::CannotRead, std::string("cannot read it: ") + std::strerror(errno), path);
        }
        if (n == 0) break;   // the file shrank meanwhile
        got += std::size_t(n);
    }
    bytes.resize(got);
    RememberVersion(VersionKey(path), st);
    return bytes;
}

void RemoveTemporaryFileOnSignals()
{
    struct sigaction sa {};
    sa.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal the caller's parent chose to ignore (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace xl
