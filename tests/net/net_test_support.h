#pragma once

#include "tests/support/stub_server.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace nettest {

// A bundle of the test's own: <temp>/Frameworks holding copies of the libraries asked for. It
// becomes the main bundle while it lives.
class TestBundle {
public:
    explicit TestBundle(bool withEcVexo, bool withSigVexo = false);
    ~TestBundle();
    QString frameworksPath() const;
    bool hasSigVexo() const { return m_hasSigVexo; }

private:
    QTemporaryDir m_dir;
    bool m_hasSigVexo = false;
};

// Points every host role at <server>/<role> and the service's domain at `domain`.
void pointHostsAt(const tests::StubServer &server, const QString &domain = QStringLiteral("localhost"));
QString hostPath(const QString &role, const QString &path); // "/<role><path>"

// Collects the logout notifications' reasons ("" for none) and the session-expired ones.
class NotificationRecorder {
public:
    NotificationRecorder();
    ~NotificationRecorder();
    QStringList logoutReasons() const;
    QList<QVariantMap> sessionExpired() const;
    QStringList order() const; // names in arrival order

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Signs a user in through the global store.
void signInUser(const QString &userID, const QString &cookie);

// Collects the Qt log lines of one category prefix while it lives.
class LogCapture {
public:
    explicit LogCapture(const QString &categoryPrefix = QStringLiteral("halvern"));
    ~LogCapture();
    QStringList lines() const;
    // The lines logged at one level (QtInfoMsg, QtWarningMsg, ...).
    QStringList lines(QtMsgType type) const;
    bool contains(const QString &fragment) const;
};

} // namespace nettest
