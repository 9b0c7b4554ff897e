/*
 * Holds the process-wide extraction manager behind one mutex, creating it on first request and
 * again after a reset, and decides from a file's name whether it counts as an archive.
 */
#include "offline/AFCloudExtractManager.h"

#include "offline/AFOffline_p.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCloudExtract, "halvern.offline.extract")

namespace {

QMutex g_lock;
std::shared_ptr<AFCloudExtractManager> g_shared;

} // namespace

std::shared_ptr<AFCloudExtractManager> AFCloudExtractManager::sharedManager()
{
    QMutexLocker locker(&g_lock);
    if (!g_shared)
        g_shared = std::make_shared<AFCloudExtractManager>();
    return g_shared;
}

bool AFCloudExtractManager::isCompressedFile(const AFFileNodePtr &file)
{
    if (!file || file->isDirectory())
        return false;
    static const QStringList archives{QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
                                      QStringLiteral("tar"), QStringLiteral("gz"),  QStringLiteral("bz2"),
                                      QStringLiteral("xz"),  QStringLiteral("iso")};
    const QString name = file->fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The text after the last dot decides: "a.tar.gz" gives "gz" and passes, while "v1.zip/readme"
    // is refused because a slash follows its last dot.
    if (dot < 0 || name.indexOf(QLatin1Char('/'), dot) >= 0)
        return false;
    return archives.contains(name.mid(dot + 1).toLower());
}

void AFCloudExtractManager::startExtractProcess(const AFFileNodePtr &file)
{
    beginExtractProcess(file); // the flow lives in AFCloudExtractManager_flow.cpp
}

void resetExtractManager()
{
    QMutexLocker locker(&g_lock);
    // Callers that still hold the old manager keep it alive; the next sharedManager() builds a new
    // one.
    g_shared.reset();
}
