#pragma once
// The scrambled text layer of catalogue files: "E12" followed by the text with
// every byte lowered by a shift that is derived from a key.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The key every catalogue file is scrambled with.
inline constexpr const char kCatalogueKey[] =
    "DV-Cllunkegx: Vjfrjjslmf arz hofgyklyk csipepx абонентских линий";

// An ordered list of lines without their line breaks.
class TStringList {
public:
    std::vector<std::string> Lines;

    // Splits at CR LF, lone CR and lone LF; everything from the first NUL on is dropped.
    void SetText(std::string_view text);
    // Every line followed by CR LF, the last one included.
    std::string Text() const;
    void Clear() { Lines.clear(); }
    std::size_t Count() const { return Lines.size(); }
};

// 0..33: the byte sum of the key's first delimited token, modulo 34.
int ShiftFromKey(std::string_view key);

// The largest catalogue file that is read, 512 MiB; anything larger, and
// anything that is not a regular file, is an unreadable file.
inline constexpr std::size_t kMaxCatalogueFileBytes = std::size_t{512} << 20;

// Descrambles `text` (marker included).  Never throws; "Error" on any internal failure.
std::string DecodeText(std::string_view key, std::string_view text);

// Reads `fileName` into `list`, descrambling it when its text begins with "E12".
// 1: descrambled; 0: taken as read (no marker, or no lines); -1: unreadable (also
// anything but a regular file, and a file over kMaxCatalogueFileBytes), and the
// list then holds the single line "Error".  Never waits on the file.
int LoadScrambledFile(TStringList& list, const std::string& fileName, std::string_view key);

// The same as LoadScrambledFile followed by the list's text form, without
// splitting a large file into lines: `text` gets what list.Text() would hold.
int ReadScrambledText(const std::string& fileName, std::string_view key, std::string& text);

// What a string list's text form is after setting it from `text`: cut at the
// first NUL, every line break as CR LF, and CR LF after a last unended line.
std::string NormalizeLineBreaks(std::string_view text);
