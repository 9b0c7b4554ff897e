// A file download added without address because its address request failed: the start that
// follows a retry (in the same run, or after the list was saved and loaded again) asks the
// address anew by the task's pick code, downloads the file, or fails with the new request's error.
// A file download whose address expired asks for a new one by its pick code, once, and carries on
// with the bytes it has.
#include "tests/transfer/folder_download_fixture.h"

#include "model/AFErrors.h"
#include "tests/support/main_loop.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace {

using tests::FolderDownloadTest;
using tests::spinUntil;

TEST_F(FolderDownloadTest, AFileWhoseAddressRequestFailedAsksAgainWhenRetried)
{
    struct Row {
        const char *name;
        bool keepsPickCode;   // the drive action had the file's pick code
        bool restart;         // the list is saved and loaded by a new manager before the retry
        QByteArray retryReply; // the stand-in's answer to the retry's request; empty: the address
        qint64 status;
        QString errorDomain;
        int errorCode;
        QString errorText;
    };
    const std::vector<Row> rows = {
        {"the service answers the retry", true, false, {}, AFTransferTask::Completed, {}, 0, {}},
        {"the service answers a retry after a restart", true, true, {}, AFTransferTask::Completed, {}, 0, {}},
        {"the retry's request is refused too", true, false, R"({"state":false,"errno":50003,"msg":"文件已被删除"})",
         AFTransferTask::Failed, AFVexoAPIErrorDomain, 50003, QStringLiteral("文件已被删除")},
        {"no pick code: nothing to ask with", false, false, {}, AFTransferTask::Failed, AFTransferErrorDomain,
         AFTransferManager::kErrorNoAddress, QStringLiteral("缺少下载地址")},
    };
    constexpr qint64 kSize = 200 * 1024;
    QDir().mkpath(downloadsFolder());
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("file%1.bin").arg(++n);
        const QString id = addFile(QStringLiteral("0"), name, kSize, quint32(700 + n));
        const QString localPath = downloadsFolder() + QLatin1Char('/') + name;
        const auto addresses = [&] { return requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size(); };

        // What the drive action leaves after a failed address request: a failed task without address.
        AFTransferManager::DownloadDetails details;
        details.totalSize = kSize;
        details.pickCode = row.keepsPickCode ? tree().entry(id)->pickCode : QString();
        AFTransferTaskPtr task = manager->addDownloadTask(name, QString(), localPath, AFTransferTask::File, details);
        ASSERT_TRUE(task);
        manager->failTask(task, platform::Error(QStringLiteral("AFDownloadError"), -1001, QStringLiteral("网络连接失败")));
        ASSERT_TRUE(waitForStatus(task, AFTransferTask::Failed));
        // The transfer page starts every task it is told of: the failure just reported stays.
        manager->startTask(task);
        manager->allTasks(); // the start has run on the task queue
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        EXPECT_EQ(task->error()->localizedDescription, QStringLiteral("网络连接失败"));

        if (row.restart) {
            task = restartKeeping(std::move(task));
            ASSERT_TRUE(task);
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
        }
        if (!row.retryReply.isEmpty())
            tree().script(QStringLiteral("/os_mac/ufile/downurl"), standin::ScriptedReply{200, row.retryReply, {}, 1});
        const qint64 asked = addresses();

        // The row's start button on a failed download: retry, then start.
        manager->retryTask(task);
        manager->startTask(task);
        manager->allTasks(); // both have run on the task queue
        ASSERT_TRUE(spinUntil([&] {
            const qint64 s = task->status();
            return s == AFTransferTask::Completed || s == AFTransferTask::Failed;
        }, std::chrono::seconds(60)));

        EXPECT_EQ(task->status(), row.status);
        EXPECT_EQ(addresses() - asked, row.keepsPickCode ? 1 : 0);
        if (row.status == AFTransferTask::Completed) {
            EXPECT_FALSE(task->error());
            EXPECT_EQ(sha1Of(localPath).toUpper(), tree().entry(id)->sha1);
        } else {
            ASSERT_TRUE(task->error());
            EXPECT_EQ(task->error()->domain, row.errorDomain);
            EXPECT_EQ(task->error()->code, row.errorCode);
            EXPECT_EQ(task->error()->localizedDescription, row.errorText);
            EXPECT_TRUE(fileRequests(id).isEmpty());
            EXPECT_FALSE(QFile::exists(localPath));
        }
    }
}

TEST_F(FolderDownloadTest, AFileWhoseAddressExpiredAsksForANewOneOnceAndCarriesOn)
{
    struct Row {
        const char *name;
        qint64 size;
        bool keepsPickCode;
        bool cutOffMidway; // failed with part of the file on disk, the list loaded by a new manager
        bool refusedAgain; // the new address is refused too
        qint64 status;
    };
    constexpr qint64 kKiB = 1024;
    const std::vector<Row> rows = {
        {"expired before the start", 200 * kKiB, true, false, false, AFTransferTask::Completed},
        {"cut off, expired, then retried after a restart (ranges)", 2048 * kKiB, true, true, false, AFTransferTask::Completed},
        {"cut off, expired, then retried after a restart (one stream)", 800 * kKiB, true, true, false,
         AFTransferTask::Completed},
        {"the new address is refused too", 200 * kKiB, true, false, true, AFTransferTask::Failed},
        {"no pick code: nothing to ask with", 200 * kKiB, false, false, false, AFTransferTask::Failed},
    };
    config->setMultiThreadThreshold(1024 * kKiB); // the big file in ranges, the others in one stream
    QDir().mkpath(downloadsFolder());
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("expiring%1.bin").arg(++n);
        const QString id = addFile(QStringLiteral("0"), name, row.size, quint32(800 + n));
        const QString localPath = downloadsFolder() + QLatin1Char('/') + name;
        const auto addresses = [&] { return requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size(); };
        AFTransferManager::DownloadDetails details;
        details.totalSize = row.size;
        details.pickCode = row.keepsPickCode ? tree().entry(id)->pickCode : QString();
        AFTransferTaskPtr task = manager->addDownloadTask(name, host->addressOf(id), localPath, AFTransferTask::File, details);
        ASSERT_TRUE(task);

        qint64 kept = 0; // bytes on disk when the address expired
        if (row.cutOffMidway) {
            // Each range (or the one stream) is cut off a quarter in: the download fails with what
            // came kept on disk.
            const bool ranged = row.size >= config->multiThreadThreshold();
            standin::DownloadHost::Fault cut;
            cut.kind = standin::DownloadHost::Fault::Kind::ResetAfter;
            cut.afterBytes = row.size / 4;
            cut.remaining = ranged ? 2 : 1;
            host->addFault(id, cut);
            manager->startTask(task);
            ASSERT_TRUE(spinUntil([&] { return delegate->countFor("fail", task) > 0; }, std::chrono::seconds(30)));
            host->clearFaults(id);
            task = restartKeeping(std::move(task));
            ASSERT_TRUE(task);
            EXPECT_EQ(task->pickCode(), tree().entry(id)->pickCode) << "kept in the saved list";
            kept = task->transferredSize(); // the list's count, which may trail the ranges' own
        }
        host->expireAddresses(id);
        if (row.refusedAgain)
            refuseFile(id, 403);
        const qint64 asked = addresses();
        const qint64 servedBefore = host->bytesServed();

        if (row.cutOffMidway)
            manager->retryTask(task);
        manager->startTask(task);
        // The refusal that asks for a new address is no failure of the task: only the end is told.
        ASSERT_TRUE(spinUntil([&] { return delegate->countFor("complete", task) + delegate->countFor("fail", task) > 0; },
                              std::chrono::seconds(60)));

        EXPECT_EQ(task->status(), row.status);
        EXPECT_EQ(delegate->countFor("fail", task), row.status == AFTransferTask::Failed ? 1 : 0);
        EXPECT_EQ(addresses() - asked, row.keepsPickCode ? 1 : 0) << "one new address at most";
        if (row.status == AFTransferTask::Completed) {
            EXPECT_FALSE(task->error());
            EXPECT_EQ(task->remoteURL(), host->addressOf(id)) << "the new address is kept";
            EXPECT_EQ(sha1Of(localPath).toUpper(), tree().entry(id)->sha1);
            const qint64 served = host->bytesServed() - servedBefore;
            EXPECT_LE(served, row.size - kept) << "the new address carried on from what was kept";
            if (row.cutOffMidway)
                EXPECT_LT(served, row.size);
        } else {
            ASSERT_TRUE(task->error());
            EXPECT_EQ(task->error()->domain, QStringLiteral("AFDownloadError"));
            EXPECT_EQ(task->error()->code, 403);
            EXPECT_FALSE(QFile::exists(localPath));
        }
    }
}

} // namespace
