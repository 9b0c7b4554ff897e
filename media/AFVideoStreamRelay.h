#pragma once

// The video engine's stream relay: a small HTTP server on 127.0.0.1 that the media player opens
// instead of the stream's own address, and that fetches the stream with the headers the player
// cannot set itself (the product's User-Agent, and the login cookie where the host rule allows it).
//
//   open(address, userAgent, cookie) → token, "http://127.0.0.1:<port>/<token>/0/<name>"
//   player: GET/HEAD /<token>/<index>/<name>  →  upstream GET/HEAD of the token's address <index>
//                                              (redirects followed here, headers set at each hop)
//   HLS playlists: read whole (≤ kPlaylistLimit), their URI lines and URI="…" attributes become
//                  addresses of the same token; anything but http(s) is dropped
//   close(token) / the relay's end: the token's addresses answer 404
//   open(…, Admission::Held) … release(token): the token's requests wait, unanswered, until released
//
// A token is 128 random bits; only its own address and the addresses its playlists name are
// reachable under it (no open proxy). Bodies pass through a bounded buffer: the upstream is read
// only as fast as the player takes. The server and its upstream requests live on a thread of
// their own; every public function may be called from any thread.

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class AFVideoStreamRelay {
public:
    // The largest playlist the relay reads; a longer one is refused (502) and not passed on.
    static constexpr qint64 kPlaylistLimit = 2 * 1024 * 1024;
    // How many body bytes wait for the player at most, per request.
    static constexpr qint64 kBufferLimit = 1024 * 1024;

    // The process's relay, started on first use.
    static std::shared_ptr<AFVideoStreamRelay> sharedRelay();

    AFVideoStreamRelay();
    ~AFVideoStreamRelay();
    AFVideoStreamRelay(const AFVideoStreamRelay &) = delete;
    AFVideoStreamRelay &operator=(const AFVideoStreamRelay &) = delete;

    // False when the server could not listen.
    bool isListening() const;
    quint16 port() const;

    struct Stream {
        QString token;
        QUrl address; // what the player opens
    };
    // Whether a new token's requests are answered at once, or wait until `release`.
    enum class Admission { Immediate, Held };
    // A new token for `upstream` (http or https only). `cookie` is sent only where
    // AFServiceHosts::acceptsLoginCookie accepts the address of a request (after the https
    // upgrade of the service's plain-http addresses), judged again at each redirect.
    // A token opened held counts and keeps its requests but asks nothing upstream until
    // `release(token)`: a player that is still being set up gets no bytes to decode yet.
    std::optional<Stream> open(const QUrl &upstream, const QString &userAgent, const QString &cookie,
                               Admission admission = Admission::Immediate);
    // Lets a held token's waiting and later requests go upstream. Nothing for another token.
    void release(const QString &token);
    // Ends the token: its addresses answer 404 from now on and its requests stop.
    void close(const QString &token);

    // What the upstream last answered for a token.
    struct Outcome {
        int status = 0;               // the last upstream HTTP status (0: none yet)
        QString error;                // the last transport error's text (empty: none)
        bool transportDropped = false; // a body broke off after its headers had arrived
        int requests = 0;             // the player's requests under the token so far
    };
    Outcome lastOutcome(const QString &token) const;

    // The address a request to `url` goes to: service-domain addresses over https.
    static QUrl upgradedAddress(const QUrl &url);

    struct Private;
private:
    std::shared_ptr<Private> d;
};
