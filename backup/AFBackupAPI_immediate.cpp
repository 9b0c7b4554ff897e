// The backup operations the service does not offer yet: each answers at once, on the caller's
// thread, before it returns, and sends nothing.
#include "backup/AFBackupAPI.h"

void AFBackupAPI::clearBackupRecordsWithDeviceId(const QString &, BoolCompletion completion)
{
    // Calling an empty std::function throws std::bad_function_call, so the methods here test the
    // completion first and a caller may pass none. It runs inside the call, so its effects are in
    // place when the method returns.
    if (completion)
        completion(true, std::nullopt);
}

void AFBackupAPI::fetchBackupDevicesWithCompletion(ListCompletion completion)
{
    // The list is present but empty; std::nullopt goes with an error, so a caller can tell "no
    // devices" from a failure.
    if (completion)
        completion(QVariantList(), std::nullopt);
}

void AFBackupAPI::saveBackupDevice(const QVariant &, BoolCompletion completion)
{
    if (completion)
        completion(true, std::nullopt);
}

void AFBackupAPI::fetchWechatBackupFilesWithType(qint64, qint64, qint64, ListCountCompletion completion)
{
    // Type, start and limit are ignored: the page is empty and the count is 0, so a caller paging
    // up to the count stops at once.
    if (completion)
        completion(QVariantList(), 0, std::nullopt);
}

void AFBackupAPI::fetchWechatBackupStatisticsWithCompletion(DictionaryCompletion completion)
{
    if (completion)
        completion(QVariantMap(), std::nullopt);
}

void AFBackupAPI::fetchWechatBackupTimelineWithCompletion(ListCompletion completion)
{
    if (completion)
        completion(QVariantList(), std::nullopt);
}

void AFBackupAPI::backupSMSWithData(const QVariant &, BoolCompletion completion)
{
    if (completion)
        completion(true, std::nullopt);
}

void AFBackupAPI::fetchSMSListWithStart(qint64, qint64, ListCountCompletion completion)
{
    if (completion)
        completion(QVariantList(), 0, std::nullopt);
}

void AFBackupAPI::restoreSMSWithIds(const QVariant &, BoolCompletion completion)
{
    if (completion)
        completion(true, std::nullopt);
}

void AFBackupAPI::fetchLastBackupTimeWithCompletion(DateCompletion completion)
{
    // Taken from the clock at the moment of the call, as local time, not from a stored record.
    if (completion)
        completion(QDateTime::currentDateTime(), std::nullopt);
}

void AFBackupAPI::fetchBookmarksWithStart(qint64, qint64, ListCountCompletion completion)
{
    if (completion)
        completion(QVariantList(), 0, std::nullopt);
}
