/*
 * Runs folder downloads end to end on one machine: a local service plays the servers, a remote
 * tree and a download host supply the entries and bytes, and a real manager with its scheduler
 * fetches them. SetUp points the service addresses at the local service, signs a user in and
 * builds the manager. Tests then add files, start tasks, wait on their status and compare the
 * results by SHA-1. Cookies, the current user and the encoding library are shared by the process,
 * so each test sets them up afresh and the order of the steps matters.
 */
#include "tests/transfer/folder_download_fixture.h"

#include "app/AFAppTestSeams.h"
#include "app/AFDataCenter.h"
#include "files/AFFilesTestSeams.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetTestSeams.h"
#include "platform/cookie_store.h"
#include "tests/support/engine_tasks.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tests {

void FolderDownloadTest::SetUp()
{
    AFAppTestSeams::resetSharedState();
    ASSERT_TRUE(service.start());
    // The service has to be running by now, because each role's variable is filled with the base
    // address it gives.
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles()) {
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(),
                service.baseUrl(AFServiceHosts::roleName(role)).toString().toUtf8());
    }
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    platform::sharedCookieStore()->deleteAllCookies();
    m_tree = standin::RemoteTree::of(service);
    host = standin::DownloadHost::of(service);
    // The variable takes a folder, so only the directory part of the library's path is passed.
    qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
    AFCryptoUtility::cleanup();
    // Encoding once comes before currentMKey is read below, and the tree is given that key so that
    // both sides work with the same one.
    ASSERT_TRUE(AFCryptoUtility::mVexoEncode("key"));
    m_tree->setMKey(AFCryptoUtility::currentMKey());
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    // Leftovers go before makeManager, because a new manager loads its task list from the support
    // folder.
    QDir(TempHome::path() + QStringLiteral("/support")).removeRecursively();
    QDir(downloadsFolder()).removeRecursively();
    makeManager();
}

void FolderDownloadTest::TearDown()
{
    if (manager) {
        // The downloads a test started stop, and their operations end, before the manager goes.
        EngineTasks().stopAndWait(
            [&] {
                for (const AFTransferTaskPtr &task : manager->allTasks()) {
                    if (task->status() == AFTransferTask::Running)
                        manager->pauseTask(task);
                }
            },
            [&] {
                // The count alone is not enough: the operation of a paused task may still be
                // executing, and it must be over before the manager is released.
                if (manager->runningTasksCount() != 0)
                    return false;
                for (const AFTransferTaskPtr &task : manager->allTasks()) {
                    const AFDownloadOperationPtr operation = manager->operationForTaskID(task->taskID());
                    if (operation && operation->isExecuting())
                        return false;
                }
                return true;
            });
        manager->waitForPendingSaves(std::chrono::seconds(10));
        manager.reset();
    }
    // The fixture holds its own reference to the scheduler, so it can still be drained here after
    // the manager has been let go.
    if (scheduler)
        scheduler->waitUntilIdle();
    scheduler.reset();
    spinFor(std::chrono::milliseconds(5));
    AFNetTestSeams::restartSharedInstances();
    AFFilesTestSeams::resetSharedState();
    AFAppTestSeams::resetSharedState();
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    AFCryptoUtility::cleanup();
}

void FolderDownloadTest::makeManager()
{
    // An existing configuration is kept, so what a test changed in it carries over to the manager
    // that restartKeeping makes.
    if (!config) {
        config = std::make_shared<AFTransferConfig>();
        config->setMaxConcurrentTasks(3);
    }
    AFFolderDownloadScheduler::Options schedulerOptions;
    schedulerOptions.resumeDataDirectory = TempHome::path() + QStringLiteral("/support/FolderDownloadResumeData");
    scheduler = std::make_shared<AFFolderDownloadScheduler>(schedulerOptions);
    AFTransferManager::Options options;
    options.supportFolder = TempHome::path() + QStringLiteral("/support");
    options.config = config;
    options.folderScheduler = scheduler;
    options.clock = clock;
    manager = AFTransferManager::create(options);
    // A fresh delegate has nothing recorded, so counts taken after a restart cover only the new
    // manager.
    delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
}

AFTransferTaskPtr FolderDownloadTest::restartKeeping(AFTransferTaskPtr task)
{
    // Only the identifier is carried across. The parameter is released so that this function does
    // not keep the old task alive; a caller that wants it gone has to move its pointer in.
    const QString taskID = task->taskID();
    task.reset();
    if (!manager->waitForPendingSaves(std::chrono::seconds(10)))
        return nullptr;
    // The old manager is let go before the new one is made, since both work on the same support
    // folder.
    manager.reset();
    makeManager();
    return manager->taskWithID(taskID);
}

QString FolderDownloadTest::addFile(const QString &parentID, const QString &name, qint64 size, quint32 seed)
{
    return host->addFile(parentID, name, size, seed);
}

QString FolderDownloadTest::downloadsFolder() const { return TempHome::path() + QStringLiteral("/Downloads/folders"); }

AFTransferTaskPtr FolderDownloadTest::addFolderTask(const QString &folderID, const QString &localName)
{
    // The ASSERT macros need a function that returns void, so a missing folder is reported with
    // EXPECT and then left with null.
    const auto entry = m_tree->entry(folderID);
    EXPECT_TRUE(entry.has_value());
    if (!entry)
        return nullptr;
    auto task = manager->addFolderDownloadTaskWithName(entry->name, entry->pickCode,
                                                       downloadsFolder() + QLatin1Char('/') + localName);
    EXPECT_TRUE(task);
    // Waiting for the delegate's event here keeps it from arriving later, in the middle of what
    // the test counts.
    EXPECT_TRUE(spinUntil([&] { return delegate->countFor("add", task) == 1; }));
    return task;
}

bool FolderDownloadTest::runToEnd(const AFTransferTaskPtr &task, std::chrono::milliseconds timeout)
{
    manager->startTask(task);
    return spinUntil(
        [&] {
            // Paused does not count as an end: a task that gets paused lets the wait run into its
            // timeout, and the result is false.
            const qint64 s = task->status();
            return s == AFTransferTask::Completed || s == AFTransferTask::Failed || s == AFTransferTask::PartiallyCompleted;
        },
        timeout);
}

bool FolderDownloadTest::waitForStatus(const AFTransferTaskPtr &task, qint64 status, std::chrono::milliseconds timeout)
{
    return spinUntil([&] { return task->status() == status; }, timeout);
}

QStringList FolderDownloadTest::mismatchedFiles(const QString &folderID, const QString &localRoot)
{
    QStringList wrong;
    // Only files known to the tree are checked. Extra files on disk go unnoticed here;
    // entriesUnder shows those.
    for (const standin::RemoteEntry &e : m_tree->descendants(folderID, true)) {
        if (e.isDirectory)
            continue;
        QStringList components{e.name};
        // Climbs from the file to the requested folder and puts each parent's name in front: c.bin
        // inside b inside a gives "c.bin", then "b/c.bin", then "a/b/c.bin". The requested
        // folder's own name is left out, as localRoot stands for it.
        for (QString parent = e.parentID; parent != folderID;) {
            const auto p = m_tree->entry(parent);
            if (!p)
                break;
            components.prepend(p->name);
            parent = p->parentID;
        }
        const QString path = localRoot + QLatin1Char('/') + components.join(QLatin1Char('/'));
        // A file that cannot be opened gives "<missing>", which equals no digest, so it is listed
        // as wrong too.
        if (sha1Of(path).compare(e.sha1, Qt::CaseInsensitive) != 0)
            wrong << components.join(QLatin1Char('/'));
    }
    return wrong;
}

void FolderDownloadTest::stallFile(const QString &id, qint64 afterBytes, int stallMs, int remaining)
{
    standin::DownloadHost::Fault stall;
    stall.kind = standin::DownloadHost::Fault::Kind::StallAfter;
    stall.afterBytes = afterBytes;
    stall.stallMs = stallMs;
    stall.remaining = remaining;
    host->addFault(id, stall);
}

void FolderDownloadTest::refuseFile(const QString &id, int status)
{
    standin::DownloadHost::Fault refusal;
    refusal.kind = standin::DownloadHost::Fault::Kind::Status;
    refusal.status = status;
    // A negative count does not run out, unlike the one stallFile passes by default.
    refusal.remaining = -1;
    host->addFault(id, refusal);
}

qint64 FolderDownloadTest::childState(const AFTransferTaskPtr &task, const QString &fileID)
{
    // A child without an entry gives -1, so a comparison with Running or Completed stays false
    // until the task has recorded a status.
    return task->childFileStatus().value(fileID, -1).toLongLong();
}

FolderDownloadTest::StalledFolder FolderDownloadTest::startWithAStalledChild(const QString &name, quint32 seed)
{
    StalledFolder f;
    f.folder = m_tree->addFolder(QStringLiteral("0"), name);
    f.small = addFile(f.folder, QStringLiteral("small.bin"), 8 * 1024, seed);
    f.big = addFile(f.folder, QStringLiteral("big.bin"), 3 * 1024 * 1024, seed + 1);
    // Set before the task starts, so that the first request meets it. The big file has 3145728
    // bytes and 65536 of them arrive before the silence, about 2 percent, so it cannot complete on
    // that request.
    stallFile(f.big, 64 * 1024, kStallMs);
    f.task = addFolderTask(f.folder, name);
    manager->startTask(f.task);
    EXPECT_TRUE(spinUntil([&] {
        return childState(f.task, f.small) == AFTransferTask::Completed && childState(f.task, f.big) == AFTransferTask::Running;
    }));
    // A child runs before its request reaches the host: the stall is taken by the first request
    // that does, which must be this one and not the one that follows a pause.
    EXPECT_TRUE(spinUntil([&] { return !fileRequests(f.big).isEmpty(); }));
    return f;
}

QList<standin::RecordedRequest> FolderDownloadTest::requests(const QString &role, const QString &path) const
{
    QList<standin::RecordedRequest> out;
    for (const auto &r : service.requests()) {
        if (r.role == role && r.path == path)
            out << r;
    }
    return out;
}

QList<standin::RecordedRequest> FolderDownloadTest::fileRequests(const QString &fileID) const
{
    QList<standin::RecordedRequest> out;
    for (const auto &r : service.requests()) {
        // The "/file/" in front makes the whole last part of the path count: the ID "12" does not
        // match a request for "/file/312".
        if (r.path.endsWith(QStringLiteral("/file/") + fileID))
            out << r;
    }
    return out;
}

QByteArray FolderDownloadTest::encodedAddressReply(const QString &fileID, const QString &fileName,
                                                   const QString &address) const
{
    // The reply has two layers: an inner object keyed by the file ID, which is encoded as a whole,
    // and an outer one that carries the result as text under "data" beside a true "state".
    const QJsonObject inner{{fileID, QJsonObject{{QStringLiteral("file_name"), fileName},
                                                 {QStringLiteral("url"), QJsonObject{{QStringLiteral("url"), address}}}}}};
    const auto data = AFCryptoUtility::mVexoEncode(QJsonDocument(inner).toJson(QJsonDocument::Compact));
    return QJsonDocument(QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("data"), QString::fromUtf8(*data)}})
        .toJson(QJsonDocument::Compact);
}

QString FolderDownloadTest::sha1Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QStringList FolderDownloadTest::entriesUnder(const QString &folder)
{
    QStringList out;
    // Hidden adds names with a leading dot, and on Unix System adds broken links, so leftovers of
    // either sort show up in the list.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to be comparable with a fixed one.
    out.sort();
    return out;
}

} // namespace tests
