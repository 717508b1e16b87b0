#pragma once
// A main window over a small session, for the tests of the list commands and
// of Convert; message boxes are answered by the seam, entry dialogs by a driver.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "MessageBox.h"
#include "NumericEdit.h"
#include "UForm1.h"
#include "UForm2.h"

using Row = IPhoneListView::Row;

// Runs `act` once on every entry dialog that opens (it must close it) and
// counts them, so a test sees how many dialogs one key press opened.
class TDialogDriver {
public:
    explicit TDialogDriver(std::function<void(TForm2&)> act) : act_(std::move(act))
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<TForm2*>(QApplication::activeModalWidget());
            if (!dialog || dialog->property("driven").toBool() || !dialog->isActiveWindow())
                return;
            dialog->setProperty("driven", true);
            ++opened;
            modes.push_back(dialog->Mode());
            act_(*dialog);
        });
        timer_.start();
    }
    int opened = 0;
    std::vector<TForm2::TMode> modes;

    static void Cancel(TForm2& d) { QTest::keyClick(d.RzNumericEdit1, Qt::Key_Escape); }
    static std::function<void(TForm2&)> Type(const QString& text)
    {
        return [text](TForm2& d) {
            QTest::keyClicks(d.RzNumericEdit1, text);
            QTest::keyClick(d.RzNumericEdit1, Qt::Key_Return);
            if (d.isVisible())
                Cancel(d);
        };
    }

private:
    std::function<void(TForm2&)> act_;
    QTimer timer_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBox::SetScripted(true); }
    void TearDown() override
    {
        form.reset();
        MessageBox::SetScripted(false);
    }

    TPhone* AddPhone(std::int32_t number, bool checked = false, const std::string& federal = {},
                     const std::string& op = {}, const std::string& city = {})
    {
        auto p = std::make_unique<TPhone>(number);
        p->Checked = checked;
        p->Federal = federal;
        p->Operator = op;
        p->City = city;
        session.Phones.push_back(std::move(p));
        return session.Phones.back().get();
    }
    void AddInterval(const std::string& name, const std::string& prefix, const std::string& city,
                     std::int32_t lb, std::int32_t ub)
    {
        auto i = std::make_unique<TPInterval>();
        i->Name = name;
        i->FedPNum = prefix;
        i->City = city;
        i->LB = lb;
        i->UB = ub;
        session.Intervals.push_back(std::move(i));
    }

    // Creates and shows the window; its creation fills the list from the session.
    void Open()
    {
        form = std::make_unique<TForm1>(&session);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        view = form->RzListView1;
    }

    Row RowOf(std::int32_t number) const
    {
        const int index = session.IndexOfNumber(number);
        return index < 0 ? TPhoneListView::kNoRow : view->RowOfPhone(session.Phones[index].get());
    }
    void Tick(std::initializer_list<std::int32_t> numbers)
    {
        for (auto n : numbers)
            view->SetRowChecked(RowOf(n), true);
    }
    void Highlight(std::int32_t number) { view->SelectRow(RowOf(number)); }

    std::vector<std::int32_t> PhoneNumbers() const
    {
        std::vector<std::int32_t> r;
        for (const auto& p : session.Phones)
            r.push_back(p->Number);
        return r;
    }
    QStringList Captions() const
    {
        QStringList r;
        for (Row row : view->Rows())
            r << view->Caption(row);
        return r;
    }
    QStringList CellsOf(std::int32_t number) const
    {
        QStringList r;
        const Row row = RowOf(number);
        for (int i = 0; i < view->CellCount(row); ++i)
            r << view->Cell(row, i);
        return r;
    }

    TSession session;
    std::unique_ptr<TForm1> form;
    TPhoneListView* view = nullptr;
};
