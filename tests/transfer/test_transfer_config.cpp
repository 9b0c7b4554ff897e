/*
 * Checks how the transfer configuration takes its limit on concurrent tasks from a user
 * preference, both when it is created and when it is told to read again. Values from 1 to 5 are
 * accepted and others fall back to 3, and a notification is posted only if the limit in force
 * changes. Both tests write the same shared preference, so each sets it before creating a
 * configuration.
 */
#include "transfer/AFTransferConfig.h"

#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(TransferConfig, LimitFromThePreference)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    // Covers both edges: 1 and 5 are kept, 0 and 6 just outside become 3, as do a negative number
    // and a missing preference.
    const std::pair<std::optional<qint64>, qint64> rows[] = {{std::nullopt, 3}, {5, 5}, {6, 3}, {1, 1}, {0, 3}, {-2, 3}};
    for (const auto &[preference, limit] : rows) {
        SCOPED_TRACE(preference ? *preference : -999);
        if (preference)
            defaults.setInteger(*preference, AFMaxDownloadTasks);
        else
            defaults.removeObject(AFMaxDownloadTasks);
        // Created after the preference is set, because the limit is read during construction.
        AFTransferConfig config;
        EXPECT_EQ(config.maxConcurrentTasks(), limit);
        EXPECT_EQ(config.multiThreadThreshold(), 209715200);
        EXPECT_EQ(config.fileThreadCount(), 2);
        EXPECT_EQ(config.smallFileMaxThreads(), 10);
        EXPECT_EQ(config.smallFileSizeLimit(), 20971520);
        EXPECT_EQ(config.requestTimeout(), 300.0);
        EXPECT_EQ(config.connectionTimeout(), 60.0);
        EXPECT_TRUE(config.resumeDataDirectory().endsWith(QStringLiteral("/Halvern/TransferResumeData")));
        EXPECT_TRUE(QFileInfo(config.resumeDataDirectory()).isDir()) << "made with the configuration";
    }
}

TEST(TransferConfig, ReReadingAnnouncesOnlyAChange)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(3, AFMaxDownloadTasks);
    AFTransferConfig config;
    QList<QVariantMap> posts;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Declared after the list and the configuration, the guard is destroyed before them, so the
    // observer is gone while what it refers to still exists.
    platform::ObserverGuard guard(center, center.addObserver(AFTransferConfigDidChangeNotification, &config, nullptr,
                                                             [&](const platform::Notification &n) { posts << n.userInfo; }));
    config.updateMaxConcurrentTasksFromUserDefaults();
    EXPECT_TRUE(posts.isEmpty());
    defaults.setInteger(2, AFMaxDownloadTasks);
    config.updateMaxConcurrentTasksFromUserDefaults();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value(QStringLiteral("maxConcurrentTasks")).toLongLong(), 2);
    EXPECT_EQ(config.maxConcurrentTasks(), 2);
    defaults.setInteger(9, AFMaxDownloadTasks); // out of range: back to 3, which is a change
    config.updateMaxConcurrentTasksFromUserDefaults();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(config.maxConcurrentTasks(), 3);
}
