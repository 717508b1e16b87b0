#pragma once
// Finding the interval that converts a number without scanning the catalogue.
// Per city the number line is cut into elementary segments at every bound;
// each segment remembers the interval that wins there (the last one in
// catalogue order that covers it), so a lookup is one hash and one binary search.

#include "Session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TIntervalIndex {
public:
    // Keeps pointers into `intervals`; rebuild when the list changes.
    explicit TIntervalIndex(const std::vector<std::unique_ptr<TPInterval>>& intervals);

    // The last interval of `city` (exact match) with LB <= number <= UB, or nullptr.
    const TPInterval* Find(std::string_view city, std::int32_t number) const;

    std::size_t IntervalCount() const { return intervalCount_; }
    std::size_t SegmentCount() const;

private:
    struct TCity {
        // Segment i covers [Starts[i], Starts[i+1]); the last one runs to the end.
        std::vector<std::int64_t> Starts;
        std::vector<const TPInterval*> Winners;   // nullptr where nothing covers
    };
    std::unordered_map<std::string_view, TCity> cities_;
    std::size_t intervalCount_ = 0;
};

// The plain walk over every interval, the reference the index must agree with.
const TPInterval* FindIntervalByScan(const std::vector<std::unique_ptr<TPInterval>>& intervals,
                                     std::string_view city, std::int32_t number);
