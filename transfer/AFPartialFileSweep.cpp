/*
 * Deletes abandoned download files in two passes. The first walks the task folders, collects the
 * partial paths that resume data still names and removes cut temporaries on the way. The second
 * scans the download folders and removes partials outside that set, so the set must be complete
 * before it starts.
 */
#include "transfer/AFPartialFileSweep.h"

#include "platform/file_util.h"
#include "platform/url_session.h"
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFTransferLogging.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace AFPartialFileSweep {

namespace {

// The link test is separate because isFile() follows links. With 600 quiet seconds, a file changed
// 599 seconds ago stays and one changed 600 seconds ago goes; a modification time after `now`
// gives a negative age and stays.
bool isQuiet(const QFileInfo &info, const QDateTime &now, int quietSeconds)
{
    return info.isFile() && !info.isSymLink() && info.lastModified().secsTo(now) >= quietSeconds;
}

bool removeLeftover(const QFileInfo &info, QStringList &removed)
{
    if (!QFile::remove(info.absoluteFilePath()))
        return false;
    removed << info.absoluteFilePath();
    qCInfo(lcTransferStore).noquote() << QStringLiteral("[清理] 删除残留的临时文件: %1").arg(info.absoluteFilePath());
    return true;
}

} // namespace

QStringList sweep(const QStringList &folders, const QStringList &resumeRoots, const QDateTime &now, int quietSeconds)
{
    QStringList removed;
    QSet<QString> owned;
    for (const QString &root : resumeRoots) {
        // QDir takes an empty path as the current directory, which must not be swept.
        if (root.isEmpty())
            continue;
        const QFileInfoList taskFolders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &taskFolder : taskFolders) {
            QDir dir(taskFolder.absoluteFilePath());
            const QString resumeFile = dir.filePath(AFDownloadResumeFile::kNativeResumeFileName);
            if (const auto bytes = platform::readWholeFile(resumeFile, nullptr, AFDownloadResumeFile::kMaxNativeResumeData)) {
                // Made absolute because the second pass compares plain path strings.
                if (const auto info = platform::parseDownloadResumeData(*bytes))
                    owned.insert(QFileInfo(info->partialFilePath).absoluteFilePath());
            }
            // ".<file>.XXXXXX": an atomic write of a resume file that never reached its rename.
            const QFileInfoList cut = dir.entryInfoList({QStringLiteral(".*.resumedata.*")}, QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo &entry : cut) {
                // An atomic write still under way has the same name pattern; only its age tells it
                // apart.
                if (isQuiet(entry, now, quietSeconds))
                    removeLeftover(entry, removed);
            }
        }
    }
    QSet<QString> seen;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.insert(folder);
        const QFileInfoList partials =
            QDir(folder).entryInfoList({QStringLiteral("HalvernDownload_*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : partials) {
            if (!owned.contains(entry.absoluteFilePath()) && isQuiet(entry, now, quietSeconds))
                removeLeftover(entry, removed);
        }
    }
    return removed;
}

} // namespace AFPartialFileSweep
