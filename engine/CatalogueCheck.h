#pragma once
// Checking catalogue files for the mistakes the program accepts without a
// word.  Every record is read by the program's own loader
// (ReadCatalogueRecords), so the checker judges exactly what the program
// loads; the program's behaviour is not changed by any finding.

#include <cstdint>
#include <string>
#include <vector>

enum class TSeverity { Warning, Error };

// One finding about one record, or about a file as a whole (Line 0).
struct TCheckFinding {
    std::string File;
    int Line = 0;          // the record's line in the decoded text, as `kvd decode` numbers it
    TSeverity Severity = TSeverity::Error;
    std::string Field;     // "Name", "FedPNum", "City", "UB", "LB", or empty
    std::string Text;      // one line
};

// What the loadable records of one city hold.
struct TCitySummary {
    std::string City;
    std::size_t Ranges = 0;           // records of the city the program keeps
    std::uint64_t Numbers = 0;        // city numbers covered by at least one of them
    std::vector<std::string> Operators;   // distinct, sorted
};

struct TCheckReport {
    std::vector<TCheckFinding> Findings;   // by file in load order, then by line
    std::vector<TCitySummary> Cities;      // sorted by name
    std::size_t Errors = 0, Warnings = 0;
    // 0 without findings, 1 with warnings only, 2 with errors.
    int ExitStatus() const { return Errors ? 2 : Warnings ? 1 : 0; }
};

// The conversion rule the checks derive the ten-digit test from, in words.
extern const char kConversionRule[];

// Checks the catalogue made of `paths` in the given order, as one catalogue
// loaded in that order: a file is read as it is, a folder as the program
// reads its data directory.
TCheckReport CheckCatalogue(const std::vector<std::string>& paths);
