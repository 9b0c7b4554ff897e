/*
 * Hands out loopback addresses for upstream streams and keeps the table that leads from each token
 * back to its addresses, headers and last outcome. Callers on any thread change that table under
 * one mutex, while the server object is touched only on the relay's own thread, reached by calls
 * posted to the context object. Closing and releasing therefore work in two steps: first the table
 * changes, then the server is told to act on the requests it already has. The constructor and
 * destructor wait for their posted call, so neither may run on the relay's thread, where that wait
 * would never end.
 */
#include "media/AFVideoStreamRelay.h"

#include "media/AFVideoStreamRelay_p.h"

#include "model/AFServiceHosts.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

Q_LOGGING_CATEGORY(lcVideoRelay, "halvern.media.relay")

namespace {

QString newToken()
{
    // Four 32-bit words from the system's random source. Each is padded to eight hex digits (0x2a
    // becomes 0000002a), so a token always has 32 characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace

// ---- shared state ----

std::optional<media_detail::RelayTarget> AFVideoStreamRelay::Private::target(const QString &token, int index) const
{
    std::lock_guard lock(mutex);
    const auto it = tokens.find(token);
    if (it == tokens.end() || index < 0 || index >= it->second.addresses.size())
        return std::nullopt;
    // A copy, so the caller can use it after the lock is gone and even after the token has been
    // closed.
    return media_detail::RelayTarget{it->second.addresses.at(index), it->second.userAgent, it->second.cookie,
                                     it->second.held};
}

int AFVideoStreamRelay::Private::addAddress(const QString &token, const QUrl &address)
{
    std::lock_guard lock(mutex);
    const auto it = tokens.find(token);
    if (it == tokens.end())
        return -1;
    // A known address keeps its index, so a playlist that is fetched again gets the same relay
    // addresses for the same entries. Indexes are list positions already handed to players:
    // entries must not be removed or reordered while the token lives.
    const int known = it->second.addresses.indexOf(address);
    if (known >= 0)
        return known;
    it->second.addresses << address;
    return int(it->second.addresses.size() - 1);
}

// The change runs with the mutex held, and the mutex is not recursive: it must be short and must
// not call anything here that locks. For a closed token it is not called at all.
void AFVideoStreamRelay::Private::record(const QString &token, const std::function<void(Outcome &)> &change)
{
    std::lock_guard lock(mutex);
    const auto it = tokens.find(token);
    if (it != tokens.end())
        change(it->second.outcome);
}

QUrl AFVideoStreamRelay::Private::relayAddress(const QString &token, int index, const QUrl &upstream) const
{
    // The upstream's file name stays at the end, so that a player that guesses by name still can.
    QString name;
    // Only ASCII letters, digits, dot, hyphen and underscore survive, so the name needs no
    // escaping: "my clip(1).m3u8" becomes "myclip1.m3u8", and a name wholly in other scripts
    // becomes "stream".
    for (const QChar c : upstream.fileName())
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            name += c;
    if (name.isEmpty())
        name = QStringLiteral("stream");
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3/%4").arg(port.load()).arg(token).arg(index).arg(name));
}

// ---- the relay ----

std::shared_ptr<AFVideoStreamRelay> AFVideoStreamRelay::sharedRelay()
{
    // Lives until the process ends: players of any window may hold its addresses.
    static auto *relay = new std::shared_ptr<AFVideoStreamRelay>(std::make_shared<AFVideoStreamRelay>());
    return *relay;
}

AFVideoStreamRelay::AFVideoStreamRelay() : d(std::make_shared<Private>())
{
    d->thread = std::make_unique<QThread>();
    d->thread->setObjectName(QStringLiteral("AFVideoStreamRelay"));
    d->context = std::make_unique<QObject>();
    // The context has to belong to the thread before anything is posted to it, since its thread
    // decides where the call runs.
    d->context->moveToThread(d->thread.get());
    d->thread->start();
    std::shared_ptr<Private> shared = d;
    QMetaObject::invokeMethod(
        d->context.get(),
        [shared] {
            // Made on the relay's thread because a socket object works with the event loop of the
            // thread that created it.
            shared->server = new media_detail::RelayServer(shared);
            // Port 0 lets the system pick a free one. If listening fails, the stored port stays 0,
            // which is what isListening tests.
            if (shared->server->listen(QHostAddress::LocalHost, 0))
                shared->port = shared->server->serverPort();
            else
                qCWarning(lcVideoRelay).noquote() << QStringLiteral("[视频中转] 无法监听: %1").arg(shared->server->errorString());
        },
        Qt::BlockingQueuedConnection);
}

AFVideoStreamRelay::~AFVideoStreamRelay()
{
    {
        std::lock_guard lock(d->mutex);
        // Emptied first, so that a request still being served finds no target while the server is
        // taken down.
        d->tokens.clear();
    }
    std::shared_ptr<Private> shared = d;
    QMetaObject::invokeMethod(
        d->context.get(), [shared] {
            delete shared->server;
            shared->server = nullptr;
            // The server and the context are destroyed on the thread they live on, and before its
            // event loop is told to quit.
            shared->context.reset();
        },
        Qt::BlockingQueuedConnection);
    d->thread->quit();
    // A QThread must not be destroyed while it is still running.
    d->thread->wait();
}

bool AFVideoStreamRelay::isListening() const
{
    return d->port.load() != 0;
}

quint16 AFVideoStreamRelay::port() const
{
    return d->port.load();
}

std::optional<AFVideoStreamRelay::Stream> AFVideoStreamRelay::open(const QUrl &upstream, const QString &userAgent,
                                                                   const QString &cookie, Admission admission)
{
    const QString scheme = upstream.scheme().toLower();
    if (!isListening() || !upstream.isValid() || upstream.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    const QString token = newToken();
    {
        // The entry is complete before its address is returned, so the player's first request
        // finds it. The upstream is the first address added, hence index 0 below.
        std::lock_guard lock(d->mutex);
        Private::Token &entry = d->tokens[token];
        entry.addresses << upstream;
        entry.userAgent = userAgent;
        entry.cookie = cookie;
        entry.held = admission == Admission::Held;
    }
    return Stream{token, d->relayAddress(token, 0, upstream)};
}

void AFVideoStreamRelay::close(const QString &token)
{
    {
        std::lock_guard lock(d->mutex);
        // An unknown or already closed token ends here, so closing twice does no harm.
        if (d->tokens.erase(token) == 0)
            return;
    }
    std::shared_ptr<Private> shared = d;
    // Posted after the lock is released: on the relay's own thread this call would run at once,
    // inside close. The server may be gone by the time it runs, hence the test.
    QMetaObject::invokeMethod(d->context.get(), [shared, token] {
        if (shared->server)
            shared->server->closeToken(token);
    });
}

void AFVideoStreamRelay::release(const QString &token)
{
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->tokens.find(token);
        // Releasing a token twice, or one opened for immediate use, does nothing.
        if (it == d->tokens.end() || !it->second.held)
            return;
        it->second.held = false;
    }
    // Requests read before the flag fell are waiting on the server's thread; one read after it
    // goes on by itself. Both run there, so none is missed.
    std::shared_ptr<Private> shared = d;
    QMetaObject::invokeMethod(d->context.get(), [shared, token] {
        if (shared->server)
            shared->server->releaseToken(token);
    });
}

AFVideoStreamRelay::Outcome AFVideoStreamRelay::lastOutcome(const QString &token) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->tokens.find(token);
    // A closed token gives the same empty outcome as one without requests, so the outcome has to
    // be read before close.
    return it == d->tokens.end() ? Outcome{} : it->second.outcome;
}

QUrl AFVideoStreamRelay::upgradedAddress(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        || !AFServiceHosts::isServiceDomainHost(url.host()))
        return url;
    QUrl upgraded = url;
    upgraded.setScheme(QStringLiteral("https"));
    // An explicit port 80 belongs to plain http and is dropped, so https uses its default port.
    // Any other explicit port, such as 8080, is kept.
    if (upgraded.port() == 80)
        upgraded.setPort(-1);
    return upgraded;
}
