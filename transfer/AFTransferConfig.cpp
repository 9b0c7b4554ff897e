/*
 * Holds the download settings for use from several threads. Numbers are separate atomics and the
 * folder path has its own mutex, so each value is consistent by itself but a group of them is not
 * read as one snapshot.
 */
#include "transfer/AFTransferConfig.h"

#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "transfer/AFTransferShared.h"

#include <QDir>

std::shared_ptr<AFTransferConfig> AFTransferConfig::sharedConfig()
{
    return transfer_detail::sharedConfigHolder().get([] { return std::make_shared<AFTransferConfig>(); });
}

AFTransferConfig::AFTransferConfig()
{
    resetToDefaults();
}

QString AFTransferConfig::supportFolder()
{
    // An empty result from the platform falls back to the base directory plus the application's
    // folder name.
    const QString folder = platform::applicationSupportDirectory();
    return folder.isEmpty() ? platform::applicationSupportBaseDirectory() + QLatin1Char('/') + platform::kApplicationFolderName
                            : folder;
}

QString AFTransferConfig::defaultResumeDataDirectory()
{
    return supportFolder() + QStringLiteral("/TransferResumeData");
}

qint64 AFTransferConfig::maxConcurrentTasksFromUserDefaults()
{
    const qint64 value = platform::UserDefaults::standardUserDefaults().integerForKey(AFMaxDownloadTasks);
    // Values outside the range are not moved to the nearest bound: 6 gives 3, not 5.
    return value >= 1 && value <= 5 ? value : kDefaultMaxConcurrentTasks;
}

void AFTransferConfig::resetToDefaults()
{
    // Stored without a notification, unlike the update method below.
    m_maxConcurrentTasks.store(maxConcurrentTasksFromUserDefaults());
    m_multiThreadThreshold.store(kDefaultMultiThreadThreshold);
    m_fileThreadCount.store(kDefaultFileThreadCount);
    m_smallFileMaxThreads.store(10);
    m_smallFileSizeLimit.store(20971520);
    const QString resume = defaultResumeDataDirectory();
    setResumeDataDirectory(resume);
    m_requestTimeout.store(300.0);
    m_connectionTimeout.store(60.0);
    QDir().mkpath(resume);
}

void AFTransferConfig::updateMaxConcurrentTasksFromUserDefaults()
{
    const qint64 limit = maxConcurrentTasksFromUserDefaults();
    // The exchange returns the old value in one step, so when two threads bring in the same new
    // limit only one sees a change and posts.
    const qint64 before = m_maxConcurrentTasks.exchange(limit);
    if (before != limit)
        platform::NotificationCenter::defaultCenter().post(AFTransferConfigDidChangeNotification, this,
                                                           {{QStringLiteral("maxConcurrentTasks"), limit}});
}

QString AFTransferConfig::resumeDataDirectory() const
{
    // The copy to return is made while the lock is held, so a concurrent set cannot disturb it.
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_resumeDataDirectory;
}

void AFTransferConfig::setResumeDataDirectory(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_resumeDataDirectory = path;
}
