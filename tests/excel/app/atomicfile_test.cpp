// What a save does to the file it replaces, beyond the content: permissions,
// owner, links, other programs' lock files, a concurrent save, and the
// temporary files an interrupted save may leave.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "AtomicFile.h"
#include "TestUtil.h"
#include "Workbook.h"

namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Excel's owner file: the user name as a length byte and 8-bit characters,
// padded to 54 bytes, then again as a 16-bit length and UTF-16 characters.
std::string ExcelOwnerFile(const std::string& ansi, const std::u16string& wide)
{
    std::string bytes(1, char(ansi.size()));
    bytes += ansi;
    bytes.resize(54, ' ');
    bytes += char(wide.size());
    bytes += '\0';
    for (char16_t c : wide) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    bytes.resize(165, ' ');
    return bytes;
}

// Holds our own save lock on a file, as a save in another process would.
struct HeldLock {
    int fd;
    explicit HeldLock(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) { EXPECT_EQ(::flock(fd, LOCK_EX), 0); }
    ~HeldLock() { ::close(fd); }
};

struct IdentityCase {
    const char* name;
    // Lays out the folder and returns the name the save writes to.
    std::function<std::string(const TempDir&)> arrange;
    std::optional<xl::ErrorKind> refused;   // none: the save succeeds
    std::vector<std::string> says;          // words the failure's text holds
    // Checks the folder afterwards (the written or refused name is passed).
    std::function<void(const TempDir&, const std::string&)> check;
    bool needsRoot = false;
};

std::string OldFile(const TempDir& dir, const std::string& name, mode_t mode = 0644)
{
    const std::string file = dir / name;
    WriteBytes(file, "old");
    ::chmod(file.c_str(), mode);
    return file;
}

TEST(AtomicFile, KeepsTheFilesIdentityOrRefusesWithTheReason)
{
    std::optional<HeldLock> held;
    const IdentityCase cases[] = {
        {"mode with unusual bits",
         [](const TempDir& d) { return OldFile(d, "book.xls", 0604); },
         {}, {},
         [](const TempDir&, const std::string& f) { EXPECT_EQ(StatOf(f).st_mode & 07777, 0604u); }},
        {"owner and group of another user",
         [](const TempDir& d) {
             auto f = OldFile(d, "book.xls", 0640);
             EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
             return f;
         },
         {}, {},
         [](const TempDir&, const std::string& f) {
             const auto st = StatOf(f);
             EXPECT_EQ(st.st_uid, 65534u);
             EXPECT_EQ(st.st_gid, 65534u);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         },
         true},
        {"symbolic link into another folder",
         [](const TempDir& d) {
             fs::create_directory(d / "data");
             OldFile(d, "data/real.xls", 0600);
             fs::create_symlink("data/real.xls", d / "book.xls");
             return d / "book.xls";
         },
         {}, {},
         [](const TempDir& d, const std::string& f) {
             EXPECT_TRUE(IsLink(f));
             EXPECT_EQ(ReadBytes(d / "data/real.xls"), "new");
             EXPECT_EQ(StatOf(d / "data/real.xls").st_mode & 07777, 0600u);
             EXPECT_EQ(d.Entries(), (std::vector<std::string>{"book.xls", "data"}));
         }},
        {"chain of links",
         [](const TempDir& d) {
             OldFile(d, "c.xls");
             fs::create_symlink("c.xls", d / "b.xls");
             fs::create_symlink(d / "b.xls", d / "a.xls");
             return d / "a.xls";
         },
         {}, {},
         [](const TempDir& d, const std::string&) {
             EXPECT_TRUE(IsLink(d / "a.xls"));
             EXPECT_TRUE(IsLink(d / "b.xls"));
             EXPECT_EQ(ReadBytes(d / "c.xls"), "new");
         }},
        {"dangling link creates its target",
         [](const TempDir& d) {
             fs::create_symlink("missing.xls", d / "book.xls");
             return d / "book.xls";
         },
         {}, {},
         [](const TempDir& d, const std::string& f) {
             EXPECT_TRUE(IsLink(f));
             EXPECT_EQ(ReadBytes(d / "missing.xls"), "new");
         }},
        {"hard link",
         [](const TempDir& d) {
             auto f = OldFile(d, "book.xls");
             fs::create_hard_link(f, d / "copy.xls");
             return f;
         },
         xl::ErrorKind::CannotWrite, {"book.xls", "hard links"},
         [](const TempDir& d, const std::string&) { EXPECT_EQ(ReadBytes(d / "copy.xls"), "old"); }},
        {"open in LibreOffice",
         [](const TempDir& d) {
             WriteBytes(d / ".~lock.book.xls#", "Петров\\, Иван,ivan,pc7,12.12.2026 10:15,file:///home/ivan/.config/libreoffice/4;");
             return OldFile(d, "book.xls");
         },
         xl::ErrorKind::InUse, {"LibreOffice", "Петров, Иван", "pc7", ".~lock.book.xls#"}, {}},
        {"open in LibreOffice without a full name",
         [](const TempDir& d) {
             WriteBytes(d / ".~lock.book.xls#", ",ivan,pc7,12.12.2026 10:15,file:///home/ivan/.config/libreoffice/4;");
             return OldFile(d, "book.xls");
         },
         xl::ErrorKind::InUse, {"LibreOffice", "ivan"}, {}},
        {"open in Excel",
         [](const TempDir& d) {
             WriteBytes(d / "~$book.xlsx", ExcelOwnerFile("\xC8\xE2\xE0\xED", u"Иван"));
             return OldFile(d, "book.xlsx");
         },
         xl::ErrorKind::InUse, {"Excel", "Иван", "~$book.xlsx"}, {}},
        {"open in LibreOffice through a link",
         [](const TempDir& d) {
             fs::create_directory(d / "data");
             OldFile(d, "data/real.xls");
             fs::create_symlink("data/real.xls", d / "book.xls");
             WriteBytes(d / ".~lock.book.xls#", ",ivan,pc7,12.12.2026 10:15,;");
             return d / "book.xls";
         },
         xl::ErrorKind::InUse, {"LibreOffice"}, {}},
        {"a lock file of a workbook not written yet",
         [](const TempDir& d) {
             WriteBytes(d / ".~lock.new.xls#", ",ivan,pc7,12.12.2026 10:15,;");
             return d / "new.xls";
         },
         {}, {}, {}},
        {"another save holds the file",
         [&held](const TempDir& d) {
             auto f = OldFile(d, "book.xls");
             held.emplace(f);
             return f;
         },
         xl::ErrorKind::InUse, {"another save"}, {}},
        {"changed on disk since it was read",
         [](const TempDir& d) {
             auto f = OldFile(d, "book.xls");
             xl::ReadWholeFile(f, 100);
             WriteBytes(f, "saved meanwhile by someone else");
             return f;
         },
         xl::ErrorKind::InUse, {"changed"},
         [](const TempDir&, const std::string& f) { EXPECT_EQ(ReadBytes(f), "saved meanwhile by someone else"); }},
        {"a folder",
         [](const TempDir& d) {
             fs::create_directory(d / "book.xls");
             return d / "book.xls";
         },
         xl::ErrorKind::CannotWrite, {"folder"}, {}},
        {"a missing folder",
         [](const TempDir& d) { return d / "nowhere/book.xls"; },
         xl::ErrorKind::CannotWrite, {"nowhere"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root to give the file another owner\n";
            continue;
        }
        TempDir dir;
        const std::string file = c.arrange(dir);
        const auto before = dir.Entries();
        std::optional<xl::Error> failure;
        try {
            xl::WriteFileAtomically(file, "new", 300ms);
        } catch (const xl::Error& e) {
            failure = e;
        }
        held.reset();
        if (c.refused) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->kind(), *c.refused) << failure->what();
            EXPECT_EQ(failure->file(), file);
            for (const auto& word : c.says) EXPECT_NE(std::string(failure->what()).find(word), std::string::npos) << failure->what();
            if (fs::is_regular_file(file) && !c.check) EXPECT_EQ(ReadBytes(file), "old");
            EXPECT_EQ(dir.Entries(), before);
        } else {
            ASSERT_FALSE(failure.has_value()) << failure->what();
            EXPECT_EQ(ReadBytes(file), "new");
        }
        if (c.check) c.check(dir, file);
    }
}

TEST(AtomicFile, AWaitingSaveGoesOnWhenTheOtherFinishes)
{
    TempDir dir;
    const std::string file = OldFile(dir, "book.xls");
    auto held = std::make_unique<HeldLock>(file);
    std::thread other([&] {
        std::this_thread::sleep_for(200ms);
        // The other save renames its new file into place, then lets go.
        WriteBytes(dir / "other", "theirs");
        ::rename((dir / "other").c_str(), file.c_str());
        held.reset();
    });
    const auto start = std::chrono::steady_clock::now();
    xl::WriteFileAtomically(file, "new", 3s);
    other.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xls"});
}

TEST(AtomicFile, AFailedProduceLeavesNothingNamedBehind)
{
    TempDir dir;
    const std::string file = OldFile(dir, "book.xls");
    EXPECT_THROW(xl::ReplaceFileAtomically(file, [&](const std::string& temp) {
                     WriteBytes(temp, "half written");
                     EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xls"});
                     throw xl::Error("disk full");
                 }),
                 xl::Error);
    EXPECT_EQ(ReadBytes(file), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xls"});
}

TEST(AtomicFile, TheNextSaveRemovesTemporaryFilesOfKilledSaves)
{
    TempDir dir;
    const std::string file = OldFile(dir, "book.xls");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string deadRun = ".book.xls.~kalvero." + std::to_string(gone) + ".Ab3dE9";
    const std::string liveRun = ".book.xls.~kalvero." + std::to_string(getppid()) + ".Zz0yX1";
    const std::string otherTarget = ".other.xls.~kalvero." + std::to_string(gone) + ".Ab3dE9";
    for (const auto& name : {deadRun, liveRun, otherTarget, std::string(".book.xls.Qw3rTy"),
                             std::string(".book.xls.fresh1"), std::string(".book.xls.notes")})
        WriteBytes(dir / name, "litter?");
    // What earlier versions left is removed once it is surely not being written.
    const struct timespec old[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ::utimensat(AT_FDCWD, (dir / ".book.xls.Qw3rTy").c_str(), old, 0);
    xl::WriteFileAtomically(file, "new");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".book.xls.fresh1", ".book.xls.notes", liveRun, otherTarget,
                                                       "book.xls"}));
}

// An ordinary user saving a file of another owner, in a folder the user may
// write: the owner cannot be kept, the group can when the user belongs to it.
TEST(AtomicFile, AnOrdinaryUserKeepsTheGroupWhereAllowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const struct {
        gid_t fileGroup;
        gid_t expectGroup;
    } cases[] = {{4321, 4321}, {5555, 65534}};   // the user belongs to 65534 and 4321
    for (const auto& c : cases) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string file = OldFile(dir, "book.xls", 0664);
        ASSERT_EQ(::chown(file.c_str(), 1234, c.fileGroup), 0);
        const pid_t child = fork();
        if (child == 0) {
            const gid_t groups[] = {65534, 4321};
            if (::setgroups(2, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
            try {
                xl::WriteFileAtomically(file, "new");
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto st = StatOf(file);
        EXPECT_EQ(ReadBytes(file), "new");
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, c.expectGroup);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
    }
}

}  // namespace
