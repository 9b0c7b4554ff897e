// Snapshots handed to another thread share no storage with what they were taken from.
#include "platform/list_snapshot.h"

#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

TEST(Snapshot, AListOrAMapOfItsOwnWithTheSameEntries)
{
    const QList<QString> list{QStringLiteral("a"), QStringLiteral("b")};
    const QList<QString> listCopy = list;
    // Qt containers share storage implicitly on copy. Confirming that here gives the isSharedWith
    // check on the snapshot its meaning: it can then fail for a plain copy.
    ASSERT_TRUE(listCopy.isSharedWith(list)) << "a plain copy shares, which is what the snapshot avoids";
    const QList<QString> listSnapshot = platform::snapshotOf(list);
    EXPECT_EQ(listSnapshot, list);
    EXPECT_FALSE(listSnapshot.isSharedWith(list));

    const QVariantMap map{{QStringLiteral("k"), 1}, {QStringLiteral("l"), QStringLiteral("v")}};
    const QVariantMap mapCopy = map;
    ASSERT_TRUE(mapCopy.isSharedWith(map));
    const QVariantMap mapSnapshot = platform::snapshotOf(map);
    // Equality compares entries, not storage, so a plain copy would pass this check too; only
    // together with the next one does it prove a separate map.
    EXPECT_EQ(mapSnapshot, map);
    EXPECT_FALSE(mapSnapshot.isSharedWith(map));
    EXPECT_TRUE(platform::snapshotOf(QVariantMap()).isEmpty());
}
