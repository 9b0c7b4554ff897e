// Replies that try to pass for something they are not: encoded bodies that do not decode, bodies
// without end, redirects that would carry a login elsewhere.
#include "platform/content_decoding.h"
#include "platform/url_session.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <httplib.h>
#include <zlib.h>

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;
using tests::StubReply;
using tests::StubServer;
using tests::TaskOutcome;

namespace {

enum class Wrap { Gzip, Zlib, RawDeflate };

// Compresses in a single deflate call, with the wrapper chosen by the window bits. A zlib failure
// is recorded as a test failure, but the function still returns.
QByteArray compress(const QByteArray &plain, Wrap wrap = Wrap::Gzip) {
    z_stream z{};
    // zlib reads the container from this number: with MAX_WBITS at 15, 31 writes a gzip header and
    // trailer, 15 a zlib wrapper, and -15 bare deflate data with neither.
    const int bits = wrap == Wrap::Gzip ? 16 + MAX_WBITS : (wrap == Wrap::Zlib ? MAX_WBITS : -MAX_WBITS);
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case, so Z_FINISH can complete in one call; with too little
    // room it would not return Z_STREAM_END.
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))) + 64, '\0');
    // zlib declares its input pointer non-const by default, although deflate only reads from it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused zero bytes, which would otherwise follow the stream as trailing data.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// The running number keeps the text from being one repeated block, yet it still compresses. The
// last entry is cut to fit: sample(10) gives "entry 0;en".
QByteArray sample(qsizetype size) {
    QByteArray text;
    for (qsizetype i = 0; text.size() < size; ++i)
        text += "entry " + QByteArray::number(i) + ";";
    text.resize(size);
    return text;
}

// Answers `body` as it stands with the given Content-Encoding, whatever the request asked for.
// `declaredLength` < 0: the real length.
void serveEncoded(StubServer &server, const QString &path, const QByteArray &encoding, QByteArray body,
                  qint64 declaredLength = -1) {
    // Captures by value, since the handler runs long after this function and its arguments are
    // gone.
    server.onRaw("GET", path, [=](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Encoding", encoding.toStdString());
        // Announcing more than the body holds fakes a broken transfer: "/cut" promises 2 MiB and
        // delivers 1000 bytes.
        const size_t length = declaredLength < 0 ? size_t(body.size()) : size_t(declaredLength);
        res.set_content_provider(length, "application/octet-stream", [body](size_t offset, size_t, httplib::DataSink &sink) {
            // httplib asks again while announced bytes are outstanding; returning false makes it
            // give up on the reply, so the client sees fewer bytes than promised.
            if (offset >= size_t(body.size()))
                return false; // what was promised beyond the body never comes
            return sink.write(body.constData() + offset, size_t(body.size()) - offset);
        });
    });
}

// Starts the task and spins until its completion has filled the outcome. A failed ASSERT leaves
// only this helper, so the calling test still goes on to its own expectations.
void runData(const URLSessionPtr &session, const URLRequest &request, TaskOutcome &outcome) {
    auto task = session->dataTask(request, outcome.dataCompletion());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(30)));
}

// The counterpart of runData for downloads: callers look at the outcome's fileContent and location
// instead of its data.
void runDownload(const URLSessionPtr &session, const URLRequest &request, TaskOutcome &outcome) {
    auto task = session->downloadTask(request, outcome.downloadCompletion());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(30)));
}

} // namespace

TEST(URLSessionHostileReplies, EncodedBodiesEitherDecodeWholeOrFail) {
    StubServer server;
    const QByteArray plain = sample(300 * 1024);
    const QByteArray gzip = compress(plain);
    QByteArray corrupt = gzip;
    // Damages every 97th byte but spares the first 40 and last 20, so the gzip header (10 bytes)
    // and the trailer (8 bytes) stay intact and the fault lies in the deflate data itself.
    for (qsizetype i = 40; i < corrupt.size() - 20; i += 97)
        corrupt[i] = char(corrupt[i] ^ 0x5a);
    // Zeros compress about a thousand to one: 40 MiB of them is a legitimate reply of a few dozen
    // kilobytes that a decompression guard set at 10 MiB would cut.
    const QByteArray zeros(40 * 1024 * 1024, '\0');

    // An expectedError of 0 means success, and only then is expectedData compared. "stream cut
    // short" and "shorter than announced" send the same half stream; they differ only in the
    // announced length, which turns a decoding error into a lost connection.
    struct Case {
        const char *name;
        QByteArray encoding;
        QByteArray body;
        qint64 declaredLength;
        int expectedError;
        QByteArray expectedData;
    } cases[] = {
        {"gzip", "gzip", gzip, -1, 0, plain},
        {"x-gzip", "x-gzip", gzip, -1, 0, plain},
        {"zlib deflate", "deflate", compress(plain, Wrap::Zlib), -1, 0, plain},
        {"raw deflate", "deflate", compress(plain, Wrap::RawDeflate), -1, 0, plain},
        {"well compressing, 40 MiB", "gzip", compress(zeros), -1, 0, zeros},
        {"corrupt deflate data", "gzip", corrupt, -1, URLErrorCannotDecodeContentData, {}},
        {"stream cut short", "gzip", gzip.left(gzip.size() / 2), -1, URLErrorCannotDecodeContentData, {}},
        {"not compressed at all", "gzip", plain.left(5000), -1, URLErrorCannotDecodeContentData, {}},
        {"bytes after the stream", "gzip", gzip + "trailing", -1, URLErrorCannotDecodeContentData, {}},
        {"shorter than announced", "gzip", gzip.left(gzip.size() / 2), gzip.size(), URLErrorNetworkConnectionLost, {}},
        {"encoding never offered", "br", QByteArray("\x1b\x03\x00", 3), -1, URLErrorCannotDecodeRawData, {}},
    };
    // The path comes from the case name with spaces replaced, so "raw deflate" is served at
    // "/raw-deflate". The request loop below must build it the same way.
    for (const Case &c : cases)
        serveEncoded(server, QStringLiteral("/") + QString::fromLatin1(c.name).replace(' ', '-'), c.encoding, c.body,
                     c.declaredLength);
    auto session = URLSession::create(tests::testConfiguration());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskOutcome outcome;
        runData(session, URLRequest(server.url(QStringLiteral("/") + QString::fromLatin1(c.name).replace(' ', '-'))), outcome);
        EXPECT_EQ(outcome.errorCode(), c.expectedError);
        if (c.expectedError == 0) {
            // Compared inside EXPECT_TRUE so that a mismatch prints a size and not up to 40 MiB of
            // content.
            EXPECT_TRUE(outcome.data == c.expectedData) << "got " << outcome.data.size() << " bytes";
        } else {
            // Bytes decoded before the fault was found must not reach the caller as if they were a
            // result.
            EXPECT_TRUE(outcome.data.isEmpty());
        }
    }
    const auto requests = server.requests();
    // Guards first(), which must not be called on an empty list.
    ASSERT_FALSE(requests.isEmpty());
    // br is absent from the offer, which is what makes the last case above an encoding never asked
    // for.
    EXPECT_EQ(requests.first().header(QStringLiteral("Accept-Encoding")), QStringLiteral("gzip, deflate"));
}

TEST(URLSessionHostileReplies, DownloadsAskForTheBytesAsTheyAreAndCheckTheirLength) {
    StubServer server;
    const QByteArray plain = sample(2 * 1024 * 1024);
    const QByteArray gzip = compress(plain);
    // Encodes whenever the client lets it, like a server that compresses everything it can.
    server.onRaw("GET", "/polite", [=](const httplib::Request &req, httplib::Response &res) {
        // Tells the two client behaviours apart: a request offering gzip gets the encoded body,
        // one asking for identity gets the plain bytes.
        const bool gzipAllowed = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
        if (gzipAllowed)
            res.set_header("Content-Encoding", "gzip");
        const QByteArray body = gzipAllowed ? gzip : plain;
        res.set_content(body.toStdString(), "application/octet-stream");
    });
    serveEncoded(server, "/encodes-anyway", "gzip", gzip);
    QByteArray corrupt = gzip;
    // XOR with 0xff flips all eight bits, so the byte is certain to change whatever it was.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0xff);
    serveEncoded(server, "/corrupt", "gzip", corrupt);
    // With identity there is no decoder to notice the missing end; only comparing the 1000 bytes
    // received with the announced 2 MiB can reveal it.
    serveEncoded(server, "/cut", "identity", plain.left(1000), plain.size());
    auto session = URLSession::create(tests::testConfiguration());

    {
        SCOPED_TRACE("a server that honours identity");
        TaskOutcome outcome;
        runDownload(session, URLRequest(server.url("/polite")), outcome);
        EXPECT_EQ(outcome.errorCode(), 0);
        EXPECT_TRUE(outcome.fileContent == plain) << outcome.fileContent.size();
        // value(0) yields an empty request if none was recorded, so this fails cleanly where an
        // index would be out of range.
        EXPECT_EQ(server.requests("/polite").value(0).header(QStringLiteral("Accept-Encoding")), QStringLiteral("identity"));
    }
    {
        SCOPED_TRACE("a server that encodes anyway is decoded");
        TaskOutcome outcome;
        runDownload(session, URLRequest(server.url("/encodes-anyway")), outcome);
        EXPECT_EQ(outcome.errorCode(), 0);
        // The client asked for identity, yet the file must hold the plain text and not the gzip
        // bytes that were sent.
        EXPECT_TRUE(outcome.fileContent == plain) << outcome.fileContent.size();
    }
    for (const char *path : {"/corrupt", "/cut"}) {
        SCOPED_TRACE(path);
        TaskOutcome outcome;
        runDownload(session, URLRequest(server.url(QString::fromLatin1(path))), outcome);
        EXPECT_NE(outcome.errorCode(), 0) << "a broken download must not be reported as success";
        // No file may be handed over for a failed download, even though part of the content had
        // arrived.
        EXPECT_TRUE(outcome.location.isEmpty());
    }
}

TEST(URLSessionHostileReplies, DataTasksStopAtTheirSizeCeilingDownloadsDoNot) {
    StubServer server;
    const QByteArray big = sample(3 * 1024 * 1024);
    server.on("GET", "/sized", StubReply{200, {}, big, "application/octet-stream"});
    server.onRaw("GET", "/chunked", [big](const httplib::Request &, httplib::Response &res) {
        // A chunked reply announces no length, so the client can only find out that it is too
        // large by counting as it reads.
        res.set_chunked_content_provider("application/octet-stream", [big](size_t offset, httplib::DataSink &sink) {
            if (offset >= size_t(big.size())) {
                // Ends the chunked stream properly: the 3 MiB go out in 48 pieces of 64 KiB, and
                // the 49th call lands here.
                sink.done();
                return true;
            }
            return sink.write(big.constData() + offset, qMin<size_t>(64 * 1024, size_t(big.size()) - offset));
        });
    });
    // 64 MiB of one letter shrink to roughly 64 KiB, far below the 1 MiB ceiling, so this case
    // fails as expected only if decoded bytes are counted.
    serveEncoded(server, "/bomb", "gzip", compress(QByteArray(64 * 1024 * 1024, 'a')));
    auto config = tests::testConfiguration();
    // A third of the 3 MiB body, so both plain replies cross it well before their end.
    config.maximumDataTaskBodySize = 1024 * 1024;
    auto session = URLSession::create(config);

    for (const char *path : {"/sized", "/chunked", "/bomb"}) {
        SCOPED_TRACE(path);
        TaskOutcome outcome;
        runData(session, URLRequest(server.url(QString::fromLatin1(path))), outcome);
        EXPECT_EQ(outcome.errorCode(), URLErrorDataLengthExceedsMaximum);
        EXPECT_TRUE(outcome.data.isEmpty());
    }
    {
        SCOPED_TRACE("a request may lift the ceiling");
        URLRequest request(server.url("/chunked"));
        // The request's own value takes precedence over the 1 MiB set in the configuration, and -1
        // stands for no limit.
        request.maximumBodySize = -1;
        TaskOutcome outcome;
        runData(session, request, outcome);
        EXPECT_EQ(outcome.errorCode(), 0);
        EXPECT_EQ(outcome.data.size(), big.size());
    }
    {
        SCOPED_TRACE("downloads to disk have no ceiling");
        TaskOutcome outcome;
        // Same session and same path that failed as a data task above, so the kind of task is the
        // only difference.
        runDownload(session, URLRequest(server.url("/chunked")), outcome);
        EXPECT_EQ(outcome.errorCode(), 0);
        EXPECT_EQ(outcome.fileContent.size(), big.size());
    }
}

TEST(URLSessionHostileReplies, AnOverallLimitEndsATricklingReply) {
    StubServer server;
    std::atomic<int> sent{0};
    server.onRaw("GET", "/trickle", [&sent](const httplib::Request &, httplib::Response &res) {
        // A byte every 200 ms for 40 bytes: never idle long, but eight seconds in all.
        res.set_content_provider(40, "application/octet-stream", [&sent](size_t, size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Counted before the write, so this is the number of times the server was asked for a
            // byte, whether or not it got through.
            ++sent;
            // Stops the provider once the client has gone, so it does not sleep through the rest
            // of the 40 bytes.
            return sink.is_writable() && sink.write("x", 1);
        });
    });
    auto session = URLSession::create(tests::testConfiguration(5.0));
    URLRequest request(server.url("/trickle"));
    // At one byte per 200 ms, about five of the 40 bytes can arrive before this limit strikes.
    request.totalTimeoutInterval = 1.0;
    TaskOutcome outcome;
    runData(session, request, outcome);
    EXPECT_EQ(outcome.errorCode(), URLErrorTimedOut);
    // The error code alone would not show when the task ended; a count of 40 would mean that the
    // whole reply had been played out first.
    EXPECT_LT(sent.load(), 40) << "the task ended only when the reply did";
}

TEST(URLSessionHostileReplies, RedirectsToAnotherHostNeverCarryTheBody) {
    StubServer origin;
    StubServer elsewhere;
    // Answers POST as well, so a form that was wrongly passed on would be accepted and show up in
    // the recorded requests.
    elsewhere.on("POST", "/collect", StubReply::json(R"({"ok":true})"));
    elsewhere.on("GET", "/collect", StubReply::json(R"({"ok":true})"));
    origin.on("POST", "/same", StubReply::json(R"({"ok":true})"));
    // "localhost" names the same machine under another host name: another site as far as the
    // client can tell.
    QUrl foreign = elsewhere.url("/collect");
    // Only the host changes; port and path stay, so the address still leads to the second server.
    foreign.setHost(QStringLiteral("localhost"));
    for (int status : {307, 308})
        origin.on("POST", QStringLiteral("/login%1").arg(status),
                  StubReply{status, {{"Location", foreign.toString().toUtf8()}}, "", "text/plain"});
    origin.on("POST", "/login303", StubReply{303, {{"Location", foreign.toString().toUtf8()}}, "", "text/plain"});
    // A relative Location resolves against the request's own address and therefore stays on the
    // first server.
    origin.on("POST", "/local307", StubReply{307, {{"Location", "/same"}}, "", "text/plain"});
    auto session = URLSession::create(tests::testConfiguration());

    // Sends a form together with a cookie and an authorization header, so that each can be looked
    // for at the receiving end. setValue takes the value first and the field name second.
    auto post = [&](const QString &path, TaskOutcome &outcome) {
        URLRequest request(origin.url(path));
        request.httpMethod = QStringLiteral("POST");
        request.httpBody = "account=alice&passwd=5f933566e6a228758725650790720349";
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
        request.setValue(QStringLiteral("UID=secret"), QStringLiteral("Cookie"));
        request.setValue(QStringLiteral("Bearer secret"), QStringLiteral("Authorization"));
        runData(session, request, outcome);
    };
    // Both codes ask for the same method and body to be repeated, so following them would hand the
    // form to the other host. The client stops and reports the 3xx reply without an error.
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        TaskOutcome outcome;
        post(QStringLiteral("/login%1").arg(status), outcome);
        EXPECT_EQ(outcome.errorCode(), 0);
        EXPECT_EQ(outcome.status(), status) << "the redirect itself is the answer";
    }
    // Has to come before the 303 case, which does reach the other server and counts on finding
    // exactly one request there.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the form reached another host";

    {
        SCOPED_TRACE("303 turns into a GET without body or credentials");
        TaskOutcome outcome;
        post(QStringLiteral("/login303"), outcome);
        EXPECT_EQ(outcome.status(), 200);
        const auto received = elsewhere.requests("/collect");
        ASSERT_EQ(received.size(), 1);
        // 303 calls for the target to be fetched with GET, so following it is possible without
        // passing the form on.
        EXPECT_EQ(received.first().method, QStringLiteral("GET"));
        EXPECT_TRUE(received.first().body.isEmpty());
        EXPECT_TRUE(received.first().header(QStringLiteral("Cookie")).isEmpty());
        EXPECT_TRUE(received.first().header(QStringLiteral("Authorization")).isEmpty());
    }
    {
        SCOPED_TRACE("on the same host the body follows");
        TaskOutcome outcome;
        post(QStringLiteral("/local307"), outcome);
        EXPECT_EQ(outcome.status(), 200);
        const auto received = origin.requests("/same");
        // One request here also shows that the redirect was followed, since the post itself went
        // to "/local307".
        ASSERT_EQ(received.size(), 1);
        EXPECT_TRUE(received.first().body.startsWith("account=alice"));
    }
}

TEST(ContentDecoder, DecodesPieceByPieceAndReportsWhatWentWrong) {
    const QByteArray plain = sample(100 * 1024);
    for (Wrap wrap : {Wrap::Gzip, Wrap::Zlib, Wrap::RawDeflate}) {
        SCOPED_TRACE(int(wrap));
        const QByteArray encoded = compress(plain, wrap);
        // Zlib and raw deflate share the name "deflate", so the decoder has to work out from the
        // data whether a zlib header is present.
        auto decoder = ContentDecoder::create(wrap == Wrap::Gzip ? QStringLiteral("gzip") : QStringLiteral("deflate"));
        ASSERT_TRUE(decoder);
        QByteArray out;
        // Single bytes split headers, blocks and trailers at every possible place, so the decoder
        // must carry its state from call to call. Each feed appends to the same output.
        for (qsizetype at = 0; at < encoded.size(); at += 1)
            ASSERT_TRUE(decoder->feed(encoded.mid(at, 1), &out)) << decoder->errorText().toStdString();
        EXPECT_TRUE(decoder->finish());
        EXPECT_TRUE(out == plain);
    }
    auto limited = ContentDecoder::create(QStringLiteral("gzip"));
    limited->setOutputLimit(4096);
    QByteArray out;
    // 1 MiB of output from a single small feed: the limit has to act while decoding, not between
    // calls.
    EXPECT_FALSE(limited->feed(compress(QByteArray(1 << 20, 'z')), &out));
    // Separates output over the limit from damaged data, as feed returns false for either.
    EXPECT_TRUE(limited->limitExceeded());
    // Allows the 4096 bytes plus one 64 KiB overshoot, 69632 bytes in all, against the full
    // 1048576.
    EXPECT_LE(out.size(), 4096 + 64 * 1024) << "never much more than the limit in memory";

    // Surrounding spaces and letter case do not matter in the encoding name.
    EXPECT_EQ(ContentDecoder::supportOf(QStringLiteral(" Identity ")), ContentDecoder::Support::Identity);
    // A list of codings is refused as a whole, even though gzip alone is supported.
    EXPECT_EQ(ContentDecoder::supportOf(QStringLiteral("gzip, br")), ContentDecoder::Support::Unsupported);
    // An unsupported name gives a null decoder, so callers have to test the result before using
    // it.
    EXPECT_FALSE(ContentDecoder::create(QStringLiteral("br")));
    auto empty = ContentDecoder::create(QStringLiteral("gzip"));
    // Here finish is called without any feed, unlike a stream that began and was cut off.
    EXPECT_TRUE(empty->finish()) << "no body at all is a whole body";
}
