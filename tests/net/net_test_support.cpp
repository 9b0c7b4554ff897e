/*
 * Gives network tests a controlled process: a bundle directory with the chosen libraries, service
 * hosts that lead to a stub server, a signed-in user, and records of notifications and log
 * messages. Most of this works through process-wide state (the bundle path, environment variables,
 * the current user, the Qt message handler), so tests that use it affect one another if they
 * overlap. The bundle, the recorder and the log capture undo their hooks when destroyed; the host
 * variables and the signed-in user stay until something replaces them.
 */
#include "tests/net/net_test_support.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "net/AFCryptoUtility.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/test_seams.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <sys/stat.h>

namespace nettest {

namespace {
// QFile::copy does not overwrite, so an existing target makes this return false.
bool copyLibrary(const QString &from, const QString &to)
{
    if (!QFile::copy(from, to))
        return false;
    ::chmod(QFile::encodeName(to).constData(), 0755);
    return true;
}
} // namespace

TestBundle::TestBundle(bool withEcVexo, bool withSigVexo)
{
    const QString frameworks = frameworksPath();
    QDir().mkpath(frameworks);
    ::chmod(QFile::encodeName(frameworks).constData(), 0755);
    if (withEcVexo)
        copyLibrary(QStringLiteral(HALVERN_TEST_ECVEXO), frameworks + QStringLiteral("/libecvexo.so"));
#ifdef HALVERN_TEST_SIGVEXO
    // Set from the result of the copy, so a failed copy shows in the flag and a test can tell that
    // the library is not there.
    if (withSigVexo)
        m_hasSigVexo = copyLibrary(QStringLiteral(HALVERN_TEST_SIGVEXO), frameworks + QStringLiteral("/libsigvexo.so"));
#else
    Q_UNUSED(withSigVexo);
#endif
    platform::test_seams::setMainBundlePath(m_dir.path());
    // What an earlier bundle of this process loaded says nothing about this one.
    AFCryptoUtility::cleanup();
}

// Runs before m_dir is destroyed, so the bundle path no longer points at the directory by the time
// that member goes.
TestBundle::~TestBundle()
{
    platform::test_seams::setMainBundlePath(QString());
    AFCryptoUtility::cleanup();
}

QString TestBundle::frameworksPath() const { return m_dir.path() + QStringLiteral("/Frameworks"); }

// The path brings its own leading slash: "upload" and "/x" give "/upload/x", the form in which
// requests arrive after pointHostsAt().
QString hostPath(const QString &role, const QString &path) { return QLatin1Char('/') + role + path; }

void pointHostsAt(const tests::StubServer &server, const QString &domain)
{
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles()) {
        // All roles share one server, and the first path segment tells them apart.
        const QString base = server.baseUrl().toString() + QLatin1Char('/') + AFServiceHosts::roleName(role);
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(), base.toUtf8());
    }
    qputenv("HALVERN_SERVICE_DOMAIN", domain.toUtf8());
}

struct NotificationRecorder::Private {
    mutable QMutex mutex;
    QStringList reasons;
    QList<QVariantMap> expired;
    // Filled by both observers, so a test can see which notification came first; the separate
    // lists cannot show that.
    QStringList order;
    QList<platform::NotificationCenter::Token> tokens;
};

// The observers capture this, so the recorder has to stay at its address while they are
// registered. The private data is created before the first of them can be called.
NotificationRecorder::NotificationRecorder() : d(std::make_unique<Private>())
{
    auto &center = platform::NotificationCenter::defaultCenter();
    d->tokens << center.addObserver(AFUserDidLogoutNotification, nullptr, nullptr, [this](const platform::Notification &n) {
        QMutexLocker locker(&d->mutex);
        d->reasons << n.userInfo.value(QStringLiteral("reason")).toString();
        d->order << n.name;
    });
    d->tokens << center.addObserver(AFUserSessionExpiredNotification, nullptr, nullptr, [this](const platform::Notification &n) {
        QMutexLocker locker(&d->mutex);
        d->expired << n.userInfo;
        d->order << n.name;
    });
}

NotificationRecorder::~NotificationRecorder()
{
    for (auto token : d->tokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

QStringList NotificationRecorder::logoutReasons() const
{
    QMutexLocker locker(&d->mutex);
    return d->reasons;
}

QList<QVariantMap> NotificationRecorder::sessionExpired() const
{
    QMutexLocker locker(&d->mutex);
    return d->expired;
}

QStringList NotificationRecorder::order() const
{
    QMutexLocker locker(&d->mutex);
    return d->order;
}

void signInUser(const QString &userID, const QString &cookie)
{
    // The user is filled in before it becomes current, so whoever reacts to the change finds the
    // ID and cookie in place.
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(userID);
    user->setCookie(cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
}

namespace {
// Qt's message handler is a plain function without a context pointer, so the capture keeps its
// state at file level.
QMutex g_logMutex;
QStringList g_lines;
// Runs parallel to g_lines: entry i is the type of line i, so both must be appended and cleared
// together.
QList<QtMsgType> g_types;
QString g_prefix;
QtMessageHandler g_previous = nullptr;
// The lock is released before the message is passed on, so the earlier handler may itself use code
// that takes g_logMutex.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&g_logMutex);
        if (context.category && QString::fromLatin1(context.category).startsWith(g_prefix)) {
            g_lines << message;
            g_types << type;
        }
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

// Keep only one capture alive at a time, as all of them share this state. The handler is installed
// under the lock: a message arriving at once from another thread waits there until g_previous is
// set.
LogCapture::LogCapture(const QString &categoryPrefix)
{
    QMutexLocker locker(&g_logMutex);
    g_prefix = categoryPrefix;
    g_lines.clear();
    g_types.clear();
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() { qInstallMessageHandler(g_previous); }

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&g_logMutex);
    return g_lines;
}

QStringList LogCapture::lines(QtMsgType type) const
{
    QMutexLocker locker(&g_logMutex);
    QStringList result;
    for (qsizetype i = 0; i < g_lines.size(); ++i) {
        if (g_types.at(i) == type)
            result << g_lines.at(i);
    }
    return result;
}

bool LogCapture::contains(const QString &fragment) const
{
    // lines() returns a copy, so the lock is not held during the search.
    for (const QString &line : lines()) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

} // namespace nettest
