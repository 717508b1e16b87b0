#pragma once
// Whole-file writes that either replace the target completely or leave it as
// it was: the new content goes to a temporary file in the target's folder,
// is flushed to disk, and is renamed over the target.

#include <functional>
#include <string>
#include <string_view>

namespace xl {

// Calls produce with the name of a fresh, empty temporary file beside path;
// produce writes the complete new content to that name (it may replace the
// file).  Then the temporary file takes path's place.  When produce throws or
// anything fails, the temporary file is removed, path is untouched and
// xl::Error is thrown (produce's own xl::Error passes through as it is).
// The new file keeps the permissions of the file it replaces.
void ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const std::string& tempPath)>& produce);

// The same for content already in memory.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The whole content of a file; throws xl::Error (missing, a folder,
// unreadable, larger than maxBytes).
std::string ReadWholeFile(const std::string& path, std::size_t maxBytes);

}  // namespace xl
