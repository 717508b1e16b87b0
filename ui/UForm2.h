#pragma once
// The entry dialog: one city number typed in, either appended to the phone list
// as a new phone (add mode) or written over an existing phone (edit mode).

#include <QDialog>
#include <memory>

#include "Session.h"

class QGroupBox;
class QPushButton;
class TNumericEdit;

// What the dialog needs of the main window's phone list view.
class IEntryDialogHost {
public:
    virtual ~IEntryDialogHost() = default;
    // A row for a phone just appended: caption its number, box clear, no result cells.
    virtual void AddPhoneRow(TPhone& phone) = 0;
    // The row of an edited phone: caption its (new) number, every result cell it
    // has emptied, box cleared.
    virtual void ResetPhoneRow(TPhone& phone) = 0;
    virtual void SetStatisticsTexts(const TStatisticsTexts& texts) = 0;
};

class TForm2 : public QDialog {
    Q_OBJECT
public:
    enum class TMode { Add, Edit };

    TForm2(TSession& session, IEntryDialogHost& host, QWidget* parent = nullptr);
    ~TForm2() override;

    // Set by the opener before the dialog is shown.
    void SetAddMode();
    void SetEditMode(TPhone* phone);

    TMode Mode() const { return mode_; }
    // Add mode: the phone created on the first activation (null before it).
    TPhone* EditedPhone() const { return edited_; }

    QGroupBox* RzGroupBox1 = nullptr;
    TNumericEdit* RzNumericEdit1 = nullptr;
    QPushButton* RzButton1 = nullptr;  // "Готово"
    QPushButton* RzButton2 = nullptr;  // "Отмена"

public slots:
    void FormActivate();
    void RzNumericEdit1Click();
    void RzButton1Click();
    void RzButton2Click();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // After a message box: the number field again, its text selected, so the
    // user can type the next attempt at once.
    void FocusNumberAgain();
    TSession& session_;
    IEntryDialogHost& host_;
    TMode mode_ = TMode::Add;
    TPhone* edited_ = nullptr;
    std::unique_ptr<TPhone> created_;  // add mode: ours until it is appended
    bool setUpDone_ = false;
    bool firstClickDone_ = false;
};

// Reads a signed 32-bit decimal integer: optional sign, then digits only.
bool ParseInt32(const QString& text, std::int32_t& value);
// The text with leading and trailing blanks and control characters removed.
QString TrimBlanks(const QString& text);
