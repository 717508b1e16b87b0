// The phone list with 100,000 phones: refilling the view, adding one row to a
// full view, and the program's peak memory with such a list on screen.
//
// Run the memory figure on its own for a clean peak:
//   ui_bench --benchmark_filter=PeakMemory
#include "KalveroApplication.h"
#include "PhoneListView.h"
#include "Program.h"
#include "Session.h"
#include "UForm1.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kPhones = 100000;

// 100,000 distinct numbers of 5 to 7 digits in random order; a third ticked
// and converted, some without a match, the rest fresh.
void FillSession(TSession& s, int count)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> digits(5, 7);
    s.Phones.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int d = digits(rng);
        const int base = d == 5 ? 10000 : d == 6 ? 100000 : 1000000;
        auto p = std::make_unique<TPhone>(base + static_cast<int>(rng() % static_cast<unsigned>(base * 9)));
        switch (i % 6) {
        case 0:
        case 1:
            p->Checked = true;
            p->Federal = "913" + std::to_string(p->Number);
            p->Operator = "MTS";
            p->City = "Новосибирск";
            break;
        case 2:
            p->Checked = true;
            p->Federal = kNoMatchText;
            break;
        default:
            break;
        }
        s.Phones.push_back(std::move(p));
    }
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_PeakMemoryOfTheProgramWith100kPhones(benchmark::State& state)
{
    for (auto _ : state) {
        // The program keeps its session and window until it ends; so does this.
        static TSession* session = nullptr;
        static TForm1* form = nullptr;
        if (!session) {
            session = new TSession;
            FillSession(*session, kPhones);
            Program::Tips() = Program::MakeTips();
            form = new TForm1(session);
            form->show();
            QApplication::processEvents();
            session->FillListView(*form->RzListView1);   // a second refill, as after a conversion
            QApplication::processEvents();
        }
        benchmark::DoNotOptimize(form);
    }
    state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024.0;
}
BENCHMARK(BM_PeakMemoryOfTheProgramWith100kPhones)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FillListView100k(benchmark::State& state)
{
    TSession session;
    FillSession(session, kPhones);
    TPhoneListView view;
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        session.FillListView(view);
        QApplication::processEvents();   // the view lays out and paints the new rows
    }
    state.counters["rows"] = view.RowCount();
}
BENCHMARK(BM_FillListView100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AddOneRowTo100kRows(benchmark::State& state)
{
    TSession session;
    FillSession(session, kPhones);
    TPhoneListView view;
    view.resize(600, 400);
    view.show();
    session.FillListView(view);
    QApplication::processEvents();
    std::mt19937 rng(777);
    std::vector<std::unique_ptr<TPhone>> added;
    for (auto _ : state) {
        state.PauseTiming();
        added.push_back(std::make_unique<TPhone>(1000000 + static_cast<int>(rng() % 8999999u)));
        TPhone* phone = added.back().get();
        state.ResumeTiming();
        const auto row = view.AddPhoneRow(phone);
        view.SetRowChecked(row, false);
        view.SetStatistics(kPhones + static_cast<std::int64_t>(added.size()), session.ConvertedCount);
        QApplication::processEvents();
    }
    state.counters["rows"] = view.RowCount();
}
BENCHMARK(BM_AddOneRowTo100kRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TKalveroApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
