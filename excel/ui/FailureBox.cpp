#include "FailureBox.h"

#include <QFile>

#include "MessageBox.h"

QString FailureWording(xl::ErrorKind kind, const QString& file)
{
    // One concatenation, no arg(): a file name may itself hold "%1".
    const QString named = file.isEmpty() ? QString() : QStringLiteral(" \"") + file + QStringLiteral("\"");
    switch (kind) {
    case xl::ErrorKind::NotAWorkbook:
        return QStringLiteral("Файл") + named + QStringLiteral(" не является книгой Excel.");
    case xl::ErrorKind::Damaged:
        return QStringLiteral("Книга Excel") + named + QStringLiteral(" повреждена, её не удаётся прочитать.");
    case xl::ErrorKind::UnsupportedVersion:
        return QStringLiteral("Книга Excel") + named +
               QStringLiteral(" сохранена в версии формата, с которой программа не работает.");
    case xl::ErrorKind::PasswordProtected:
        return QStringLiteral("Книга Excel") + named +
               QStringLiteral(" защищена паролем. Снимите пароль в Excel и повторите.");
    case xl::ErrorKind::TooLarge:
        return QStringLiteral("Книга Excel") + named + QStringLiteral(" слишком велика для программы.");
    case xl::ErrorKind::CannotRead:
        return QStringLiteral("Не удаётся прочитать файл") + named + QStringLiteral(".");
    case xl::ErrorKind::CannotWrite:
        return QStringLiteral("Не удаётся записать файл") + named + QStringLiteral(".");
    case xl::ErrorKind::BeyondLimits:
        return QStringLiteral("Данные не помещаются в файл") + named +
               QStringLiteral(": формат файла ограничивает число строк и столбцов.");
    case xl::ErrorKind::InUse:
        return QStringLiteral("Файл") + named +
               QStringLiteral(" открыт в другой программе. Закройте его там и повторите.");
    case xl::ErrorKind::Other:
        break;
    }
    return QStringLiteral("Не удалось обработать файл") + named + QStringLiteral(".");
}

QString FailureText(const xl::Error& failure)
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(failure.file()));
    const QString detail = QString::fromStdString(failure.detail());
    QString text = FailureWording(failure.kind(), file);
    if (!detail.isEmpty())
        text += u'\n' + detail;
    return text;
}

void ShowFailure(QWidget* parent, const xl::Error& failure)
{
    MessageBox::ShowError(parent, FailureText(failure));
}
