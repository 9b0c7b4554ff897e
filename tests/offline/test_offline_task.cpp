// The cloud download task record: its keys and defaults, its dictionary and archive forms, and
// its display texts.
#include "offline/AFOfflineTask.h"

#include "tests/support/qstring_printer.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// With nothing to read, the record still has to be usable: the four texts fall back to empty
// strings and the folder to the root "0", while dates stay invalid and the error fields and file
// list stay null, so a caller can tell "not sent" from a value.
TEST(OfflineTask, EmptyEntryGivesEmptyTextsRootFolderAndZeros)
{
    const auto task = AFOfflineTask::taskWithDictionary({});
    for (const QString &text : {task->taskID(), task->name(), task->url(), task->infoHash()}) {
        // isEmpty() is true for a null QString as well, so it takes the second check to prove that
        // the getter returns a real empty string.
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(text.isNull());
    }
    EXPECT_EQ(task->saveDirectoryID(), QStringLiteral("0"));
    for (qint64 number : {task->type(), task->status(), task->fileSize(), task->downloadedSize(), task->percentDone(),
                          task->downloadSpeed(), task->peers(), task->leftTime()})
        EXPECT_EQ(number, 0);
    EXPECT_FALSE(task->createTime().isValid());
    EXPECT_FALSE(task->completeTime().isValid());
    EXPECT_TRUE(task->errorCode().isNull());
    EXPECT_TRUE(task->errorMessage().isNull());
    EXPECT_TRUE(task->fileList().isNull());
}

TEST(OfflineTask, ReadsEveryKeyAndKeepsTheErrorCodeAsSent)
{
    // The entry mixes text and number forms on purpose: "type" and "size" come as strings,
    // "status" and "file_size" as numbers, and both forms must give the same integer getters. The
    // size 5368709120 lies above the 32-bit range, so a narrower conversion would fail.
    const QVariantMap entry{{"hash", "abc"},          {"name", "电影.mkv"},      {"url", "magnet:?xt=urn:btih:abc"},
                            {"info_hash", "abc"},     {"type", "2"},           {"status", 1},
                            {"wp_path_id", "4242"},   {"size", "5368709120"},  {"file_size", 1073741824LL},
                            {"file_list", QVariantList{"a", "b"}}, {"percent_done", 20.9}, {"rate_download", 2048},
                            {"peers", 7},             {"left_time", 300},      {"add_time", 1700000000.25},
                            {"complete_time", "1700000100"}, {"errcode", 10013}, {"error_msg", "失败"}};
    const auto task = AFOfflineTask::taskWithDictionary(entry);
    EXPECT_EQ(task->taskID(), QStringLiteral("abc"));
    EXPECT_EQ(task->name(), QStringLiteral("电影.mkv"));
    EXPECT_EQ(task->type(), 2);
    EXPECT_EQ(task->status(), 1);
    EXPECT_EQ(task->saveDirectoryID(), QStringLiteral("4242"));
    // The two keys are easy to swap: "size" feeds fileSize(), while "file_size" feeds
    // downloadedSize().
    EXPECT_EQ(task->fileSize(), 5368709120LL); // the total
    EXPECT_EQ(task->downloadedSize(), 1073741824LL);
    EXPECT_EQ(task->fileList(), QVariant(QVariantList{"a", "b"}));
    // 20.9 becomes 20, not 21: the fraction is cut off rather than rounded.
    EXPECT_EQ(task->percentDone(), 20);
    EXPECT_EQ(task->downloadSpeed(), 2048);
    EXPECT_EQ(task->peers(), 7);
    EXPECT_EQ(task->leftTime(), 300);
    // Seconds with a fraction keep their milliseconds: 1700000000.25 gives 1700000000250. The
    // completion time below arrives as text and is converted the same way.
    EXPECT_EQ(task->createTime().toMSecsSinceEpoch(), 1700000000250LL);
    EXPECT_EQ(task->completeTime().toMSecsSinceEpoch(), 1700000100000LL);
    EXPECT_EQ(task->errorCode().typeId(), QMetaType::Int); // a number stays a number
    EXPECT_EQ(task->errorCode().toInt(), 10013);
    EXPECT_EQ(task->errorMessage(), QStringLiteral("失败"));
    // A text code is kept as text too, so code that uses errorCode() has to be ready for either
    // type.
    EXPECT_EQ(AFOfflineTask::taskWithDictionary({{"errcode", "E1"}})->errorCode(), QVariant(QStringLiteral("E1")));
}

TEST(OfflineTask, FractionalDatesCountFromNineteenSeventyUtc)
{
    // 86400.5 seconds are one whole day and half a second, hence 2 January at 00:00:00.500. The
    // expected value is built in UTC, so reading the number as local time would fail on a machine
    // in another zone.
    const auto task = AFOfflineTask::taskWithDictionary({{"add_time", 86400.5}});
    EXPECT_EQ(task->createTime(), QDateTime(QDate(1970, 1, 2), QTime(0, 0, 0, 500), QTimeZone::utc()));
}

TEST(OfflineTask, DictionaryGivesTheSameKeysBack)
{
    // Leaves out "complete_time" and "file_list" so that the checks after the loop can show that
    // unset values add no keys.
    const QVariantMap entry{{"hash", "h1"}, {"name", "n"}, {"url", "u"}, {"info_hash", "h1"}, {"type", 3},
                            {"status", 2}, {"wp_path_id", "9"}, {"size", 100}, {"file_size", 100},
                            {"percent_done", 100}, {"rate_download", 0}, {"peers", 0}, {"left_time", 0},
                            {"add_time", 1700000000.5}, {"errcode", 5}, {"error_msg", "m"}};
    const QVariantMap back = AFOfflineTask::taskWithDictionary(entry)->toDictionary();
    for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(back.contains(it.key()));
        // Compares as text because a number may come back in a wider type than it was given in,
        // for example 3 as a 64-bit integer.
        EXPECT_EQ(back.value(it.key()).toString(), it.value().toString());
    }
    EXPECT_FALSE(back.contains("complete_time"));
    EXPECT_FALSE(back.contains("file_list"));

    AFOfflineTask bare; // made by hand: no texts set
    const QVariantMap bareBack = bare.toDictionary();
    // A default-constructed task differs from one read from an empty map: its unset texts are left
    // out, and so is "wp_path_id", for which the other task reports "0".
    for (const char *key : {"hash", "name", "url", "info_hash", "wp_path_id", "add_time", "errcode", "error_msg"})
        EXPECT_FALSE(bareBack.contains(key)) << key;
    EXPECT_EQ(bareBack.value("status").toLongLong(), 0);
}

TEST(OfflineTask, ArchiveRoundTripKeepsEveryField)
{
    // Covers values that a careless encoding would lose: a nested list and map, a negative status,
    // sizes above 32 bits, non-ASCII text and a half second in the date.
    const auto task = AFOfflineTask::taskWithDictionary(
        {{"hash", "h"}, {"name", "名字"}, {"url", "ed2k://|file|a.iso|1|H|/"}, {"info_hash", "h"}, {"type", 3},
         {"status", -1}, {"wp_path_id", "77"}, {"size", 5000000000LL}, {"file_size", 4000000000LL},
         {"file_list", QVariantList{QVariantMap{{"n", "a"}}, "b"}}, {"percent_done", 80}, {"rate_download", 10},
         {"peers", 2}, {"left_time", 9}, {"add_time", 1700000000.5}, {"complete_time", 1700000001},
         {"errcode", 7}, {"error_msg", "坏了"}});
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(*task, &error);
    ASSERT_FALSE(data.isEmpty()) << (error ? error->localizedDescription.toStdString() : "");
    const auto back = platform::unarchivedObjectOfClass<AFOfflineTask>(data, AFOfflineTask::archiveClasses(), &error);
    ASSERT_TRUE(back) << (error ? error->localizedDescription.toStdString() : "");
    // Comparing whole maps also fails when one side has a key that the other lacks.
    EXPECT_EQ(back->toDictionary(), task->toDictionary());
    EXPECT_EQ(back->createTime(), task->createTime());
    EXPECT_EQ(back->fileList(), task->fileList());
}

TEST(OfflineTask, FormatsBytes)
{
    // The unit changes at 1024, not 1000, and one decimal is shown even for bytes: 1536 / 1024 =
    // 1.5 KB. TB is the last unit, so 2048 TB stays as it is, and a negative count is not scaled.
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0.0 B"},           {1023, "1023.0 B"},     {1024, "1.0 KB"}, {1536, "1.5 KB"},
                 {1048576, "1.0 MB"},   {1073741824LL * 3, "3.0 GB"}, {2048LL << 40, "2048.0 TB"}, {-5, "-5.0 B"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(AFOfflineTask::formatBytes(c.bytes), QString::fromUtf8(c.text));
    }
}

TEST(OfflineTask, DisplayTexts)
{
    // Zero and negative times count as unknown. Below an hour the seconds are shown, even 0; from
    // an hour on they are dropped, so 3661 = 3600 + 60 + 1 reads as one hour and one minute.
    const struct {
        qint64 leftTime;
        const char *text;
    } times[] = {{0, "--"}, {-3, "--"}, {1, "1秒"}, {59, "59秒"}, {60, "1分0秒"}, {3599, "59分59秒"}, {3661, "1小时1分"}};
    AFOfflineTask task;
    for (const auto &c : times) {
        SCOPED_TRACE(c.leftTime);
        task.setLeftTime(c.leftTime);
        EXPECT_EQ(task.formattedLeftTime(), QString::fromUtf8(c.text));
    }
    task.setDownloadSpeed(0);
    EXPECT_EQ(task.formattedSpeed(), QStringLiteral("--"));
    task.setDownloadSpeed(1536);
    EXPECT_EQ(task.formattedSpeed(), QStringLiteral("1.5 KB/s"));
    // A speed of zero gives the dashes, but a negative one does not: it passes through as unscaled
    // bytes, so -2048 stays in B instead of becoming KB.
    task.setDownloadSpeed(-2048);
    EXPECT_EQ(task.formattedSpeed(), QStringLiteral("-2048.0 B/s"));
    task.setFileSize(1048576);
    EXPECT_EQ(task.formattedSize(), QStringLiteral("1.0 MB"));

    // A failed task, status -1, shows its own message if it has one and a general text otherwise.
    // A status outside the known values gets the "unknown" text.
    const struct {
        qint64 status;
        const char *message;
        const char *text;
    } statuses[] = {{0, nullptr, "等待中"}, {1, nullptr, "下载中 42%"}, {2, nullptr, "已完成"}, {99, nullptr, "已删除"},
                    {-1, nullptr, "下载失败"}, {-1, "资源失效", "资源失效"}, {7, nullptr, "未知状态"}};
    // Set once for the whole table, though 42 shows up only in the text of status 1.
    task.setPercentDone(42);
    for (const auto &c : statuses) {
        SCOPED_TRACE(c.status);
        task.setStatus(c.status);
        // Rows without a message set a null string, which also clears whatever an earlier row left
        // in the shared task.
        task.setErrorMessage(c.message ? QString::fromUtf8(c.message) : QString());
        EXPECT_EQ(task.statusDescription(), QString::fromUtf8(c.text));
    }
}

} // namespace
