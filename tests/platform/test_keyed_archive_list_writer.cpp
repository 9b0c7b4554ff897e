// A keyed archive of a list written into its file an element at a time: the file is the archive
// archivedData() makes of the whole list, and a failed write leaves the file that was there.
#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/keyed_archive_list_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPoint>
#include <QTimeZone>
#include <QTemporaryDir>

namespace {

using platform::AtomicWriteStep;
using platform::Error;

// NSArray has to be named as well, because the root list itself is checked against these classes.
const QStringList kListClasses = {"NSArray", "NSDictionary", "NSString", "NSNumber", "NSData", "NSDate"};

// Mixes repeated and unique values. Record 12, for example, has the size 4096 + 0 and the path
// /Bench/d2/f12.bin.
QVariantList fileRecords(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(QVariantMap{{QStringLiteral("fileID"), QString()},
                                {QStringLiteral("fileName"), QStringLiteral("文件-%1.bin").arg(i)},
                                {QStringLiteral("fileSize"), qint64(4096 + i % 3)},
                                {QStringLiteral("isDirectory"), false},
                                {QStringLiteral("remotePath"), QStringLiteral("/Bench/d%1/f%2.bin").arg(i % 10).arg(i)}});
    return list;
}

// Nothing is checked after append: an element that cannot be archived or a write that fails on the
// way must still be reported by finish().
std::optional<Error> writeList(const QString &path, const QVariantList &list, const platform::AtomicWriteOptions &options = {})
{
    platform::KeyedArchiveListWriter writer(path, options);
    for (const QVariant &item : list)
        writer.append(item);
    return writer.finish();
}

// An unreadable file gives empty bytes. Neither test expects an empty file, so that case still
// fails a check.
QByteArray contents(const QString &path)
{
    return platform::readWholeFile(path).value_or(QByteArray());
}

} // namespace

TEST(KeyedArchiveListWriter, TheFileIsTheArchiveOfTheWholeList)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.archive"));
    const std::vector<std::pair<const char *, QVariantList>> cases = {
        {"empty", {}},
        {"plain values and nulls", {QStringLiteral("a"), QVariant(), 7, true, 2.5, QByteArray("\0\1", 2),
                                    QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc()),
                                    QVariantList{QStringLiteral("a"), QVariantMap{{"k", QStringLiteral("a")}}}}},
        {"a folder's records", fileRecords(200)},
        // About seventeen objects a record: past the builder's limits, written in pieces.
        {"a large folder's records", fileRecords(12000)},
    };
    // All cases share one path, so each list after the first also replaces an existing archive.
    for (const auto &[name, list] : cases) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(writeList(path, list).has_value());
        const QByteArray file = contents(path);
        std::optional<Error> error;
        const QVariant back = platform::unarchivedValue(file, kListClasses, &error);
        ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
        EXPECT_EQ(back.toList(), list);
        // Lists under 1000 elements, here up to 200 records, must match byte for byte. The list of
        // 12000 only has to decode to the same value as the archive made in memory.
        const QByteArray whole = platform::archivedData(QVariant(list));
        if (list.size() < 1000)
            EXPECT_EQ(file, whole); // small: byte for byte what the in-memory writer makes
        else
            EXPECT_EQ(platform::unarchivedValue(whole, kListClasses), back);
    }
}

TEST(KeyedArchiveListWriter, AFailedWriteLeavesThePreviousFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.archive"));
    // Makes options whose hook fails one step and lets the others pass. The step is captured by
    // value because the hook is used after this lambda has returned.
    const auto failAt = [](AtomicWriteStep failing) {
        platform::AtomicWriteOptions options;
        options.failStep = [failing](AtomicWriteStep step) { return step == failing; };
        return options;
    };
    // The Write and Sync cases use the large list that is written in pieces. For Rename a short
    // list will do, since only the final move has to fail.
    const std::vector<std::tuple<const char *, QVariantList, platform::AtomicWriteOptions>> cases = {
        {"an element without an archived form", {QStringLiteral("a"), QVariant::fromValue(QPoint(1, 2))}, {}},
        {"the first write fails", fileRecords(12000), failAt(AtomicWriteStep::Write)},
        {"the sync fails", fileRecords(12000), failAt(AtomicWriteStep::Sync)},
        {"the rename fails", fileRecords(10), failAt(AtomicWriteStep::Rename)},
    };
    for (const auto &[name, list, options] : cases) {
        SCOPED_TRACE(name);
        // Written anew for each case, so the check below cannot pass on something an earlier case
        // left.
        ASSERT_FALSE(platform::writeFileAtomically(path, "previous"));
        EXPECT_TRUE(writeList(path, list, options).has_value());
        EXPECT_EQ(contents(path), QByteArray("previous"));
        // Hidden files are listed too, so a temporary file left beside the target would be
        // noticed.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.archive"});
    }
}
