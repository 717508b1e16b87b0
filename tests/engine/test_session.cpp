// The session: one conversion, the walk over the list, the list view refill.

#include "Session.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Appends an interval record that the session owns through a unique_ptr. Where ranges overlap, the
// later record wins, as the first ConvertPhone test shows.
void Add(TSession& s, const std::string& name, const std::string& prefix, const std::string& city,
         std::int32_t lb, std::int32_t ub)
{
    auto iv = std::make_unique<TPInterval>();
    iv->Name = name;
    iv->FedPNum = prefix;
    iv->City = city;
    iv->LB = lb;
    iv->UB = ub;
    s.Intervals.push_back(std::move(iv));
}

// The returned reference survives later AddPhone calls, because the vector holds unique_ptrs and
// growing it moves only the pointers, never the TPhone objects.
TPhone& AddPhone(TSession& s, std::int32_t number, bool checked = true)
{
    s.Phones.push_back(std::make_unique<TPhone>(number));
    s.Phones.back()->Checked = checked;
    return *s.Phones.back();
}

} // namespace

// ConvertPhone needs a record whose City equals the given city exactly and whose range holds the
// number, with LB ≤ number ≤ UB. On a match it sets Federal to the prefix plus the last 10 −
// (prefix length in characters) characters of the number's decimal text, copies Operator and City,
// and returns 1. On a miss it returns 0, sets Federal to kNoMatchText and clears the other two
// fields.
TEST(ConvertPhone, MatchingAndResults)
{
    TSession s;
    Add(s, "MTS", "913", "Омск", 2000000, 2999999);
    // The range 2500000–2500010 also lies inside the MTS range; numbers in it go to this later
    // record, and numbers just outside it fall back to MTS.
    Add(s, "Beeline", "9600", "Омск", 2500000, 2500010);   // later, overlapping: wins there
    Add(s, "Reversed", "111", "Омск", 3000010, 3000000);   // LB > UB holds nothing
    Add(s, "Neg", "8", "Минус", -100, -1);
    Add(s, "", "950", "Безымянный", 1, 99999);
    Add(s, "Long", "1234567890", "Длинный", 1, 99999);
    Add(s, "Longer", "123456789012", "Длиннее", 1, 99999);
    Add(s, "Empty", "", "Пустой", 1, 99999);
    Add(s, "Short", "95", "Короткий", 10000, 99999);
    Add(s, "Cyr", "ДЕФ", "Буквы", 1, 9999999);
    Add(s, "Blank", "7", "", 0, 10);

    struct Case {
        std::int32_t number;
        std::string city;
        int result;
        std::string federal, op, city_out;
    };
    const std::string none = kNoMatchText;
    // "9600" has 4 characters, so 10 − 4 = 6 trailing characters of "2500005" are kept, "500005",
    // giving "9600500005". "ДЕФ" is 6 bytes in UTF-8 but 3 characters, so all 7 characters of
    // "1234567" follow it. "-50" is shorter than 9 characters, so the whole of it follows "8".
    const std::vector<Case> cases = {
        {2000000, "Омск", 1, "9132000000", "MTS", "Омск"},          // LB inclusive
        {2999999, "Омск", 1, "9132999999", "MTS", "Омск"},          // UB inclusive
        {1999999, "Омск", 0, none, "", ""},
        {3000000, "Омск", 0, none, "", ""},                         // only the reversed one "covers" it
        {2500005, "Омск", 1, "9600500005", "Beeline", "Омск"},      // four-character prefix: last six digits
        {2500011, "Омск", 1, "9132500011", "MTS", "Омск"},
        {2000000, "омск", 0, none, "", ""},                         // letter case matters
        {2000000, "Омск ", 0, none, "", ""},                        // so does a trailing blank
        {2000000, "Томск", 0, none, "", ""},                        // a city without intervals
        {-50, "Минус", 1, "8-50", "Neg", "Минус"},                  // signed bounds
        {50, "Безымянный", 1, "95050", "", "Безымянный"},          // empty operator
        {12345, "Длинный", 1, "1234567890", "Long", "Длинный"},     // n = 0: nothing follows
        {12345, "Длиннее", 1, "123456789012", "Longer", "Длиннее"}, // n < 0: nothing follows
        {12345, "Пустой", 1, "12345", "Empty", "Пустой"},
        {12345, "Короткий", 1, "9512345", "Short", "Короткий"},     // fewer digits than n: all of them
        {1234567, "Буквы", 1, "ДЕФ1234567", "Cyr", "Буквы"},       // the prefix counts in characters
        {5, "", 1, "75", "Blank", ""},                              // a record without City
    };
    // Each field is preset to "old", so every case proves that all three outputs are written,
    // whether the number matches or not.
    for (const auto& c : cases) {
        TPhone phone(c.number);
        phone.Checked = true;
        phone.Federal = "old";
        phone.Operator = "old";
        phone.City = "old";
        EXPECT_EQ(s.ConvertPhone(phone, c.city), c.result) << c.number << " " << c.city;
        EXPECT_EQ(phone.Federal, c.federal) << c.number << " " << c.city;
        EXPECT_EQ(phone.Operator, c.op) << c.number << " " << c.city;
        EXPECT_EQ(phone.City, c.city_out) << c.number << " " << c.city;
    }
}

// A TPhone whose Checked is not set counts as unticked here. ConvertPhone returns 0 and touches
// none of the three fields, even when they hold the no-match text.
TEST(ConvertPhone, UntickedPhoneIsLeftAlone)
{
    TSession s;
    Add(s, "MTS", "913", "Омск", 1, 10);
    for (const std::string& previous : {std::string(), std::string(kNoMatchText), std::string("9130000005")}) {
        TPhone phone(5);
        phone.Federal = previous;
        phone.Operator = previous.empty() ? "" : "X";
        EXPECT_EQ(s.ConvertPhone(phone, "Омск"), 0);
        EXPECT_EQ(phone.Federal, previous);
        EXPECT_EQ(phone.Operator, previous.empty() ? "" : "X");
        EXPECT_EQ(phone.City, "");
    }
}

// ConvertPhone looks numbers up through an index built from Intervals. Edits to an existing record
// take effect only after InvalidateIndex, while a change in the list's length is picked up on its
// own.
TEST(ConvertPhone, IndexFollowsInvalidation)
{
    TSession s;
    Add(s, "A", "913", "C", 1, 10);
    TPhone phone(5);
    phone.Checked = true;
    s.ConvertPhone(phone, "C");
    EXPECT_EQ(phone.Operator, "A");
    s.Intervals[0]->Name = "B";
    s.Intervals[0]->LB = 6;
    s.InvalidateIndex();
    // LB is now 6, so number 5 lies outside the only record and the conversion fails.
    EXPECT_EQ(s.ConvertPhone(phone, "C"), 0);
    Add(s, "C", "913", "C", 5, 5);   // a longer list is noticed without being told
    EXPECT_EQ(s.ConvertPhone(phone, "C"), 1);
    EXPECT_EQ(phone.Operator, "C");
}

// Returns the position of the first phone with that number, so a duplicate reports the earlier
// one; it returns -1 when nothing matches, including on an empty list.
TEST(IndexOfNumber, FirstPositionOrMinusOne)
{
    TSession s;
    EXPECT_EQ(s.IndexOfNumber(5), -1);
    AddPhone(s, 7);
    AddPhone(s, 5);
    AddPhone(s, 5);
    EXPECT_EQ(s.IndexOfNumber(5), 1);
    EXPECT_EQ(s.IndexOfNumber(7), 0);
    EXPECT_EQ(s.IndexOfNumber(8), -1);
}

namespace {

// Records what the walk asks of the window, and lets a test act in between.
class FakeHost : public IConvertHost {
public:
    // Panel creation and removal and each ProcessMessages call are logged here in order, so a test
    // can check that the panel spans the whole walk and is removed even on failure.
    std::vector<std::string> events;
    std::function<void(int)> onProcess;   // called with the count of ProcessMessages so far

    class Panel : public IWaitPanel {
    public:
        explicit Panel(std::vector<std::string>& e) : events(e) { events.push_back("show"); }
        ~Panel() override { events.push_back("remove"); }
        std::vector<std::string>& events;
    };
    std::unique_ptr<IWaitPanel> ShowWaitPanel() override { return std::make_unique<Panel>(events); }
    void ProcessMessages() override
    {
        events.push_back("process");
        ++processed;
        if (onProcess)
            onProcess(processed);
    }
    // Incremented before onProcess runs, so the first call passes 1.
    int processed = 0;
};

} // namespace

// ConvertAll fixes the phone count at the start and converts each phone by index, calling
// ProcessMessages after each one, ticked or not. It returns how many conversions succeeded. Here
// 150 and 199 match, 300 gets the no-match text and the unticked 160 keeps "kept", so the result
// is 2 with four "process" events.
TEST(ConvertAll, ConvertsEveryPhoneWithMessagesBetweenAndRemovesThePanel)
{
    TSession s;
    Add(s, "MTS", "913", "Омск", 100, 200);
    AddPhone(s, 150);
    AddPhone(s, 300);
    TPhone& unticked = AddPhone(s, 160, false);
    unticked.Federal = "kept";
    AddPhone(s, 199);
    FakeHost host;
    // The phone added here sits at index 4, past the count taken at the start, so the walk never
    // converts it and its Federal stays empty.
    host.onProcess = [&](int n) {
        if (n == 1)
            AddPhone(s, 170);   // appended during the walk: not converted by it
    };
    EXPECT_EQ(s.ConvertAll("Омск", host), 2);
    EXPECT_EQ(host.events, (std::vector<std::string>{"show", "process", "process", "process", "process", "remove"}));
    EXPECT_EQ(s.Phones[0]->Federal, "913150");
    EXPECT_EQ(s.Phones[1]->Federal, kNoMatchText);
    EXPECT_EQ(s.Phones[2]->Federal, "kept");
    EXPECT_EQ(s.Phones[3]->Federal, "913199");
    EXPECT_EQ(s.Phones[4]->Federal, "");
}

// The erase during the first ProcessMessages leaves two phones, but the walk still visits index 2
// of its original four. The bounds-checked access there throws std::out_of_range, after phones 0
// and 1 were already converted.
TEST(ConvertAll, ShortenedListEndsTheWalkWithAFailure)
{
    TSession s;
    Add(s, "MTS", "913", "Омск", 100, 200);
    for (int n : {101, 102, 103, 104})
        AddPhone(s, n);
    FakeHost host;
    host.onProcess = [&](int n) {
        if (n == 1)
            s.Phones.erase(s.Phones.begin() + 2, s.Phones.end());   // two left
    };
    EXPECT_THROW(s.ConvertAll("Омск", host), std::out_of_range);
    // The panel is destroyed while the exception leaves ConvertAll, so "remove" is still the last
    // event.
    EXPECT_EQ(host.events, (std::vector<std::string>{"show", "process", "process", "remove"}));
    EXPECT_EQ(s.Phones[0]->Federal, "913101");
    EXPECT_EQ(s.Phones[1]->Federal, "913102");
}

// An exception from ProcessMessages ends the walk right after the first conversion. The panel is
// removed, phone 0 keeps its result, and phone 1 is never reached.
TEST(ConvertAll, FailureFromTheHostRemovesThePanelAndKeepsResults)
{
    TSession s;
    Add(s, "MTS", "913", "Омск", 100, 200);
    AddPhone(s, 101);
    AddPhone(s, 102);
    FakeHost host;
    host.onProcess = [](int) { throw std::runtime_error("boom"); };
    EXPECT_THROW(s.ConvertAll("Омск", host), std::runtime_error);
    EXPECT_EQ(host.events.back(), "remove");
    EXPECT_EQ(s.Phones[0]->Federal, "913101");
    EXPECT_EQ(s.Phones[1]->Federal, "");
}

// ConvertAll copies the city before the walk starts. After the first phone the caller's string
// changes to a city with no intervals, yet the second phone still converts, giving 2.
TEST(ConvertAll, CityIsTakenOnceAtTheStart)
{
    TSession s;
    Add(s, "MTS", "913", "Омск", 100, 200);
    AddPhone(s, 101);
    AddPhone(s, 102);
    std::string city = "Омск";
    FakeHost host;
    host.onProcess = [&](int) { city = "Томск"; };
    EXPECT_EQ(s.ConvertAll(city, host), 2);
}

namespace {

// Records the update calls, keeps the rows in the order AddRow creates them, and stores the
// statistics texts; a row handle is an index into rows.
class FakeView : public IPhoneListView {
public:
    struct RowData {
        std::string caption;
        TPhone* phone;
        bool checked = false;
        std::vector<std::string> cells;
    };
    std::vector<RowData> rows;
    std::vector<std::string> calls;
    TStatisticsTexts texts;
    bool textsSet = false;
    // When rows.size() equals this value, AddRow throws before adding a row, so a value of 1 fails
    // on the second row; -1 never matches.
    int throwOnAdd = -1;   // AddRow number that throws

    void BeginUpdate() override { calls.push_back("begin"); }
    void EndUpdate() override { calls.push_back("end"); }
    void ClearRows() override
    {
        calls.push_back("clear");
        rows.clear();
    }
    Row AddRow(const std::string& caption, TPhone* phone) override
    {
        if (static_cast<int>(rows.size()) == throwOnAdd)
            throw std::runtime_error("view failed");
        rows.push_back({caption, phone});
        return rows.size() - 1;
    }
    void SetRowChecked(Row row, bool checked) override { rows.at(row).checked = checked; }
    void AddRowCell(Row row, const std::string& text) override { rows.at(row).cells.push_back(text); }
    void SetStatisticsTexts(const TStatisticsTexts& t) override
    {
        texts = t;
        textsSet = true;
    }
};

} // namespace

// The remaining count is total minus converted, 12 − 5 = 7; it appears in the hint and in the
// group caption alongside both inputs.
TEST(MakeStatisticsTexts, Wording)
{
    const TStatisticsTexts t = MakeStatisticsTexts(12, 5);
    EXPECT_EQ(t.Total, "Всего: 12");
    EXPECT_EQ(t.Converted, "Конверт.: 5");
    EXPECT_EQ(t.ListHint, "Всего номеров: 12; сконвертированно: 5; осталось: 7");
    EXPECT_EQ(t.GroupCaption, " Шаг 2: Формирование списка телефонных номеров для конвертации (12 / 5 / 7): ");
}

// FillListView clears the view between BeginUpdate and EndUpdate and adds one row per phone. Each
// row is captioned with the phone's number, carries its Checked state and gets Federal, Operator
// and City cells. FillListView then recomputes ConvertedCount, replacing the earlier 42.
TEST(FillListView, RowsCellsAndCounts)
{
    TSession s;
    s.ConvertedCount = 42;
    TPhone& a = AddPhone(s, 99999, true);   // converted
    a.Federal = "9130099999";
    a.Operator = "MTS";
    a.City = "Омск";
    TPhone& b = AddPhone(s, 1000000, false);   // no match
    b.Federal = kNoMatchText;
    TPhone& c = AddPhone(s, 5555555, true);   // converted through an interval without a name
    c.Federal = "9135555555";
    c.City = "Омск";
    AddPhone(s, 77777, false);   // not converted

    FakeView view;
    view.rows.push_back({"stale", nullptr});
    EXPECT_EQ(s.FillListView(view), 0);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"begin", "clear", "end"}));
    ASSERT_EQ(view.rows.size(), 4u);
    // Phones a and c differ only in whether they have an Operator. Only a gets the "+7 " prefix
    // and is counted, so ConvertedCount becomes 1, not 2. The no-match text and an empty Federal
    // are shown unchanged.
    const std::vector<std::vector<std::string>> cells = {
        {"+7 9130099999", "MTS", "Омск"},
        {kNoMatchText, "", ""},
        {"9135555555", "", "Омск"},
        {"", "", ""},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(view.rows[i].caption, std::to_string(s.Phones[i]->Number));
        EXPECT_EQ(view.rows[i].phone, s.Phones[i].get());
        EXPECT_EQ(view.rows[i].checked, s.Phones[i]->Checked);
        EXPECT_EQ(view.rows[i].cells, cells[i]) << i;
    }
    EXPECT_EQ(s.ConvertedCount, 1);
    EXPECT_EQ(view.texts.Total, "Всего: 4");
    EXPECT_EQ(view.texts.Converted, "Конверт.: 1");
}

// An empty list still sets the texts, with every count 0, and resets ConvertedCount to 0. When
// AddRow throws, FillListView returns -1 without setting the texts, but it still calls EndUpdate
// after the partial refill.
TEST(FillListView, EmptyListAndFailure)
{
    TSession s;
    s.ConvertedCount = 3;
    FakeView empty;
    EXPECT_EQ(s.FillListView(empty), 0);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(s.ConvertedCount, 0);
    EXPECT_EQ(empty.texts.ListHint, "Всего номеров: 0; сконвертированно: 0; осталось: 0");
    EXPECT_EQ(empty.texts.GroupCaption, " Шаг 2: Формирование списка телефонных номеров для конвертации (0 / 0 / 0): ");

    AddPhone(s, 1);
    AddPhone(s, 2);
    FakeView failing;
    failing.throwOnAdd = 1;
    EXPECT_EQ(s.FillListView(failing), -1);
    EXPECT_FALSE(failing.textsSet);
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"begin", "clear", "end"}));
}
