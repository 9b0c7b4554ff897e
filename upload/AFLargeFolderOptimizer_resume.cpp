// Packing of a large folder's resume entries into one record and back, and the sweep of the
// expired-record folder.
#include "upload/AFLargeFolderOptimizer.h"

#include "platform/dispatch.h"
#include "platform/standard_paths.h"
#include "upload/AFResumeDataPacking.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

void AFLargeFolderOptimizer::mergeResumeData(const QVariantList &entries, const AFTransferTaskPtr &folder,
                                             std::function<void(const QByteArray &data)> completion)
{
    // The job holds the optimiser weakly, and if it is gone the completion is never called.
    // Otherwise the completion runs on the optimiser's queue.
    m_optimizerQueue->async([weakSelf = weak_from_this(), entries, folder, completion = std::move(completion)] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // A null folder is merged under an empty task ID. The threshold is read when the job runs,
        // so a configuration change made after the call still applies.
        const AFResumeDataPacking::MergeResult result = AFResumeDataPacking::merge(
            entries, folder ? folder->taskID() : QString(), self->config().resumeDataMergeThreshold);
        if (result.packed) {
            // The packed size as a percentage of the archive size, so lower is better: 250 bytes
            // out of 1000 give 25.0. The check avoids dividing by zero.
            const double ratio = result.archiveSize ? double(result.data.size()) * 100.0 / double(result.archiveSize) : 0.0;
            self->logOptimizationEvent(QStringLiteral("ResumeDataMerged"),
                                       QVariantMap{{QStringLiteral("originalCount"), qint64(entries.size())},
                                                   {QStringLiteral("originalSize"), result.archiveSize},
                                                   {QStringLiteral("compressedSize"), qint64(result.data.size())},
                                                   {QStringLiteral("compressionRatio"), ratio}});
        }
        // The completion receives the data whether or not it was packed; only the event depends on
        // that.
        if (completion)
            completion(result.data);
    });
}

void AFLargeFolderOptimizer::splitResumeData(const QByteArray &data, const AFTransferTaskPtr &,
                                             std::function<void(const QVariantList &entries)> completion)
{
    // Unlike merging, splitting needs nothing from the optimiser, so the completion is called even
    // if the optimiser is gone by then.
    m_optimizerQueue->async([data, completion = std::move(completion)] {
        const QVariantList entries = AFResumeDataPacking::split(data);
        if (completion)
            completion(entries);
    });
}

QByteArray AFLargeFolderOptimizer::compressResumeData(const QByteArray &data)
{
    return AFResumeDataPacking::compress(data);
}

std::optional<QByteArray> AFLargeFolderOptimizer::decompressResumeData(const QByteArray &data)
{
    return AFResumeDataPacking::decompress(data);
}

QString AFLargeFolderOptimizer::expiredRecordFolder()
{
    const QString support = platform::applicationSupportDirectory();
    return support.isEmpty() ? QString() : support + QStringLiteral("/FolderResumeData");
}

void AFLargeFolderOptimizer::cleanupExpiredResumeData()
{
    m_optimizerQueue->async([weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        const QString folder = expiredRecordFolder();
        // An empty folder must stop here: the paths built below would otherwise start at the root
        // of the file system.
        if (folder.isEmpty())
            return;
        // Hidden and System bring in dot files and broken links, which a plain listing would leave
        // behind.
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Entries modified before this moment have expired; one modified exactly at the cutoff is
        // kept.
        const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - qint64(kResumeDataLifetimeSeconds);
        qint64 cleaned = 0;
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            // The entry's own attributes: a symbolic link is judged, and removed, as a link.
            struct stat info {};
            // An entry that cannot be examined, for instance because it has just vanished, is
            // skipped without ending the sweep.
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                continue;
            if (info.st_mtim.tv_sec >= cutoff)
                continue;
            bool removed = false;
            // A directory is judged by its own modification time and then removed with all its
            // contents, whatever their age.
            if (S_ISDIR(info.st_mode))
                removed = QDir(path).removeRecursively();
            else
                removed = ::unlink(QFile::encodeName(path).constData()) == 0;
            // Failed removals are not counted; such an entry is simply met again by the next
            // sweep.
            if (removed)
                ++cleaned;
        }
        if (cleaned > 0)
            self->logOptimizationEvent(QStringLiteral("CleanedExpiredResumeData"),
                                       QVariantMap{{QStringLiteral("cleanedCount"), cleaned}});
    });
}
