#include "platform/single_instance.h"

#include "platform/file_util.h"
#include "platform/process.h"
#include "platform/standard_paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "halvern.platform.instance")

namespace platform {

namespace {

const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");
const QByteArray kActivateReply = QByteArrayLiteral("ok\n");

// The first two lines of the lock file: the pid and the creation date.
QStringList lockLines(const QString &path)
{
    auto data = readWholeFile(path, nullptr, 4096);
    return data ? QString::fromUtf8(*data).split(QLatin1Char('\n')) : QStringList();
}

// Whether nobody but this user can enter `folder`: a folder of ours, not a link, that grants
// nothing to group or others.
bool onlyOwnerEnters(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool owned = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    ::close(fd);
    return owned;
}

} // namespace

// ---- LockFile -----------------------------------------------------------------------------------

LockFile::LockFile(QString path) : m_path(std::move(path)) {}
LockFile::~LockFile() = default;

bool LockFile::tryLock()
{
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const QByteArray content = QByteArray::number(qint64(::getpid())) + '\n'
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + '\n';
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    if (!ok) {
        ::unlink(native.constData());
        return false;
    }
    m_held = true;
    return true;
}

bool LockFile::unlock()
{
    if (!m_held)
        return false;
    m_held = false;
    // Only remove the file if it is still ours (nobody broke and retook it meanwhile).
    const auto owner = ownerProcessId();
    if (owner && *owner != qint64(::getpid()))
        return false;
    return QFile::remove(m_path);
}

bool LockFile::breakLock()
{
    QFile::remove(m_path);
    m_held = false;
    return !QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink();
}

std::optional<QDateTime> LockFile::lockDate() const
{
    const QFileInfo info(m_path);
    if (!info.exists())
        return std::nullopt;
    const QStringList lines = lockLines(m_path);
    if (lines.size() >= 2) {
        const QDateTime date = QDateTime::fromString(lines.at(1).trimmed(), Qt::ISODateWithMs);
        if (date.isValid())
            return date;
    }
    // A lock file written by something else: its modification time stands for its creation.
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt;
}

std::optional<bool> LockFile::isOwnerRunning() const
{
    const std::optional<qint64> owner = ownerProcessId();
    if (!owner)
        return std::nullopt;
    return isProcessRunning(*owner);
}

std::optional<qint64> LockFile::ownerProcessId() const
{
    const QStringList lines = lockLines(m_path);
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

QString singleInstanceLockPath()
{
    // The per-user runtime folder stands for the user's temporary folder, given with its
    // trailing separator.
    const QString folder = runtimeDirectory();
    if (folder.isEmpty())
        return {};
    return QStringLiteral("%1/%2.lock").arg(folder + QLatin1Char('/'), Bundle::mainBundle().bundleIdentifier());
}

// ---- ActivationChannel --------------------------------------------------------------------------

struct ActivationChannel::Impl {
    std::unique_ptr<QLocalServer> server;
    std::function<void()> onActivate;
};

ActivationChannel::ActivationChannel() : d(std::make_unique<Impl>()) {}

ActivationChannel::~ActivationChannel()
{
    close();
}

QString ActivationChannel::socketPath(const QString &name)
{
    auto path = safePathInFolder(runtimeDirectory(), name + QStringLiteral(".socket"));
    return path.value_or(QString());
}

bool ActivationChannel::listen(const QString &name, std::function<void()> onActivate)
{
    close();
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;
    d->onActivate = std::move(onActivate);
    d->server = std::make_unique<QLocalServer>();
    // Nobody else can reach a socket in a folder only this user enters. Elsewhere the socket is
    // made for this user alone, which takes Qt a temporary folder and a rename (a millisecond of
    // the launch).
    if (!onlyOwnerEnters(QFileInfo(path).absolutePath()))
        d->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // Listening would replace the socket file, so first ask whether someone is behind it; a
        // file left by an instance that died answers nothing and is replaced.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            qCInfo(lcSingleInstance) << "another instance listens on" << path;
            d->server.reset();
            return false;
        }
        QLocalServer::removeServer(path);
    }
    if (!d->server->listen(path)) {
        qCWarning(lcSingleInstance) << "cannot listen on" << path << d->server->errorString();
        d->server.reset();
        return false;
    }
    QLocalServer *server = d->server.get();
    Impl *impl = d.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, impl] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, impl] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->abort(); // not our protocol
                    return;
                }
                const QByteArray line = socket->readLine(64);
                if (line == kActivateRequest) {
                    socket->write(kActivateReply);
                    socket->flush();
                    // Run the callback outside this slot: it may close the channel, which
                    // deletes this socket.
                    QMetaObject::invokeMethod(
                        socket->parent(), [impl] { if (impl->onActivate) impl->onActivate(); },
                        Qt::QueuedConnection);
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

void ActivationChannel::close()
{
    if (d->server) {
        d->server->close();
        d->server.reset();
    }
}

bool ActivationChannel::isListening() const
{
    return d->server && d->server->isListening();
}

bool ActivationChannel::requestActivation(const QString &name, std::chrono::milliseconds timeout)
{
    const QString path = socketPath(name);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(kActivateRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.readAll();
        if (reply.size() > 64)
            break;
    }
    return reply == kActivateReply;
}

} // namespace platform
