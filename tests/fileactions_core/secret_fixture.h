#pragma once

// The secret-space client against an in-process stand-in service: a signed-in user with a security
// key, a secret store in memory, and what the client told its delegate, in order.
#include "account/AFAccountTestSeams.h"
#include "app/AFDataCenter.h"
#include "fileactions/core/AFFileActionsCoreTestSeams.h"
#include "fileactions/core/AFSecretFileManager.h"
#include "model/AFUserInfo.h"
#include "platform/cookie_store.h"
#include "platform/user_defaults.h"
#include "tests/support/main_loop.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_hidden.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <gtest/gtest.h>

namespace secrettest {

inline const QString kUserID = QStringLiteral("1001");
// Includes characters with a meaning in query strings, a space and a non-ASCII letter, so the
// check passes only if the key is encoded properly on its way to the service.
inline const QString kKey = QStringLiteral("k3y&=+ 密");

// Records each callback as a line ("verified", "failed:<code>", "mode:<0|1>", "files:<n>").
class RecordingDelegate : public AFSecretFileManagerDelegate {
public:
    // Borrowed from the fixture and used without a null check, so it must be set before the first
    // callback. Each line starts with "delegate:", as in "delegate:mode:1", which sets it apart
    // from lines a test adds itself.
    QStringList *events = nullptr;
    void secretFileManagerDidVerifySuccess(AFSecretFileManager *) override { *events << QStringLiteral("delegate:verified"); }
    void secretFileManagerDidFailVerifyWithError(AFSecretFileManager *, const platform::Error &error) override
    {
        *events << QStringLiteral("delegate:failed:%1").arg(error.code);
    }
    void secretFileManagerDidUpdateHiddenMode(AFSecretFileManager *, bool enabled) override
    {
        *events << QStringLiteral("delegate:mode:%1").arg(enabled ? 1 : 0);
    }
    void secretFileManagerDidUpdateFileList(AFSecretFileManager *, const QVariantList &files) override
    {
        *events << QStringLiteral("delegate:files:%1").arg(files.size());
    }
};

class SecretClientTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        store = std::make_shared<tests::MemorySecretStore>();
        // The memory store goes in before start() signs the user in, so the sign-in already runs
        // against it.
        AFAccountTestSeams::useSecretStore(store);
        ASSERT_TRUE(start(kUserID));
        standin::hiddenModeStandin(service).setSecurityKey(kUserID, kKey);
        delegate = std::make_shared<RecordingDelegate>();
        delegate->events = &events;
    }

    void TearDown() override { AFFileActionsCoreTestSeams::resetSharedState(); }

    // Sets the fixture's delegate on each call, since the shared manager may not have one after a
    // reset.
    std::shared_ptr<AFSecretFileManager> manager()
    {
        auto m = AFSecretFileManager::sharedManager();
        m->setDelegate(delegate);
        return m;
    }

    int requestCount(const QString &path) const
    {
        int n = 0;
        for (const auto &r : service.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
    int totalRequests() const { return int(service.requests().size()); }

    // Waits for a completion that records into `events`, then lets queued delegate calls run.
    void waitFor(const bool &done)
    {
        // done is a reference to the caller's flag and is read again on each poll, so a completion
        // that sets it during the loop ends the wait.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        tests::spinFor(std::chrono::milliseconds(20));
    }

    // A verified manager (an accepted key check).
    std::shared_ptr<AFSecretFileManager> verifiedManager()
    {
        auto m = manager();
        bool done = false;
        m->verifySecurityKey(kKey, [&](bool ok, const platform::OptionalError &) {
            EXPECT_TRUE(ok);
            done = true;
        });
        waitFor(done);
        // Drops the lines the key check produced, so a test sees only what its own steps cause.
        events.clear();
        return m;
    }

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }

    std::shared_ptr<tests::MemorySecretStore> store;
    std::shared_ptr<RecordingDelegate> delegate;
    QStringList events;
};

} // namespace secrettest
