// The shared logger's entry points and ready-made messages.
#include "app/AFProductionLogger.h"

#include "app/AFSystemMetrics.h"
#include "model/AFLogRedaction.h"

#include <cstdio>

namespace {

// Each entry point below except logDebug picks its own level, builds the whole text first and ends
// here. The shared logger is fetched again on every call, so nothing in this file holds on to it.
void write(const QString &message, qint64 level, qint64 category)
{
    AFProductionLogger::sharedLogger()->writeLog(message, level, category);
}

double residentMegabytes()
{
    // An unreadable size becomes 0.0, so the memory message is still written and shows "App total:
    // 0.0MB". The divisor is 1024 * 1024: 157286400 bytes give 150.0.
    const std::optional<quint64> bytes = AFSystemMetrics::residentSizeBytes();
    return bytes ? double(*bytes) / 1048576.0 : 0.0;
}

// C's printf rounding (an exact tie goes to the even digit: 3.25 -> "3.2").
QString printf1(const char *format, double value)
{
    // Holds 63 characters and the terminator; snprintf cuts longer output instead of writing past
    // the end. The format must take exactly one double.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

} // namespace

// Drops the message. Debug-level lines still reach the logger from logUploadProgress and
// logFolderChildFileCompleted, which call write directly.
void AFProductionLogger::logDebug(const QString &, qint64) {}

void AFProductionLogger::logInfo(const QString &message, qint64 category) { write(message, Info, category); }

void AFProductionLogger::logWarning(const QString &message, qint64 category) { write(message, Warn, category); }

void AFProductionLogger::logError(const QString &message, qint64 category) { write(message, Error, category); }

void AFProductionLogger::logCritical(const QString &message, qint64 category) { write(message, Critical, category); }

void AFProductionLogger::logError(const platform::Error &error, const QString &context, qint64 category)
{
    // One arg call with all four values replaces the markers in a single pass, so a "%2" inside an
    // error description stays plain text. Chained calls would take it for a marker.
    QString message = QStringLiteral("%1 - Error: %2 (Code: %3, Domain: %4)")
                          .arg(context.isEmpty() ? QStringLiteral("Unknown Context") : context,
                               error.localizedDescription, QString::number(error.code), error.domain);
    // The extra details go through the redaction helper before they join the text; an empty map
    // adds no suffix.
    if (!error.userInfo.isEmpty())
        message += QStringLiteral(" UserInfo: ") + AFRedactedDescription(error.userInfo);
    write(message, Error, category);
}

void AFProductionLogger::logPerformance(const QVariantMap &metrics, qint64 category)
{
    // The map iterates in key order, so the same set of metrics is listed in the same order each
    // time.
    QString message = QStringLiteral("Performance Metrics: ");
    for (auto it = metrics.cbegin(); it != metrics.cend(); ++it)
        message += QStringLiteral("%1=%2, ").arg(it.key(), AFRedactedDescription(it.value()));
    // Cuts the ", " left by the last pair. With an empty map the ": " of the prefix is cut instead
    // and the line reads "Performance Metrics".
    if (message.size() > 2)
        message.chop(2);
    write(message, Info, category);
}

void AFProductionLogger::logOperationTime(double seconds, const QString &operation, qint64 category)
{
    // Three decimals keep milliseconds visible: 0.0421 seconds is written as "0.042".
    write(QStringLiteral("Operation '%1' completed in %2 seconds").arg(operation, printf1("%.3f", seconds)), Info,
          category);
}

void AFProductionLogger::logMemoryUsage(double megabytes, const QString &operation)
{
    // The first figure is the caller's, the second is measured now, while the message is being
    // built.
    write(QStringLiteral("Memory usage after '%1': %2MB (App total: %3MB)")
              .arg(operation, printf1("%.1f", megabytes), printf1("%.1f", residentMegabytes())),
          Info, Performance);
}

void AFProductionLogger::logNetworkRequest(const QString &address, const QString &method, qint64 statusCode,
                                           double duration, qint64 dataSize)
{
    // In "%4s" only "%4" is the marker; the "s" is the unit printed after the duration.
    write(QStringLiteral("Network %1 %2 -> %3 (%4s, %5 bytes)")
              .arg(method, address, QString::number(statusCode), printf1("%.3f", duration),
                   QString::number(dataSize)),
          Info, Network);
}

void AFProductionLogger::logUploadTaskStarted(const QString &taskID, const QString &fileName, qint64 fileSize)
{
    write(QStringLiteral("Upload started: %1 (%2 - %3 bytes)").arg(taskID, fileName, QString::number(fileSize)), Info, Upload);
}

void AFProductionLogger::logUploadProgress(const QString &taskID, double progress, double speed)
{
    // Progress is a fraction, so 0.425 is shown as "42.5%". The percent sign after the marker is
    // literal.
    write(QStringLiteral("Upload progress: %1 - %2% (%3)").arg(taskID, printf1("%.1f", progress * 100.0), formatSpeed(speed)),
          Debug, Upload);
}

void AFProductionLogger::logUploadTaskCompleted(const QString &taskID, double duration, double averageSpeed)
{
    write(QStringLiteral("Upload completed: %1 (%2s, avg %3)").arg(taskID, printf1("%.1f", duration), formatSpeed(averageSpeed)),
          Info, Upload);
}

void AFProductionLogger::logUploadTaskFailed(const QString &taskID, const platform::Error &error, double progress)
{
    // The progress is the fraction reached at the failure, scaled to percent as in
    // logUploadProgress.
    write(QStringLiteral("Upload failed: %1 at %2% - %3")
              .arg(taskID, printf1("%.1f", progress * 100.0), error.localizedDescription),
          Error, Upload);
}

void AFProductionLogger::logFolderUploadStarted(const QString &taskID, const QString &folderName, qint64 fileCount,
                                                qint64 totalSize)
{
    write(QStringLiteral("Folder upload started: %1 (%2 - %3 files, %4)")
              .arg(taskID, folderName, QString::number(fileCount), formatFileSize(totalSize)),
          Info, Upload);
}

void AFProductionLogger::logFolderChildFileCompleted(const QString &folderTaskID, const QString &fileName,
                                                     qint64 completedCount, qint64 totalCount)
{
    // Written once per child file, hence at Debug level, while the start and the end of the folder
    // are Info.
    write(QStringLiteral("Folder upload progress: %1 - %2 completed (%3/%4)")
              .arg(folderTaskID, fileName, QString::number(completedCount), QString::number(totalCount)),
          Debug, Upload);
}

void AFProductionLogger::logFolderUploadCompleted(const QString &taskID, double duration, qint64 fileCount,
                                                  double averageSpeed)
{
    write(QStringLiteral("Folder upload completed: %1 (%2 files, %3s, avg %4)")
              .arg(taskID, QString::number(fileCount), printf1("%.1f", duration), formatSpeed(averageSpeed)),
          Info, Upload);
}

// The unit is chosen before rounding: 1536 gives "1.5 KB/s", but 1023.7 is still below 1024 and
// prints as "1024 B/s". Negative speeds stay in the first branch.
QString AFProductionLogger::formatSpeed(double bytesPerSecond)
{
    if (bytesPerSecond < 1024.0)
        return printf1("%.0f B/s", bytesPerSecond);
    if (bytesPerSecond < 1048576.0)
        return printf1("%.1f KB/s", bytesPerSecond / 1024.0);
    if (bytesPerSecond < 1073741824.0)
        return printf1("%.1f MB/s", bytesPerSecond / 1048576.0);
    return printf1("%.1f GB/s", bytesPerSecond / 1073741824.0);
}

QString AFProductionLogger::formatFileSize(qint64 bytes)
{
    // Whole bytes are printed as an integer, and the cast makes the argument match %lld. Negative
    // sizes end here too.
    if (bytes <= 1023)
        return QString::asprintf("%lld B", static_cast<long long>(bytes));
    // The bounds are the last whole byte below each unit: 1048575 prints as "1024.0 KB" and
    // 1048576 as "1.0 MB".
    if (bytes <= 1048575)
        return printf1("%.1f KB", double(bytes) / 1024.0);
    if (bytes <= 1073741823)
        return printf1("%.1f MB", double(bytes) / 1048576.0);
    return printf1("%.1f GB", double(bytes) / 1073741824.0);
}
