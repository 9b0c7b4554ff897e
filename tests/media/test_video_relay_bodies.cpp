// The stream relay moving large bodies: whole, cut, over TLS, stopped, and against a slow reader.
#include "tests/media/video_relay_fixture.h"

#include <QFile>

#include <poll.h>

namespace {

using namespace relaytest;

// Large bodies arrive whole and in order whatever their framing; one that the upstream cuts short
// is cut for the player too, and kept as dropped.
TEST_F(VideoRelayTest, MovesLargeBodiesWholeOrCutAsTheUpstreamSentThem)
{
    const qint64 size = 6LL * 1024 * 1024 + 123;
    QString id;
    const QUrl upstream = addFile(size, &id);
    const QByteArray content = host->contentOf(id);
    ASSERT_EQ(content.size(), size);
    const auto stream = relay.open(upstream, QStringLiteral("UA"), QString());
    ASSERT_TRUE(stream);
    using Kind = standin::DownloadHost::Fault::Kind;
    struct Case {
        const char *name;
        std::optional<Kind> fault;
        const char *range;
        int status; // 0: the connection is cut
        QByteArray body;
        std::string contentLength;
    } cases[] = {
        {"sized, whole", std::nullopt, nullptr, 200, content, std::to_string(size)},
        {"sized, from an odd offset", std::nullopt, "bytes=1048579-", 206, content.mid(1048579), std::to_string(size - 1048579)},
        {"chunked, decoded", Kind::IgnoreRange, "bytes=10-", 200, content, ""},
        {"sized, reset after 3 MiB", Kind::ResetAfter, nullptr, 0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            standin::DownloadHost::Fault fault;
            fault.kind = *c.fault;
            fault.afterBytes = 3LL * 1024 * 1024 + 17;
            host->addFault(id, fault);
        }
        httplib::Headers headers;
        if (c.range)
            headers.emplace("Range", c.range);
        const auto answer = tests::httpGet(stream->address, headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(relay.lastOutcome(stream->token).transportDropped, c.status == 0);
        if (c.status == 0) {
            EXPECT_LT(answer.body.size(), size);
            continue;
        }
        EXPECT_EQ(answer.header("content-length"), c.contentLength);
        EXPECT_TRUE(answer.body == c.body) << answer.body.size() << " bytes";
    }
}

// A large body from an https upstream is decrypted and handed on piece by piece, read only as fast
// as the player takes it: it arrives whole and in order, sized or chunked.
TEST_F(VideoRelayTest, MovesLargeTlsBodiesWhole)
{
    standin::HttpServer secure(serverOptions(true));
    QByteArray content(5 * 1024 * 1024 + 321, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7 + i / 4093) & 0xff);
    const std::string body = content.toStdString();
    secure.route(QStringLiteral("GET"), QStringLiteral("/sized.mp4"), [&body](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "video/mp4");
    });
    secure.route(QStringLiteral("GET"), QStringLiteral("/chunked.mp4"), [&body](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("video/mp4", [&body](size_t offset, httplib::DataSink &sink) {
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            return sink.write(body.data() + offset, std::min<size_t>(100000, body.size() - offset));
        });
    });
    ASSERT_TRUE(secure.start());
    const TrustedAuthority trusted(secure.certificate()->certificateFile);
    struct Case {
        const char *path;
        std::string contentLength;
    } cases[] = {{"/sized.mp4", std::to_string(content.size())}, {"/chunked.mp4", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto stream = relay.open(QUrl(secure.baseUrl().toString() + QString::fromLatin1(c.path)), QStringLiteral("UA"), QString());
        ASSERT_TRUE(stream);
        const auto answer = tests::httpGet(stream->address);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("content-length"), c.contentLength);
        EXPECT_TRUE(answer.body == content) << answer.body.size() << " bytes";
        EXPECT_FALSE(relay.lastOutcome(stream->token).transportDropped);
        relay.close(stream->token);
    }
}

// A body on its way stops when its token is closed or its player goes: the upstream is let go,
// not read on.
TEST_F(VideoRelayTest, AMovingBodyStopsWithItsTokenOrItsPlayer)
{
    for (const bool closeToken : {true, false}) {
        SCOPED_TRACE(closeToken ? "the token closed" : "the player gone");
        QString id;
        const QUrl upstream = addFile(64 * 1024, &id);
        // A few bytes at a time: the buffers never fill, so only a closed upstream stops it.
        standin::DownloadHost::Fault trickle;
        trickle.kind = standin::DownloadHost::Fault::Kind::Trickle;
        trickle.afterBytes = 1000;
        trickle.stallMs = 5;
        host->addFault(id, trickle);
        const auto stream = relay.open(upstream, QStringLiteral("UA"), QString());
        ASSERT_TRUE(stream);

        int fd = requestFromRelay(relay.port(), stream->address.path());
        ASSERT_GE(fd, 0);
        auto closeSocket = qScopeGuard([&fd] {
            if (fd >= 0)
                ::close(fd);
        });
        QByteArray received;
        char buffer[4096];
        while (received.size() < 1200) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(got, 0);
            received.append(buffer, got);
        }
        ASSERT_TRUE(received.startsWith("HTTP/1.1 200"));

        if (closeToken) {
            relay.close(stream->token);
            // The player sees the end (no time-out) before the whole body.
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                received.append(buffer, got);
            EXPECT_TRUE(got == 0 || errno != EAGAIN) << "the connection stayed open";
            EXPECT_LT(received.size(), 64 * 1024);
        } else {
            ::close(fd);
            fd = -1;
        }
        // The trickle moves every few milliseconds while the upstream is read: once it has stood
        // still for half a second, the relay has let the upstream go, long before its end.
        const qint64 before = host->bytesServed();
        qint64 served = -1;
        for (int still = 0, looks = 0; still < 5; ++looks) {
            ASSERT_LT(looks, 200) << "the upstream is still being read";
            tests::spinFor(std::chrono::milliseconds(100));
            const qint64 now = host->bytesServed();
            still = now == served ? still + 1 : 0;
            served = now;
        }
        EXPECT_LT(served - before, 32 * 1024) << "the upstream was read on after the player or the token went";
    }
}

// What the sockets between the upstream, the relay and the player can hold at most: a send and a
// receive buffer on each of the two connections, at this machine's TCP limits.
qint64 socketBufferRoom()
{
    const auto largest = [](const char *path, qint64 fallback) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            return fallback;
        const QList<QByteArray> values = file.readAll().simplified().split(' ');
        return values.size() == 3 ? values.at(2).toLongLong() : fallback;
    };
    return 2 * (largest("/proc/sys/net/ipv4/tcp_rmem", 6LL * 1024 * 1024) + largest("/proc/sys/net/ipv4/tcp_wmem", 4LL * 1024 * 1024));
}

// A player that stops reading holds the upstream back: the relay does not read the file ahead.
TEST_F(VideoRelayTest, ASlowReaderKeepsTheBufferBounded)
{
    const qint64 size = 256LL * 1024 * 1024;
    const QString id = host->addSparseFile(QStringLiteral("0"), QStringLiteral("big.mp4"), size, 3);
    ASSERT_FALSE(id.isEmpty());
    // The same over TLS, where the relay reads the body itself.
    standin::HttpServer secure(serverOptions(true));
    std::atomic<qint64> secureServed{0};
    secure.route(QStringLiteral("GET"), QStringLiteral("/big.mp4"), [&secureServed, size](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(size), "video/mp4", [&secureServed](size_t offset, size_t length, httplib::DataSink &sink) {
            static const std::string piece(64 * 1024, '\x03');
            const size_t count = std::min(length, piece.size());
            secureServed = qint64(offset + count);
            return sink.write(piece.data(), count);
        });
    });
    ASSERT_TRUE(secure.start());
    const TrustedAuthority trusted(secure.certificate()->certificateFile);
    struct Case {
        const char *name;
        QUrl address;
        std::function<qint64()> served;
    } cases[] = {
        {"plain http", QUrl(host->addressOf(id)), [this] { return host->bytesServed(); }},
        {"https", QUrl(secure.baseUrl().toString() + QStringLiteral("/big.mp4")), [&secureServed] { return secureServed.load(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = relay.open(c.address, QStringLiteral("UA"), QString());
        ASSERT_TRUE(stream);
        const qint64 before = c.served();
        const int fd = requestFromRelay(relay.port(), stream->address.path(), 16 * 1024);
        ASSERT_GE(fd, 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        char head[1024];
        ASSERT_GT(::recv(fd, head, sizeof head, 0), 0);

        // Wait until the upstream stops moving, then see how far it got.
        qint64 served = -1;
        for (int still = 0; still < 5;) {
            tests::spinFor(std::chrono::milliseconds(100));
            const qint64 now = c.served() - before;
            still = now == served ? still + 1 : 0;
            served = now;
        }
        // The relay's read-ahead and the sockets' own at most: the kernel's, which grow up to the
        // machine's TCP limits (32 MiB for a receive buffer on some machines), far below the file.
        EXPECT_LT(served, socketBufferRoom() + 8LL * 1024 * 1024);
        EXPECT_LT(socketBufferRoom() + 8LL * 1024 * 1024, size / 2) << "the bound still tells a bounded read from a whole one";
        EXPECT_GT(served, 0);
        relay.close(stream->token);
    }
}

// A token opened held counts its requests but answers none, and asks nothing upstream, until it is
// released; then the waiting request and later ones are answered. Closing a held token ends its
// waiting request without an upstream request; releasing another token or an unknown one does
// nothing.
TEST_F(VideoRelayTest, AHeldTokenAnswersNothingUntilItIsReleased)
{
    QString id;
    const QUrl upstream = addFile(3000, &id);
    const QByteArray content = host->contentOf(id);
    const auto held = relay.open(upstream, QStringLiteral("UA"), QString(), AFVideoStreamRelay::Admission::Held);
    const auto other = relay.open(upstream, QStringLiteral("UA"), QString(), AFVideoStreamRelay::Admission::Held);
    ASSERT_TRUE(held && other);
    const auto readable = [](int fd, int milliseconds) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) > 0;
    };

    const int fd = requestFromRelay(relay.port(), held->address.path());
    ASSERT_GE(fd, 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    ASSERT_TRUE(tests::spinUntil([&] { return relay.lastOutcome(held->token).requests == 1; }));
    relay.release(other->token);
    relay.release(QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(readable(fd, 300)) << "a held request was answered";
    EXPECT_TRUE(downloads().isEmpty()) << "a held request went upstream";

    relay.release(held->token);
    QByteArray received;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, got);
    ASSERT_TRUE(received.startsWith("HTTP/1.1 200")) << received.left(200).constData();
    EXPECT_TRUE(received.endsWith(content));
    EXPECT_EQ(tests::httpGet(held->address).status, 200) << "a request after the release goes on by itself";

    const qsizetype fetched = downloads().size();
    const auto closed = relay.open(upstream, QStringLiteral("UA"), QString(), AFVideoStreamRelay::Admission::Held);
    ASSERT_TRUE(closed);
    const int waiting = requestFromRelay(relay.port(), closed->address.path());
    ASSERT_GE(waiting, 0);
    const auto closeWaiting = qScopeGuard([waiting] { ::close(waiting); });
    ASSERT_TRUE(tests::spinUntil([&] { return relay.lastOutcome(closed->token).requests == 1; }));
    relay.close(closed->token);
    EXPECT_TRUE(readable(waiting, 5000));
    EXPECT_LE(::recv(waiting, buffer, sizeof buffer, 0), 0) << "the waiting request ends with its token";
    EXPECT_EQ(downloads().size(), fetched);
}

} // namespace
