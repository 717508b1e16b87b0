// The phone list view: caption order, rows reached by handle, the check box
// written through to the phone, and FillListView's rows and statistics texts.
#include "PhoneListView.h"
#include "Session.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Row = TPhoneListView::Row;

namespace {

std::vector<std::string> Captions(const TPhoneListView& view)
{
    std::vector<std::string> out;
    for (Row r : view.Rows())
        out.push_back(view.Caption(r).toStdString());
    return out;
}

TPhone* AddPhone(TSession& s, int number, bool checked = false, std::string federal = {},
                 std::string op = {}, std::string city = {})
{
    auto p = std::make_unique<TPhone>(number);
    p->Checked = checked;
    p->Federal = std::move(federal);
    p->Operator = std::move(op);
    p->City = std::move(city);
    s.Phones.push_back(std::move(p));
    return s.Phones.back().get();
}

}  // namespace

struct OrderCase {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> shown;
};

class ListOrder : public ::testing::TestWithParam<OrderCase> {};

// Rows sort as text, one at a time or in one batch alike.
TEST_P(ListOrder, RowsSortByCaptionText)
{
    const OrderCase& c = GetParam();
    TPhoneListView one;
    for (const auto& caption : c.added)
        one.AddRow(caption, nullptr);
    EXPECT_EQ(Captions(one), c.shown);

    TPhoneListView batch;
    batch.BeginUpdate();
    for (const auto& caption : c.added)
        batch.AddRow(caption, nullptr);
    batch.EndUpdate();
    EXPECT_EQ(Captions(batch), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListOrder,
    ::testing::Values(
        OrderCase{"TextNotNumber", {"99999", "1000000", "12345"}, {"1000000", "12345", "99999"}},
        OrderCase{"PrefixFirst", {"12345", "1234", "123456"}, {"1234", "12345", "123456"}},
        OrderCase{"NegativeBeforeDigits", {"55555", "-12345", "12345"}, {"-12345", "12345", "55555"}},
        OrderCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListView, EqualCaptionsKeepTheirOrderAndEachRowItsPhone)
{
    TSession s;
    TPhone* a = AddPhone(s, 22222);
    TPhone* b = AddPhone(s, 22222);
    TPhone* c = AddPhone(s, 11111);
    TPhoneListView view;
    const Row ra = view.AddPhoneRow(a);
    const Row rb = view.AddPhoneRow(b);
    const Row rc = view.AddPhoneRow(c);
    EXPECT_EQ(view.Rows(), (std::vector<Row>{rc, ra, rb}));
    EXPECT_EQ(view.RowOfPhone(b), rb);
    EXPECT_EQ(view.PhoneOf(rb), b);
    EXPECT_EQ(view.RowOfPhone(nullptr), TPhoneListView::kNoRow);
}

TEST(ListView, HeaderClickDoesNotSort)
{
    TPhoneListView view;
    view.resize(500, 300);
    view.show();
    for (const char* c : {"30000", "100000", "20000"})
        view.AddRow(std::string(c), nullptr);
    QHeaderView* header = view.horizontalHeader();
    for (int section : {0, 1}) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"100000", "20000", "30000"}));
}

TEST(ListView, CaptionChangeResortsAndKeepsHighlight)
{
    TPhoneListView view;
    const Row r1 = view.AddRow(std::string("11111"), nullptr);
    const Row r5 = view.AddRow(std::string("55555"), nullptr);
    const Row r9 = view.AddRow(std::string("99999"), nullptr);
    view.SelectRow(r1);
    view.SetRowCaption(r1, QStringLiteral("77777"));
    EXPECT_EQ(view.Rows(), (std::vector<Row>{r5, r1, r9}));
    EXPECT_EQ(view.SelectedRow(), r1);
    EXPECT_EQ(view.PositionOf(r1), 1);

    view.SetRowCaption(r9, QStringLiteral("00000"));
    EXPECT_EQ(view.Rows(), (std::vector<Row>{r9, r5, r1}));
    EXPECT_EQ(view.SelectedRows(), (std::vector<Row>{r1}));
}

TEST(ListView, CheckBoxWritesThroughToItsPhone)
{
    TSession s;
    TPhone* first = AddPhone(s, 99999);
    TPhone* second = AddPhone(s, 1000000);
    TPhoneListView view;
    view.resize(500, 300);
    view.show();
    const Row r1 = view.AddPhoneRow(first);
    const Row r2 = view.AddPhoneRow(second);
    QSignalSpy changes(&view, &TPhoneListView::RowCheckStateChanged);

    view.SetRowChecked(r1, true);
    EXPECT_TRUE(first->Checked);
    EXPECT_FALSE(second->Checked);
    view.SetRowChecked(r1, true);   // no change, no second notice
    EXPECT_EQ(changes.count(), 1);

    // A click on the box of the top row (1000000) ticks that row's own phone.
    const QModelIndex top = view.model()->index(0, 0);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(top);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(second->Checked);
    EXPECT_TRUE(view.IsRowChecked(r2));
    EXPECT_EQ(view.CheckedRows(), (std::vector<Row>{r2, r1}));

    view.model()->setData(top, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(second->Checked);
}

TEST(ListView, CellsAreAddedInOrderAndEmptiedInPlace)
{
    TPhoneListView view;
    const Row withCells = view.AddRow(std::string("11111"), nullptr);
    const Row bare = view.AddRow(std::string("22222"), nullptr);
    for (const char* t : {"+7 9131234567", "MTS", "Новосибирск", "one too many"})
        view.AddRowCell(withCells, std::string(t));
    ASSERT_EQ(view.CellCount(withCells), 3);
    EXPECT_EQ(view.Cell(withCells, 2), QStringLiteral("Новосибирск"));
    EXPECT_EQ(view.model()->index(0, 3).data().toString(), QStringLiteral("Новосибирск"));

    view.EmptyRowCells(withCells);
    view.EmptyRowCells(bare);
    EXPECT_EQ(view.CellCount(withCells), 3);
    EXPECT_EQ(view.Cell(withCells, 0), QString());
    EXPECT_EQ(view.CellCount(bare), 0);
}

// Few removals go one run at a time; many scattered ones take the reset path.
TEST(ListView, RemovingRowsKeepsTheRestPairedWithTheirPhones)
{
    for (int count : {10, 300}) {
        SCOPED_TRACE(count);
        TSession s;
        TPhoneListView view;
        std::vector<Row> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(view.AddPhoneRow(AddPhone(s, 10000 + i)));
        view.SelectRow(rows[1]);
        std::vector<Row> gone;
        for (int i = 0; i < count; i += 3)
            gone.push_back(rows[i]);
        gone.push_back(gone.front());   // twice is the same as once
        view.RemoveRows(gone);

        EXPECT_EQ(view.RowCount(), count - (count + 2) / 3);
        EXPECT_FALSE(view.IsValidRow(rows[0]));
        EXPECT_EQ(view.PhoneOf(rows[0]), nullptr);
        EXPECT_EQ(view.RowOfPhone(s.Phones[0].get()), TPhoneListView::kNoRow);
        for (int p = 0; p < view.RowCount(); ++p) {
            const Row r = view.RowAt(p);
            EXPECT_EQ(view.Caption(r), QString::number(view.PhoneOf(r)->Number));
            EXPECT_EQ(view.RowOfPhone(view.PhoneOf(r)), r);
        }
        view.SetRowChecked(rows[0], true);   // a stale handle does nothing
        EXPECT_FALSE(s.Phones[0]->Checked);
    }
}

TEST(ListView, SelectedRowsFollowDisplayOrder)
{
    TPhoneListView view;
    const Row r3 = view.AddRow(std::string("33333"), nullptr);
    const Row r1 = view.AddRow(std::string("11111"), nullptr);
    const Row r2 = view.AddRow(std::string("22222"), nullptr);
    EXPECT_EQ(view.SelectedRow(), TPhoneListView::kNoRow);
    view.SelectRow(r3);
    view.SelectRow(r1, true);
    EXPECT_EQ(view.SelectedRows(), (std::vector<Row>{r1, r3}));
    EXPECT_EQ(view.SelectedRow(), r1);
    view.RemoveRow(r1);
    EXPECT_EQ(view.SelectedRow(), r3);
    (void)r2;
}

// --- FillListView through the view ------------------------------------------

TEST(FillListView, EmptyListGivesZeroCounts)
{
    TSession s;
    s.ConvertedCount = 5;
    TPhoneListView view;
    TStatisticsTexts seen;
    QObject::connect(&view, &TPhoneListView::StatisticsTextsChanged, [&](const TStatisticsTexts& t) { seen = t; });
    EXPECT_EQ(s.FillListView(view), 0);
    EXPECT_EQ(view.RowCount(), 0);
    EXPECT_EQ(s.ConvertedCount, 0);
    EXPECT_EQ(seen.Total, "Всего: 0");
    EXPECT_EQ(seen.Converted, "Конверт.: 0");
    EXPECT_EQ(seen.GroupCaption, " Шаг 2: Формирование списка телефонных номеров для конвертации (0 / 0 / 0): ");
    EXPECT_EQ(view.toolTip(), QStringLiteral("Всего номеров: 0; сконвертированно: 0; осталось: 0"));
}

TEST(FillListView, EachRowShowsItsOwnPhoneWhateverTheOrder)
{
    TSession s;
    TPhone* converted = AddPhone(s, 99999, true, "3833099999", "MTS", "Новосибирск");
    TPhone* noMatch = AddPhone(s, 1000000, true, kNoMatchText);
    TPhone* noOperator = AddPhone(s, 5555555, false, "9135555555", "", "Бердск");
    TPhone* fresh = AddPhone(s, 12345);
    TPhoneListView view;
    view.AddRow(std::string("stale"), nullptr);
    ASSERT_EQ(s.FillListView(view), 0);

    EXPECT_EQ(Captions(view), (std::vector<std::string>{"1000000", "12345", "5555555", "99999"}));
    struct Expect {
        TPhone* phone;
        bool checked;
        std::vector<std::string> cells;
    };
    const Expect expected[] = {
        {converted, true, {"+7 3833099999", "MTS", "Новосибирск"}},
        {noMatch, true, {kNoMatchText, "", ""}},
        {noOperator, false, {"9135555555", "", "Бердск"}},
        {fresh, false, {"", "", ""}},
    };
    for (const Expect& e : expected) {
        const Row r = view.RowOfPhone(e.phone);
        ASSERT_NE(r, TPhoneListView::kNoRow);
        EXPECT_EQ(view.Caption(r), QString::number(e.phone->Number));
        EXPECT_EQ(view.IsRowChecked(r), e.checked);
        EXPECT_EQ(e.phone->Checked, e.checked);
        ASSERT_EQ(view.CellCount(r), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(view.Cell(r, i).toStdString(), e.cells[i]) << e.phone->Number << " cell " << i;
    }
    EXPECT_EQ(s.ConvertedCount, 1);
    EXPECT_EQ(view.StatisticsTexts().Converted, "Конверт.: 1");
    EXPECT_EQ(view.toolTip(), QStringLiteral("Всего номеров: 4; сконвертированно: 1; осталось: 3"));
}
