// Engine benchmarks: building the conversion index and converting with it on
// a large catalogue, the plain walk beside it on a size where the walk
// finishes, and loading a large scrambled catalogue beside xmllint.
//
//   build/bench/engine_bench
//
// The load's peak memory is measured in a child process of its own
// (reported as the counter peak_MB of BM_LoadCatalogue100k).

#include "IntervalIndex.h"
#include "Scrambled.h"
#include "Session.h"
#include "XmlDocument.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---- conversion ----

std::string CityName(int c)
{
    return "Город-" + std::to_string(c);
}

// `count` intervals spread over `cities` cities: per city, consecutive ranges
// of random width over the 7-digit numbers, with one in ten overlapping a
// neighbour, so the index has real work to do.
std::vector<std::unique_ptr<TPInterval>> MakeIntervals(int count, int cities, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> width(1, 2 * 9000000 / std::max(1, count / cities));
    std::uniform_int_distribution<int> percent(0, 99);
    const char* ops[] = {"MTS", "Beeline", "Megafon", "BWC"};
    std::vector<std::unique_ptr<TPInterval>> out;
    out.reserve(static_cast<std::size_t>(count));
    std::vector<std::int32_t> next(static_cast<std::size_t>(cities), 1000000);
    for (int i = 0; i < count; ++i) {
        const int c = i % cities;
        auto iv = std::make_unique<TPInterval>();
        iv->Name = ops[i % 4];
        iv->FedPNum = "9" + std::to_string(10 + i % 90);
        iv->City = CityName(c);
        std::int32_t& at = next[static_cast<std::size_t>(c)];
        const int w = width(rng);
        iv->LB = percent(rng) < 10 ? at - w / 2 : at;
        iv->UB = at + w;
        at += w + 1;
        out.push_back(std::move(iv));
    }
    return out;
}

std::vector<std::unique_ptr<TPhone>> MakePhones(int count, int cities, unsigned seed,
                                                std::vector<std::string>& phoneCities)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> number(1000000, 9999999);
    std::uniform_int_distribution<int> city(0, cities - 1);
    std::vector<std::unique_ptr<TPhone>> out;
    phoneCities.clear();
    for (int i = 0; i < count; ++i) {
        out.push_back(std::make_unique<TPhone>(number(rng)));
        out.back()->Checked = true;
        phoneCities.push_back(CityName(city(rng)));
    }
    return out;
}

struct Workload {
    TSession session;
    std::vector<std::string> cities;   // one per phone
};

Workload& Make(Workload& w, int intervals, int phones, int cities, unsigned seed)
{
    if (w.session.Intervals.empty()) {
        w.session.Intervals = MakeIntervals(intervals, cities, seed);
        w.session.Phones = MakePhones(phones, cities, seed + 1, w.cities);
    }
    return w;
}

Workload& Large()
{
    static Workload w;
    return Make(w, 1000000, 100000, 1000, 1);
}

Workload& Small()
{
    static Workload w;
    return Make(w, 10000, 10000, 100, 3);
}

void BM_IndexBuild_1M_Intervals_1000_Cities(benchmark::State& state)
{
    const auto& intervals = Large().session.Intervals;
    for (auto _ : state) {
        TIntervalIndex index(intervals);
        benchmark::DoNotOptimize(index.SegmentCount());
    }
    state.counters["intervals"] = static_cast<double>(intervals.size());
}

void ConvertAllPhones(Workload& w, benchmark::State& state)
{
    w.session.Index();   // built before timing
    for (auto _ : state) {
        int matched = 0;
        for (std::size_t i = 0; i < w.session.Phones.size(); ++i)
            matched += w.session.ConvertPhone(*w.session.Phones[i], w.cities[i]);
        benchmark::DoNotOptimize(matched);
        state.counters["matched"] = matched;
    }
    state.counters["phones"] = static_cast<double>(w.session.Phones.size());
}

void BM_ConvertIndexed_100k_Phones_1M_Intervals(benchmark::State& state)
{
    ConvertAllPhones(Large(), state);
}

// The index lookup alone, without writing the results into the phones.
void BM_FindIndexed_100k_Phones_1M_Intervals(benchmark::State& state)
{
    Workload& w = Large();
    const TIntervalIndex& index = w.session.Index();
    for (auto _ : state) {
        int matched = 0;
        for (std::size_t i = 0; i < w.session.Phones.size(); ++i)
            matched += index.Find(w.cities[i], w.session.Phones[i]->Number) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
    }
}

void BM_ConvertIndexed_10k_Phones_10k_Intervals(benchmark::State& state)
{
    ConvertAllPhones(Small(), state);
}

// The walk over every interval for every phone, as a reference.
void BM_ConvertScan_10k_Phones_10k_Intervals(benchmark::State& state)
{
    Workload& w = Small();
    for (auto _ : state) {
        int matched = 0;
        for (std::size_t i = 0; i < w.session.Phones.size(); ++i)
            matched += FindIntervalByScan(w.session.Intervals, w.cities[i], w.session.Phones[i]->Number) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
        state.counters["matched"] = matched;
    }
    state.counters["phones"] = static_cast<double>(w.session.Phones.size());
}

// ---- loading ----

struct CatalogueFiles {
    std::string scrambled, plain;
};

// A 100,000-record catalogue, pretty-printed as people write them, in its
// scrambled form and decoded (for xmllint).
const CatalogueFiles& LargeCatalogue()
{
    static const CatalogueFiles files = [] {
        const auto dir = std::filesystem::temp_directory_path() / "kalvero_engine_bench";
        std::filesystem::create_directories(dir);
        CatalogueFiles f{(dir / "large.kvd").string(), (dir / "large.xml").string()};
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Catalogue>\n  <Providers>\n";
        for (const auto& iv : MakeIntervals(100000, 100, 5)) {
            xml += "    <Provider>\n      <Name>" + iv->Name + "</Name>\n      <FedPNum>" + iv->FedPNum +
                   "</FedPNum>\n      <City>" + iv->City + "</City>\n      <UB>" + std::to_string(iv->UB) +
                   "</UB>\n      <LB>" + std::to_string(iv->LB) + "</LB>\n    </Provider>\n";
        }
        xml += "  </Providers>\n</Catalogue>\n";
        // Scramble: "=" as "^7", line breaks as "%k", bytes lowered by the shift.
        // Nothing in this text needs character references.
        const auto shift = static_cast<unsigned char>(ShiftFromKey(kCatalogueKey));
        std::string body = "E12";
        for (const char c : xml) {
            const char* piece = c == '\n' ? "%k" : c == '=' ? "^7" : nullptr;
            const std::string part = piece ? piece : std::string(1, c);
            for (const char p : part)
                body += static_cast<char>(static_cast<unsigned char>(p) - shift);
        }
        std::ofstream(f.scrambled, std::ios::binary) << body;
        TStringList decoded;
        LoadScrambledFile(decoded, f.scrambled, kCatalogueKey);
        std::ofstream(f.plain, std::ios::binary) << decoded.Text();
        return f;
    }();
    return files;
}

std::size_t LoadOnce(const std::string& file)
{
    TSession session;
    TXMLDocument doc;
    std::size_t failures = 0;
    session.LoadCatalogueFile(file, doc, [&](const std::string&) { ++failures; });
    if (failures != 0 || session.Intervals.size() != 100000) {
        std::fprintf(stderr, "unexpected load: %zu intervals, %zu failures\n", session.Intervals.size(), failures);
        std::abort();
    }
    return session.Intervals.size();
}

// Runs this program as `--peak-load FILE` and returns the child's peak resident size in MB.
double PeakLoadMegabytes(const std::string& file)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = '\0';
    std::string flag = "--peak-load", path = file;
    char* argv[] = {self, flag.data(), path.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

void BM_LoadCatalogue100k(benchmark::State& state)
{
    const CatalogueFiles& f = LargeCatalogue();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadOnce(f.scrambled));
    state.counters["peak_MB"] = PeakLoadMegabytes(f.scrambled);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.scrambled)) / 1048576.0;
}

void BM_XmllintNoout_Decoded100k(benchmark::State& state)
{
    const CatalogueFiles& f = LargeCatalogue();
    const std::string cmd = "xmllint --noout '" + f.plain + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("xmllint failed (is libxml2-utils installed?)");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_LoadCatalogue100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_XmllintNoout_Decoded100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IndexBuild_1M_Intervals_1000_Cities)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertIndexed_100k_Phones_1M_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindIndexed_100k_Phones_1M_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertIndexed_10k_Phones_10k_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertScan_10k_Phones_10k_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peak-load") == 0) {
        LoadOnce(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
