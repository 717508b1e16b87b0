#pragma once
// The phone list of the main window (RzListView1): a report view with a check
// box per row, four columns (city number, federal number, operator, city) and
// rows kept in ascending order of their caption text.
//
// Rows are named by handles (TPhoneListView::Row), never by their position:
// positions change whenever a row is added or re-captioned, handles do not.
// A handle stays valid until its row is removed or ClearRows runs; a stale
// handle is harmless (PhoneOf gives nullptr, setters do nothing).
//
// Row API (everything a command needs; all of it is O(log n) or O(1) per row
// unless noted):
//   AddRow(caption, phone) / AddPhoneRow(phone)  add a row at its sorted place
//   RowOfPhone(phone)              the row of a phone, or kNoRow
//   PhoneOf(row)                   the phone of a row, or nullptr
//   Caption(row), SetRowCaption(row, text)   re-sorts only when the text changes
//   CellCount(row), Cell(row, i), AddRowCell(row, text), SetRowCell(row, i, text)
//   EmptyRowCells(row)             every existing result cell becomes "", none added
//   IsRowChecked(row), SetRowChecked(row, on)   writes through to the phone's Checked
//   RemoveRow(row), RemoveRows(rows)   RemoveRows takes any number at once (O(n))
//   RowCount(), RowAt(position), Rows()     display order, top to bottom
//   CheckedRows()                  ticked rows, top to bottom (O(n))
//   SelectedRows(), SelectedRow()  highlighted rows top to bottom / the first of them
//   SelectRow(row), SetCurrentRow(row), ClearSelection()
//   SetStatistics(n, m), SetStatisticsTexts(texts)   the four statistics texts
//
// The order is the locale's string comparison of the captions, so digit
// strings sort as text: "1000000" < "12345" < "99999".  Equal captions keep
// the order in which their rows were added.  A header click never sorts.
//
// Removing a row does not touch its phone; dispose of the phone after the row
// is gone.  The view never dereferences a phone except to mirror a check box
// into TPhone::Checked.

#include "Session.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QString>
#include <QTableView>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TPhoneListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Row = IPhoneListView::Row;
    static constexpr Row kNoRow = static_cast<Row>(-1);
    static constexpr int kCellCount = 3;

    explicit TPhoneListModel(QObject* parent = nullptr);

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return batchDepth_ > 0; }

    void ClearRows();
    Row AddRow(const QString& caption, TPhone* phone);
    void RemoveRows(std::vector<Row> rows);

    bool IsValid(Row row) const { return row < rows_.size() && rows_[row].alive; }
    TPhone* PhoneOf(Row row) const { return IsValid(row) ? rows_[row].phone : nullptr; }
    Row RowOfPhone(const TPhone* phone) const;
    QString Caption(Row row) const { return IsValid(row) ? rows_[row].caption : QString(); }
    void SetCaption(Row row, const QString& caption);
    int CellCount(Row row) const { return IsValid(row) ? rows_[row].cellCount : 0; }
    QString Cell(Row row, int i) const;
    void AddCell(Row row, const QString& text);
    void SetCell(Row row, int i, const QString& text);
    void EmptyCells(Row row);
    bool IsChecked(Row row) const { return IsValid(row) && rows_[row].checked; }
    void SetChecked(Row row, bool checked);

    int Count() const { return static_cast<int>(order_.size()); }
    Row RowAt(int position) const;
    int PositionOf(Row row) const;
    const std::vector<Row>& Order() const { return order_; }
    std::vector<Row> CheckedRows() const;

    // Caption order: negative when a sorts before b.
    int CompareCaptions(const QString& a, const QString& b) const;

signals:
    void RowCheckStateChanged(IPhoneListView::Row row);

private:
    struct RowData {
        TPhone* phone = nullptr;
        QString caption;
        QString cells[kCellCount];
        std::uint8_t cellCount = 0;
        std::uint64_t key = 0;   // DigitKey of the caption; 0 when the collator decides
        bool checked = false;
        bool alive = true;
    };

    bool Less(Row a, Row b) const;
    int CompareCaptions(const QString& a, std::uint64_t aKey, const QString& b, std::uint64_t bKey) const;
    int UpperBound(const QString& caption) const;
    void InsertInOrder(Row row);
    void TakeOutOfOrder(Row row);
    void EmitRowChanged(Row row, int firstColumn, int lastColumn, const QList<int>& roles);
    void InvalidatePositions() { positionsValid_ = false; }
    void EnsurePositions() const;

    std::vector<RowData> rows_;             // by handle
    std::vector<Row> order_;                // handles in display order
    std::unordered_map<const TPhone*, Row> byPhone_;
    mutable std::vector<int> positions_;    // handle -> display position, rebuilt on demand
    mutable bool positionsValid_ = false;
    int batchDepth_ = 0;
    bool batchReset_ = false;
    QCollator collator_;
};

class TPhoneListView : public QTableView, public IPhoneListView {
    Q_OBJECT
public:
    static constexpr Row kNoRow = TPhoneListModel::kNoRow;

    explicit TPhoneListView(QWidget* parent = nullptr);

    TPhoneListModel* Model() const { return model_; }

    // IPhoneListView (what the session's FillListView uses)
    void BeginUpdate() override { model_->BeginUpdate(); }
    void EndUpdate() override { model_->EndUpdate(); }
    void ClearRows() override { model_->ClearRows(); }
    Row AddRow(const std::string& caption, TPhone* phone) override;
    void SetRowChecked(Row row, bool checked) override { model_->SetChecked(row, checked); }
    void AddRowCell(Row row, const std::string& text) override;
    void SetStatisticsTexts(const TStatisticsTexts& texts) override;

    // Rows (see the top of this file)
    Row AddRow(const QString& caption, TPhone* phone) { return model_->AddRow(caption, phone); }
    Row AddPhoneRow(TPhone* phone);   // caption = the phone's Number in decimal
    Row RowOfPhone(const TPhone* phone) const { return model_->RowOfPhone(phone); }
    TPhone* PhoneOf(Row row) const { return model_->PhoneOf(row); }
    bool IsValidRow(Row row) const { return model_->IsValid(row); }
    QString Caption(Row row) const { return model_->Caption(row); }
    void SetRowCaption(Row row, const QString& caption) { model_->SetCaption(row, caption); }
    int CellCount(Row row) const { return model_->CellCount(row); }
    QString Cell(Row row, int i) const { return model_->Cell(row, i); }
    void AddRowCell(Row row, const QString& text) { model_->AddCell(row, text); }
    void SetRowCell(Row row, int i, const QString& text) { model_->SetCell(row, i, text); }
    void EmptyRowCells(Row row) { model_->EmptyCells(row); }
    bool IsRowChecked(Row row) const { return model_->IsChecked(row); }
    void RemoveRow(Row row) { model_->RemoveRows({row}); }
    void RemoveRows(const std::vector<Row>& rows) { model_->RemoveRows(rows); }

    int RowCount() const { return model_->Count(); }
    Row RowAt(int position) const { return model_->RowAt(position); }
    int PositionOf(Row row) const { return model_->PositionOf(row); }
    std::vector<Row> Rows() const { return model_->Order(); }
    std::vector<Row> CheckedRows() const { return model_->CheckedRows(); }
    std::vector<Row> SelectedRows() const;
    Row SelectedRow() const;   // first highlighted row in display order, or kNoRow
    void SelectRow(Row row, bool keepOthers = false);
    void SetCurrentRow(Row row);
    // clearSelection() of QAbstractItemView removes every highlight.

    // Statistics texts for n phones of which m are converted; also the hint.
    void SetStatistics(std::int64_t n, std::int64_t m);
    const TStatisticsTexts& StatisticsTexts() const { return statistics_; }

signals:
    void RowCheckStateChanged(IPhoneListView::Row row);
    // The view's own hint is already set when this is emitted; the window
    // puts the other three texts into its panels.
    void StatisticsTextsChanged(const TStatisticsTexts& texts);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitColumns();
    // Widens the columns whose header would not read whole in the font in use.
    void SizeColumnsToHeaders();
    int LeastWidth(int column) const;

    TPhoneListModel* model_;
    TStatisticsTexts statistics_;
    bool fitting_ = false;
};
