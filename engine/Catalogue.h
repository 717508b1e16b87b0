#pragma once
// Reading catalogue records out of the XML document of a catalogue file.

#include "Scrambled.h"
#include "Session.h"
#include "XmlDocument.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A text that is not a whole number in the 32-bit range.
class EConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Optionally signed decimal digits, blanks around them allowed.  Throws
// EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// Fills `interval` from the record node: "Name", "FedPNum", "City", "UB", "LB",
// in that order.  The first failure is reported and stops the reading: -1.
int ReadInterval(TPInterval& interval, TXMLNode node, const TFailureReporter& report);

// One record of a catalogue file as the loader reads it.
struct TCatalogueRecord {
    int Line = 0;          // where the record starts in the decoded text, from 1
    TPInterval Interval;   // the fields as far as they were read
    bool Whole = false;    // every field was read; only whole records join the catalogue
    std::string Failure;   // what the loader reports for a record that is not whole
    const char* FailedField = "";   // the element the failure is in; "" when the record is no element
};

// What ends the reading of a whole catalogue file.
struct TCatalogueFailure {
    bool Failed = false;
    std::string Text;        // what the loader reports
    int Line = 0;            // where in the decoded text, from 1; 0 when nowhere in particular
    bool Unreadable = false; // the file itself could not be read
};

// Reads one catalogue file exactly as the program loads it: the text that
// ReadScrambledText gives (shown to `onText` first, when given), parsed with
// `doc`, and every child of the first "Providers" element read by
// ReadInterval and handed to `onRecord` in document order.  On a failure the
// loader reports it once for the whole file and the file contributes no
// records, although `onRecord` may have seen some of them.
TCatalogueFailure ReadCatalogueRecords(const std::string& fileName, TXMLDocument& doc,
                                 const std::function<void(const TCatalogueRecord&)>& onRecord,
                                 const std::function<void(std::string_view text)>& onText = {});

// The catalogue files of a data directory, full paths in the order the
// program loads them.  `skipped`, when given, gets the entries that match the
// search in another letter case but are passed over.  false when `dir`
// cannot be listed (the program then loads nothing and says nothing).
bool CatalogueFilesIn(const std::string& dir, std::vector<std::string>& files,
                      std::vector<std::string>* skipped = nullptr);
