/*
 * Gives the running application Qt's own message catalogue for one locale. Only a successful load
 * is remembered, so a failed call can be repeated, while after a success the locale passed to
 * later calls is ignored.
 */
#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "halvern.platform.translations")

namespace platform::ui {

QLocale interfaceLocale() { return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China); }

bool installQtTranslations(const QLocale &locale)
{
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    // The translator is parented to the application object, so that object must exist first.
    if (!QCoreApplication::instance())
        return false;
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The parts join into a file name such as qtbase_zh_CN.qm.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCWarning(lcTranslations) << "no Qt translations for" << locale.name() << "in" << folder;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace platform::ui
