#pragma once
// Whole-file writes that either replace the target completely or leave it as
// it was, and that keep what makes the file the user's own: the new content
// goes to a temporary file in the target's folder, is flushed to disk, takes
// the original's permission bits (and owner and group, where the process may)
// and is renamed over the target.
//
// Every workbook write of the program goes through here, so this is also
// where a save
//  - follows a symbolic link to the file it names (a dangling link creates
//    that file), so the link stays a link;
//  - refuses a file with more than one name (hard links): a rename would give
//    only this name the new content and silently split the file in two;
//  - refuses a file that LibreOffice (".~lock.NAME#") or Excel ("~$NAME")
//    holds open, naming the program and the user in its lock file;
//  - takes an advisory lock on the file, so that another save of ours waits
//    for this one, a bounded time, then fails;
//  - refuses a file that changed on disk since this process read it (another
//    program or another run saved it meanwhile: writing our copy would drop
//    that save without a word);
//  - leaves nothing behind when killed: the temporary file has no name until
//    the moment of the rename where the file system allows it (O_TMPFILE);
//    otherwise it carries a recognisable name, is removed on SIGINT, SIGTERM
//    and SIGHUP (see RemoveTemporaryFileOnSignals) and, after kill -9, at the
//    next save of the same target.
// Failures throw xl::Error with kind InUse (lock files, another save, a file
// changed meanwhile) or CannotWrite (everything else), naming the target.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace xl {

// How long a save waits for another save of the same file to finish.
inline constexpr std::chrono::milliseconds kSaveLockWait{3000};

// Calls produce with a name under which produce writes the complete new
// content (a fresh, empty file: open it for writing, truncating is fine; the
// name may be a /proc/self/fd link, so do not derive other names from it nor
// rename onto it).  Then that content takes path's place.  When produce
// throws or anything fails, nothing is left of the temporary file, path is
// untouched and xl::Error is thrown (produce's own xl::Error passes through).
void ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const std::string& tempPath)>& produce,
                           std::chrono::milliseconds lockWait = kSaveLockWait);

// The same for content already in memory.
void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::chrono::milliseconds lockWait = kSaveLockWait);

// The whole content of a file; throws xl::Error (missing, a folder,
// unreadable, larger than maxBytes).  Remembers which version of the file it
// read, so that a later replacement can tell that someone else saved it since.
std::string ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the named
// temporary file of a save in progress, then end the process as the signal
// would have.  For command-line programs; call once at start.
void RemoveTemporaryFileOnSignals();

}  // namespace xl
