#include "Session.h"

#include "IntervalIndex.h"
#include "XmlDocument.h"

#include <charconv>
#include <stdexcept>

TSession::TSession() = default;

TSession::~TSession()
{
    // The phones go first, then the catalogue (and the index that points into it).
    Phones.clear();
    index_.reset();
    Intervals.clear();
}

int TSession::IndexOfNumber(std::int32_t number) const
{
    for (std::size_t i = 0; i < Phones.size(); ++i)
        if (Phones[i]->Number == number)
            return static_cast<int>(i);
    return -1;
}

void TSession::InvalidateIndex()
{
    index_.reset();
}

const TIntervalIndex& TSession::Index()
{
    // A list that changed size under us cannot be the one the index was made from.
    if (!index_ || index_->IntervalCount() != Intervals.size())
        index_ = std::make_unique<TIntervalIndex>(Intervals);
    return *index_;
}

int TSession::ConvertPhone(TPhone& phone, const std::string& city)
{
    if (!phone.Checked)
        return 0;
    const TIntervalIndex::TMatch match = Index().Lookup(city, phone.Number);
    if (!match.Result) {
        phone.Federal = kNoMatchText;
        phone.Operator.clear();
        phone.City.clear();
        return 0;
    }
    const TIntervalIndex::TResult& r = *match.Result;
    phone.Operator = r.Name;
    phone.City = *match.City;
    // The prefix replaces the leading digits so that the whole makes ten characters.
    phone.Federal = r.FedPNum;
    if (r.PrefixLength < 10) {
        const std::size_t keep = 10 - r.PrefixLength;
        char digits[16];
        const std::size_t n =
            static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, phone.Number).ptr - digits);
        phone.Federal.append(n > keep ? digits + (n - keep) : digits, n > keep ? keep : n);
    }
    return 1;
}

int TSession::ConvertAll(const std::string& city, IConvertHost& host)
{
    // The host processes messages between phones; the chosen city must not
    // change under the walk even if the caller's text does.
    const std::string cityName = city;
    const auto panel = host.ShowWaitPanel();
    const std::size_t count = Phones.size();
    int sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Commands handled in between may have shortened the list.
        if (i >= Phones.size())
            throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
        sum += ConvertPhone(*Phones[i], cityName);
        host.ProcessMessages();
    }
    return sum;
}

int TSession::FillListView(IPhoneListView& view)
{
    try {
        struct TBatch {
            IPhoneListView& v;
            explicit TBatch(IPhoneListView& view) : v(view) { v.BeginUpdate(); }
            ~TBatch() { v.EndUpdate(); }
        } batch(view);

        view.ClearRows();
        ConvertedCount = 0;
        for (const auto& p : Phones) {
            TPhone* phone = p.get();
            const IPhoneListView::Row row = view.AddRow(std::to_string(phone->Number), phone);
            view.SetRowChecked(row, phone->Checked);
            if (!phone->Federal.empty() && !phone->Operator.empty()) {
                view.AddRowCell(row, "+7 " + phone->Federal);
                ++ConvertedCount;
            } else {
                view.AddRowCell(row, phone->Federal);
            }
            view.AddRowCell(row, phone->Operator);
            view.AddRowCell(row, phone->City);
        }
    } catch (...) {
        return -1;
    }
    try {
        view.SetStatisticsTexts(
            MakeStatisticsTexts(static_cast<std::int64_t>(Phones.size()), ConvertedCount));
    } catch (...) {
        return -1;
    }
    return 0;
}

TStatisticsTexts MakeStatisticsTexts(std::int64_t n, std::int64_t m)
{
    const std::string N = std::to_string(n), M = std::to_string(m), R = std::to_string(n - m);
    TStatisticsTexts t;
    t.Total = "Всего: " + N;
    t.Converted = "Конверт.: " + M;
    t.ListHint = "Всего номеров: " + N + "; сконвертированно: " + M + "; осталось: " + R;
    t.GroupCaption = " Шаг 2: Формирование списка телефонных номеров для конвертации (" + N +
                     " / " + M + " / " + R + "): ";
    return t;
}

std::string OneLine(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i + 1 < text.size())
                out += " | ";
        } else {
            out += c;
        }
    }
    return out;
}
