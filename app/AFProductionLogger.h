#pragma once

#include "platform/error.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
}

// A levelled, categorised line logger writing "[time] [LEVEL] [CATEGORY] message" lines to a
// daily file "Halvern_yyyy-MM-dd.log" in <application support>/Halvern/Logs and, when enabled, to
// the standard error stream. Nothing in the application logs through it yet; the rest of the
// program uses its Qt logging categories.
//
// Every message is masked by the redaction helper before it is written (cookies, tokens,
// signatures, passwords and codes never reach the file), and log files are created readable by
// the user only (0600). A file that grows past 100 MiB is set aside as
// "Halvern_yyyy-MM-dd.N.log" (the first free N from 1) and a new file for the day is started.
//
// Lines, rotation and clean-up run in call order on the serial queue "com.halvern.logger"; the
// caller never waits, except for getLogStatistics() and flush(). Thread-safe.
class AFProductionLogger {
public:
    enum Level : qint64 { Debug = 0, Info = 1, Warn = 2, Error = 3, Critical = 4 };
    enum Category : qint64 {
        General = 0, Upload = 1, Download = 2, Network = 3, Storage = 4, Performance = 5, Security = 6,
    };
    // A file is set aside once it is larger than this (exactly this size is kept).
    static constexpr qint64 kMaximumFileSize = 104857600;

    static std::shared_ptr<AFProductionLogger> sharedLogger();

    // ---- Entry points on the shared logger -------------------------------------------------------
    // Does nothing at all, whatever the level setting.
    static void logDebug(const QString &message, qint64 category);
    static void logInfo(const QString &message, qint64 category);
    static void logWarning(const QString &message, qint64 category);
    static void logError(const QString &message, qint64 category);
    static void logCritical(const QString &message, qint64 category);
    // "<context> - Error: <description> (Code: n, Domain: d)[ UserInfo: ...]"; an empty context
    // is "Unknown Context".
    static void logError(const platform::Error &error, const QString &context, qint64 category);
    // "Performance Metrics: key=value, key=value" in key order.
    static void logPerformance(const QVariantMap &metrics, qint64 category);

    static void logOperationTime(double seconds, const QString &operation, qint64 category);
    static void logMemoryUsage(double megabytes, const QString &operation);
    static void logNetworkRequest(const QString &address, const QString &method, qint64 statusCode, double duration,
                                  qint64 dataSize);
    static void logUploadTaskStarted(const QString &taskID, const QString &fileName, qint64 fileSize);
    static void logUploadProgress(const QString &taskID, double progress, double speed);
    static void logUploadTaskCompleted(const QString &taskID, double duration, double averageSpeed);
    static void logUploadTaskFailed(const QString &taskID, const platform::Error &error, double progress);
    static void logFolderUploadStarted(const QString &taskID, const QString &folderName, qint64 fileCount,
                                       qint64 totalSize);
    static void logFolderChildFileCompleted(const QString &folderTaskID, const QString &fileName,
                                            qint64 completedCount, qint64 totalCount);
    static void logFolderUploadCompleted(const QString &taskID, double duration, qint64 fileCount,
                                         double averageSpeed);

    static QString formatSpeed(double bytesPerSecond);
    static QString formatFileSize(qint64 bytes);
    // "DEBUG" ... "CRITICAL", "UNKNOWN" for any other value.
    static QString stringForLogLevel(qint64 level);

    // ---- The logger ------------------------------------------------------------------------------
    // Creates the log folder and opens (or creates) today's file.
    AFProductionLogger();
    ~AFProductionLogger();
    AFProductionLogger(const AFProductionLogger &) = delete;
    AFProductionLogger &operator=(const AFProductionLogger &) = delete;

    // Queues one line unless `level` is below logLevel().
    void writeLog(const QString &message, qint64 level, qint64 category);
    // Closes the file, sets today's file aside when it is the one just closed, and opens a new one
    // that starts with a rotation line. Without an open file, does nothing. Queued.
    void rotateLogFile();
    // Removes "Halvern_*.log" files of the log folder modified before now minus `maximumAge`
    // seconds (the open one included). Queued.
    void cleanupOldLogs(double maximumAge);
    // Copies the "Halvern_*.log" files into <folder>/Halvern_Logs (created when missing), skipping
    // a name already there; returns that folder's path. Runs on the calling thread.
    QString exportLogsToDirectory(const QString &folder);
    // Bytes in the current file, as counted by the logger.
    qint64 getCurrentLogSize() const;
    // "totalLogs", "errorCount", "warningCount", "uploadLogs", "downloadLogs", "networkLogs",
    // "performanceLogs"; waits for the lines queued before it.
    QVariantMap getLogStatistics() const;
    // Waits until everything queued so far has been done.
    void flush() const;

    // "GENERAL" ... "SECURITY"; "UNKNOWN" for a number without a name. Names can be changed.
    QString categoryName(qint64 category) const;
    void setCategoryName(qint64 category, const QString &name);

    bool enableFileLogging() const { return m_enableFileLogging.load(); }
    void setEnableFileLogging(bool enabled) { m_enableFileLogging.store(enabled); }
    bool enableConsoleOutput() const { return m_enableConsoleOutput.load(); }
    void setEnableConsoleOutput(bool enabled) { m_enableConsoleOutput.store(enabled); }
    qint64 logLevel() const { return m_logLevel.load(); }
    void setLogLevel(qint64 level) { m_logLevel.store(level); }
    // The folder of the next file opened (at the next rotation).
    QString logDirectory() const;
    void setLogDirectory(const QString &folder);
    // The path of the file being written, or an empty text.
    QString currentLogFilePath() const;

private:
    void writeLine(const QString &message, qint64 level, qint64 category); // on the queue
    void openLogFileForToday();                                            // on the queue
    void closeLogFile();                                                   // on the queue
    void rotateOnQueue();
    void appendToFile(const QByteArray &bytes);
    void updateStatistics(qint64 level, qint64 category);

    std::atomic<bool> m_enableFileLogging{true};
    std::atomic<bool> m_enableConsoleOutput{false};
    std::atomic<qint64> m_logLevel{Info};
    std::atomic<qint64> m_currentLogFileSize{0};
    std::shared_ptr<platform::DispatchQueue> m_logQueue;
    mutable std::mutex m_mutex; // the folder, the category names and the current path
    QString m_logDirectory;
    QHash<qint64, QString> m_categoryNames;
    QString m_currentLogFilePath;
    int m_fileDescriptor = -1;    // on the queue
    QVariantMap m_logStatistics;  // on the queue
};
