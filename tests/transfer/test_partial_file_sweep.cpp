// Leftovers of downloads killed at a bad moment: partial files no resume data names, and the
// temporaries of cut resume writes, go at the next start; what a task still owns, what changed
// recently and links stay.
#include "tests/transfer/manager_fixture.h"

#include "platform/url_session_p.h"
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFPartialFileSweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tests {
namespace {

void writeAged(const QString &path, const QByteArray &bytes, qint64 ageSeconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.flush(); // a later flush would set the time anew
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// Resume data in `taskFolder` that names `partial`.
void writeResumeDataNaming(const QString &taskFolder, const QString &partial)
{
    platform::ResumeState state;
    state.request.url = QUrl(QStringLiteral("http://127.0.0.1/file"));
    state.partialFilePath = partial;
    state.bytesReceived = 4;
    ASSERT_TRUE(QDir().mkpath(taskFolder));
    writeAged(taskFolder + QLatin1Char('/') + AFDownloadResumeFile::kNativeResumeFileName, platform::encodeResumeData(state), 0);
}

TEST(PartialFileSweepTest, OnlyQuietLeftoversThatNothingOwnsAreRemoved)
{
    QTemporaryDir downloads;
    QTemporaryDir resume;
    const QString d = downloads.path();
    const QString taskFolder = resume.path() + QStringLiteral("/task-1");
    const qint64 old = AFPartialFileSweep::kQuietSeconds + 60;
    writeAged(d + "/HalvernDownload_orphan.tmp", "lost", old);
    writeAged(d + "/HalvernDownload_owned.tmp", "kept", old);
    writeAged(d + "/HalvernDownload_fresh.tmp", "busy", 5);
    writeAged(d + "/movie.mkv", "user's", old);
    writeAged(d + "/HalvernDownload_user.txt", "user's", old);
    QFile::link(d + "/movie.mkv", d + "/HalvernDownload_link.tmp");
    writeResumeDataNaming(taskFolder, d + "/HalvernDownload_owned.tmp");
    writeAged(taskFolder + "/.native.resumedata.Ab12Cd", "cut", old);
    writeAged(taskFolder + "/.multithread.resumedata.Xy34Zw", "cut", 5);

    const QStringList removed = AFPartialFileSweep::sweep({d, d}, {resume.path(), QString()}, QDateTime::currentDateTime());
    EXPECT_EQ(QSet<QString>(removed.begin(), removed.end()),
              (QSet<QString>{d + "/HalvernDownload_orphan.tmp", taskFolder + "/.native.resumedata.Ab12Cd"}));
    const struct {
        const char *path;
        bool remains;
    } expected[] = {
        {"/HalvernDownload_orphan.tmp", false}, {"/HalvernDownload_owned.tmp", true}, {"/HalvernDownload_fresh.tmp", true},
        {"/movie.mkv", true}, {"/HalvernDownload_user.txt", true},
    };
    for (const auto &e : expected)
        EXPECT_EQ(QFileInfo::exists(d + e.path), e.remains) << e.path;
    EXPECT_TRUE(QFileInfo(d + "/HalvernDownload_link.tmp").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(taskFolder + "/.multithread.resumedata.Xy34Zw"));
    EXPECT_TRUE(QFileInfo::exists(taskFolder + '/' + AFDownloadResumeFile::kNativeResumeFileName));
}

// A new manager sweeps the folders of the tasks it lists, completed ones too (a download killed
// half-way and finished after the restart leaves the first run's partial files there), and only
// those.
TEST_F(ManagerTest, ANewManagerSweepsTheLeftoversInItsTasksFolders)
{
    const qint64 statuses[] = {AFTransferTask::Waiting, AFTransferTask::Paused, AFTransferTask::Completed};
    QStringList folders;
    for (const qint64 status : statuses) {
        const QString folder = TempHome::path() + QStringLiteral("/status-%1").arg(status);
        ASSERT_TRUE(QDir().mkpath(folder));
        AFTransferManager::DownloadDetails details;
        details.totalSize = 100;
        const auto task = manager->addDownloadTask(QStringLiteral("a.bin"), QStringLiteral("http://127.0.0.1/a.bin"),
                                                   folder + QStringLiteral("/a.bin"), 0, details);
        ASSERT_TRUE(spinUntil([&] { return delegate->countFor("add", task) == 1; }));
        task->setStatus(status);
        folders << folder;
    }
    manager->saveTasks();
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    QTemporaryDir elsewhere;
    const qint64 old = AFPartialFileSweep::kQuietSeconds + 60;
    for (const QString &folder : folders)
        writeAged(folder + "/HalvernDownload_left.tmp", "lost", old);
    writeAged(elsewhere.path() + "/HalvernDownload_other.tmp", "not ours to judge", old);
    manager.reset();

    makeManager();
    for (const QString &folder : folders)
        EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(folder + "/HalvernDownload_left.tmp"); }))
            << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/HalvernDownload_other.tmp"));
}

} // namespace
} // namespace tests
