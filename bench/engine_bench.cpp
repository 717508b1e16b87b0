// Engine benchmarks: building the conversion index and converting with it on
// a large catalogue, the plain walk beside it on a size where the walk
// finishes, and loading scrambled catalogues of 100,000 and 1.8 million
// records beside `xmllint --noout` on their decoded text.
//
//   build/bench/engine_bench
//   build/bench/engine_bench --benchmark_filter=Load    # the loads alone
//   build/bench/engine_bench --benchmark_filter=Check   # kvd check on 1.8M records
//
// Each load runs in a child process of its own, so its peak resident size is
// the load's alone.  Counters: peak_MB, decoded_MB, peak_per_decoded (the
// goal is at most 4), xmllint_s, xmllint_peak_MB, load_per_xmllint (wall
// time over xmllint's; the goal is at most 1), and the same in processor
// time (load_cpu_s, xmllint_cpu_s, load_cpu_per_xmllint), which a busy
// machine disturbs less.

#include "CatalogueCheck.h"
#include "IntervalIndex.h"
#include "Scrambled.h"
#include "Session.h"
#include "XmlDocument.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    std::size_t records = 0;
};

// Scrambles `xml`: "=" as "^7", line breaks as "%k", bytes lowered by the
// shift.  Nothing in the generated texts needs character references.
std::string Scramble(const std::string& xml)
{
    const auto shift = static_cast<unsigned char>(ShiftFromKey(kCatalogueKey));
    std::string body = "E12";
    body.reserve(xml.size() + xml.size() / 8);
    for (const char c : xml) {
        const char* piece = c == '\n' ? "%k" : c == '=' ? "^7" : nullptr;
        if (piece) {
            body += static_cast<char>(static_cast<unsigned char>(piece[0]) - shift);
            body += static_cast<char>(static_cast<unsigned char>(piece[1]) - shift);
        } else {
            body += static_cast<char>(static_cast<unsigned char>(c) - shift);
        }
    }
    return body;
}

void WriteFile(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the catalogue's scrambled form and its decoded text (for xmllint).
CatalogueFiles WriteCatalogue(const std::string& stem, const std::string& xml, std::size_t records)
{
    const auto dir = std::filesystem::temp_directory_path() / "kalvero_engine_bench";
    std::filesystem::create_directories(dir);
    CatalogueFiles f{(dir / (stem + ".kvd")).string(), (dir / (stem + ".xml")).string(), records};
    WriteFile(f.scrambled, Scramble(xml));
    std::string decoded;
    ReadScrambledText(f.scrambled, kCatalogueKey, decoded);
    WriteFile(f.plain, decoded);
    return f;
}

// A 100,000-record catalogue, pretty-printed as people write them.
const CatalogueFiles& LargeCatalogue()
{
    static const CatalogueFiles files = [] {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Catalogue>\n  <Providers>\n";
        for (const auto& iv : MakeIntervals(100000, 100, 5)) {
            xml += "    <Provider>\n      <Name>" + iv->Name + "</Name>\n      <FedPNum>" + iv->FedPNum +
                   "</FedPNum>\n      <City>" + iv->City + "</City>\n      <UB>" + std::to_string(iv->UB) +
                   "</UB>\n      <LB>" + std::to_string(iv->LB) + "</LB>\n    </Provider>\n";
        }
        xml += "  </Providers>\n</Catalogue>\n";
        return WriteCatalogue("large", xml, 100000);
    }();
    return files;
}

// 1.8 million records in windows-1251, one element a line: about 200 MB, the
// size of the largest catalogues in use.
const CatalogueFiles& HugeCatalogue()
{
    static const CatalogueFiles files = [] {
        const std::size_t count = 1800000;
        std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Catalogue>\n<Providers>\n";
        xml.reserve(count * 120);
        // "Город-" in windows-1251.
        const std::string city = "\xC3\xEE\xF0\xEE\xE4-";
        std::size_t i = 0;
        for (const auto& iv : MakeIntervals(static_cast<int>(count), 1000, 7)) {
            xml += "<Provider>\n<Name>" + iv->Name + "</Name>\n<FedPNum>" + iv->FedPNum + "</FedPNum>\n<City>" +
                   city + std::to_string(i++ % 1000) + "</City>\n<UB>" + std::to_string(iv->UB) +
                   "</UB>\n<LB>" + std::to_string(iv->LB) + "</LB>\n</Provider>\n";
        }
        xml += "</Providers>\n</Catalogue>\n";
        return WriteCatalogue("huge", xml, count);
    }();
    return files;
}

std::size_t LoadOnce(const std::string& file, std::size_t records)
{
    TSession session;
    TXMLDocument doc;
    std::size_t failures = 0;
    session.LoadCatalogueFile(file, doc, [&](const std::string&) { ++failures; });
    if (failures != 0 || session.Intervals.size() != records) {
        std::fprintf(stderr, "unexpected load: %zu intervals, %zu failures\n", session.Intervals.size(), failures);
        std::abort();
    }
    return session.Intervals.size();
}

struct ChildRun {
    double seconds = -1;      // wall time
    double cpuSeconds = -1;   // user and system time: on a busy machine the fairer comparison
    double peakMegabytes = -1;
};

// Runs `argv` as a child process; its times and peak resident size.
ChildRun RunChild(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

std::string SelfPath()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    return self;
}

// Loads the catalogue in a child process of its own (so that its peak is the
// load's alone) and runs `xmllint --noout` on the decoded text beside it.
void LoadBesideXmllint(benchmark::State& state, const CatalogueFiles& f)
{
    ChildRun load;
    double loadCpu = 0;
    for (auto _ : state) {
        load = RunChild({SelfPath(), "--peak-load", f.scrambled, std::to_string(f.records)});
        if (load.seconds < 0) {
            state.SkipWithError("the load failed");
            return;
        }
        state.SetIterationTime(load.seconds);
        loadCpu += load.cpuSeconds;
    }
    loadCpu /= static_cast<double>(state.iterations());
    const ChildRun xmllint = RunChild({"xmllint", "--noout", f.plain});
    const double decodedMegabytes = static_cast<double>(std::filesystem::file_size(f.plain)) / 1048576.0;
    state.counters["decoded_MB"] = decodedMegabytes;
    state.counters["peak_MB"] = load.peakMegabytes;
    state.counters["peak_per_decoded"] = load.peakMegabytes / decodedMegabytes;
    state.counters["xmllint_s"] = xmllint.seconds;
    state.counters["xmllint_peak_MB"] = xmllint.peakMegabytes;
    state.counters["load_per_xmllint"] = xmllint.seconds > 0 ? load.seconds / xmllint.seconds : -1;
    state.counters["load_cpu_s"] = loadCpu;
    state.counters["xmllint_cpu_s"] = xmllint.cpuSeconds;
    state.counters["load_cpu_per_xmllint"] = xmllint.cpuSeconds > 0 ? loadCpu / xmllint.cpuSeconds : -1;
}

// `kvd check` on the 1.8-million-record catalogue: the load plus every check.
void BM_CheckCatalogue1800k(benchmark::State& state)
{
    const CatalogueFiles& f = HugeCatalogue();
    for (auto _ : state) {
        const TCheckReport report = CheckCatalogue({f.scrambled});
        state.counters["errors"] = static_cast<double>(report.Errors);
        state.counters["warnings"] = static_cast<double>(report.Warnings);
        state.counters["cities"] = static_cast<double>(report.Cities.size());
    }
}

void BM_LoadCatalogue100k(benchmark::State& state)
{
    LoadBesideXmllint(state, LargeCatalogue());
}

void BM_LoadCatalogue1800k(benchmark::State& state)
{
    LoadBesideXmllint(state, HugeCatalogue());
}

} // namespace

BENCHMARK(BM_LoadCatalogue100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_LoadCatalogue1800k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CheckCatalogue1800k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IndexBuild_1M_Intervals_1000_Cities)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertIndexed_100k_Phones_1M_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindIndexed_100k_Phones_1M_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertIndexed_10k_Phones_10k_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertScan_10k_Phones_10k_Intervals)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-load") == 0) {
        LoadOnce(argv[2], std::stoul(argv[3]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
