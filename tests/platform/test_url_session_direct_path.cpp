// The URL session's requests over the direct transport, which it hands them to without
// QNetworkAccessManager's public calls, against the same requests over Qt's implementation: what
// reaches the server (request line, header fields, cookies, body, each hop of a redirect) and
// what the task ends with are the same. And the report of a body's last bytes, which waits for
// the answer to go to the delegate with it, is not held back by an answer that keeps it waiting.
#include "platform/url_session.h"

#include "tests/platform/test_direct_http_support.h"
#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace platform;
using namespace tests;

namespace {

struct Hop {
    QByteArray head;
    QByteArray body;
};

struct PathResult {
    std::vector<Hop> hops; // what the server received, in order
    int status = 0;
    QByteArray data;
    int errorCode = 0;
    QList<qint64> sent; // the delegate's upload reports
};

// The server's answer to a request: a redirect for "/moved", the request's own line for the rest.
Answer answerFor(const RawRequest &request) {
    const QByteArray line = request.head.left(request.head.indexOf("\r\n"));
    if (line.contains(" /moved "))
        return Answer{{"HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n"}};
    if (line.startsWith("HEAD "))
        return Answer{{okHead(line.size())}};
    return Answer{{okHead(line.size()) + line}};
}

struct Case {
    const char *name;
    QString method;
    QString path;
    QByteArray body;       // sent from memory (an upload task) unless fromFile
    bool fromFile = false; // the body comes from a file
    QString cookieHeader;  // set by the caller, beside the stored cookie
};

PathResult runPath(const Case &c, const QByteArray &transport, const QString &folder) {
    TransportSwitch useTransport(transport);
    RawServer server([](const RawRequest &request, int, int) { return answerFor(request); });
    auto config = testConfiguration();
    config.userAgent = QStringLiteral("HalvernTest/1");
    config.HTTPAdditionalHeaders.set(QStringLiteral("Accept-Language"), QStringLiteral("zh-CN"));
    HTTPCookie stored;
    stored.name = QStringLiteral("UID");
    stored.value = QStringLiteral("fromStore");
    stored.domain = QStringLiteral("127.0.0.1");
    config.HTTPCookieStorage->setCookie(stored);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(config, nullptr, delegate);

    URLRequest request(server.url(c.path));
    request.httpMethod = c.method;
    request.setValue(QStringLiteral("1"), QStringLiteral("X-Request"));
    if (!c.cookieHeader.isEmpty())
        request.setValue(c.cookieHeader, QStringLiteral("Cookie"));
    TaskOutcome outcome;
    URLSessionTaskPtr task;
    if (c.fromFile) {
        const QString path = folder + QStringLiteral("/body.bin");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.body);
        file.close();
        task = session->uploadTaskFromFile(request, path, outcome.dataCompletion());
    } else if (!c.body.isEmpty()) {
        task = session->uploadTask(request, c.body, outcome.dataCompletion());
    } else {
        task = session->dataTask(request, outcome.dataCompletion());
    }
    task->resume();
    EXPECT_TRUE(spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(20)));
    // The completion runs after the delegate's reports of the task: they are all in.
    PathResult result;
    // Each run has a server of its own: its port is left out of what is compared.
    const QByteArray port = ':' + QByteArray::number(server.url().port());
    for (const RawRequest &seen : server.requests())
        result.hops.push_back({QByteArray(seen.head).replace(port, ":PORT"), seen.body});
    result.status = outcome.status();
    result.errorCode = outcome.errorCode();
    {
        std::lock_guard lock(outcome.mutex);
        result.data = outcome.data;
    }
    EXPECT_TRUE(spinUntil([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->completed;
    }, std::chrono::seconds(20)));
    std::lock_guard lock(delegate->mutex);
    result.sent = delegate->sent;
    session->invalidateAndCancel();
    return result;
}

} // namespace

TEST(URLSessionDirectPath, TheDirectTransportSendsWhatQtsSendsAndEndsTheSame) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray fileBody(70 * 1024, 'f'); // more than one piece of the body's window
    const Case cases[] = {
        {"GET", QStringLiteral("GET"), QStringLiteral("/get?a=1&b=%20"), {}, false, {}},
        {"HEAD", QStringLiteral("HEAD"), QStringLiteral("/head"), {}, false, {}},
        {"POST from memory", QStringLiteral("POST"), QStringLiteral("/form"), "a=1&b=%2B", false, {}},
        {"PUT from a file", QStringLiteral("PUT"), QStringLiteral("/part"), fileBody, true, {}},
        {"DELETE without a body", QStringLiteral("DELETE"), QStringLiteral("/gone"), {}, false, {}},
        {"the caller's cookie beside the stored one", QStringLiteral("GET"), QStringLiteral("/c"), {}, false,
         QStringLiteral("CID=explicit")},
        {"the caller's cookie of the stored one's name", QStringLiteral("GET"), QStringLiteral("/c"), {}, false,
         QStringLiteral("UID=explicit")},
        {"a redirect followed", QStringLiteral("GET"), QStringLiteral("/moved"), {}, false, {}},
        {"a POST redirected", QStringLiteral("POST"), QStringLiteral("/moved"), "x=1", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PathResult qt = runPath(c, "qt", folder.path());
        const PathResult direct = runPath(c, QByteArray(), folder.path());
        ASSERT_FALSE(qt.hops.empty());
        ASSERT_EQ(direct.hops.size(), qt.hops.size());
        for (size_t i = 0; i < qt.hops.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "hop " << i);
            EXPECT_EQ(QString::fromLatin1(direct.hops[i].head), QString::fromLatin1(qt.hops[i].head));
            EXPECT_EQ(direct.hops[i].body, qt.hops[i].body);
        }
        EXPECT_TRUE(qt.hops.front().head.contains("\r\nX-Request: 1"));
        EXPECT_TRUE(qt.hops.front().head.contains("\r\nUser-Agent: HalvernTest/1"));
        EXPECT_EQ(direct.status, qt.status);
        EXPECT_EQ(direct.errorCode, qt.errorCode);
        EXPECT_EQ(direct.data, qt.data);
        // Every byte of a body is reported, the last report with the whole length.
        if (!c.body.isEmpty() && direct.hops.size() == 1) {
            ASSERT_FALSE(direct.sent.isEmpty());
            EXPECT_EQ(direct.sent.back(), c.body.size());
            ASSERT_FALSE(qt.sent.isEmpty());
            EXPECT_EQ(qt.sent.back(), c.body.size());
        }
    }
}

// The report of the body's last bytes reaches the delegate while the server still holds its
// answer back, over either transport.
TEST(URLSessionDirectPath, TheLastUploadReportDoesNotWaitForTheAnswer) {
    for (const QByteArray &transport : {QByteArray(), QByteArray("qt")}) {
        SCOPED_TRACE(transport.isEmpty() ? "direct" : "qt");
        TransportSwitch useTransport(transport);
        std::mutex mutex;
        std::condition_variable released;
        bool answer = false;
        RawServer server([&](const RawRequest &, int, int) {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [&] { return answer; });
            return Answer{{okHead(2) + "ok"}};
        });
        auto delegate = std::make_shared<RecordingDelegate>();
        auto session = URLSession::create(testConfiguration(), nullptr, delegate);
        URLRequest request(server.url("/upload"));
        request.httpMethod = QStringLiteral("POST");
        const QByteArray body(3000, 'b');
        TaskOutcome outcome;
        session->uploadTask(request, body, outcome.dataCompletion())->resume();
        const bool reported = spinUntil([&] {
            std::lock_guard lock(delegate->mutex);
            return !delegate->sent.isEmpty() && delegate->sent.back() == body.size();
        }, std::chrono::seconds(10));
        EXPECT_TRUE(reported);
        EXPECT_FALSE(outcome.isDone());
        {
            std::lock_guard lock(mutex);
            answer = true;
        }
        released.notify_all();
        ASSERT_TRUE(spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(20)));
        EXPECT_EQ(outcome.status(), 200);
        std::lock_guard lock(delegate->mutex);
        EXPECT_EQ(delegate->sent.back(), body.size());
        session->invalidateAndCancel();
    }
}
