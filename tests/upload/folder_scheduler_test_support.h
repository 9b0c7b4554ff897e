#pragma once

// The folder upload scheduler's tests: a recorded manager and folder service, trees of file
// nodes, and a fixture that settles the scheduler's queue and the main queue.
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "upload/AFFolderUploadScheduler.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>

namespace folderschedulertest {


using Scheduler = AFFolderUploadScheduler;

// What the scheduler asked of the manager and of the folder service, and what it told its delegate.
struct World : AFUploadSchedulerDelegate {
    QStringList handedOn;   // file names in the order they were handed to the manager
    QStringList paused;     // child task identifiers asked to pause
    QStringList cancelled;  // child task identifiers asked to stop
    QStringList requests;   // "name@parent" folder creations, in order
    QStringList events;     // delegate events: "start", "pause", "cancel", "complete", "fail", "child-fail x"
    QString folderError;    // the reason of the last folder that failed
    QSet<QString> refused;  // folder names whose creation fails
    int nextFolderID = 100;
    int inFlightLimit = 1000;
    double now = 1000.0;
    QHash<QString, AFFileNodePtr> files; // name -> node handed on

    void uploadSchedulerDidStartFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &) override { events << "start"; }
    void uploadSchedulerDidPauseFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &) override { events << "pause"; }
    void uploadSchedulerDidCancelFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &) override { events << "cancel"; }
    void uploadSchedulerDidCompleteFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &) override
    {
        events << "complete";
    }
    void uploadSchedulerDidFailFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &,
                                            const platform::Error &error) override
    {
        events << "fail";
        folderError = error.localizedDescription;
    }
    void uploadSchedulerDidFailChildFile(AFUploadScheduler *, const AFFileNodePtr &file, const platform::Error &,
                                         const AFTransferTaskPtr &) override
    {
        events << QStringLiteral("child-fail %1").arg(file->fileName());
    }

    Scheduler::Options options()
    {
        Scheduler::Options options;
        options.uploadChildFile = [this](const AFFileNodePtr &file, const AFTransferTaskPtr &, bool,
                                         Scheduler::TargetBlock, Scheduler::ChildCompletion) {
            handedOn << file->fileName();
            files.insert(file->fileName(), file);
        };
        options.pauseChildFileUpload = [this](const QString &key) { paused << key; };
        options.cancelChildFileUpload = [this](const QString &key) { cancelled << key; };
        options.initUploadQueue = [](const AFTransferTaskPtr &) { return nullptr; };
        options.ossUploadQueue = [](const AFTransferTaskPtr &) { return nullptr; };
        options.inFlightLimit = [this](const AFTransferTaskPtr &) { return inFlightLimit; };
        options.createFolder = [this](const QString &name, const QString &parent, Scheduler::FolderCompletion done) {
            requests << QStringLiteral("%1@%2").arg(name, parent);
            const bool refuse = refused.contains(name);
            const QString id = refuse ? QString() : QString::number(nextFolderID++);
            // The service answers on the main queue, later.
            platform::runOnMain([done, refuse, id] {
                if (refuse)
                    done(std::nullopt, platform::Error(QStringLiteral("AFVexoUploadAPI"), 990, QStringLiteral("refused")));
                else
                    done(id, std::nullopt);
            });
        };
        options.clock = [this] { return now; };
        options.tickInterval = std::chrono::hours(1); // the tests tick by hand
        return options;
    }
};

inline AFFileNodePtr addNode(const AFFileNodePtr &parent, const QString &name, qint64 size = -1)
{
    const bool folder = size < 0;
    auto node = AFFileNode::create(name + QStringLiteral("-id"), QString(), name, folder);
    node->setNodeType(folder ? 1 : 0);
    node->setFileName(name);
    if (!folder)
        node->setFileSize(size);
    if (parent) {
        parent->addChild(node);
        node->setRemotePath(parent->remotePath() + QLatin1Char('/') + name);
    }
    return node;
}

inline AFFileNodePtr folderTree(const QString &name, const QString &destination = QStringLiteral("12345"))
{
    auto root = addNode(nullptr, name);
    root->setRemotePath(destination.isEmpty() ? name : destination + QLatin1Char('/') + name);
    return root;
}

inline AFTransferTaskPtr folderTask(const AFFileNodePtr &tree, const QString &destination = QStringLiteral("12345"))
{
    auto task = AFTransferTask::uploadTaskWithName(tree->fileName(), QStringLiteral("/tmp/") + tree->fileName(),
                                                   destination, AFTransferTask::Folder);
    task->setFileTree(tree);
    AFFileNodeList files;
    tree->enumerateAllNodesWithBlock([&files](const AFFileNodePtr &node, bool *) {
        if (node->nodeType() == 0)
            files.append(node);
    });
    task->setChildFiles(files);
    return task;
}

inline constexpr qint64 kMiB = 1024 * 1024;

class FolderUploadSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_shared<World>();
        scheduler = Scheduler::create(world, world->options());
    }
    // Lets the scheduler's queue and the main queue settle.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            scheduler->syncOnQueue([] {});
            tests::spinFor(std::chrono::milliseconds(5));
        }
    }
    void tick()
    {
        scheduler->tick();
        settle();
    }
    void complete(const QString &name)
    {
        scheduler->childFileDidComplete(world->files.value(name));
        settle();
    }
    void fail(const QString &name)
    {
        scheduler->childFileDidFailWithErrorForTask(world->files.value(name),
                                                    platform::Error(QStringLiteral("AFUploadError"), 7), task);
        settle();
    }
    void start(const AFTransferTaskPtr &folder)
    {
        task = folder;
        scheduler->scheduleFolderUpload(folder);
        settleTree();
    }
    // Settles until the folder requests and the files handed on stop changing (the tree's
    // requests answer one after the other on the main queue).
    void settleTree()
    {
        int quiet = 0;
        for (int round = 0; round < 400 && quiet < 5; ++round) {
            const auto before = std::make_pair(world->requests.size(), world->handedOn.size());
            settle();
            quiet = before == std::make_pair(world->requests.size(), world->handedOn.size()) ? quiet + 1 : 0;
        }
    }

    std::shared_ptr<World> world;
    std::shared_ptr<Scheduler> scheduler;
    AFTransferTaskPtr task;
};

} // namespace folderschedulertest
