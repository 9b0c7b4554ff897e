/*
 * Keeps one process-wide callback for opening files: setOpener replaces it and openFile calls a
 * copy of it.
 */
#include "media/windows/AFWatchFileOpener.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcWatchOpener, "halvern.media.watch.opener")

AFWatchFileOpener::Opener &installed()
{
    // Function-local, so it is constructed on first use, even by a caller running during static
    // initialisation.
    static AFWatchFileOpener::Opener opener;
    return opener;
}

} // namespace

namespace AFWatchFileOpener {

void setOpener(Opener opener)
{
    installed() = std::move(opener);
}

void openFile(const AFFileNodePtr &file)
{
    if (!file)
        return;
    const Opener opener = installed(); // the opener may install another
    if (!opener) {
        qCWarning(lcWatchOpener).noquote() << QStringLiteral("没有文件打开器，无法打开: %1").arg(file->fileName());
        return;
    }
    opener(file);
}

} // namespace AFWatchFileOpener
