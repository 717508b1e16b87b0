#include "UForm2.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "ListStatistics.h"
#include "MessageBox.h"
#include "NumericEdit.h"

namespace {

const QString kCaption = QStringLiteral("Программа конвертации ...");

QFont verdana(bool bold)
{
    QFont f(QStringLiteral("Verdana"), 8);
    f.setBold(bold);
    return f;
}

int decimalDigits(std::int32_t n)
{
    long long v = std::llabs(static_cast<long long>(n));
    int digits = 1;
    while (v >= 10) {
        v /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool ParseInt32(const QString& text, std::int32_t& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL || v < -2147483648LL)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

TForm2::TForm2(TSession& session, IEntryDialogHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , session_(session)
    , host_(host)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Телефонный номер"));

    RzGroupBox1 = new QGroupBox(QStringLiteral(" Городской номер: "), this);
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    RzGroupBox1->setFont(verdana(false));
    RzNumericEdit1 = new TNumericEdit(RzGroupBox1);
    auto* groupLayout = new QVBoxLayout(RzGroupBox1);
    groupLayout->setContentsMargins(4, 2, 4, 4);
    groupLayout->addWidget(RzNumericEdit1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("BottomBar"));
    bar->setFixedHeight(33);
    RzButton1 = new QPushButton(QStringLiteral("Готово"), bar);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    RzButton1->setFont(verdana(true));
    RzButton1->setAutoDefault(true);
    RzButton2 = new QPushButton(QStringLiteral("Отмена"), bar);
    RzButton2->setObjectName(QStringLiteral("RzButton2"));
    RzButton2->setFont(verdana(false));
    RzButton2->setFixedWidth(71);
    RzButton2->setAutoDefault(true);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    barLayout->setSpacing(4);
    barLayout->addWidget(RzButton1, 1);
    barLayout->addWidget(RzButton2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(0);
    layout->addWidget(RzGroupBox1, 1);
    layout->addWidget(bar);
    setFixedSize(163, 84);

    setTabOrder(RzNumericEdit1, RzButton1);
    setTabOrder(RzButton1, RzButton2);

    RzNumericEdit1->installEventFilter(this);
    connect(RzNumericEdit1, &TNumericEdit::clicked, this, &TForm2::RzNumericEdit1Click);
    connect(RzButton1, &QPushButton::clicked, this, &TForm2::RzButton1Click);
    connect(RzButton2, &QPushButton::clicked, this, &TForm2::RzButton2Click);
}

TForm2::~TForm2() = default;

void TForm2::SetAddMode()
{
    mode_ = TMode::Add;
    edited_ = nullptr;
}

void TForm2::SetEditMode(TPhone* phone)
{
    mode_ = TMode::Edit;
    edited_ = phone;
}

bool TForm2::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TForm2::FormActivate()
{
    // Only the first activation sets up: a closed message box re-activates the
    // dialog and must neither create a second phone nor reset the field.
    if (setUpDone_)
        return;
    setUpDone_ = true;
    if (mode_ == TMode::Add) {
        created_ = std::make_unique<TPhone>();
        edited_ = created_.get();
    } else if (edited_) {
        RzNumericEdit1->setText(QString::number(edited_->Number));
    }
    if (RzNumericEdit1->hasFocus()) {
        // Already focused by the dialog's own start: show the display form as a
        // fresh focus would.
        RzNumericEdit1->setText(TNumericEdit::FormatDisplay(RzNumericEdit1->text()));
        RzNumericEdit1->selectAll();
    } else {
        RzNumericEdit1->setFocus(Qt::OtherFocusReason);
    }
}

void TForm2::RzNumericEdit1Click()
{
    if (mode_ == TMode::Add && !firstClickDone_) {
        firstClickDone_ = true;
        RzNumericEdit1->clear();
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == RzNumericEdit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RzButton1Click();
            return true;
        }
        if (key == Qt::Key_Escape) {
            RzButton2Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TForm2::RzButton1Click()
{
    const QString text = TrimBlanks(RzNumericEdit1->text());
    std::int32_t n = 0;
    if (!ParseInt32(text, n)) {
        MessageBox::ShowError(this, QStringLiteral("'%1' is not a valid integer value").arg(text));
        FocusNumberAgain();
        return;
    }

    const int digits = decimalDigits(n);
    if (digits < 5 || digits > 7) {
        MessageBox::Show(this, QStringLiteral("Длина телефонного номера должна быть равна от 5 до 7 цифр"),
                         kCaption, QMessageBox::Ok);
        FocusNumberAgain();
    } else if (edited_) {
        bool exists = false;
        const int index = session_.IndexOfNumber(n);
        if (mode_ == TMode::Add) {
            if (!created_) {
                return;  // already appended: the dialog is done with it
            } else if (index == -1) {
                created_->Number = n;
                TPhone& phone = *created_;
                session_.Phones.push_back(std::move(created_));
                host_.AddPhoneRow(phone);
            } else {
                exists = true;
            }
        } else {
            if (index != -1 && session_.Phones[static_cast<std::size_t>(index)].get() != edited_) {
                exists = true;
            } else {
                edited_->Number = n;
                edited_->Operator.clear();
                edited_->Federal.clear();
                edited_->City.clear();
                edited_->Checked = false;
                host_.ResetPhoneRow(*edited_);
            }
        }
        if (exists) {
            MessageBox::Show(this, QStringLiteral("Такой телефонный номер уже существует"), kCaption,
                             QMessageBox::Ok);
            FocusNumberAgain();
        } else {
            accept();
        }
    }

    // The converted count is taken from the list as it now stands: an edited
    // phone has lost its result and must no longer be counted.
    host_.SetStatisticsTexts(CurrentStatisticsTexts(session_));
}

void TForm2::FocusNumberAgain()
{
    // A field that kept the focus (Enter) keeps its text as typed; one that
    // lost it to "Готово" gets it back the way any focus from the program
    // comes, in the display form.
    if (!RzNumericEdit1->hasFocus())
        RzNumericEdit1->setFocus(Qt::OtherFocusReason);
    RzNumericEdit1->selectAll();
}

void TForm2::RzButton2Click()
{
    reject();
}
