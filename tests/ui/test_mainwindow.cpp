// The main window itself: city list, start state, tips, hints, activation, closing.
#include "Program.h"
#include "UForm1.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void AddInterval(TSession& s, const std::string& city)
{
    auto i = std::make_unique<TPInterval>();
    i->Name = "MTS";
    i->FedPNum = "913";
    i->City = city;
    i->LB = 1000000;
    i->UB = 1999999;
    s.Intervals.push_back(std::move(i));
}

QStringList Items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { Program::Tips() = Program::MakeTips(); }
    void TearDown() override { Program::Tips().clear(); }

    std::unique_ptr<TForm1> Make()
    {
        auto form = std::make_unique<TForm1>(&session);
        form->Pause = [this](int ms) { pauses.push_back(ms); };
        return form;
    }

    // Shows the window and makes it the active one, as a click on it would.
    static void Activate(QWidget* w)
    {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    TSession session;
    std::vector<int> pauses;
};

}  // namespace

struct CityCase {
    const char* name;
    std::vector<std::string> intervalCities;
    QStringList items;
    QString shown;
};

class CityList : public ::testing::TestWithParam<CityCase> {};

TEST_P(CityList, OneItemPerCitySortedFirstSelected)
{
    const CityCase& c = GetParam();
    Program::Tips() = Program::MakeTips();
    TSession session;
    for (const auto& city : c.intervalCities)
        AddInterval(session, city);
    TForm1 form(&session);
    EXPECT_EQ(Items(form.RzComboBox1), c.items);
    EXPECT_EQ(form.RzComboBox1->currentText(), c.shown);
    EXPECT_EQ(form.RzComboBox1->currentIndex(), c.items.isEmpty() ? -1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CityList,
    ::testing::Values(
        CityCase{"RepeatedCityOnce", {"Томск", "Омск", "Томск", "Томск"}, {"Омск", "Томск"}, "Омск"},
        CityCase{"FirstSpellingKept", {"москва", "Москва", "Бердск", "МОСКВА"}, {"Бердск", "москва"}, "Бердск"},
        CityCase{"SortedIgnoringCase", {"омск", "Новосибирск", "бердск"}, {"бердск", "Новосибирск", "омск"}, "бердск"},
        CityCase{"NoIntervals", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, CityListTakesNoFreeTextTypedLettersSelect)
{
    for (const char* city : {"Мурманск", "Москва", "Новосибирск", "Магадан"})
        AddInterval(session, city);
    auto form = Make();
    TSortedComboBox* box = form->RzComboBox1;
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->lineEdit(), nullptr);   // nothing to type or paste into

    Type(box, QStringLiteral("мо"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Москва"));
    Type(box, QStringLiteral("з"));   // no city begins with "моз": a fresh search finds none
    EXPECT_EQ(box->currentText(), QStringLiteral("Москва"));
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    Type(box, QStringLiteral("Н"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Новосибирск"));
}

TEST_F(MainWindow, StartStateShowsCountsAndFirstTip)
{
    auto* converted = new TPhone(2101234);
    converted->Federal = "9132101234";
    converted->Operator = "MTS";
    session.Phones.emplace_back(converted);
    session.Phones.emplace_back(new TPhone(55555));
    auto form = Make();

    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Kalvero: Программа конвертации городских телефонных номеров в федеральные"));
    EXPECT_EQ(form->frameGeometry(), QRect(228, 241, 695, 579));
    EXPECT_EQ(form->RzListView1->RowCount(), 2);
    EXPECT_EQ(form->RzPanel20->text(), QStringLiteral("Всего: 2"));
    EXPECT_EQ(form->RzPanel17->text(), QStringLiteral("Конверт.: 1"));
    EXPECT_EQ(form->RzGroupBox2->title(),
              QStringLiteral(" Шаг 2: Формирование списка телефонных номеров для конвертации (2 / 1 / 1): "));
    EXPECT_EQ(form->RzListView1->toolTip(), QStringLiteral("Всего номеров: 2; сконвертированно: 1; осталось: 1"));
    EXPECT_TRUE(form->RzButton4->isEnabled());
    EXPECT_TRUE(form->RzButton2->isEnabled());
    EXPECT_TRUE(form->Timer4->isActive());
    EXPECT_EQ(form->Timer4->interval(), 20000);
    EXPECT_EQ(form->TipIndex, 0);
    EXPECT_EQ(form->RzPanel2->text(),
              QStringLiteral("Вы можете быстро добавлять номера телефонов в список путем нажатия клавиши Insert"));
}

TEST_F(MainWindow, EveryControlIsFoundByItsName)
{
    auto form = Make();
    const char* names[] = {
        "RzPanel5", "RzPanel14", "Image1", "RzPanel15", "RzPanel16", "RzPanel22", "RzPanel20", "RzPanel17",
        "RzPanel3", "RzPanel2", "RzPanel6", "RzPanel19", "RzLabel3", "RzLabel4", "RzPanel10", "RzPanel18",
        "RzGroupBox1", "RzButton7", "RzPanel1", "RzPanel9", "RzPanel21", "RzPanel8", "RzGroupBox2", "RzPanel23",
        "RzListView1", "RzPanel24", "RzButton10", "RzButton9", "RzButton8", "Splitter3", "RzPanel13", "RzPanel12",
        "RzButton3", "RzButton1", "RzButton5", "RzButton6", "RzPanel4", "RzPanel11", "RzGroupBox4", "RzComboBox1",
        "RzGroupBox3", "RzButton4", "RzButton2", "RzStatusBar1", "RzStatusPane1", "RzFieldStatus1",
        "RzGlyphStatus1", "RzProgressStatus1", "Timer4", "rzblnhnts1"};
    for (const char* name : names)
        EXPECT_NE(form->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    // The offscreen desktop has no tray: no icon and no failure.
    EXPECT_EQ(form->RzTrayIcon1, nullptr);
}

TEST_F(MainWindow, TipsRotateWithBlankPauseAndWrapAround)
{
    auto form = Make();
    const QStringList tips = Program::MakeTips();
    for (int step = 1; step <= 7; ++step) {
        form->Timer4Timer();
        const int expected = step % 7;
        EXPECT_EQ(form->TipIndex, expected);
        EXPECT_EQ(form->RzPanel2->text(), Program::TipText(tips[expected]));
        EXPECT_FALSE(form->RzPanel2->text().contains(u'='));
    }
    EXPECT_EQ(pauses, std::vector<int>(7, 500));
    EXPECT_TRUE(form->RzPanel2->text().startsWith(QStringLiteral("Вы можете быстро добавлять")));
}

TEST_F(MainWindow, WithoutTipsThePanelStaysEmpty)
{
    Program::Tips().clear();
    auto form = Make();
    EXPECT_EQ(form->TipIndex, -1);
    form->Timer4Timer();
    EXPECT_EQ(form->RzPanel2->text(), QString());
    EXPECT_TRUE(pauses.empty());
}

TEST_F(MainWindow, StatusPaneShowsTheHintUnderTheMouse)
{
    auto form = Make();
    Activate(form.get());
    struct Place {
        QWidget* control;
        QString hint;
    };
    const Place places[] = {
        {form->RzPanel22, QStringLiteral("Статистика")},   // inherited from the statistics box
        {form->RzPanel20, QStringLiteral("Всего телефонных номеров в списке для конвертации")},
        {form->RzButton3, QString()},                        // nothing up the chain
        {form->RzListView1->viewport(), QStringLiteral("Всего номеров: 0; сконвертированно: 0; осталось: 0")},
        {form->RzButton4, QStringLiteral("Конвертировать городские номера в федеральные")},
        {form->RzPanel2, QString()},
    };
    for (const Place& p : places) {
        QTest::mouseMove(p.control, p.control->rect().center());
        QApplication::processEvents();
        EXPECT_EQ(form->RzStatusPane1->text(), p.hint) << p.control->objectName().toStdString();
    }
}

TEST_F(MainWindow, BalloonShowsInheritedHintAfterOneSecond)
{
    auto form = Make();
    Activate(form.get());
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1000);

    QWidget* line = form->RzPanel22;
    QHelpEvent help(QEvent::ToolTip, line->rect().center(), line->mapToGlobal(line->rect().center()));
    QApplication::sendEvent(line, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Статистика"));

    // A long hint is broken into lines no wider than 150 pixels.
    QWidget* logo = form->Image1;
    QHelpEvent logoHelp(QEvent::ToolTip, logo->rect().center(), logo->mapToGlobal(logo->rect().center()));
    QApplication::sendEvent(logo, &logoHelp);
    const QStringList lines = QToolTip::text().split(u'\n');
    EXPECT_GT(lines.size(), 3);
    const QFontMetrics fm(QToolTip::font());
    for (const QString& l : lines) {
        if (l.contains(u' '))
            EXPECT_LE(fm.horizontalAdvance(l), 150) << l.toStdString();
    }
    QToolTip::hideText();
}

TEST_F(MainWindow, FirstActivationOnlyFocusesTheList)
{
    auto form = Make();
    Activate(form.get());
    EXPECT_EQ(QApplication::focusWidget(), form->RzListView1);

    form->RzButton3->setFocus();
    QWidget other;
    Activate(&other);
    Activate(form.get());
    EXPECT_EQ(QApplication::focusWidget(), form->RzButton3);
}

TEST_F(MainWindow, ClosingClosesTheApplicationsMainWindow)
{
    QWidget splash;
    splash.show();
    Program::SetMainForm(&splash);
    auto form = Make();
    bool returned = false;
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    form->ShowModal();
    returned = true;
    EXPECT_TRUE(returned);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(splash.isVisible());
    Program::SetMainForm(nullptr);
}

TEST_F(MainWindow, TabReachesEveryControlInStepOrder)
{
    auto form = Make();
    Activate(form.get());
    form->RzButton7->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < 20; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (visited.contains(focus->objectName()))
            break;
        visited << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (QStringList{"RzButton7", "RzListView1", "RzButton10", "RzButton9", "RzButton8", "RzButton3",
                                    "RzButton1", "RzButton5", "RzButton6", "RzComboBox1", "RzButton4", "RzButton2"}));
}

TEST_F(MainWindow, ScreenReadersGetNamesAndListRows)
{
    session.Phones.emplace_back(new TPhone(99999));
    session.Phones.emplace_back(new TPhone(1000000));
    auto form = Make();
    form->show();
    auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(name(form->RzListView1), QStringLiteral("Список телефонных номеров"));
    EXPECT_EQ(name(form->RzComboBox1), QStringLiteral("Город"));
    EXPECT_FALSE(name(form->Image1).isEmpty());
    EXPECT_EQ(name(form->RzPanel2), QStringLiteral("Совет"));
    EXPECT_EQ(name(form->RzButton3), QStringLiteral("Добавить"));
    EXPECT_EQ(name(form->RzPanel20), QStringLiteral("Всего: 2"));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->RzListView1);
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->rowCount(), 2);
    EXPECT_EQ(list->tableInterface()->columnDescription(1), QStringLiteral("Федеральный"));
    QAccessibleInterface* first = list->tableInterface()->cellAt(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("1000000"));
    EXPECT_TRUE(first->state().checkable);
}
