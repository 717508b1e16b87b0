#include "Program.h"

#include <QPointer>
#include <QWidget>

namespace Program {
namespace {
TSession* g_session = nullptr;
QPointer<QWidget> g_mainForm;
QString g_startupFile;
}  // namespace

const char* const kSupportEmail = "support@kalvero.example";
const char* const kWebSite = "https://www.kalvero.example";

TSession* Session() { return g_session; }
QString StartupFile() { return g_startupFile; }
void SetStartupFile(const QString& file) { g_startupFile = file; }
void SetSession(TSession* session) { g_session = session; }

QStringList& Tips()
{
    static QStringList tips;
    return tips;
}

QStringList MakeTips()
{
    const QString email = QString::fromLatin1(kSupportEmail);
    const QString site = QString::fromLatin1(kWebSite);
    return {
        QStringLiteral("Быстрое добавление номеров=Вы можете быстро добавлять номера телефонов в список путем нажатия клавиши Insert"),
        QStringLiteral("Быстрое удаление номеров=Вы можете быстро удалять номера телефонов из списка путем нажатия клавиши Delete"),
        QStringLiteral("Быстрое выделение=Вы можете выделять телефонные номера путем нажатия клавиши Пробел"),
        QStringLiteral("Техподдержка=Все ваши вопросы и пожелания вы можете отправлять нам на адрес: ") + email +
            QStringLiteral(". Ни одно Ваше обращение не окажется без внимания"),
        QStringLiteral("Обновления=Вы можете получать информацию об обновлении программы и о новых регионах на нашем сайте: ") +
            site,
        QStringLiteral("Номер не сконвертировался=Если наша программа не нашла соответствие городского и федерального номера, то напишите нам на ") +
            email + QStringLiteral(" и мы решим этот вопрос"),
        QStringLiteral("Быстрое выделение всего списка=Вы можете быстро выделить все телефонные номера в списке путем нажатия комбинации клавиш Ctrl-A"),
    };
}

QString TipText(const QString& entry)
{
    const int eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

QWidget* MainForm() { return g_mainForm; }
void SetMainForm(QWidget* form) { g_mainForm = form; }

QString ContactHint()
{
    return QStringLiteral("Kalvero Software, г. Новосибирск\n"
                          "Программы для абонентов и операторов сотовой связи\n"
                          "Тел.: +7 (383) 000-00-00, e-mail: ") +
           QString::fromLatin1(kSupportEmail);
}

}  // namespace Program
