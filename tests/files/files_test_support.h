#pragma once

#include "model/AFFileNode.h"
#include "files/AFFileOperationManager.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace filestest {

// A stand-in service with its in-memory drive, every host role pointed at it, a signed-in user
// and fresh shared instances for each test. The service keeps its files beside the test home,
// not in it: SetUp empties the home after the service has made them.
class FilesServiceTest : public ::testing::Test {
private:
    QTemporaryDir m_serviceData;

protected:
    FilesServiceTest();

    void SetUp() override;
    void TearDown() override;

    void signIn(const QString &userID = QStringLiteral("42"),
                const QString &cookie = QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    void signOut();

    std::shared_ptr<AFFileOperationManager> manager() { return AFFileOperationManager::sharedManager(); }
    standin::RemoteTree &tree() { return *m_tree; }
    // Requests received on a role's path, oldest first.
    QList<standin::RecordedRequest> requests(const QString &role, const QString &path) const;
    // The raw query text of a request (as sent).
    static QString rawQuery(const standin::RecordedRequest &request);

    standin::VexoService service;

private:
    std::shared_ptr<standin::RemoteTree> m_tree;
};

// Collects AFFileListDidUpdateNotification's folder identifiers while it lives.
class FileListNotifications {
public:
    FileListNotifications();
    ~FileListNotifications();
    QStringList directories() const { return m_directories; }

private:
    quint64 m_token = 0;
    QStringList m_directories;
};

struct ListResult {
    bool done = false;
    bool onMain = false;
    AFFileNodeList files;
    AFFileNodeList path;
    qint64 count = -1;
    platform::OptionalError error;
};

struct BoolResult {
    bool done = false;
    bool success = false;
    platform::OptionalError error;
};

QStringList names(const AFFileNodeList &nodes);

} // namespace filestest
