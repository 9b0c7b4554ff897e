// The backup item record: kinds, selection, sizes and dates for display, and when a backup is due.
#include "backup/AFBackupItem.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

TEST(BackupItem, KindsTitlesSymbolsAndSelection)
{
    struct Row {
        qint64 type;
        const char *title;
        const char *icon;
        bool selected;
    };
    // Of the kinds listed, only kind 0 starts out selected. The last two rows lie on either side
    // of the known numbers and fall back to the unknown title and icon instead of failing.
    const Row rows[] = {
        {0, "通讯录", "person.2.circle.fill", true},
        {1, "相册", "photo.circle.fill", false},
        {3, "QQ", "bubble.left.and.bubble.right.fill", false},
        {5, "音乐", "music.note.list", false},
        {7, "自定义", "folder.circle.fill", false},
        {8, "未知", "questionmark.circle", false},
        {-1, "未知", "questionmark.circle", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        const AFBackupItemPtr item = AFBackupItem::initWithType(row.type);
        EXPECT_EQ(item->type(), row.type);
        EXPECT_EQ(item->title(), QString::fromUtf8(row.title));
        EXPECT_EQ(item->iconName(), QString::fromLatin1(row.icon));
        // The static lookups must agree with what an item reports for the same kind.
        EXPECT_EQ(AFBackupItem::titleForType(row.type), QString::fromUtf8(row.title));
        EXPECT_EQ(AFBackupItem::iconNameForType(row.type), QString::fromLatin1(row.icon));
        EXPECT_EQ(item->selected(), row.selected);
        EXPECT_EQ(item->status(), AFBackupItemStatusIdle);
        EXPECT_EQ(item->progress(), 0.0);
        // A new item has no size, which is different from a size of 0: the two are displayed
        // differently.
        EXPECT_FALSE(item->totalSize().has_value());
        EXPECT_FALSE(item->lastBackupDate().isValid());
    }
    // Two items of the same kind still get identifiers of their own.
    const AFBackupItemPtr a = AFBackupItem::initWithType(0);
    const AFBackupItemPtr b = AFBackupItem::initWithType(0);
    EXPECT_NE(a->itemID(), b->itemID());
    // An upper-case hyphenated UUID.
    EXPECT_EQ(a->itemID().size(), 36);
    EXPECT_EQ(a->itemID(), a->itemID().toUpper());
}

TEST(BackupItem, FormattedSizeTakesTheNextUnitAtEachBound)
{
    struct Row {
        std::optional<qint64> size;
        const char *text;
    };
    // The unit is chosen before rounding. 1048575 is one byte short of the megabyte bound, so it
    // stays in KB, and 1023.999 rounds to 1024.0 KB. GB is shown with two decimals, KB and MB with
    // one.
    const Row rows[] = {
        {std::nullopt, "--"},      {0, "0 B"},          {1023, "1023 B"},        {1024, "1.0 KB"},
        {1048575, "1024.0 KB"},    {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"},
        {2147483648LL, "2.00 GB"},
    };
    // One item serves the whole table, so each size also has to replace the one before it.
    AFBackupItem item(4);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        item.setTotalSize(row.size);
        EXPECT_EQ(item.formattedSize(), QString::fromLatin1(row.text));
    }
}

TEST(BackupItem, BackupIsDueAfterMoreThanSevenDays)
{
    // A fixed moment keeps the bounds exact to the second.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    struct Row {
        const char *label;
        std::optional<qint64> secondsAgo;
        bool due;
    };
    // Seven days are 7 * 86400 = 604800 seconds. Exactly that long ago is not yet due, one second
    // more is. A date in the future is not due either.
    const Row rows[] = {
        {"never", std::nullopt, true},   {"6 days", 6 * 86400, false},    {"exactly 604,800 s", 604800, false},
        {"604,801 s", 604801, true},     {"8 days", 8 * 86400, true},     {"in the future", -3600, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        AFBackupItem item(2);
        // The row without a number leaves the date unset, which makes a backup due.
        if (row.secondsAgo)
            item.setLastBackupDate(now.addSecs(-*row.secondsAgo));
        EXPECT_EQ(item.needsBackup(now), row.due);
    }
    // The overload without a moment asks the clock.
    AFBackupItem recent(2);
    // One minute and eight days lie far from the seven-day bound, so the time the test takes
    // cannot change the answer.
    recent.setLastBackupDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    EXPECT_FALSE(recent.needsBackup());
    recent.setLastBackupDate(QDateTime::currentDateTimeUtc().addDays(-8));
    EXPECT_TRUE(recent.needsBackup());
}

TEST(BackupItem, FormattedLastBackupDateInLocalTime)
{
    AFBackupItem item(0);
    EXPECT_EQ(item.formattedLastBackupDate(), QStringLiteral("从未备份"));
    // The 59 seconds show that the text is cut at the minute, not rounded up to 05:07.
    const QDateTime local(QDate(2026, 3, 4), QTime(5, 6, 59), Qt::LocalTime);
    // Set as UTC and expected in local time, so the text does not depend on the time zone of the
    // machine.
    item.setLastBackupDate(local.toUTC());
    EXPECT_EQ(item.formattedLastBackupDate(), QStringLiteral("2026-03-04 05:06"));
}
