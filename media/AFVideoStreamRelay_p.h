#pragma once

// The stream relay's inside, shared by its source files.

#include "media/AFVideoStreamRelay.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

class QThread;

namespace media_detail {

// Where one relay address leads, and with what.
struct RelayTarget {
    QUrl address;
    QString userAgent;
    QString cookie;
    bool held = false; // the token waits for its release
};

class RelayConnection;

// An http(s) address with a host: one the relay may fetch.
inline bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// An HLS playlist with its URI lines and URI="…" attributes made addresses of the token (http(s)
// only: an entry with any other scheme is dropped). `base` resolves relative references.
QByteArray rewritePlaylist(AFVideoStreamRelay::Private &relay, const QString &token, const QByteArray &body, const QUrl &base);

// The listening socket and the requests it serves; lives on the relay's thread.
class RelayServer : public QTcpServer {
public:
    explicit RelayServer(std::shared_ptr<AFVideoStreamRelay::Private> relay);
    ~RelayServer() override;

    void closeToken(const QString &token);
    void releaseToken(const QString &token);
    void track(const QString &token, RelayConnection *connection);
    void untrack(RelayConnection *connection);
    QSslConfiguration sslConfiguration();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QList<RelayConnection *> connectionsOf(const QString &token) const;

    std::weak_ptr<AFVideoStreamRelay::Private> m_relay;
    std::multimap<QString, RelayConnection *> m_connections; // by token, once the request is read
    std::set<RelayConnection *> m_all;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QString m_sslAuthorityFile;
};

} // namespace media_detail

struct AFVideoStreamRelay::Private {
    struct Token {
        QList<QUrl> addresses; // index 0: the stream; then what its playlists named
        QString userAgent;
        QString cookie;
        Outcome outcome;
        bool held = false; // requests wait for release()
    };

    std::optional<media_detail::RelayTarget> target(const QString &token, int index) const;
    // The address's index under the token (added when new); -1 for a dead token.
    int addAddress(const QString &token, const QUrl &address);
    void record(const QString &token, const std::function<void(Outcome &)> &change);
    QUrl relayAddress(const QString &token, int index, const QUrl &upstream) const;

    mutable std::mutex mutex;
    std::map<QString, Token> tokens;
    std::atomic<quint16> port{0};
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> context;       // lives on the thread
    media_detail::RelayServer *server = nullptr; // made and deleted on the thread
};
