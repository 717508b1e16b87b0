#include "KalveroApplication.h"

#include "MessageBox.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

TKalveroApplication::TKalveroApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kalvero"));
    setApplicationVersion(QStringLiteral("1.0"));
    InstallRussian();
    InstallFontSubstitutes();
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    InitKalveroResources();
}

bool TKalveroApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        MessageBox::ShowError(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        MessageBox::ShowError(nullptr, QStringLiteral("Неизвестная ошибка"));
    }
    return false;
}

bool TKalveroApplication::InstallRussian()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    auto* t = new QTranslator(qApp);
    if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

void TKalveroApplication::InstallFontSubstitutes()
{
    // Verdana's wide letters match DejaVu Sans; the narrower Windows UI fonts
    // match its condensed cut where that is installed.
    const QStringList wide{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("FreeSans")};
    const QStringList narrow{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                             QStringLiteral("Liberation Sans")};
    QFont::insertSubstitutions(QStringLiteral("Verdana"), wide);
    QFont::insertSubstitutions(QStringLiteral("MS Reference Sans Serif"), wide);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), narrow);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
}

void InitKalveroResources()
{
    Q_INIT_RESOURCE(kalvero);
}
