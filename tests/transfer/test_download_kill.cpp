// A download process killed at any moment and started again: the file ends whole and verified,
// and nothing stands under the final name before that.
#include "tests/transfer/download_fixture.h"

#include "tests/support/main_loop.h"

#include <QFileInfo>
#include <QProcess>

namespace tests {
namespace {

constexpr qint64 kSize = 3 * 1024 * 1024 + 11;

TEST_F(DownloadOperationTest, AKilledDownloadStartedAgainEndsWithTheRightBytes)
{
    struct Row {
        const char *name;
        qint64 stallAfter; // body bytes each request gets before the server stalls
    };
    const std::vector<Row> rows = {
        {"before the first byte", 0},
        {"mid-range", 700 * 1024},
        {"at a range boundary", kSize / 2},
    };
    int seed = 83;
    for (qint64 threads : {1, 2}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << threads << " connections");
            service.clearRequests();
            const auto task = makeTask(kSize, quint32(++seed), QStringLiteral("killed%1.bin").arg(seed));
            stallRequests(int(threads), row.stallAfter, 3000);
            const QStringList arguments{task->remoteURL(), QString::number(kSize), task->localPath(),
                                        QString::number(threads), resumeRoot(), task->taskID(), task->expectedSHA1()};
            QProcess probe;
            probe.start(QStringLiteral(DOWNLOAD_PROBE_PATH), arguments);
            ASSERT_TRUE(probe.waitForStarted());
            // Every request has had what the server sends before it stalls.
            const qint64 expectedServed = threads == 1 ? row.stallAfter : 2 * qMin(row.stallAfter, kSize / 2);
            ASSERT_TRUE(spinUntil([&] { return fileRequests().size() >= threads; }));
            ASSERT_TRUE(waitUntilServed(expectedServed));
            probe.kill();
            ASSERT_TRUE(probe.waitForFinished());
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));

            QProcess again;
            again.start(QStringLiteral(DOWNLOAD_PROBE_PATH), arguments);
            ASSERT_TRUE(again.waitForFinished(60000));
            EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
            EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
            EXPECT_FALSE(QFileInfo::exists(task->localPath() + QStringLiteral(".downloading")));
        }
    }
}

} // namespace
} // namespace tests
