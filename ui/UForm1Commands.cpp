// The main window's list commands, keys and the Convert command.
#include "UForm1.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <unordered_set>

#include "ListCommands.h"
#include "ListStatistics.h"
#include "MessageBox.h"
#include "UForm2.h"
#include "WaitPanel.h"

namespace {

const QString kCaption = QStringLiteral("Программа конвертации ...");

using Row = IPhoneListView::Row;

// Windows whose phone list a conversion is walking right now.
std::unordered_set<const TForm1*>& convertingForms()
{
    static std::unordered_set<const TForm1*> forms;
    return forms;
}

class TConversionMark {
public:
    explicit TConversionMark(const TForm1* form) : form_(form) { convertingForms().insert(form_); }
    ~TConversionMark() { convertingForms().erase(form_); }
    TConversionMark(const TConversionMark&) = delete;
    TConversionMark& operator=(const TConversionMark&) = delete;

private:
    const TForm1* form_;
};

class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The entry dialog reaches the list view through this.
class TListViewHost : public IEntryDialogHost {
public:
    explicit TListViewHost(TPhoneListView* view) : view_(view) {}
    void AddPhoneRow(TPhone& phone) override { view_->AddPhoneRow(&phone); }
    void ResetPhoneRow(TPhone& phone) override
    {
        const Row row = view_->RowOfPhone(&phone);
        if (!view_->IsValidRow(row))
            return;
        view_->SetRowCaption(row, QString::number(phone.Number));
        view_->EmptyRowCells(row);
        view_->SetRowChecked(row, false);
    }
    void SetStatisticsTexts(const TStatisticsTexts& texts) override { view_->SetStatisticsTexts(texts); }

private:
    TPhoneListView* view_;
};

QString questionAboutTicked(const TPhoneListView* view, const std::vector<Row>& ticked, const QString& prefix)
{
    QStringList captions;
    const std::size_t named = std::min<std::size_t>(ticked.size(), 6);
    for (std::size_t i = 0; i < named; ++i)
        captions << view->Caption(ticked[i]);
    return TickedQuestion(prefix, static_cast<qsizetype>(ticked.size()), captions);
}

void openEntryDialog(TForm1* form, TPhone* editedPhone)
{
    TListViewHost host(form->RzListView1);
    TForm2 dialog(*form->Session, host, form);
    if (editedPhone)
        dialog.SetEditMode(editedPhone);
    else
        dialog.SetAddMode();
    dialog.exec();
}

// Delete and Clear results leave the rows in place, so the counts are set
// from the list as it now stands rather than by a refill.
void refreshStatistics(TForm1* form)
{
    form->RzListView1->SetStatisticsTexts(CurrentStatisticsTexts(*form->Session));
}

enum class TListCommand { None, Add, Edit, Delete, FlipSelected, TickAll };

// The key table, by key; the typed characters "-" and "." are left to
// commandForText, so one press gives one command.
TListCommand commandForKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Insert:
    case Qt::Key_Backspace:
        return TListCommand::Add;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TListCommand::Edit;
    case Qt::Key_Delete:
        return TListCommand::Delete;
    case Qt::Key_Space:
        return TListCommand::FlipSelected;
    case Qt::Key_A:
        if (event->modifiers() & Qt::ControlModifier)
            return TListCommand::TickAll;
        return TListCommand::None;
    default:
        return TListCommand::None;
    }
}

TListCommand commandForText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text == QLatin1String("-"))
        return TListCommand::Add;
    if (text == QLatin1String("."))
        return TListCommand::Delete;
    return TListCommand::None;
}

bool runListCommand(TForm1* form, TListCommand command)
{
    switch (command) {
    case TListCommand::None:
        return false;
    case TListCommand::Add:
        form->RzButton3Click();
        break;
    case TListCommand::Edit:
        form->RzButton1Click();
        break;
    case TListCommand::Delete:
        form->RzButton5Click();
        break;
    case TListCommand::FlipSelected: {
        if (IsConversionRunning(form))
            break;
        TPhoneListView* view = form->RzListView1;
        const Row row = view->SelectedRow();
        if (view->IsValidRow(row))
            view->SetRowChecked(row, !view->IsRowChecked(row));
        break;
    }
    case TListCommand::TickAll:
        form->RzButton10Click();
        break;
    }
    return true;
}

// The rows a Delete or a Clear results acts on, once the user has agreed: the
// ticked rows (asked Yes/No), else the selected row (asked OK/Cancel); none
// when the user refused or there is nothing to act on.
std::vector<Row> confirmedRows(TForm1* form, const QString& tickedPrefix, const QString& selectedPrefix)
{
    std::vector<Row> rows = form->RzListView1->CheckedRows();
    if (!rows.empty()) {
        const QString question = questionAboutTicked(form->RzListView1, rows, tickedPrefix);
        if (MessageBox::Show(form, question, kCaption, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon,
                             QMessageBox::Yes)
            != QMessageBox::Yes)
            return {};
        return rows;
    }
    const Row row = form->RzListView1->SelectedRow();
    const TPhone* phone = form->RzListView1->PhoneOf(row);
    if (!phone)
        return {};
    const QString question = selectedPrefix + QString::number(phone->Number) + u'?';
    if (MessageBox::Show(form, question, kCaption, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon,
                         QMessageBox::Ok)
        != QMessageBox::Ok)
        return {};
    return {row};
}

}  // namespace

bool IsConversionRunning(const TForm1* form)
{
    return convertingForms().count(form) != 0;
}

QString TickedQuestion(const QString& prefix, qsizetype count, const QStringList& captions)
{
    QString preview;
    const qsizetype named = std::min<qsizetype>(captions.size(), 5);
    for (qsizetype i = 0; i < named; ++i) {
        if (i > 0)
            preview += QStringLiteral(", ");
        preview += captions[i];
    }
    if (count > 5)
        preview += QStringLiteral(" ...");
    preview += u'?';
    return prefix + QString::number(count) + QStringLiteral("): ") + u'\n' + preview;
}

// --- Convert -----------------------------------------------------------------

void TForm1::RzButton4Click()
{
    if (IsConversionRunning(this))
        return;
    TBusyCursor busy;
    try {
        const std::vector<Row> ticked = RzListView1->CheckedRows();
        if (ticked.empty())
            return;
        const QString question = questionAboutTicked(
            RzListView1, ticked, QStringLiteral("Конвертировать выбранные телефонные номера (всего "));
        if (MessageBox::Show(this, question, kCaption, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon,
                             QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        const std::string city = RzComboBox1->currentText().toStdString();
        {
            TConversionMark running(this);
            Session->ConvertAll(city, *this);
        }
        Session->FillListView(*RzListView1);
    } catch (...) {
        // A failed conversion keeps what it converted; the next refill shows it.
    }
}

std::unique_ptr<IWaitPanel> TForm1::ShowWaitPanel()
{
    return MakeWaitPanel(this);
}

void TForm1::ProcessMessages()
{
    QCoreApplication::processEvents();
}

// --- Add, Edit ---------------------------------------------------------------

void TForm1::RzButton3Click()
{
    if (IsConversionRunning(this))
        return;
    try {
        openEntryDialog(this, nullptr);
    } catch (...) {
    }
}

void TForm1::RzButton1Click()
{
    if (IsConversionRunning(this))
        return;
    try {
        const Row row = RzListView1->SelectedRow();
        TPhone* phone = RzListView1->PhoneOf(row);
        if (phone)
            openEntryDialog(this, phone);
    } catch (...) {
    }
}

void TForm1::RzListView1DblClick()
{
    RzButton1Click();
}

// --- Delete, Clear results ---------------------------------------------------

void TForm1::RzButton5Click()
{
    if (IsConversionRunning(this))
        return;
    try {
        const std::vector<Row> doomed =
            confirmedRows(this, QStringLiteral("Удалить выбранные телефонные номера (всего "),
                          QStringLiteral("Удалить телефонный номер: "));
        if (doomed.empty())
            return;

        // Rows first, in one batch; then the phones in one pass over the list.
        std::unordered_set<const TPhone*> phones;
        phones.reserve(doomed.size());
        for (Row row : doomed) {
            if (const TPhone* phone = RzListView1->PhoneOf(row))
                phones.insert(phone);
        }
        RzListView1->RemoveRows(doomed);
        auto& list = Session->Phones;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&phones](const std::unique_ptr<TPhone>& p) { return phones.count(p.get()) != 0; }),
                   list.end());
        refreshStatistics(this);
    } catch (...) {
    }
}

void TForm1::RzButton6Click()
{
    if (IsConversionRunning(this))
        return;
    try {
        const std::vector<Row> rows =
            confirmedRows(this, QStringLiteral("Очистить результаты конвертации выбранных телефонных номеров (всего "),
                          QStringLiteral("Очистить результаты конвертации телефонного номера: "));
        if (rows.empty())
            return;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (TPhone* phone = RzListView1->PhoneOf(*it)) {
                phone->Federal.clear();
                phone->City.clear();
                phone->Operator.clear();
            }
            RzListView1->SetRowChecked(*it, false);
            RzListView1->EmptyRowCells(*it);
        }
        refreshStatistics(this);
    } catch (...) {
    }
}

// --- Tick buttons (check boxes only, never the highlight) --------------------

void TForm1::RzButton10Click()
{
    if (IsConversionRunning(this))
        return;
    for (Row row : RzListView1->Rows())
        RzListView1->SetRowChecked(row, true);
}

void TForm1::RzButton9Click()
{
    if (IsConversionRunning(this))
        return;
    for (Row row : RzListView1->Rows())
        RzListView1->SetRowChecked(row, !RzListView1->IsRowChecked(row));
}

void TForm1::RzButton8Click()
{
    if (IsConversionRunning(this))
        return;
    for (Row row : RzListView1->Rows())
        RzListView1->SetRowChecked(row, false);
}

// --- Keys and mouse ----------------------------------------------------------

bool TForm1::RzListView1KeyDown(QKeyEvent* event)
{
    return runListCommand(this, commandForKey(event));
}

bool TForm1::RzListView1KeyPress(QKeyEvent* event)
{
    return runListCommand(this, commandForText(event));
}

void TForm1::RzListView1MouseMove(QMouseEvent*)
{
    // So the keys work on the list without a click first.
    if (!RzListView1->hasFocus())
        RzListView1->setFocus(Qt::MouseFocusReason);
}

bool TForm1::FormKeyDown(QKeyEvent* event)
{
    return RzListView1KeyDown(event);
}

bool TForm1::FormKeyPress(QKeyEvent* event)
{
    return RzListView1KeyPress(event);
}
