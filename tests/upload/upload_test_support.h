#pragma once

#include "tools/standin/endpoints_upload.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "upload/AFVexoUploadAPI.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace uploadtest {

// A stand-in service with its drive, upload host and object store, every host role pointed at it,
// the object store reached by the host map with its authority trusted, a signed-in user with a
// live session, and fresh shared instances for each test.
class UploadServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in the demo user ("1001") with a session the stand-in knows.
    void signIn();
    void signOut();
    // With the stand-in libecvexo loaded, or without any.
    void useEcVexo(bool enabled);

    std::shared_ptr<AFVexoUploadAPI> api() { return AFVexoUploadAPI::sharedAPI(); }
    standin::RemoteTree &tree() { return *m_tree; }
    standin::UploadStandin &upload() { return standin::uploadStandin(*m_service); }
    // Requests received on a role's path, oldest first ("objectstore" for the object store).
    QList<standin::RecordedRequest> requests(const QString &role, const QString &path = QString()) const;
    // The form of a recorded init upload, EC-decoded when it came encoded.
    static QByteArray plainBody(const standin::RecordedRequest &request);
    // Writes a local file with these bytes; its path.
    QString writeFile(const QString &name, const QByteArray &bytes);
    static QString sha1Of(const QByteArray &bytes); // upper-case hex

    // Made in SetUp, after the home was emptied (its data folder lives there).
    standin::VexoService &service() { return *m_service; }
    const standin::VexoService &service() const { return *m_service; }
    QString userID;
    QString cookie;

private:
    std::unique_ptr<standin::VexoService> m_service;
    std::shared_ptr<standin::RemoteTree> m_tree;
    std::unique_ptr<QTemporaryDir> m_files;
};

// The outcomes of the API's completions, filled in wherever they run.
struct ReplyResult {
    bool done = false;
    int calls = 0;
    std::optional<QVariantMap> value;
    platform::OptionalError error;
};
struct TextResult {
    bool done = false;
    int calls = 0;
    std::optional<QString> value;
    platform::OptionalError error;
};
struct SuccessResult {
    bool done = false;
    int calls = 0;
    bool success = false;
    platform::OptionalError error;
};

// A completion that fills the result in.
AFVexoUploadAPI::ReplyCompletion into(const std::shared_ptr<ReplyResult> &result);
AFVexoUploadAPI::TextCompletion into(const std::shared_ptr<TextResult> &result);
AFVexoUploadAPI::SuccessCompletion into(const std::shared_ptr<SuccessResult> &result);

// Spins the main loop until the result is in (completions may run on the session's queue).
bool waitFor(const std::shared_ptr<ReplyResult> &result);
bool waitFor(const std::shared_ptr<TextResult> &result);
bool waitFor(const std::shared_ptr<SuccessResult> &result);
// Lets queued work run, then tells how often the completion ran in all.
int settledCalls(const std::shared_ptr<ReplyResult> &result);
int settledCalls(const std::shared_ptr<TextResult> &result);
int settledCalls(const std::shared_ptr<SuccessResult> &result);

QString describe(const platform::OptionalError &error);

} // namespace uploadtest
