#include "IntervalIndex.h"

#include <algorithm>
#include <queue>

TIntervalIndex::TIntervalIndex(const std::vector<std::unique_ptr<TPInterval>>& intervals)
    : intervalCount_(intervals.size())
{
    struct TRange {
        std::int64_t lb, end;   // [lb, end)
        std::uint32_t order;    // position in the catalogue: later wins
    };
    std::unordered_map<std::string_view, std::vector<TRange>> byCity;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        const TPInterval& iv = *intervals[i];
        if (iv.LB > iv.UB)
            continue;   // reversed bounds hold no number
        byCity[iv.City].push_back(
            {iv.LB, static_cast<std::int64_t>(iv.UB) + 1, static_cast<std::uint32_t>(i)});
    }

    cities_.reserve(byCity.size());
    std::vector<std::int64_t> bounds;
    for (auto& entry : byCity) {
        const std::string_view city = entry.first;
        std::vector<TRange>& ranges = entry.second;
        std::sort(ranges.begin(), ranges.end(),
                  [](const TRange& a, const TRange& b) { return a.lb < b.lb; });
        bounds.clear();
        bounds.reserve(ranges.size() * 2);
        for (const auto& r : ranges) {
            bounds.push_back(r.lb);
            bounds.push_back(r.end);
        }
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

        // Sweep the bounds with the covering ranges in a heap on catalogue
        // order; ranges that ended are dropped lazily when they surface.
        auto later = [&](std::size_t a, std::size_t b) { return ranges[a].order < ranges[b].order; };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> active(later);
        TCity& out = cities_[city];
        std::size_t next = 0;
        for (const std::int64_t b : bounds) {
            while (next < ranges.size() && ranges[next].lb <= b)
                active.push(next++);
            while (!active.empty() && ranges[active.top()].end <= b)
                active.pop();
            const TPInterval* winner =
                active.empty() ? nullptr : intervals[ranges[active.top()].order].get();
            if (!out.Winners.empty() && out.Winners.back() == winner)
                continue;   // same winner as the segment before: merge
            out.Starts.push_back(b);
            out.Winners.push_back(winner);
        }
        out.Starts.shrink_to_fit();
        out.Winners.shrink_to_fit();
    }
}

const TPInterval* TIntervalIndex::Find(std::string_view city, std::int32_t number) const
{
    const auto it = cities_.find(city);
    if (it == cities_.end())
        return nullptr;
    const TCity& c = it->second;
    const auto pos = std::upper_bound(c.Starts.begin(), c.Starts.end(), std::int64_t{number});
    if (pos == c.Starts.begin())
        return nullptr;
    return c.Winners[static_cast<std::size_t>(pos - c.Starts.begin()) - 1];
}

std::size_t TIntervalIndex::SegmentCount() const
{
    std::size_t n = 0;
    for (const auto& [city, c] : cities_)
        n += c.Starts.size();
    return n;
}

const TPInterval* FindIntervalByScan(const std::vector<std::unique_ptr<TPInterval>>& intervals,
                                     std::string_view city, std::int32_t number)
{
    const TPInterval* found = nullptr;
    for (const auto& iv : intervals)
        if (iv->City == city && iv->LB <= number && number <= iv->UB)
            found = iv.get();
    return found;
}
