#include "platform/memory_cache.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryCache, KeepsAtMostItsLimitAndDropsTheOldestFirst)
{
    platform::MemoryCache<int> cache;
    cache.setName(QStringLiteral("com.halvern.brandImages"));
    cache.setCountLimit(3);
    for (int i = 0; i < 3; ++i)
        cache.setObject(QString::number(i), i);
    // Storing a key again makes it the newest.
    cache.setObject(QStringLiteral("0"), 10);
    cache.setObject(QStringLiteral("3"), 3);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_FALSE(cache.objectForKey(QStringLiteral("1")).has_value());
    EXPECT_EQ(cache.objectForKey(QStringLiteral("0")), 10);
    EXPECT_EQ(cache.objectForKey(QStringLiteral("2")), 2);
    EXPECT_EQ(cache.objectForKey(QStringLiteral("3")), 3);

    // A lower limit trims at once; removed keys stay out of the order.
    cache.removeObjectForKey(QStringLiteral("2"));
    cache.setCountLimit(1);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.objectForKey(QStringLiteral("3")), 3);
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0);
    cache.setCountLimit(0); // no limit
    for (int i = 0; i < 200; ++i)
        cache.setObject(QString::number(i), i);
    EXPECT_EQ(cache.count(), 200);
    EXPECT_EQ(cache.name(), QStringLiteral("com.halvern.brandImages"));
}

} // namespace
