#pragma once
// OLE2 compound file ("structured storage"), the container of .xls files.
// Only what a workbook needs: find one named stream in the root storage and
// read it whole; write a file that holds exactly one stream.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace xl::xls::cfb {

// True when the bytes start with the compound file magic; says nothing about
// whether the rest of the container is whole.
bool HasSignature(std::string_view file);

// The stream's bytes, or nullopt when the root storage has no stream of any
// of these names (compared without regard to ASCII case; the first name
// found in the list order wins).  Throws xl::Error when the container itself
// is damaged: the bytes come from outside, so every sector id, chain and size
// is checked against the file before it is used.
std::optional<std::string> ReadStream(std::string_view file, std::initializer_list<std::string_view> names);

// Which of the names exists as a stream in the root storage (empty when none
// or when the bytes are no readable compound file).  Never throws.
std::string FindStream(std::string_view file, std::initializer_list<std::string_view> names);

// A version 3 compound file (512-byte sectors) whose root storage holds one
// stream.  Streams shorter than the mini-stream cutoff (4096 bytes) would
// have to go to the mini stream, so callers pad them; this throws xl::Error
// for a shorter stream rather than write a second allocation table.
std::string WriteSingleStream(std::string_view name, std::string_view data);

// The file with the root storage's stream `name` holding `data` instead,
// everything else byte for byte where it was: other streams and storages,
// the directory, free sectors.  `data` must be at least the mini-stream
// cutoff long (callers pad), so that it takes whole sectors.  Throws
// xl::Error when the container is damaged or has no such stream.
std::string ReplaceStream(std::string_view file, std::string_view name, std::string_view data);

}  // namespace xl::xls::cfb
