#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// Posted (on the calling thread, the configuration as sender) when the number of downloads that
// may run at once changed; user information "maxConcurrentTasks": the new limit.
inline const QString AFTransferConfigDidChangeNotification = QStringLiteral("AFTransferConfigDidChangeNotification");

// The download engine's settings. One instance per process (sharedConfig); only the limit
// changes after creation, re-read from the preference AFMaxDownloadTasks (1 to 5, otherwise 3).
class AFTransferConfig {
public:
    static std::shared_ptr<AFTransferConfig> sharedConfig();

    AFTransferConfig(); // resets to the defaults
    AFTransferConfig(const AFTransferConfig &) = delete;
    AFTransferConfig &operator=(const AFTransferConfig &) = delete;

    static constexpr qint64 kDefaultMaxConcurrentTasks = 3;
    static constexpr qint64 kDefaultMultiThreadThreshold = 209715200; // 200 MiB
    static constexpr qint64 kDefaultFileThreadCount = 2;

    // Every value back to its default; creates the resume-data folder (a failure is ignored).
    void resetToDefaults();
    // Re-reads the preference; posts AFTransferConfigDidChangeNotification when the limit changed.
    void updateMaxConcurrentTasksFromUserDefaults();
    // The preference clamped: 1..5 as it is, anything else 3.
    static qint64 maxConcurrentTasksFromUserDefaults();

    qint64 maxConcurrentTasks() const { return m_maxConcurrentTasks.load(); }
    void setMaxConcurrentTasks(qint64 value) { m_maxConcurrentTasks.store(value); }
    qint64 multiThreadThreshold() const { return m_multiThreadThreshold.load(); }
    void setMultiThreadThreshold(qint64 value) { m_multiThreadThreshold.store(value); }
    qint64 fileThreadCount() const { return m_fileThreadCount.load(); }
    void setFileThreadCount(qint64 value) { m_fileThreadCount.store(value); }
    qint64 smallFileMaxThreads() const { return m_smallFileMaxThreads.load(); }
    void setSmallFileMaxThreads(qint64 value) { m_smallFileMaxThreads.store(value); }
    qint64 smallFileSizeLimit() const { return m_smallFileSizeLimit.load(); }
    void setSmallFileSizeLimit(qint64 value) { m_smallFileSizeLimit.store(value); }
    QString resumeDataDirectory() const;
    void setResumeDataDirectory(const QString &path);
    double requestTimeout() const { return m_requestTimeout.load(); }
    void setRequestTimeout(double value) { m_requestTimeout.store(value); }
    double connectionTimeout() const { return m_connectionTimeout.load(); }
    void setConnectionTimeout(double value) { m_connectionTimeout.store(value); }

    // <application support>/Halvern/TransferResumeData and its siblings.
    static QString supportFolder();
    static QString defaultResumeDataDirectory();

private:
    std::atomic<qint64> m_maxConcurrentTasks{kDefaultMaxConcurrentTasks};
    std::atomic<qint64> m_multiThreadThreshold{kDefaultMultiThreadThreshold};
    std::atomic<qint64> m_fileThreadCount{kDefaultFileThreadCount};
    std::atomic<qint64> m_smallFileMaxThreads{10};
    std::atomic<qint64> m_smallFileSizeLimit{20971520};
    std::atomic<double> m_requestTimeout{300.0};
    std::atomic<double> m_connectionTimeout{60.0};
    mutable std::mutex m_pathMutex;
    QString m_resumeDataDirectory;
};
