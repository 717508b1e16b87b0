#include "IntervalIndex.h"

#include <algorithm>
#include <queue>

std::size_t Utf8Length(std::string_view text)
{
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

TIntervalIndex::TIntervalIndex(const std::vector<std::unique_ptr<TPInterval>>& intervals)
{
    intervals_.reserve(intervals.size());
    for (const auto& iv : intervals)
        intervals_.push_back(iv.get());

    // Operators and prefixes repeat a lot; each pair is kept once.
    std::vector<std::uint32_t> resultOf(intervals_.size(), kNone);
    {
        std::unordered_map<std::string, std::uint32_t> seen;
        std::string key;
        for (std::size_t i = 0; i < intervals_.size(); ++i) {
            const TPInterval& iv = *intervals_[i];
            if (iv.LB > iv.UB)
                continue;
            key.assign(iv.Name).append(1, '\0').append(iv.FedPNum);
            const auto [it, added] = seen.try_emplace(key, static_cast<std::uint32_t>(results_.size()));
            if (added)
                results_.push_back({iv.Name, iv.FedPNum, Utf8Length(iv.FedPNum)});
            resultOf[i] = it->second;
        }
    }

    struct TRange {
        std::int64_t lb, end;   // [lb, end)
        std::uint32_t order;    // position in the catalogue: later wins
    };
    std::unordered_map<std::string_view, std::vector<TRange>> byCity;
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        const TPInterval& iv = *intervals_[i];
        if (iv.LB > iv.UB)
            continue;   // reversed bounds hold no number
        byCity[iv.City].push_back(
            {iv.LB, static_cast<std::int64_t>(iv.UB) + 1, static_cast<std::uint32_t>(i)});
    }

    cities_.reserve(byCity.size());
    std::vector<std::int64_t> bounds;
    for (auto& entry : byCity) {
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

        TCity& city = cities_[std::string(entry.first)];
        // Sweep the bounds with the covering ranges in a heap on catalogue
        // order; ranges that ended are dropped lazily when they surface.
        auto later = [&ranges](std::size_t a, std::size_t b) { return ranges[a].order < ranges[b].order; };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> active(later);
        std::size_t next = 0;
        for (const std::int64_t b : bounds) {
            while (next < ranges.size() && ranges[next].lb <= b)
                active.push(next++);
            while (!active.empty() && ranges[active.top()].end <= b)
                active.pop();
            TWinner winner;
            if (!active.empty()) {
                winner.Interval = ranges[active.top()].order;
                winner.Result = resultOf[winner.Interval];
            }
            if (!city.Winners.empty() && city.Winners.back().Interval == winner.Interval)
                continue;   // same winner as the segment before: merge
            city.Starts.push_back(b);
            city.Winners.push_back(winner);
        }
        city.Starts.shrink_to_fit();
        city.Winners.shrink_to_fit();
        for (std::size_t i = 0; i < city.Starts.size(); i += kBlock)
            city.Fences.push_back(city.Starts[i]);
    }
}

const TIntervalIndex::TWinner* TIntervalIndex::Locate(std::string_view city, std::int32_t number,
                                                      const std::string** name) const
{
    const auto it = cities_.find(city);
    if (it == cities_.end())
        return nullptr;
    const TCity& c = it->second;
    const std::int64_t n = number;
    const auto fence = std::upper_bound(c.Fences.begin(), c.Fences.end(), n);
    if (fence == c.Fences.begin())
        return nullptr;   // before the first segment
    const std::size_t first = static_cast<std::size_t>(fence - c.Fences.begin() - 1) * kBlock;
    const std::size_t last = std::min(first + kBlock, c.Starts.size());
    const auto pos = std::upper_bound(c.Starts.begin() + static_cast<std::ptrdiff_t>(first),
                                      c.Starts.begin() + static_cast<std::ptrdiff_t>(last), n);
    const TWinner& w = c.Winners[static_cast<std::size_t>(pos - c.Starts.begin()) - 1];
    if (w.Interval == kNone)
        return nullptr;
    *name = &it->first;
    return &w;
}

TIntervalIndex::TMatch TIntervalIndex::Lookup(std::string_view city, std::int32_t number) const
{
    const std::string* name = nullptr;
    const TWinner* w = Locate(city, number, &name);
    if (!w)
        return {};
    return {&results_[w->Result], name};
}

const TPInterval* TIntervalIndex::Find(std::string_view city, std::int32_t number) const
{
    const std::string* name = nullptr;
    const TWinner* w = Locate(city, number, &name);
    return w ? intervals_[w->Interval] : nullptr;
}

std::size_t TIntervalIndex::SegmentCount() const
{
    std::size_t n = 0;
    for (const auto& entry : cities_)
        n += entry.second.Starts.size();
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
