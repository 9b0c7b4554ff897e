#pragma once

#include "account/windows/AFLoginWindowController.h"
#include "tools/standin/endpoints_auth.h"
#include "tests/support/refusing_port.h"
#include "tools/standin/service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace logintest {

// A bundle of the test's own, with the real libsigvexo in its Frameworks folder unless asked
// otherwise; it is the main bundle while it lives.
class TestBundle {
public:
    explicit TestBundle(bool withSigVexo = true);
    ~TestBundle();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Fresh preferences and shared services, every host role on an in-process stand-in service,
// relaunches recorded instead of started, links recorded instead of opened.
class LoginWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A login window whose queued construction steps (tab switcher, focus effects, first QR
    // request) have run.
    std::unique_ptr<AFLoginWindowController> makeWindow();
    standin::AuthStandin &auth() { return standin::authStandin(service); }
    int requestCount(const QString &pathSuffix) const;
    // Replaces the bundle (with or without libsigvexo) and reloads the libraries from it.
    void useBundle(bool withSigVexo);

    standin::VexoService service;
    std::unique_ptr<TestBundle> bundle;
    QList<QUrl> openedURLs;
    int relaunches = 0;
};

// The same, with every host role pointing at a port where nothing listens.
class OfflineLoginWindowFixture : public LoginWindowFixture {
protected:
    void SetUp() override;

    tests::RefusingPort dead;
};

} // namespace logintest
