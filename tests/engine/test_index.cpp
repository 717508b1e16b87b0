// The conversion index must give exactly what the plain walk over every
// interval gives: same winner, nothing for reversed bounds, signed bounds,
// exact city names.

#include "IntervalIndex.h"
#include "Session.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Shape {
    const char* what;
    int intervals;
    int cities;
    std::int64_t low, high;   // where bounds fall
    int maxWidth;
};

std::vector<std::unique_ptr<TPInterval>> RandomCatalogue(std::mt19937& rng, const Shape& shape,
                                                         std::vector<std::string>& cityNames)
{
    // City names that differ only in letter case or by a blank must stay apart.
    const std::vector<std::string> stems = {"Омск", "омск", "ОМСК", "Omsk", "omsk", "Омск ", " Омск", ""};
    cityNames.clear();
    for (int c = 0; c < shape.cities; ++c)
        cityNames.push_back(c < static_cast<int>(stems.size()) ? stems[static_cast<std::size_t>(c)]
                                                                : "City" + std::to_string(c));
    std::uniform_int_distribution<std::int64_t> at(shape.low, shape.high);
    std::uniform_int_distribution<int> width(0, shape.maxWidth);
    std::uniform_int_distribution<int> pickCity(0, shape.cities - 1);
    std::uniform_int_distribution<int> percent(0, 99);

    std::vector<std::unique_ptr<TPInterval>> out;
    for (int i = 0; i < shape.intervals; ++i) {
        auto iv = std::make_unique<TPInterval>();
        iv->Name = "op" + std::to_string(i);
        iv->FedPNum = "9" + std::to_string(i % 100);
        iv->City = cityNames[static_cast<std::size_t>(pickCity(rng))];
        const int kind = percent(rng);
        if (kind < 10 && !out.empty()) {
            // The very same range again, maybe in another city.
            const TPInterval& prev = *out[static_cast<std::size_t>(percent(rng)) % out.size()];
            iv->LB = prev.LB;
            iv->UB = prev.UB;
        } else {
            const std::int64_t lb = at(rng);
            const std::int64_t ub = std::min<std::int64_t>(lb + width(rng), INT32_MAX);
            iv->LB = static_cast<std::int32_t>(lb);
            iv->UB = static_cast<std::int32_t>(ub);
            if (kind < 20)
                std::swap(iv->LB, iv->UB);   // reversed: holds nothing
            if (kind == 20)
                iv->LB = iv->UB;   // a single number
        }
        out.push_back(std::move(iv));
    }
    return out;
}

} // namespace

TEST(IntervalIndex, AgreesWithThePlainWalk)
{
    const std::vector<Shape> shapes = {
        {"few, dense overlaps", 40, 3, 0, 200, 60},
        {"many, sparse", 600, 12, 0, 10000000, 50000},
        {"negative and positive", 500, 5, -1000, 1000, 300},
        {"at the ends of the 32-bit range", 300, 4, INT32_MIN, INT32_MIN + 500, 200},
        {"at the top of the 32-bit range", 300, 4, INT32_MAX - 500, INT32_MAX, 200},
        {"whole range", 300, 8, INT32_MIN, INT32_MAX, INT32_MAX},
        {"one city, heavy nesting", 1000, 1, 0, 5000, 5000},
    };
    std::mt19937 rng(20261212);
    for (const auto& shape : shapes) {
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> cities;
            const auto intervals = RandomCatalogue(rng, shape, cities);
            const TIntervalIndex index(intervals);

            // Every bound and its neighbours, plus random numbers, in every
            // city and in a city that has no interval.
            std::vector<std::int64_t> numbers = {INT32_MIN, INT32_MAX, 0, -1, 1};
            for (const auto& iv : intervals)
                for (const std::int64_t b : {iv->LB, iv->UB})
                    for (const std::int64_t d : {-1, 0, 1})
                        numbers.push_back(b + d);
            std::uniform_int_distribution<std::int64_t> any(shape.low, shape.high);
            for (int i = 0; i < 500; ++i)
                numbers.push_back(any(rng));
            cities.push_back("Nowhere");

            int mismatches = 0;
            for (const std::int64_t wide : numbers) {
                if (wide < INT32_MIN || wide > INT32_MAX)
                    continue;
                const auto n = static_cast<std::int32_t>(wide);
                for (const auto& city : cities) {
                    const TPInterval* expected = FindIntervalByScan(intervals, city, n);
                    const TPInterval* got = index.Find(city, n);
                    if (expected != got && ++mismatches <= 5)
                        ADD_FAILURE() << shape.what << ": city '" << city << "' number " << n << ": index gives "
                                      << (got ? got->Name : "nothing") << ", the walk "
                                      << (expected ? expected->Name : "nothing");
                }
            }
            EXPECT_EQ(mismatches, 0) << shape.what;
        }
    }
}

TEST(IntervalIndex, SessionConversionMatchesTheWalk)
{
    // The same through ConvertPhone, results and all, on one overlapping catalogue.
    TSession s;
    std::mt19937 rng(7);
    std::vector<std::string> cities;
    s.Intervals = RandomCatalogue(rng, {"", 300, 3, -50, 400, 80}, cities);
    for (std::int32_t n = -60; n <= 500; ++n) {
        for (const auto& city : cities) {
            TPhone phone(n);
            phone.Checked = true;
            const int result = s.ConvertPhone(phone, city);
            const TPInterval* expected = FindIntervalByScan(s.Intervals, city, n);
            ASSERT_EQ(result, expected ? 1 : 0) << city << " " << n;
            ASSERT_EQ(phone.Operator, expected ? expected->Name : "") << city << " " << n;
            ASSERT_EQ(phone.City, expected ? expected->City : "") << city << " " << n;
            ASSERT_EQ(phone.Federal.rfind(expected ? expected->FedPNum : kNoMatchText, 0), 0u) << city << " " << n;
        }
    }
}
