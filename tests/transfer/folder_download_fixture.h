#pragma once

#include "tests/support/qstring_printer.h"
#include "tests/transfer/manager_fixture.h"
#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "transfer/AFTransferManager.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tests {

// A download manager with the real download operation against the stand-in service: a signed-in
// user, the stand-in libecvexo for the encoded address road, the drive's tree and its download
// host with real bytes.
class FolderDownloadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void makeManager();
    standin::RemoteTree &tree() { return *m_tree; }
    // A file with real bytes under `parentID`; its SHA-1 in the tree is that of its bytes.
    QString addFile(const QString &parentID, const QString &name, qint64 size, quint32 seed);
    QString downloadsFolder() const;
    // Adds a folder task for the cloud folder into <downloads>/<localName> and waits until it is
    // listed.
    AFTransferTaskPtr addFolderTask(const QString &folderID, const QString &localName);
    // Lets the task list be saved, makes a new manager that loads it and returns the task it has
    // under the same identifier (null when it has none): a restart of the application.
    AFTransferTaskPtr restartKeeping(AFTransferTaskPtr task);
    // Starts the task and waits until it has ended (completed, failed or partially completed).
    bool runToEnd(const AFTransferTaskPtr &task, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool waitForStatus(const AFTransferTaskPtr &task, qint64 status,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Every file of the cloud folder stands at its path under `localRoot` with the tree's SHA-1;
    // the paths that did not match, empty when all did.
    QStringList mismatchedFiles(const QString &folderID, const QString &localRoot);
    // The next `remaining` requests for the file get `afterBytes` bytes, then silence, then a drop.
    void stallFile(const QString &id, qint64 afterBytes, int stallMs, int remaining = 1);
    // Every request for the file is refused with the HTTP status.
    void refuseFile(const QString &id, int status);
    static qint64 childState(const AFTransferTaskPtr &task, const QString &fileID);
    // A started folder of a small child, completed, and a big one whose download stalls for
    // kStallMs (then the stand-in drops the connection).
    static constexpr int kStallMs = 5000;
    struct StalledFolder {
        QString folder, small, big;
        AFTransferTaskPtr task;
    };
    StalledFolder startWithAStalledChild(const QString &name, quint32 seed);
    // The requests of a role's path, oldest first.
    QList<standin::RecordedRequest> requests(const QString &role, const QString &path) const;
    // The download host's requests for one file, oldest first.
    QList<standin::RecordedRequest> fileRequests(const QString &fileID) const;
    // An address reply the stand-in would give, with another identifier or name.
    QByteArray encodedAddressReply(const QString &fileID, const QString &fileName, const QString &address) const;
    static QString sha1Of(const QString &path);
    // Every entry below `folder`, links not followed (relative paths, sorted).
    static QStringList entriesUnder(const QString &folder);

    standin::VexoService service;
    std::shared_ptr<standin::DownloadHost> host;
    std::shared_ptr<AFTransferConfig> config;
    std::shared_ptr<AFFolderDownloadScheduler> scheduler;
    std::shared_ptr<AFTransferManager> manager;
    std::shared_ptr<RecordingDelegate> delegate;
    // The clock of the manager's progress throttles for the next makeManager (empty: the system's).
    std::function<double()> clock;

private:
    std::shared_ptr<standin::RemoteTree> m_tree;
};

} // namespace tests
