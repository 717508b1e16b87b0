// Start-up: the splash window's sequence against a data directory, the end of
// the program, the general error report and the Russian standard texts.
#include "MessageBox.h"
#include "Program.h"
#include "Session.h"
#include "UForm1.h"
#include "UForm3.h"
#include "XmlDocument.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs a test inside a scratch working directory and puts everything back.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        MessageBox::SetScripted(true);
        Program::SetSession(nullptr);
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        MessageBox::SetScripted(false);
        Program::SetSession(nullptr);
        Program::Tips().clear();
    }

    void MakeData(const std::vector<std::pair<std::string, std::string>>& badFiles)
    {
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        const QString source = QStringLiteral(KALVERO_SOURCE_DIR "/Data/");
        for (const char* name : {"novosibirsk.kvd", "tomsk.kvd"})
            ASSERT_TRUE(QFile::copy(source + QLatin1String(name), DataFile(name)));
        for (const auto& [name, bytes] : badFiles) {
            std::ofstream out(DataFile(name.c_str()).toStdString(), std::ios::binary);
            out << bytes;
        }
    }
    QString DataFile(const char* name) const { return dir.path() + QStringLiteral("/Data/") + QLatin1String(name); }

    // What the loader says about one file on its own.
    std::vector<std::string> MessagesFor(const char* name) const
    {
        TSession s;
        TXMLDocument doc;
        std::vector<std::string> said;
        s.LoadCatalogueFile(DataFile(name).toStdString(), doc, [&](const std::string& t) { said.push_back(t); });
        return said;
    }

    QTemporaryDir dir;
    QString previous;
};

QStringList Cities(const TForm1* form)
{
    QStringList out;
    for (int i = 0; i < form->RzComboBox1->count(); ++i)
        out << form->RzComboBox1->itemText(i);
    return out;
}

}  // namespace

TEST_F(Startup, SequenceReportsBadFilesThenOpensTheMainWindow)
{
    MakeData({{"a_broken.kvd", "not a catalogue at all"}, {"m_empty.kvd", ""}});
    std::vector<std::string> expected;
    for (const char* bad : {"a_broken.kvd", "m_empty.kvd"})
        for (const auto& m : MessagesFor(bad))
            expected.push_back(QString::fromStdString(m).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString());
    ASSERT_EQ(expected.size(), 2u);

    TForm3 splash;
    std::vector<int> waits;
    splash.Sleep = [&](int ms) { waits.push_back(ms); };
    bool ended = false;
    splash.EndProgram = [&] { ended = true; };
    splash.show();
    EXPECT_TRUE(splash.Timer1->isActive());
    EXPECT_EQ(splash.Timer1->interval(), 1000);
    EXPECT_EQ(Program::Tips().size(), 7);

    std::vector<bool> mainWindowExisted;
    MessageBox::SetOnRequest([&](const MessageBox::Request&) { mainWindowExisted.push_back(splash.Form1 != nullptr); });

    QStringList cities;
    QString shownCity;
    bool splashHiddenBeforeMain = false;
    QTimer::singleShot(0, &splash, [&] {
        // Inside the modal call: the main window is up, the splash faded out.
        ASSERT_NE(splash.Form1, nullptr);
        splashHiddenBeforeMain = !splash.isVisible() && splash.Form1->isVisible();
        cities = Cities(splash.Form1);
        shownCity = splash.Form1->RzComboBox1->currentText();
        splash.Form1->close();
    });
    splash.Timer1Timer();

    const QList<MessageBox::Request> asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(asked[i].text.toStdString(), expected[i]);
        EXPECT_EQ(asked[i].caption, QStringLiteral("Kalvero"));
        EXPECT_EQ(asked[i].buttons, QMessageBox::Ok);
        EXPECT_EQ(asked[i].icon, QMessageBox::NoIcon);
    }
    EXPECT_EQ(mainWindowExisted, (std::vector<bool>{false, false}));

    EXPECT_FALSE(splash.Timer1->isActive());   // the sequence runs once
    EXPECT_EQ(waits, std::vector<int>(26, 100));
    EXPECT_TRUE(splashHiddenBeforeMain);
    EXPECT_EQ(cities, (QStringList{"Бердск", "Новосибирск", "Северск", "Томск"}));
    EXPECT_EQ(shownCity, QStringLiteral("Бердск"));
    ASSERT_NE(Program::Session(), nullptr);
    EXPECT_EQ(splash.Form1->Session, Program::Session());
    // Closing the main window closed the splash window, which ends the program.
    EXPECT_TRUE(ended);
    delete splash.Form1;
}

TEST_F(Startup, WithoutDataDirectoryTheCityListIsEmpty)
{
    TForm3 splash;
    splash.Sleep = [](int) {};
    splash.EndProgram = [] {};
    QTimer::singleShot(0, &splash, [&] { splash.Form1->close(); });
    splash.Timer1Timer();
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
    ASSERT_NE(splash.Form1, nullptr);
    EXPECT_EQ(splash.Form1->RzComboBox1->count(), 0);
    EXPECT_EQ(splash.Form1->RzComboBox1->currentText(), QString());
    delete splash.Form1;
}

TEST_F(Startup, ClosingTheSplashAtOnceEndsTheProgramUnread)
{
    MakeData({{"a_broken.kvd", "not a catalogue at all"}});
    TForm3 splash;
    bool ended = false;
    splash.EndProgram = [&] { ended = true; };
    splash.show();
    splash.close();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(splash.Timer1->isActive());
    EXPECT_EQ(Program::Session(), nullptr);
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
}

TEST_F(Startup, FadeLowersAlphaInStepsAndHidesAtZero)
{
    TForm3 splash;
    std::vector<int> alphas;
    splash.Sleep = [&](int) { alphas.push_back(splash.Alpha); };
    splash.EndProgram = [] {};
    splash.show();
    QTimer::singleShot(0, &splash, [&] { splash.Form1->close(); });
    splash.Timer1Timer();
    ASSERT_EQ(alphas.size(), 26u);
    EXPECT_EQ(alphas.front(), 240);
    EXPECT_EQ(alphas[24], 0);
    EXPECT_EQ(alphas[25], 246);   // an 8-bit value below zero wraps; the window is hidden by then
    EXPECT_FALSE(splash.isVisible());
    delete splash.Form1;
}

namespace {
class Throwing : public QObject {
public:
    QString what;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error(what.toStdString());
        return QObject::event(e);
    }
};
}  // namespace

TEST_F(Startup, FailureEscapingAHandlerIsReportedAndTheProgramGoesOn)
{
    struct Case {
        const char* thrown;
        const char* shown;
    };
    const Case cases[] = {
        {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
        {"Сбой чтения", "Сбой чтения."},
        {"Готово.", "Готово."},
        {"Что?", "Что?."},        // '?' comes after '.' in the code table
        {"Ошибка!", "Ошибка!"},   // '!' comes before it
    };
    for (const Case& c : cases) {
        Throwing target;
        target.what = QString::fromUtf8(c.thrown);
        QEvent event(QEvent::User);
        QApplication::sendEvent(&target, &event);
        const auto asked = MessageBox::TakeRequests();
        ASSERT_EQ(asked.size(), 1) << c.thrown;
        EXPECT_EQ(asked[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(asked[0].caption, QStringLiteral("Kalvero"));
        EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
        EXPECT_EQ(asked[0].buttons, QMessageBox::Ok);
    }
}

TEST(Language, StandardButtonsReadRussian)
{
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    auto text = [&](QDialogButtonBox::StandardButton b) { return box.button(b)->text().remove(u'&'); };
    EXPECT_EQ(text(QDialogButtonBox::Yes), QStringLiteral("Да"));
    EXPECT_EQ(text(QDialogButtonBox::No), QStringLiteral("Нет"));
    EXPECT_EQ(text(QDialogButtonBox::Cancel), QStringLiteral("Отмена"));
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
}

// A workbook named on the command line ("Open with" in a file manager) is
// imported once the main window is up; a file that is no workbook is named in
// the failure the import reports.
TEST_F(Startup, WorkbookNamedOnTheCommandLineIsImportedOnceTheWindowIsUp)
{
    const QString file = dir.path() + QStringLiteral("/numbers.xlsx");
    {
        std::ofstream out(file.toStdString(), std::ios::binary);
        out << "4951234567\n";
    }
    Program::SetStartupFile(file);
    TForm3 splash;
    splash.Sleep = [](int) {};
    splash.EndProgram = [] {};
    // Queued behind the import that the start-up queues when it shows the window.
    QTimer::singleShot(0, &splash, [&] { QTimer::singleShot(0, &splash, [&] { splash.Form1->close(); }); });
    splash.Timer1Timer();
    Program::SetStartupFile(QString());

    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().text.contains(QStringLiteral("numbers.xlsx"))) << asked.front().text.toStdString();
    delete splash.Form1;
}
