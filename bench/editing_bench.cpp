// Mass commands of the main window on large lists: Convert from its button
// (events processed after every phone), Delete of many ticked rows, and the
// tick buttons.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "MessageBox.h"
#include "UForm1.h"

namespace {

constexpr int kIntervals = 1'000'000;
constexpr int kCities = 10;

std::string cityName(int i) { return "Город " + std::to_string(i % kCities); }

void fillIntervals(TSession& s)
{
    s.Intervals.reserve(kIntervals);
    for (int i = 0; i < kIntervals; ++i) {
        auto iv = std::make_unique<TPInterval>();
        iv->Name = (i % 4 == 0) ? "MTS" : (i % 4 == 1) ? "Beeline" : (i % 4 == 2) ? "Megafon" : "BWC";
        iv->FedPNum = "916";
        iv->City = cityName(i);
        iv->LB = 1'000'000 + i * 8;
        iv->UB = iv->LB + 7;
        s.Intervals.push_back(std::move(iv));
    }
}

void fillPhones(TSession& s, int count, bool checked)
{
    s.Phones.clear();
    s.Phones.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<TPhone>(1'000'000 + (i * 77) % 8'000'000);
        p->Checked = checked;
        s.Phones.push_back(std::move(p));
    }
}

struct Window {
    TSession session;
    std::unique_ptr<TForm1> form;
    explicit Window(bool intervals)
    {
        if (intervals)
            fillIntervals(session);
        form = std::make_unique<TForm1>(&session);
        form->show();
        QApplication::processEvents();
    }
};

void BM_ConvertFromButton(benchmark::State& state)
{
    Window w(true);
    fillPhones(w.session, 100'000, true);
    w.session.FillListView(*w.form->RzListView1);
    w.form->RzComboBox1->setCurrentIndex(w.form->RzComboBox1->findText(QString::fromStdString(cityName(3))));
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            w.session.InvalidateIndex();
            state.ResumeTiming();
        }
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        w.form->RzButton4Click();
    }
    int converted = 0;
    for (const auto& p : w.session.Phones)
        converted += p->Operator.empty() ? 0 : 1;
    state.counters["converted"] = converted;
}
BENCHMARK(BM_ConvertFromButton)->Arg(0)->Arg(1)->ArgName("cold_index")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteTicked(benchmark::State& state)
{
    Window w(false);
    for (auto _ : state) {
        state.PauseTiming();
        fillPhones(w.session, 100'000, false);
        for (std::size_t i = 0; i < w.session.Phones.size(); i += 2)
            w.session.Phones[i]->Checked = true;
        w.session.FillListView(*w.form->RzListView1);
        QApplication::processEvents();
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        state.ResumeTiming();
        w.form->RzButton5Click();
    }
    state.counters["left"] = static_cast<double>(w.session.Phones.size());
}
BENCHMARK(BM_DeleteTicked)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TickButtons(benchmark::State& state)
{
    Window w(false);
    fillPhones(w.session, 100'000, false);
    w.session.FillListView(*w.form->RzListView1);
    QApplication::processEvents();
    const bool invert = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.form->RzButton8Click();
        // Half ticked, so the inversion flips every row either way.
        if (invert) {
            for (std::size_t i = 0; i < w.session.Phones.size(); i += 2)
                w.form->RzListView1->SetRowChecked(w.form->RzListView1->RowOfPhone(w.session.Phones[i].get()), true);
        }
        QApplication::processEvents();
        state.ResumeTiming();
        if (invert)
            w.form->RzButton9Click();
        else
            w.form->RzButton10Click();
        QApplication::processEvents();  // the repaint the changes asked for
    }
}
BENCHMARK(BM_TickButtons)->Arg(0)->Arg(1)->ArgName("invert")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::SetScripted(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
