#include "PhoneListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QEvent>
#include <algorithm>

namespace {

// Captions are nearly always digit strings, and digit strings compare alike
// under every locale's collation: character by character, a prefix first.
// Packing up to 15 digits as (digit + 1) in 4 bits each, left-aligned, gives a
// number whose order is that text order; 0 stands for "not such a string".
constexpr int kKeyDigits = 15;

std::uint64_t DigitKey(const QString& s)
{
    if (s.isEmpty() || s.size() > kKeyDigits)
        return 0;
    std::uint64_t key = 0;
    for (int i = 0; i < kKeyDigits; ++i) {
        key <<= 4;
        if (i < s.size()) {
            const char16_t c = s.at(i).unicode();
            if (c < u'0' || c > u'9')
                return 0;
            key |= static_cast<std::uint64_t>(c - u'0' + 1);
        }
    }
    return key;
}

const char* const kColumnTitles[] = {"Телефон городской", "Федеральный", "Оператор", "Город"};
constexpr int kColumnWidth[] = {110, 0, 80, 90};      // the federal column takes the free width
constexpr int kColumnMinimum[] = {50, 150, 80, 90};

}  // namespace

// --- model -----------------------------------------------------------------

TPhoneListModel::TPhoneListModel(QObject* parent) : QAbstractTableModel(parent), collator_(QLocale())
{
    collator_.setNumericMode(false);
    collator_.setCaseSensitivity(Qt::CaseSensitive);
}

int TPhoneListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TPhoneListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1 + kCellCount;
}

QVariant TPhoneListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const RowData& r = rows_[order_[index.row()]];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (column == 0)
            return r.caption;
        return column - 1 < r.cellCount ? r.cells[column - 1] : QString();
    case Qt::CheckStateRole:
        if (column == 0)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return column == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default:
        return {};
    }
}

bool TPhoneListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= Count())
        return false;
    SetChecked(order_[index.row()], value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TPhoneListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TPhoneListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > kCellCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kColumnTitles[section]);
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return {};
}

int TPhoneListModel::CompareCaptions(const QString& a, const QString& b) const
{
    return CompareCaptions(a, DigitKey(a), b, DigitKey(b));
}

int TPhoneListModel::CompareCaptions(const QString& a, std::uint64_t aKey, const QString& b,
                                     std::uint64_t bKey) const
{
    if (aKey && bKey)
        return aKey < bKey ? -1 : (aKey > bKey ? 1 : 0);
    return collator_.compare(a, b);
}

void TPhoneListModel::BeginUpdate()
{
    if (batchDepth_++ == 0) {
        beginResetModel();
        batchReset_ = true;
    }
}

void TPhoneListModel::EndUpdate()
{
    if (batchDepth_ == 0 || --batchDepth_ > 0)
        return;
    // Rows were appended as they came; one stable sort puts them in place and
    // keeps equal captions in the order they were added.
    std::stable_sort(order_.begin(), order_.end(), [this](Row a, Row b) { return Less(a, b); });
    InvalidatePositions();
    batchReset_ = false;
    endResetModel();
}

void TPhoneListModel::ClearRows()
{
    if (InUpdate()) {
        // A refill follows: keep the room the last one needed.
        const std::size_t previous = rows_.size();
        rows_.clear();
        order_.clear();
        byPhone_.clear();
        rows_.reserve(previous);
        order_.reserve(previous);
        byPhone_.reserve(previous);
    } else {
        beginResetModel();
        rows_ = {};
        order_ = {};
        byPhone_ = {};
        endResetModel();
    }
    positions_.clear();
    InvalidatePositions();
}

bool TPhoneListModel::Less(Row a, Row b) const
{
    const RowData& x = rows_[a];
    const RowData& y = rows_[b];
    return CompareCaptions(x.caption, x.key, y.caption, y.key) < 0;
}

int TPhoneListModel::UpperBound(const QString& caption) const
{
    const std::uint64_t key = DigitKey(caption);
    auto it = std::upper_bound(order_.begin(), order_.end(), caption, [this, key](const QString& c, Row r) {
        return CompareCaptions(c, key, rows_[r].caption, rows_[r].key) < 0;
    });
    return static_cast<int>(it - order_.begin());
}

void TPhoneListModel::InsertInOrder(Row row)
{
    if (InUpdate()) {
        order_.push_back(row);
        InvalidatePositions();
        return;
    }
    const int pos = UpperBound(rows_[row].caption);
    beginInsertRows({}, pos, pos);
    order_.insert(order_.begin() + pos, row);
    InvalidatePositions();
    endInsertRows();
}

TPhoneListModel::Row TPhoneListModel::AddRow(const QString& caption, TPhone* phone)
{
    const Row row = rows_.size();
    RowData data;
    data.phone = phone;
    data.caption = caption;
    data.key = DigitKey(caption);
    rows_.push_back(std::move(data));
    if (phone)
        byPhone_[phone] = row;
    InsertInOrder(row);
    return row;
}

TPhoneListModel::Row TPhoneListModel::RowOfPhone(const TPhone* phone) const
{
    auto it = byPhone_.find(phone);
    return it == byPhone_.end() ? kNoRow : it->second;
}

void TPhoneListModel::EnsurePositions() const
{
    if (positionsValid_)
        return;
    positions_.assign(rows_.size(), -1);
    for (std::size_t i = 0; i < order_.size(); ++i)
        positions_[order_[i]] = static_cast<int>(i);
    positionsValid_ = true;
}

int TPhoneListModel::PositionOf(Row row) const
{
    if (!IsValid(row))
        return -1;
    EnsurePositions();
    return positions_[row];
}

TPhoneListModel::Row TPhoneListModel::RowAt(int position) const
{
    if (position < 0 || position >= Count())
        return kNoRow;
    return order_[position];
}

void TPhoneListModel::EmitRowChanged(Row row, int firstColumn, int lastColumn, const QList<int>& roles)
{
    if (InUpdate())
        return;
    const int pos = PositionOf(row);
    if (pos >= 0)
        emit dataChanged(index(pos, firstColumn), index(pos, lastColumn), roles);
}

void TPhoneListModel::SetCaption(Row row, const QString& caption)
{
    if (!IsValid(row) || rows_[row].caption == caption)
        return;
    if (InUpdate()) {
        rows_[row].caption = caption;
        rows_[row].key = DigitKey(caption);
        return;
    }
    const int from = PositionOf(row);
    // Where the row belongs among the others, found with the row taken out.
    order_.erase(order_.begin() + from);
    rows_[row].caption = caption;
    rows_[row].key = DigitKey(caption);
    const int to = UpperBound(caption);
    order_.insert(order_.begin() + from, row);
    if (to != from) {
        // A move keeps the row's highlight and current state, unlike remove + insert.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        order_.erase(order_.begin() + from);
        order_.insert(order_.begin() + to, row);
        InvalidatePositions();
        endMoveRows();
    }
    EmitRowChanged(row, 0, 0, {Qt::DisplayRole});
}

QString TPhoneListModel::Cell(Row row, int i) const
{
    if (!IsValid(row) || i < 0 || i >= rows_[row].cellCount)
        return {};
    return rows_[row].cells[i];
}

void TPhoneListModel::AddCell(Row row, const QString& text)
{
    if (!IsValid(row) || rows_[row].cellCount >= kCellCount)
        return;
    RowData& r = rows_[row];
    r.cells[r.cellCount++] = text;
    EmitRowChanged(row, r.cellCount, r.cellCount, {Qt::DisplayRole});
}

void TPhoneListModel::SetCell(Row row, int i, const QString& text)
{
    if (!IsValid(row) || i < 0 || i >= rows_[row].cellCount)
        return;
    rows_[row].cells[i] = text;
    EmitRowChanged(row, i + 1, i + 1, {Qt::DisplayRole});
}

void TPhoneListModel::EmptyCells(Row row)
{
    if (!IsValid(row) || rows_[row].cellCount == 0)
        return;
    RowData& r = rows_[row];
    for (int i = 0; i < r.cellCount; ++i)
        r.cells[i].clear();
    EmitRowChanged(row, 1, kCellCount, {Qt::DisplayRole});
}

void TPhoneListModel::SetChecked(Row row, bool checked)
{
    if (!IsValid(row))
        return;
    RowData& r = rows_[row];
    // The phone's flag always follows the box, even when the box already shows it.
    if (r.phone)
        r.phone->Checked = checked;
    if (r.checked == checked)
        return;
    r.checked = checked;
    EmitRowChanged(row, 0, 0, {Qt::CheckStateRole});
    emit RowCheckStateChanged(row);
}

std::vector<TPhoneListModel::Row> TPhoneListModel::CheckedRows() const
{
    std::vector<Row> result;
    for (Row r : order_) {
        if (rows_[r].checked)
            result.push_back(r);
    }
    return result;
}

void TPhoneListModel::RemoveRows(std::vector<Row> rows)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](Row r) { return !IsValid(r); }), rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return;

    auto forget = [this](Row r) {
        RowData& d = rows_[r];
        auto it = byPhone_.find(d.phone);
        if (it != byPhone_.end() && it->second == r)
            byPhone_.erase(it);
        d = RowData();
        d.alive = false;
    };

    std::vector<int> positions;
    positions.reserve(rows.size());
    if (!InUpdate()) {
        for (Row r : rows)
            positions.push_back(PositionOf(r));
        std::sort(positions.begin(), positions.end());
    }
    for (Row r : rows)
        forget(r);

    auto compact = [this] {
        order_.erase(std::remove_if(order_.begin(), order_.end(), [this](Row r) { return !rows_[r].alive; }),
                     order_.end());
        InvalidatePositions();
    };
    if (InUpdate()) {
        compact();
        return;
    }

    // Contiguous runs, bottom first, so the positions above stay valid.
    std::vector<std::pair<int, int>> runs;
    for (int p : positions) {
        if (!runs.empty() && runs.back().second + 1 == p)
            runs.back().second = p;
        else
            runs.emplace_back(p, p);
    }
    // Every removal notice costs the view a pass over its rows; past a few
    // dozen runs one reset is cheaper.
    if (runs.size() > 32) {
        beginResetModel();
        compact();
        endResetModel();
        return;
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        order_.erase(order_.begin() + it->first, order_.begin() + it->second + 1);
        InvalidatePositions();
        endRemoveRows();
    }
}

// --- view ------------------------------------------------------------------

TPhoneListView::TPhoneListView(QWidget* parent) : QTableView(parent), model_(new TPhoneListModel(this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    QHeaderView* vh = verticalHeader();
    vh->hide();
    // Fixed, equal row heights keep a view of 100,000 rows cheap to lay out.
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(1);
    vh->setDefaultSectionSize(fontMetrics().height() + 4);

    QHeaderView* hh = horizontalHeader();
    hh->setSectionsClickable(false);
    hh->setSortIndicatorShown(false);
    hh->setHighlightSections(false);
    hh->setStretchLastSection(false);
    hh->setMinimumSectionSize(kColumnMinimum[0]);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    connect(hh, &QHeaderView::sectionResized, this, [this] { FitColumns(); });
    connect(model_, &TPhoneListModel::RowCheckStateChanged, this, &TPhoneListView::RowCheckStateChanged);
    SizeColumnsToHeaders();
}

void TPhoneListView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    FitColumns();
}

void TPhoneListView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        SizeColumnsToHeaders();
}

int TPhoneListView::LeastWidth(int column) const
{
    // The design's widths were measured in another platform's font: a header
    // gets at least the width its own text needs in the font in use.  The
    // first column alone may still be dragged narrower by the user.
    const int header = horizontalHeader()->sectionSizeHint(column);
    return column == 0 ? kColumnMinimum[0] : std::max(kColumnMinimum[column], header);
}

void TPhoneListView::SizeColumnsToHeaders()
{
    QHeaderView* hh = horizontalHeader();
    for (int c : {0, 2, 3})
        hh->resizeSection(c, std::max({kColumnWidth[c], LeastWidth(c), hh->sectionSizeHint(c)}));
    FitColumns();
}

void TPhoneListView::FitColumns()
{
    if (fitting_)
        return;
    fitting_ = true;
    QHeaderView* hh = horizontalHeader();
    for (int c : {0, 2, 3}) {
        if (hh->sectionSize(c) < LeastWidth(c))
            hh->resizeSection(c, LeastWidth(c));
    }
    const int others = hh->sectionSize(0) + hh->sectionSize(2) + hh->sectionSize(3);
    hh->resizeSection(1, std::max(LeastWidth(1), viewport()->width() - others));
    fitting_ = false;
}

TPhoneListView::Row TPhoneListView::AddRow(const std::string& caption, TPhone* phone)
{
    return model_->AddRow(QString::fromStdString(caption), phone);
}

void TPhoneListView::AddRowCell(Row row, const std::string& text)
{
    model_->AddCell(row, QString::fromStdString(text));
}

TPhoneListView::Row TPhoneListView::AddPhoneRow(TPhone* phone)
{
    return model_->AddRow(phone ? QString::number(phone->Number) : QString(), phone);
}

void TPhoneListView::SetStatisticsTexts(const TStatisticsTexts& texts)
{
    statistics_ = texts;
    setToolTip(QString::fromStdString(texts.ListHint));
    emit StatisticsTextsChanged(statistics_);
}

void TPhoneListView::SetStatistics(std::int64_t n, std::int64_t m)
{
    SetStatisticsTexts(MakeStatisticsTexts(n, m));
}

std::vector<TPhoneListView::Row> TPhoneListView::SelectedRows() const
{
    std::vector<int> positions;
    if (QItemSelectionModel* sm = selectionModel()) {
        for (const QItemSelectionRange& range : sm->selection()) {
            for (int p = range.top(); p <= range.bottom(); ++p)
                positions.push_back(p);
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<Row> result;
    result.reserve(positions.size());
    for (int p : positions)
        result.push_back(model_->RowAt(p));
    return result;
}

TPhoneListView::Row TPhoneListView::SelectedRow() const
{
    int best = -1;
    if (QItemSelectionModel* sm = selectionModel()) {
        for (const QItemSelectionRange& range : sm->selection()) {
            if (best < 0 || range.top() < best)
                best = range.top();
        }
    }
    return best < 0 ? kNoRow : model_->RowAt(best);
}

void TPhoneListView::SelectRow(Row row, bool keepOthers)
{
    const int pos = model_->PositionOf(row);
    if (pos < 0)
        return;
    const auto flags = (keepOthers ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                       QItemSelectionModel::Rows;
    selectionModel()->select(model_->index(pos, 0), flags);
}

void TPhoneListView::SetCurrentRow(Row row)
{
    const int pos = model_->PositionOf(row);
    if (pos < 0)
        return;
    selectionModel()->setCurrentIndex(model_->index(pos, 0), QItemSelectionModel::NoUpdate);
    scrollTo(model_->index(pos, 0));
}
