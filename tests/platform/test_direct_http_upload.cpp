// The direct HTTP/1.1 transport's upload path under the URL session, against the raw local server:
// bodies from memory and from file ranges with every reply framing, a connection dropped
// mid-body, 100-continue, refusals before the body ends, keep-alive after an upload, a file
// that shrinks while it is sent, and uploads over TLS that end inside the connection's flush.
#include "platform/direct_http_pool.h"
#include "platform/direct_http_reply.h"
#include "platform/url_session.h"

#include "tests/platform/test_direct_http_support.h"
#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <QBuffer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;
using namespace tests;

namespace {

QByteArray pattern(qint64 size) {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char((i * 131 + i / 4099) & 0xff);
    return bytes;
}

struct Upload {
    int error = 0;
    int status = 0;
    QByteArray reply;
};

// What an upload task sends: bytes in memory, or a range of a file.
struct Body {
    QByteArray bytes;
    QString file;
    qint64 offset = 0;
    qint64 length = -1;
};
Body memory(const QByteArray &bytes) { return Body{bytes, QString(), 0, -1}; }
Body range(const QString &file, qint64 offset, qint64 length) { return Body{QByteArray(), file, offset, length}; }

Upload upload(const URLSessionPtr &session, const QUrl &url, const Body &body, const HTTPHeaders &fields = {}) {
    URLRequest request(url);
    request.httpMethod = QStringLiteral("PUT");
    for (const auto &field : fields.fields())
        request.setValue(field.second, field.first);
    TaskOutcome outcome;
    auto task = body.file.isEmpty()
                    ? session->uploadTask(request, body.bytes, outcome.dataCompletion())
                    : session->uploadTaskFromFileRange(request, body.file, body.offset, body.length, outcome.dataCompletion());
    task->resume();
    EXPECT_TRUE(tests::spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(60)));
    std::lock_guard lock(outcome.mutex);
    return {outcome.error ? outcome.error->code : 0, outcome.response ? outcome.response->statusCode : 0, outcome.data};
}

// The server records a drained request once the client let go of the connection.
std::vector<RawRequest> recorded(const RawServer &server, std::size_t count) {
    tests::spinUntil([&] { return server.requests().size() >= count; }, std::chrono::seconds(10));
    return server.requests();
}

URLSessionPtr newSession() { return URLSession::create(tests::testConfiguration(30)); }

QByteArray contentLengthOf(const QByteArray &head) {
    for (const QByteArray &line : head.split('\n'))
        if (line.trimmed().toLower().startsWith("content-length:"))
            return line.mid(15).trimmed();
    return {};
}

const QByteArray kRefusal = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>" + QByteArray(200, 'm') +
                            "</Message></Error>";
// The refusal's head at once, then its body a byte at a time: a client that went on sending
// until the whole answer was in would push on for all that while.
QList<QByteArray> dribbled(const QByteArray &head) {
    QList<QByteArray> pieces{head};
    for (char c : kRefusal)
        pieces.append(QByteArray(1, c));
    return pieces;
}
QByteArray refusalHead(bool close) {
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\n" +
           QByteArray(close ? "Connection: close\r\n" : "") + "Content-Length: " + QByteArray::number(kRefusal.size()) +
           "\r\n\r\n";
}

} // namespace

class DirectHttpUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_data = pattern(3 * 1024 * 1024 + 7);
        m_path = m_dir.filePath(QStringLiteral("source.bin"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(m_data), m_data.size());
    }

    QTemporaryDir m_dir;
    QByteArray m_data;
    QString m_path;

private:
    TransportSwitch m_direct{QByteArray()};
};

TEST_F(DirectHttpUpload, BodiesArriveWholeWhateverTheirSourceAndTheReplysFraming) {
    struct Case {
        const char *name;
        Body body;
        QByteArray expected;
        QList<QByteArray> reply;
        int status;
        QByteArray replyBody;
    };
    const QByteArray small = m_data.left(65535);
    const QList<QByteArray> length = {okHead(2) + "ok"};
    const QList<QByteArray> chunked = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\no", "\r\n1\r\nk\r\n0\r\n\r\n"};
    const QList<QByteArray> none = {"HTTP/1.1 204 No Content\r\n\r\n"};
    const Case cases[] = {
        {"one byte from memory, sized reply", memory("x"), "x", length, 200, "ok"},
        {"64 KiB - 1 from memory, chunked reply", memory(small), small, chunked, 200, "ok"},
        {"3 MiB from memory, reply without a body", memory(m_data), m_data, none, 204, ""},
        {"a whole file as a range, sized reply", range(m_path, 0, m_data.size()), m_data, length, 200, "ok"},
        {"a range inside the file, chunked reply", range(m_path, 5, 2 * 1024 * 1024), m_data.mid(5, 2 * 1024 * 1024), chunked,
         200, "ok"},
        {"the file's last byte, reply without a body", range(m_path, m_data.size() - 1, 1), m_data.right(1), none, 204, ""},
        {"an empty range", range(m_path, 100, 0), "", length, 200, "ok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawRequest &, int, int) { return Answer{c.reply}; });
        auto session = newSession();
        const Upload result = upload(session, server.url("/object"), c.body);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reply, c.replyBody);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(contentLengthOf(requests[0].head), QByteArray::number(c.expected.size()));
        EXPECT_TRUE(requests[0].body == c.expected) << requests[0].body.size() << " bytes arrived of " << c.expected.size();
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttpUpload, AConnectionDroppedMidBodyFailsTheUpload) {
    struct Case {
        const char *name;
        Body body;
    };
    const Case cases[] = {
        {"from memory", memory(m_data)},
        {"from a file range", range(m_path, 0, m_data.size())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; },
                         [](const RawRequest &, int, int) {
                             return EarlyAnswer{100000, {}, EarlyAnswer::Then::Close};
                         });
        auto session = newSession();
        const Upload result = upload(session, server.url("/object"), c.body);
        EXPECT_EQ(result.error, URLErrorNetworkConnectionLost);
        EXPECT_EQ(result.status, 0);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u); // a fresh connection that failed is not tried again
        EXPECT_EQ(requests[0].body, m_data.left(100000));
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttpUpload, ARefusalBeforeTheBodyEndsStopsTheSendAndIsReported) {
    // A body far larger than what the connection's buffers hold on either side: a client that
    // went on sending after the refusal would push all of it.
    const QByteArray large = pattern(64LL * 1024 * 1024);
    const QString largeFile = m_dir.filePath(QStringLiteral("large.bin"));
    {
        QFile file(largeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(large), large.size());
    }
    struct Case {
        const char *name;
        bool expectContinue;
        bool closes;   // the server drops the connection right after its answer
        bool fromFile; // the body is a range of a file, read as it is sent (the part loop's road)
    };
    const Case cases[] = {
        {"refused mid-body, the server reads on", false, false, false},
        {"refused mid-body, the server closes", false, true, false},
        {"refused instead of 100 Continue", true, false, false},
        {"a file range refused mid-body, the server reads on", false, false, true},
        {"a file range refused mid-body, the server closes", false, true, true},
        {"a file range refused instead of 100 Continue", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; },
                         [&](const RawRequest &, int, int) {
                             if (c.closes)
                                 return EarlyAnswer{256 * 1024, {refusalHead(true) + kRefusal}, EarlyAnswer::Then::Close};
                             return EarlyAnswer{c.expectContinue ? 0 : 256 * 1024, dribbled(refusalHead(false)),
                                                EarlyAnswer::Then::Drain};
                         });
        auto session = newSession();
        HTTPHeaders fields;
        if (c.expectContinue)
            fields.set(QStringLiteral("Expect"), QStringLiteral("100-continue"));
        const Upload result =
            upload(session, server.url("/object"), c.fromFile ? range(largeFile, 0, large.size()) : memory(large), fields);
        // A server that closes on unread body bytes resets the connection, and the reset may
        // discard its answer before the client reads it: then the loss is what is reported.
        // Either way the upload never ends as a success.
        if (c.closes && result.error == URLErrorNetworkConnectionLost) {
            EXPECT_EQ(result.status, 0);
        } else {
            EXPECT_EQ(result.error, 0);
            EXPECT_EQ(result.status, 403);
            EXPECT_EQ(result.reply, kRefusal);
        }
        session->invalidateAndCancel();
        const auto requests = recorded(server, 1);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_LT(requests[0].body.size(), large.size() / 4) << "the body went on after the refusal";
        if (c.expectContinue) {
            EXPECT_TRUE(requests[0].body.isEmpty()) << "the body went out before the server's word";
        }
    }
}

TEST_F(DirectHttpUpload, ABodyAnnouncedWith100ContinueGoesOutOnTheServersWordOrAfterAWhile) {
    struct Case {
        const char *name;
        bool serverSaysContinue;
    };
    const Case cases[] = {{"the server says 100 Continue", true}, {"the server ignores the expectation", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; },
                         [&](const RawRequest &, int, int) -> std::optional<EarlyAnswer> {
                             if (!c.serverSaysContinue)
                                 return std::nullopt;
                             return EarlyAnswer{0, {"HTTP/1.1 100 Continue\r\n\r\n"}, EarlyAnswer::Then::ReadBody};
                         });
        auto session = newSession();
        HTTPHeaders fields;
        fields.set(QStringLiteral("Expect"), QStringLiteral("100-continue"));
        const Upload result = upload(session, server.url("/object"), range(m_path, 0, m_data.size()), fields);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.reply, "ok");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].body == m_data);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttpUpload, ASuccessBeforeTheBodyWentOutIsAFailure) {
    // The server cannot have stored what it never received.
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; },
                     [](const RawRequest &, int, int) {
                         return EarlyAnswer{4096, {okHead(2) + "ok"}, EarlyAnswer::Then::Drain};
                     });
    auto session = newSession();
    const Upload result = upload(session, server.url("/object"), memory(pattern(64LL * 1024 * 1024)));
    EXPECT_EQ(result.error, URLErrorNetworkConnectionLost);
    session->invalidateAndCancel();
}

TEST_F(DirectHttpUpload, AnUploadLeavesItsConnectionForTheNextRequestOnlyWhenItEndedCleanly) {
    struct Case {
        const char *name;
        bool refused; // the first upload is refused before its body ends (the server keeps the connection)
        int connections;
    };
    const Case cases[] = {{"a completed upload", false, 1}, {"a refused upload", true, 2}};
    // Larger than what the connection's buffers hold, so that the refusal comes with most of it unsent.
    const QByteArray large = pattern(64LL * 1024 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([](const RawRequest &request, int, int) {
                             return Answer{{okHead(request.body.size() > 0 ? 2 : 4) + (request.body.size() > 0 ? "ok" : "next")}};
                         },
                         [&](const RawRequest &, int connection, int index) -> std::optional<EarlyAnswer> {
                             if (!c.refused || connection != 0 || index != 0)
                                 return std::nullopt;
                             return EarlyAnswer{64 * 1024, {refusalHead(false) + kRefusal}, EarlyAnswer::Then::ReadBody};
                         });
        auto session = newSession();
        const Upload first = upload(session, server.url("/object"), memory(large));
        EXPECT_EQ(first.status, c.refused ? 403 : 200);
        URLRequest request(server.url("/next"));
        TaskOutcome outcome;
        session->dataTask(request, outcome.dataCompletion())->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(30)));
        EXPECT_EQ(outcome.errorCode(), 0);
        EXPECT_EQ(outcome.status(), 200);
        EXPECT_EQ(server.connections(), c.connections);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttpUpload, AFileThatShrinksFailsTheUploadAsABodyThatCouldNotBeRead) {
    const QByteArray large = pattern(32LL * 1024 * 1024);
    struct Case {
        const char *name;
        bool whileSent; // cut by the server once the request's head is in; else before the task starts
    };
    const Case cases[] = {{"shorter than the range before the send", false}, {"cut while it is sent", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(QStringLiteral("shrinking.bin"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(large), large.size());
        }
        if (!c.whileSent) {
            ASSERT_TRUE(QFile::resize(path, large.size() / 2));
        }
        RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; },
                         [&](const RawRequest &, int, int) {
                             QFile::resize(path, 0);
                             return EarlyAnswer{0, {}, EarlyAnswer::Then::Drain};
                         });
        auto session = newSession();
        const Upload result = upload(session, server.url("/object"), range(path, 0, large.size()));
        EXPECT_EQ(result.error, URLErrorRequestBodyStreamExhausted);
        EXPECT_EQ(result.status, 0);
        session->invalidateAndCancel();
        const auto requests = recorded(server, c.whileSent ? 1 : 0);
        if (c.whileSent) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_LT(requests[0].body.size(), large.size());
        } else {
            EXPECT_TRUE(requests.empty()) << "a request went out for a range the file no longer holds";
        }
    }
}

// A TLS connection reports the bytes it took from inside its flush, and goes on with its session
// afterwards. An upload that ends right there, because its body ran out or because its caller
// aborted it on that progress, ends as any other failure; the next upload over the same manager
// goes through.
TEST_F(DirectHttpUpload, AnUploadOverTLSThatEndsInsideTheConnectionsFlushFailsCleanly) {
    tests::StubServer server(true);
    server.on("PUT", "/object", tests::StubReply::text("ok"));
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromData(server.certificatePem(), QSsl::Pem));
    constexpr qint64 kDeclared = 1024 * 1024;
    struct Case {
        const char *name;
        qint64 held; // what the body device holds of the declared length
        bool abortOnProgress;
        QNetworkReply::NetworkError error;
    };
    const Case cases[] = {
        // More than the first flush takes, so that the shortfall is met in the next read, which
        // the flush's own report of written bytes asks for.
        {"the body runs out after the first flush", 128 * 1024 + 1000, false, QNetworkReply::ContentReSendError},
        {"the caller aborts at the first progress", kDeclared, true, QNetworkReply::OperationCanceledError},
        {"a whole body afterwards", kDeclared, false, QNetworkReply::NoError},
    };
    DirectHttpAccessManager manager;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkRequest request(server.url(QStringLiteral("/object")));
        request.setSslConfiguration(trusting);
        request.setRawHeader("Accept-Encoding", "identity");
        request.setHeader(QNetworkRequest::ContentLengthHeader, kDeclared);
        QBuffer body;
        body.setData(pattern(c.held));
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        QNetworkReply *reply = manager.put(request, &body);
        ASSERT_NE(dynamic_cast<DirectHttpReply *>(reply), nullptr);
        bool finished = false;
        QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
        if (c.abortOnProgress)
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [reply](qint64 sent, qint64) {
                if (sent > 0)
                    reply->abort();
            });
        EXPECT_TRUE(tests::spinUntil([&] { return finished; }, std::chrono::seconds(30)));
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        if (c.error == QNetworkReply::NoError) {
            EXPECT_EQ(reply->readAll(), "ok");
        }
        delete reply;
    }
}
