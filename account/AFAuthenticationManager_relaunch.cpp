// The relaunch after an interactive login, and the new process's side of it.
//
//   old process: restartApplication → hand-over marker {pid, time} → launch
//                <bundle>/bin/Halvern --relaunched-from <pid> (argument vector) → quit
//   new process: waitForRelaunchedParent (≤ 10 s for <pid> to end) → single-instance check →
//                attemptAutoLoginWithCompletion: the automatic-login record, else the marker
//                when it names <pid> and is fresh, verified at login_info
#include "account/AFAuthenticationManager_p.h"

#include "model/AFUserInfo.h"
#include "platform/deferred_writes.h"
#include "platform/dispatch.h"
#include "platform/process.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <sys/types.h>
#include <unistd.h>

using namespace afauth;

namespace {

// Used for writing the argument vector and for reading it, so the old and the new process agree on
// the spelling.
const QString kRelaunchedFromOption = QStringLiteral("--relaunched-from");

// Guards the three variables below. Readers copy a value out and release the lock before calling
// it, since the mutex is not recursive and a handler that called one of the setters would
// deadlock.
QMutex g_relaunchMutex;
// Empty until waitForRelaunchedParent has found a usable process id, so takeRelaunchHandoff
// accepts no marker before that.
std::optional<qint64> g_relaunchedFrom;
std::function<void()> g_terminationHandler;
AFAuthenticationManager::Launcher g_launcher;

} // namespace

QString AFAuthenticationManager::relaunchExecutablePath()
{
    return platform::Bundle::mainBundle().bundlePath() + QStringLiteral("/bin/Halvern");
}

QStringList AFAuthenticationManager::relaunchArguments(qint64 oldProcessId)
{
    return {kRelaunchedFromOption, QString::number(oldProcessId)};
}

void AFAuthenticationManager::setTerminationHandler(std::function<void()> handler)
{
    QMutexLocker locker(&g_relaunchMutex);
    g_terminationHandler = std::move(handler);
}

void AFAuthenticationManager::setLauncherForTesting(Launcher launcher)
{
    QMutexLocker locker(&g_relaunchMutex);
    g_launcher = std::move(launcher);
}

std::optional<qint64> AFAuthenticationManager::relaunchedFromProcessId()
{
    QMutexLocker locker(&g_relaunchMutex);
    return g_relaunchedFrom;
}

void AFAuthenticationManager::setRelaunchedFromProcessIdForTesting(std::optional<qint64> pid)
{
    QMutexLocker locker(&g_relaunchMutex);
    g_relaunchedFrom = pid;
}

// Hands the session over, launches the new process and quits only when the launch succeeded. After
// a failed launch this process carries on as before.
void AFAuthenticationManager::restartApplication()
{
    const QString bundlePath = platform::Bundle::mainBundle().bundlePath();
    qCInfo(lcAuth).noquote() << QStringLiteral("🔄 [重启] 开始重启应用...");
    qCInfo(lcAuth).noquote() << QStringLiteral("🔄 [重启] 应用路径: %1").arg(bundlePath);

    // The same id goes into the marker and onto the command line; takeRelaunchHandoff accepts the
    // marker only when the two match.
    const qint64 pid = QCoreApplication::applicationPid();
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    // The fresh session is handed to the new process once, also without an automatic-login record.
    const bool handOver = m_currentUser && !m_currentUser->cookie().isEmpty();
    if (handOver) {
        defaults.setObject(QVariantMap{{QStringLiteral("pid"), pid}, {QStringLiteral("time"), nowSeconds()}},
                           AFRelaunchSessionHandoffKey);
        defaults.synchronize();
    }
    platform::waitForDeferredWrites(); // the new process reads what this one has written

    Launcher launcher;
    std::function<void()> terminate;
    {
        QMutexLocker locker(&g_relaunchMutex);
        launcher = g_launcher;
        terminate = g_terminationHandler;
    }
    std::optional<platform::Error> error;
    const QString program = relaunchExecutablePath();
    const QStringList arguments = relaunchArguments(pid);
    const std::optional<qint64> started =
        launcher ? launcher(program, arguments, &error) : platform::launchDetached(program, arguments, QString(), &error);
    if (!started) {
        qCWarning(lcAuth).noquote() << QStringLiteral("❌ [重启] 启动重启脚本失败: %1")
                                           .arg(error ? error->localizedDescription : QStringLiteral("unknown"));
        // No new process will claim the marker, so it is taken back and does not outlast the
        // failed attempt.
        if (handOver) {
            defaults.removeObject(AFRelaunchSessionHandoffKey);
            defaults.synchronize();
        }
        return;
    }
    qCInfo(lcAuth).noquote() << QStringLiteral("✅ [重启] 重启脚本已启动，正在退出当前实例");
    // The handler was copied under the lock and travels with the closure, so replacing it later
    // does not affect this quit. Without a handler, the event loop is asked to quit, provided an
    // application object exists.
    platform::runOnMain([terminate] {
        if (terminate)
            terminate();
        else if (QCoreApplication::instance())
            QCoreApplication::quit();
    });
}

std::optional<qint64> AFAuthenticationManager::waitForRelaunchedParent(const QStringList &arguments,
                                                                       std::chrono::milliseconds timeout)
{
    std::optional<qint64> pid;
    // Accepts "--relaunched-from 123" and "--relaunched-from=123". In the second form the option
    // has 17 characters, so mid(18) yields "123". The separate form as the last argument has no
    // value and is skipped.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString value;
        if (arguments.at(i) == kRelaunchedFromOption && i + 1 < arguments.size())
            value = arguments.at(i + 1);
        else if (arguments.at(i).startsWith(kRelaunchedFromOption + QLatin1Char('=')))
            value = arguments.at(i).mid(kRelaunchedFromOption.size() + 1);
        else
            continue;
        bool ok = false;
        const qint64 parsed = value.toLongLong(&ok);
        // Text such as "abc", "0" or "-5" leaves the id unset. The process's own id is refused
        // too, as waiting for itself to end would use up the whole timeout.
        if (ok && parsed > 0 && parsed != QCoreApplication::applicationPid())
            pid = parsed;
        // Only the first occurrence with a value counts, even if that value turned out to be
        // unusable.
        break;
    }
    {
        QMutexLocker locker(&g_relaunchMutex);
        g_relaunchedFrom = pid;
    }
    if (!pid)
        return std::nullopt;

    QElapsedTimer elapsed;
    elapsed.start();
    // Blocks the calling thread, looking every 20 ms. Running out of time is only logged: the id
    // is still returned and remembered, so the hand-over can go ahead.
    while (platform::isProcessRunning(*pid) && elapsed.elapsed() < timeout.count())
        QThread::msleep(20);
    if (platform::isProcessRunning(*pid))
        qCWarning(lcAuth).noquote() << QStringLiteral("[重启] 旧实例 %1 未在限定时间内退出").arg(*pid);
    return pid;
}

// Answers true at most once per marker, because the marker is removed before the answer is given.
bool AFAuthenticationManager::takeRelaunchHandoff()
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    const QVariantMap marker = defaults.dictionaryForKey(AFRelaunchSessionHandoffKey);
    if (marker.isEmpty())
        return false;
    const qint64 markerPid = marker.value(QStringLiteral("pid")).toLongLong();
    const qint64 age = nowSeconds() - marker.value(QStringLiteral("time")).toLongLong();
    // The range runs both ways, so a clock set back between the two processes does no harm: a
    // marker written at 1000 and read at 990 has age -10 and is judged like one of age 10.
    const bool fresh = age >= -kHandoffMaxAgeSeconds && age <= kHandoffMaxAgeSeconds;
    const std::optional<qint64> relaunchedFrom = relaunchedFromProcessId();
    const bool forUs = relaunchedFrom && *relaunchedFrom == markerPid;
    // A fresh marker that names another process is left for that process. A stale one is cleared
    // by whoever finds it.
    if (forUs || !fresh) {
        defaults.removeObject(AFRelaunchSessionHandoffKey);
        defaults.synchronize();
    }
    return forUs && fresh;
}
