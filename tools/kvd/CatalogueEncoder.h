#pragma once
// Writing the scrambled form of a catalogue file, the inverse of DecodeText.
// The program itself only reads catalogue files; this is for their maintainers.

#include <stdexcept>
#include <string>
#include <string_view>

// The text cannot be scrambled so that it reads back the same; what() says where and why.
class EEncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "E12" followed by `plain` with "=" as "^7", every line break (CR LF, CR, LF)
// as "%k", and every byte lowered by the key's shift.  Characters that would
// not survive the round trip (a shifted byte that is CR, LF or NUL, a body
// that would hold "E12", a literal "%k" or "^7") are written as XML character
// references where the document allows one there; elsewhere EEncodeError.
// Decoding the result gives `plain` with CR LF line breaks, trimmed as the
// decoder trims.
std::string EncodeCatalogueText(std::string_view plain, std::string_view key);
