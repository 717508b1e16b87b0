#pragma once
// Finding the interval that converts a number without scanning the catalogue.
// Per city the number line is cut into elementary segments at every bound;
// each segment remembers the interval that wins there (the last one in
// catalogue order that covers it), so a lookup is one hash and one binary search.

#include "Session.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TIntervalIndex {
public:
    // Keeps pointers into `intervals`; rebuild when the list changes.
    explicit TIntervalIndex(const std::vector<std::unique_ptr<TPInterval>>& intervals);

    // What a conversion copies into the phone, kept compact so that a lookup
    // does not have to visit the interval itself.
    struct TResult {
        std::string Name;
        std::string FedPNum;
        std::size_t PrefixLength = 0;   // in characters
    };
    struct TMatch {
        const TResult* Result = nullptr;   // nullptr: no interval holds the number
        const std::string* City = nullptr;
    };

    // What the last interval of `city` (exact match) with LB <= number <= UB gives.
    TMatch Lookup(std::string_view city, std::int32_t number) const;
    // That interval itself, or nullptr.
    const TPInterval* Find(std::string_view city, std::int32_t number) const;

    std::size_t IntervalCount() const { return intervals_.size(); }
    std::size_t SegmentCount() const;

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static constexpr std::size_t kBlock = 16;
    struct TWinner {
        std::uint32_t Interval = kNone;   // position in the catalogue
        std::uint32_t Result = kNone;     // position in results_
    };
    struct TCity {
        // Segment i covers [Starts[i], Starts[i+1]); the last one runs to the end.
        std::vector<std::int64_t> Starts;
        // Every kBlock-th start: a search looks here first, then inside one
        // block, touching a few cache lines instead of a long run of them.
        std::vector<std::int64_t> Fences;
        std::vector<TWinner> Winners;
    };
    std::vector<const TPInterval*> intervals_;
    std::deque<TResult> results_;
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, TCity, THash, std::equal_to<>> cities_;

    // The winning segment's entry for the number, or nullptr; `name` gets the city's own name.
    const TWinner* Locate(std::string_view city, std::int32_t number, const std::string** name) const;
};

// The plain walk over every interval, the reference the index must agree with.
const TPInterval* FindIntervalByScan(const std::vector<std::unique_ptr<TPInterval>>& intervals,
                                     std::string_view city, std::int32_t number);

// Length of a UTF-8 text in characters.
std::size_t Utf8Length(std::string_view text);
