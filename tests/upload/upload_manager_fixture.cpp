/*
 * Builds an upload manager whose operations and folder schedulers do no real work, and records
 * what that manager reports. Delegate calls and posted notifications land in one shared EventLog
 * in the order they arrive, so a case can check how the two interleave. SetUp makes the delegate
 * that makeManager hands over, and addFile needs the manager that makeManager stores.
 */
#include "tests/upload/upload_manager_fixture.h"

#include "upload/AFUploadConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace uploadmanagertest {

void UploadManagerTest::SetUp()
{
    ASSERT_TRUE(files.isValid());
    delegate = std::make_shared<RecordingDelegate>(log);
    auto &center = platform::NotificationCenter::defaultCenter();
    const QList<QPair<QString, QString>> names = {
        {AFUploadManagerTaskAddedNotification, QStringLiteral("note.added")},
        {AFUploadManagerTaskUpdatedNotification, QStringLiteral("note.updated")},
        {AFUploadManagerTaskCompletedNotification, QStringLiteral("note.completed")},
        {AFUploadManagerTaskFailedNotification, QStringLiteral("note.failed")},
        {AFUploadManagerTaskRemovedNotification, QStringLiteral("note.removed")},
    };
    for (const auto &[name, label] : names) {
        // A named copy, since a C++17 lambda cannot capture a structured binding, and the
        // observers outlive the names list.
        const QString tag = label;
        m_tokens.append(center.addObserver(name, nullptr, nullptr, [this, tag](const platform::Notification &n) {
            const auto task = n.userInfo.value(AFUploadManagerTaskKey).value<AFTransferTaskPtr>();
            // A notification without a task under the key logs as "note.added ?" instead of
            // dereferencing a null pointer.
            log->events.append(QStringLiteral("%1 %2").arg(tag, task ? task->taskName() : QStringLiteral("?")));
        }));
    }
}

void UploadManagerTest::TearDown()
{
    // The observers capture this, so they must go before the fixture does. Removing them ahead of
    // the manager also keeps anything posted during its destruction out of the log.
    for (const auto token : m_tokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    manager.reset();
}

AFUploadManager::Options UploadManagerTest::quietOptions()
{
    AFUploadManager::Options options;
    options.operationFactory = [this](const AFTransferTaskPtr &task) {
        startedOperations.append(task->taskName());
        return std::make_shared<QuietUploadOperation>(task);
    };
    options.schedulerFactory = [this](const std::weak_ptr<AFUploadSchedulerDelegate> &) {
        auto scheduler = std::make_shared<ScriptedScheduler>();
        schedulers.append(scheduler);
        return scheduler;
    };
    options.failWriteStep = [this](platform::AtomicWriteStep step) {
        // Counting just the Write step keeps the other steps of the same atomic write out of
        // listWrites.
        if (step == platform::AtomicWriteStep::Write)
            ++listWrites;
        return false;
    };
    return options;
}

std::shared_ptr<AFUploadManager> UploadManagerTest::makeManager(AFUploadManager::Options options)
{
    // The quiet options replace the whole argument, other fields included, when neither factory is
    // set. With one factory set, the argument is used as it came.
    if (!options.operationFactory && !options.schedulerFactory)
        options = quietOptions();
    manager = AFUploadManager::create(options);
    manager->setDelegate(delegate);
    return manager;
}

QString UploadManagerTest::folderPath(const QString &name) const
{
    return name.isEmpty() ? files.path() : QDir(files.path()).filePath(name);
}

QString UploadManagerTest::writeFile(const QString &name, qint64 size)
{
    const QString path = folderPath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    return path;
}

AFTransferTaskPtr UploadManagerTest::addFile(const QString &name, qint64 size)
{
    const QString path = writeFile(name, size);
    // The count taken beforehand shows that the call added exactly one task, which makes the last
    // entry the new one.
    const int before = int(manager->allTasks().size());
    manager->addUploadTask(name, path, QStringLiteral("0"), 0);
    EXPECT_EQ(manager->allTasks().size(), before + 1) << name.toStdString();
    return manager->allTasks().isEmpty() ? nullptr : manager->allTasks().last();
}

} // namespace uploadmanagertest
