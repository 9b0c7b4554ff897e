/*
 * Runs downloads, ranged writes and uploads of the URL session against a local HTTP server and
 * compares the files, headers, progress reports and errors that come out. BlobServer streams one
 * random blob and notes the Range, If-Range and Cookie headers of its requests, so a test can
 * check both the bytes and how they were asked for. The resume tests mostly go in three steps:
 * stop a slowed transfer midway, change the server's speed or its answer to ranges, then continue
 * with the resume data and compare SHA-1 sums. Handlers run on server threads, so what they share
 * with a test is atomic or behind a mutex.
 */
#include "platform/crypto.h"
#include "platform/url_session.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;
using tests::RecordingDelegate;
using tests::StubServer;
using tests::TaskOutcome;

namespace {

// How the blob server answers a Range request.
enum class RangeMode { Honour, IgnoreWith200, WrongStart, WrongTotal, Refused };

// Serves a fixed blob at /blob, slowly while `slow` is set so that a test can stop midway.
struct BlobServer {
    // 3158073 bytes: 48 pieces of 64 KiB and a last one of 12345, so the short final piece is
    // covered too. The content is random, so bytes put at a wrong offset change the SHA-1.
    QByteArray blob = crypto::randomBytes(3 * 1024 * 1024 + 12345);
    // Read again before each piece is sent, so clearing it also speeds up a response already under
    // way.
    std::atomic<bool> slow{true};
    // Looked at when a request is handled, so it has to be set before the task that should meet it
    // is resumed. Requests without a Range get the whole blob under 200 in every mode.
    std::atomic<RangeMode> mode{RangeMode::Honour};
    // Guards the three lists below, which the handler appends to while a test may be reading them.
    std::mutex mutex;
    QList<QString> ranges; // Range header of each request ("" when none)
    // Filled together with `ranges` and `cookies` under one lock, so an index means the same
    // request in all three; "" when the header was not sent.
    QList<QString> ifRanges;
    QList<QString> cookies; // Cookie header of each request
    // Last, so that it stops (and its handlers end) before the blob and the lists they use go.
    StubServer server;

    // One handler records the headers, reads the range, picks the status and Content-Range by
    // `mode`, and leaves a provider behind that streams the bytes. Handler and provider both keep
    // `this`, so the object has to stay where it was built.
    BlobServer() {
        server.onRaw("GET", "/blob", [this](const httplib::Request &req, httplib::Response &res) {
            const QString range = QString::fromStdString(req.get_header_value("Range"));
            {
                // Held for the three appends alone: a slowed response would otherwise block a test
                // that reads the lists meanwhile.
                std::lock_guard lock(mutex);
                ranges.append(range);
                ifRanges.append(QString::fromStdString(req.get_header_value("If-Range")));
                cookies.append(QString::fromStdString(req.get_header_value("Cookie")));
            }
            qint64 start = 0;
            const qint64 size = blob.size();
            qint64 end = size - 1;
            // "bytes=1000001-2500000" gives start 1000001 and end 2500000. The open form
            // "bytes=600000-" has an empty second part, so end stays at the blob's last byte,
            // 3158072. Both ends are inclusive, as in HTTP.
            if (range.startsWith(QLatin1String("bytes="))) {
                start = range.mid(6).section(QLatin1Char('-'), 0, 0).toLongLong();
                const QString last = range.mid(6).section(QLatin1Char('-'), 1, 1);
                if (!last.isEmpty())
                    end = qMin(end, last.toLongLong());
            }
            res.set_header("ETag", "\"v1\"");
            res.set_header("Accept-Ranges", "bytes");
            qint64 from = 0;
            const bool ranged = !range.isEmpty();
            // Needs a Range header, so the first, unranged download still works in this mode and
            // can supply the resume data.
            if (ranged && mode == RangeMode::Refused) { // an expired address
                res.status = 403; // chunked, so that the server does not apply the range to the page
                // The provider is called again after each write with the count of bytes sent so
                // far: 0 the first time, when the 25 bytes of the page go out, then 25, which ends
                // the body.
                res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink &sink) {
                    if (offset == 0)
                        sink.write("<html>link expired</html>", 25);
                    else
                        sink.done();
                    return true;
                });
                return;
            }
            if (ranged && (mode == RangeMode::Honour || mode == RangeMode::WrongTotal)) {
                res.status = 206;
                // WrongTotal sends the very bytes asked for and differs from an honest answer in
                // the total alone, 3158074 instead of 3158073. A client that compares just the
                // start would take it.
                const qint64 total = mode == RangeMode::WrongTotal ? size + 1 : size;
                res.set_header("Content-Range",
                               QStringLiteral("bytes %1-%2/%3").arg(start).arg(end).arg(total).toStdString());
                // The one branch that moves the body's start. In the others `from` stays 0, so the
                // body begins with the blob's first byte whatever was asked.
                from = start;
            } else if (ranged && mode == RangeMode::WrongStart) {
                res.status = 206; // claims a range, but sends the file from 0
                res.set_header("Content-Range", QStringLiteral("bytes 0-%1/%2").arg(size - 1).arg(size).toStdString());
            } else {
                res.status = 200;
            }
            // The server applies Range itself to providers of known length; a chunked provider lets
            // this handler decide what is sent.
            const qint64 stop = res.status == 206 ? end + 1 : size;
            // Runs after the handler has returned, so `from` and `stop` are captured by value. A
            // chunked reply has no Content-Length, so a plain 200 does not tell the client the
            // size of the blob.
            res.set_chunked_content_provider("application/octet-stream", [this, from, stop](size_t offset, httplib::DataSink &sink) {
                // `offset` counts the bytes of this body, not of the blob: with from 1000001, the
                // call at offset 65536 continues at blob position 1065537.
                const qint64 at = from + qint64(offset);
                // `stop` is exclusive. Marking the sink done is what ends a chunked body; without
                // it the client would go on waiting for more.
                if (at >= stop) {
                    sink.done();
                    return true;
                }
                // The last piece is cut to what is left: a range of 1500000 bytes goes out as 22
                // pieces of 65536 and one of 58208.
                const qint64 n = qMin<qint64>(64 * 1024, stop - at);
                // With 49 pieces the pause stretches the whole blob to at least 735 ms, which
                // leaves a test time to act while the transfer is still running.
                if (slow)
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                // A failed write, for instance after the client cancelled, returns false and so
                // ends the response.
                return sink.write(blob.constData() + at, size_t(n));
            });
        });
    }
    // Returns a copy taken under the lock, so the caller can go through it while further requests
    // arrive.
    QList<QString> rangeHeaders() {
        std::lock_guard lock(mutex);
        return ranges;
    }
};

// Starts a download, waits until some bytes arrived, cancels it with resume data.
QByteArray downloadHalfAndCancel(const URLSessionPtr &session, const URLRequest &request) {
    // The callbacks write to locals of this function, so it returns after waiting for both the
    // resume data and the task's completion.
    TaskOutcome first;
    auto task = session->downloadTask(request, first.downloadCompletion());
    task->resume();
    // More than 512 KiB of about 3 MiB, so there is something to keep and something left to fetch.
    // The server has to be slow here, or the transfer could be over before the cancel.
    EXPECT_TRUE(tests::spinUntil([&] { return task->countOfBytesReceived() > 512 * 1024; }, std::chrono::seconds(20)));
    std::atomic<bool> gotData{false};
    QByteArray resumeData;
    // The bytes are stored before the flag is set; whoever sees the flag true therefore reads
    // finished resume data.
    task->cancelByProducingResumeData([&](const QByteArray &data) {
        resumeData = data;
        gotData = true;
    });
    EXPECT_TRUE(tests::spinUntil([&] { return gotData.load() && first.isDone(); }));
    // Cancelling with resume data still ends the task's own completion in the cancelled error; the
    // data comes through the separate callback.
    EXPECT_EQ(first.errorCode(), URLErrorCancelled);
    return resumeData;
}

// For tests that need no headers of their own. It counts on `slow` still having its initial value
// of true.
QByteArray downloadHalfAndCancel(const URLSessionPtr &session, BlobServer &blob) {
    return downloadHalfAndCancel(session, URLRequest(blob.server.url("/blob")));
}

// The task is made without a completion, so the result is seen through the delegate: the file's
// content as it was during the finish callback, and the progress reports.
TEST(URLSessionDownloadTest, DownloadsToATemporaryFileWithThrottledProgress) {
    BlobServer blob;
    blob.slow = false;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    auto task = session->downloadTask(blob.server.url("/blob"));
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->isCompleted(); }, std::chrono::seconds(30)));
    std::lock_guard lock(delegate->mutex);
    EXPECT_FALSE(delegate->completionError.has_value());
    EXPECT_EQ(crypto::sha1(delegate->finishedContent), crypto::sha1(blob.blob));
    // The file is gone once the delegate returned (it did not move it).
    EXPECT_FALSE(delegate->finishedLocation.isEmpty());
    EXPECT_FALSE(QFile::exists(delegate->finishedLocation));
    // Each report is a running total, not the size of a step: they rise strictly and end at the
    // blob's size. With 3158073 / 65536 = 48 as the bound below, at most 47 reports may come.
    ASSERT_FALSE(delegate->written.isEmpty());
    EXPECT_EQ(delegate->written.last(), blob.blob.size());
    for (qsizetype i = 1; i < delegate->written.size(); ++i)
        EXPECT_GT(delegate->written[i], delegate->written[i - 1]);
    // Progress is batched, not one event per network read.
    EXPECT_LT(delegate->written.size(), blob.blob.size() / (64 * 1024));
    EXPECT_EQ(task->countOfBytesReceived(), blob.blob.size());
}

// An HTTP error status is not a failed transfer: the 404 ends with error code 0, its status can be
// read from the response, and its body arrives as a file like any other.
TEST(URLSessionDownloadTest, CompletionSeesTheFileAndErrorStatusBodiesAreDownloadedToo) {
    BlobServer blob;
    blob.slow = false;
    blob.server.on("GET", "/missing", tests::StubReply{404, {}, "not here", "application/octet-stream"});
    auto session = URLSession::create(tests::testConfiguration());
    TaskOutcome ok;
    session->downloadTask(blob.server.url("/blob"), ok.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return ok.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(ok.errorCode(), 0);
    EXPECT_TRUE(ok.fileExistedInCompletion);
    EXPECT_EQ(ok.fileContent.size(), blob.blob.size());
    // Removal of the file may come a moment after the completion has run, so its absence is waited
    // for rather than checked once.
    EXPECT_TRUE(tests::spinUntil([&] { return !QFile::exists(ok.location); }));

    TaskOutcome missing;
    session->downloadTask(blob.server.url("/missing"), missing.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return missing.isDone(); }));
    EXPECT_EQ(missing.errorCode(), 0);
    EXPECT_EQ(missing.status(), 404);
    EXPECT_EQ(missing.fileContent, QByteArray("not here"));
}

TEST(URLSessionDownloadTest, ResumeDataContinuesWithARangeRequest) {
    BlobServer blob;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    // Runs while the server is still slow; the speed is changed further down, once the partial
    // file exists.
    const QByteArray resumeData = downloadHalfAndCancel(session, blob);
    ASSERT_FALSE(resumeData.isEmpty());
    const auto info = parseDownloadResumeData(resumeData);
    ASSERT_TRUE(info.has_value());
    // Strictly between nothing and everything; at either end the continuation below would not show
    // that two parts are joined.
    EXPECT_GT(info->bytesReceived, 0);
    EXPECT_LT(info->bytesReceived, blob.blob.size());
    EXPECT_TRUE(QFile::exists(info->partialFilePath));
    EXPECT_EQ(info->etag, QStringLiteral("\"v1\""));

    blob.slow = false;
    TaskOutcome second;
    session->downloadTaskWithResumeData(resumeData, second.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return second.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(second.errorCode(), 0);
    EXPECT_EQ(second.status(), 206);
    EXPECT_EQ(crypto::sha1(second.fileContent), crypto::sha1(blob.blob));
    const auto ranges = blob.rangeHeaders();
    // Exactly two requests: the continuation was accepted at its first try. Offsets start at 0, so
    // the count of bytes held is also the position of the first missing one: with 589824 bytes on
    // disk the header reads "bytes=589824-".
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_TRUE(ranges[0].isEmpty());
    EXPECT_EQ(ranges[1], QStringLiteral("bytes=%1-").arg(info->bytesReceived));
    {
        std::lock_guard lock(blob.mutex);
        // If-Range asks a server to honour the range only while the resource still has this ETag,
        // and to send the whole of it otherwise. The blob server just records the value.
        EXPECT_EQ(blob.ifRanges.value(1), QStringLiteral("\"v1\""));
    }
    std::lock_guard lock(delegate->mutex);
    // The delegate is told once, with the offset at which the continuation took over.
    EXPECT_EQ(delegate->resumedAt, QList<qint64>{info->bytesReceived});
}

// A continuation answered with an error page (an expired address) leaves the partial file as it
// was and ends in an error under that status, with resume data for the bytes on disk; that resume
// data continues at a new address of the same resource.
TEST(URLSessionDownloadTest, ARefusedContinuationKeepsThePartialFileForANewAddress) {
    BlobServer blob;
    auto session = URLSession::create(tests::testConfiguration());
    const QByteArray resumeData = downloadHalfAndCancel(session, blob);
    const auto info = parseDownloadResumeData(resumeData);
    ASSERT_TRUE(info.has_value());
    QFile partial(info->partialFilePath);
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    // Kept in memory to be compared with the file after the refusal; a few bytes of the HTML page
    // in it would ruin the later continuation.
    const QByteArray before = partial.readAll();
    partial.close();
    // The file may hold more than the resume data counts, so the checks below go by the file's
    // size, not by `bytesReceived`.
    ASSERT_GE(before.size(), info->bytesReceived);

    blob.slow = false;
    blob.mode = RangeMode::Refused;
    TaskOutcome refused;
    session->downloadTaskWithResumeData(resumeData, refused.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return refused.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(refused.errorCode(), URLErrorBadServerResponse);
    ASSERT_TRUE(refused.error);
    // The failed continuation carries the server's status in the error's userInfo, which lets a
    // caller tell an expired address from a lost connection.
    EXPECT_EQ(refused.error->userInfo.value(kURLSessionTaskHTTPStatus).toInt(), 403);
    // Resume data comes with this error too. It names the same partial file but counts what is on
    // disk now, and that size is the offset of the next range.
    const QByteArray again = refused.error->userInfo.value(kURLSessionDownloadTaskResumeData).toByteArray();
    const auto kept = parseDownloadResumeData(again);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->partialFilePath, info->partialFilePath);
    EXPECT_EQ(kept->bytesReceived, before.size());
    EXPECT_EQ(kept->expectedTotalBytes, info->expectedTotalBytes);
    EXPECT_EQ(kept->etag, QStringLiteral("\"v1\""));
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    EXPECT_EQ(partial.readAll(), before) << "the page was not written into it";
    partial.close();

    // The query makes a different URL while the path still leads to the same handler, which stands
    // for a renewed link to the same resource.
    const QUrl renewed = blob.server.url("/blob?t=2");
    // Input that is not resume data gives empty bytes back, not data with just the address filled
    // in.
    EXPECT_TRUE(resumeDataForAddress("not resume data", renewed).isEmpty());
    const QByteArray moved = resumeDataForAddress(again, renewed);
    // If `moved` cannot be parsed, value_or supplies a default record whose URL differs from
    // `renewed`, so the test stops here with a failure instead of reading an empty optional.
    ASSERT_EQ(parseDownloadResumeData(moved).value_or(DownloadResumeInfo()).url, renewed);
    blob.mode = RangeMode::Honour;
    TaskOutcome continued;
    session->downloadTaskWithResumeData(moved, continued.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return continued.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(continued.errorCode(), 0);
    EXPECT_EQ(continued.status(), 206);
    EXPECT_EQ(crypto::sha1(continued.fileContent), crypto::sha1(blob.blob));
    EXPECT_EQ(blob.rangeHeaders().last(), QStringLiteral("bytes=%1-").arg(before.size()));
}

// Both replies begin at byte 0 although the client asked for a later offset. Appending either to
// the partial file would corrupt it, so the download has to start the file anew.
TEST(URLSessionDownloadTest, ServerThatIgnoresTheRangeOrMisplacesItRestartsFromZero) {
    for (RangeMode mode : {RangeMode::IgnoreWith200, RangeMode::WrongStart}) {
        SCOPED_TRACE(mode == RangeMode::IgnoreWith200 ? "200 to a range request" : "206 at the wrong start");
        BlobServer blob;
        auto session = URLSession::create(tests::testConfiguration());
        const QByteArray resumeData = downloadHalfAndCancel(session, blob);
        ASSERT_FALSE(resumeData.isEmpty());
        blob.slow = false;
        // Set after the first half has been fetched, so just the continuation meets the odd
        // answer.
        blob.mode = mode;
        TaskOutcome second;
        session->downloadTaskWithResumeData(resumeData, second.downloadCompletion())->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return second.isDone(); }, std::chrono::seconds(30)));
        EXPECT_EQ(second.errorCode(), 0);
        // A partial file left in front of a complete body would show up here as a file that is too
        // long.
        EXPECT_EQ(second.fileContent.size(), blob.blob.size());
        EXPECT_EQ(crypto::sha1(second.fileContent), crypto::sha1(blob.blob));
        const auto ranges = blob.rangeHeaders();
        // A 200 already brings the whole file and is used as it is, which makes two requests. A
        // 206 at the wrong start is given up, and a third request without a Range fetches the
        // file.
        if (mode != RangeMode::IgnoreWith200) {
            // The misplaced range was dropped and the whole file fetched again without a Range.
            ASSERT_EQ(ranges.size(), 3);
            EXPECT_FALSE(ranges[1].isEmpty());
            EXPECT_TRUE(ranges[2].isEmpty());
        } else {
            ASSERT_EQ(ranges.size(), 2);
        }
    }
}

// The body's SHA-1 is given only when the task wrote the whole file itself, and then it is that
// of the file: a continuation of a partial file has none; a continuation the server answers with
// the whole resource (or that is sent again without a range) has the whole file's.
TEST(URLSessionDownloadTest, BodyHashIsTheWholeFilesOrNone) {
    // `asked` is what goes to setHashesBody, `continued` chooses between resume data and a fresh
    // task, `mode` is the server's answer to the continuation, and `hashed` says whether a SHA-1
    // is expected at the end.
    struct Case {
        const char *name;
        bool asked;
        bool continued;
        RangeMode mode;
        bool hashed;
    };
    const Case cases[] = {
        {"fresh, asked", true, false, RangeMode::Honour, true},
        {"fresh, not asked", false, false, RangeMode::Honour, false},
        {"continued at the offset", true, true, RangeMode::Honour, false},
        {"continued, answered 200", true, true, RangeMode::IgnoreWith200, true},
        {"continued, 206 at the wrong start", true, true, RangeMode::WrongStart, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlobServer blob;
        auto session = URLSession::create(tests::testConfiguration());
        URLSessionDownloadTaskPtr task;
        TaskOutcome outcome;
        if (c.continued) {
            const QByteArray resumeData = downloadHalfAndCancel(session, blob);
            ASSERT_FALSE(resumeData.isEmpty());
            blob.mode = c.mode;
            task = session->downloadTaskWithResumeData(resumeData, outcome.downloadCompletion());
        } else {
            task = session->downloadTask(URLRequest(blob.server.url("/blob")), outcome.downloadCompletion());
        }
        // Comes after both branches, because the first half of a continued case needs the slow
        // server.
        blob.slow = false;
        // Asked for before resume, so that the task knows it from the first byte; a hash begun
        // later could not cover the whole file.
        task->setHashesBody(c.asked);
        task->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(30)));
        // The file itself has to be right first, since the blob's SHA-1 is the yardstick for the
        // task's hash below.
        ASSERT_EQ(outcome.errorCode(), 0);
        ASSERT_EQ(crypto::sha1(outcome.fileContent), crypto::sha1(blob.blob));
        if (c.hashed) {
            // Compared as an optional, so a missing hash fails the check instead of being
            // dereferenced.
            EXPECT_EQ(task->bodySHA1(), std::optional<QByteArray>(crypto::sha1(blob.blob)));
        } else {
            EXPECT_FALSE(task->bodySHA1().has_value());
        }
    }
}

TEST(URLSessionDownloadTest, ResumeDataWithAMissingPartialFileStartsOverAndBadDataFails) {
    BlobServer blob;
    auto session = URLSession::create(tests::testConfiguration());
    const QByteArray resumeData = downloadHalfAndCancel(session, blob);
    const auto info = parseDownloadResumeData(resumeData);
    ASSERT_TRUE(info.has_value());
    // The resume data still counts several hundred KiB, but nothing is left on disk to append to;
    // a range request now would yield a file without its beginning.
    ASSERT_TRUE(QFile::remove(info->partialFilePath));
    blob.slow = false;
    TaskOutcome second;
    session->downloadTaskWithResumeData(resumeData, second.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return second.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(second.errorCode(), 0);
    EXPECT_EQ(crypto::sha1(second.fileContent), crypto::sha1(blob.blob));
    EXPECT_TRUE(blob.rangeHeaders().value(1).isEmpty());

    TaskOutcome bad;
    // Unreadable resume data still gives a task that can be resumed; the failure arrives through
    // its completion like other errors.
    session->downloadTaskWithResumeData("not resume data", bad.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return bad.isDone(); }));
    EXPECT_NE(bad.errorCode(), 0);
}

TEST(URLSessionDownloadTest, FailedDownloadCarriesResumeDataInItsError) {
    StubServer server;
    server.onRaw("GET", "/drop", [](const httplib::Request &, httplib::Response &res) {
        // The reply announces 1000000 bytes but the provider delivers three chunks, at offsets 0,
        // 100000 and 200000, and returns false at 300000. The connection thus closes with 700000
        // bytes owing.
        res.set_content_provider(1000000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset >= 300000)
                return false;
            std::string chunk(100000, 'q');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    auto session = URLSession::create(tests::testConfiguration());
    TaskOutcome out;
    session->downloadTask(server.url("/drop"), out.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return out.isDone(); }));
    EXPECT_EQ(out.errorCode(), URLErrorNetworkConnectionLost);
    const QByteArray resumeData = out.error->userInfo.value(kURLSessionDownloadTaskResumeData).toByteArray();
    const auto info = parseDownloadResumeData(resumeData);
    ASSERT_TRUE(info.has_value());
    // How many of the 300000 bytes arrived before the break is not fixed, so the test asks for
    // some bytes and then holds the file to that count.
    EXPECT_GT(info->bytesReceived, 0);
    QFile partial(info->partialFilePath);
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    // The partial file is exactly as long as the resume data says and has nothing but the sent
    // bytes in it.
    EXPECT_EQ(partial.readAll(), QByteArray(info->bytesReceived, 'q'));
    // The partial file outlives the failed task so that it can be continued; as no task here does
    // so, the test deletes it.
    partial.remove();
}

TEST(URLSessionDownloadTest, UploadFromFileSendsTheFileWithProgress) {
    StubServer server;
    QByteArray received;
    std::mutex mutex;
    server.on("PUT", "/part", [&](const tests::RecordedRequest &request) {
        std::lock_guard lock(mutex);
        received = request.body;
        return tests::StubReply{200, {{"ETag", "\"abc\""}}, ""};
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    const QByteArray content = crypto::randomBytes(2 * 1024 * 1024 + 7);
    {
        // The inner scope closes the file, which flushes it, before the upload task looks at its
        // size.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    URLRequest request(server.url("/part"));
    request.httpMethod = QStringLiteral("PUT");
    TaskOutcome out;
    auto task = session->uploadTaskFromFile(request, path, out.dataCompletion());
    // Known before resume: the length is taken from the file when the task is made, not when
    // sending starts.
    EXPECT_EQ(task->countOfBytesExpectedToSend(), content.size());
    task->resume();
    // Waits for the completion and for the delegate, because both are examined below.
    ASSERT_TRUE(tests::spinUntil([&] { return out.isDone() && delegate->isCompleted(); }, std::chrono::seconds(30)));
    EXPECT_EQ(out.errorCode(), 0);
    EXPECT_EQ(out.response->valueForHTTPHeaderField(QStringLiteral("ETag")), QStringLiteral("\"abc\""));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(crypto::sha1(received), crypto::sha1(content));
    }
    std::lock_guard lock(delegate->mutex);
    ASSERT_FALSE(delegate->sent.isEmpty());
    // The reports are running totals, so the last one equals the file's length, 2097159 bytes.
    EXPECT_EQ(delegate->sent.last(), content.size());
    EXPECT_EQ(task->countOfBytesSent(), content.size());

    TaskOutcome missing;
    // A file that does not exist is reported through the completion; making and resuming the task
    // still go through.
    session->uploadTaskFromFile(request, dir.filePath(QStringLiteral("nope")), missing.dataCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return missing.isDone(); }));
    EXPECT_NE(missing.errorCode(), 0);
}

TEST(URLSessionDownloadTest, UploadFromBytesSendsThem) {
    StubServer server;
    QByteArray received;
    std::mutex mutex;
    server.on("POST", "/up", [&](const tests::RecordedRequest &request) {
        std::lock_guard lock(mutex);
        received = request.body;
        return tests::StubReply::json("{}");
    });
    auto session = URLSession::create(tests::testConfiguration());
    URLRequest request(server.url("/up"));
    request.httpMethod = QStringLiteral("POST");
    TaskOutcome out;
    // Takes the body from memory, with no delegate in the session: the completion alone is enough
    // for an upload.
    session->uploadTask(request, "payload bytes", out.dataCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return out.isDone(); }));
    EXPECT_EQ(out.errorCode(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, QByteArray("payload bytes"));
}

} // namespace

TEST(URLSessionDownloadTest, ResumeDataHoldsNoCredentialsAndTheContinuationSendsFreshOnes) {
    BlobServer blob;
    auto session = URLSession::create(tests::testConfiguration());
    URLRequest request(blob.server.url("/blob"));
    // Credentials set by the caller go out with the first request; the resume data, which may be
    // stored, has to leave them out.
    request.headers.set(QStringLiteral("Cookie"), QStringLiteral("session=old-secret"));
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer old-token"));
    request.headers.set(QStringLiteral("X-Kept"), QStringLiteral("kept"));
    const QByteArray resumeData = downloadHalfAndCancel(session, request);
    ASSERT_FALSE(resumeData.isEmpty());
    // QDataStream writes text as big-endian UTF-16.
    const auto utf16 = [](const QString &text) {
        // Turns each character into two bytes, high byte first: 'o' (U+006F) becomes 00 6F, so
        // "old-secret" is searched for as 20 bytes.
        QByteArray bytes;
        for (const QChar c : text)
            bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        return bytes;
    };
    EXPECT_FALSE(resumeData.contains(utf16(QStringLiteral("old-secret"))));
    EXPECT_FALSE(resumeData.contains(utf16(QStringLiteral("old-token"))));
    // An ordinary header does survive. This also proves the search: with a wrong encoding the two
    // checks above would pass without meaning anything.
    EXPECT_TRUE(resumeData.contains(utf16(QStringLiteral("kept"))));

    blob.slow = false;
    TaskOutcome second;
    HTTPHeaders fresh;
    fresh.set(QStringLiteral("Cookie"), QStringLiteral("session=new"));
    // This overload takes headers for the continuation beside the resume data; the cookie left out
    // of the data is supplied here anew.
    session->downloadTaskWithResumeData(resumeData, fresh, second.downloadCompletion())->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return second.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(second.errorCode(), 0);
    EXPECT_EQ(crypto::sha1(second.fileContent), crypto::sha1(blob.blob));
    std::lock_guard lock(blob.mutex);
    ASSERT_EQ(blob.cookies.size(), 2);
    // The first entry shows that the old cookie really was sent, so its absence from the resume
    // data is not just because it never took part.
    EXPECT_EQ(blob.cookies[0], QStringLiteral("session=old-secret"));
    EXPECT_EQ(blob.cookies[1], QStringLiteral("session=new"));
}

// A process killed while downloading leaves its partial file with more bytes than the resume data
// it saved last counted (or the whole file): the continuation asks for what follows the file.
TEST(URLSessionDownloadTest, ResumeDataTakenWhileRunningContinuesAfterWhatThePartialFileHolds) {
    struct Row {
        const char *name;
        bool completeThePartialFile; // the process died after the last byte
    };
    for (const Row &row : {Row{"partial file ahead of the resume data", false}, Row{"partial file already whole", true}}) {
        SCOPED_TRACE(row.name);
        BlobServer blob;
        QTemporaryDir folder;
        auto session = URLSession::create(tests::testConfiguration());
        TaskOutcome first;
        // The test does not create "/partials" beforehand; the partial file is expected inside it
        // all the same.
        auto task = session->downloadTaskIntoFolder(URLRequest(blob.server.url("/blob")), folder.path() + "/partials",
                                                    first.downloadCompletion());
        task->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return task->countOfBytesReceived() > 256 * 1024; }, std::chrono::seconds(20)));
        std::atomic<bool> gotSnapshot{false};
        QByteArray snapshot;
        // Unlike cancelByProducingResumeData, this leaves the task running, so the snapshot is
        // soon behind the file.
        task->produceResumeData([&](const QByteArray &data) {
            snapshot = data;
            gotSnapshot = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return gotSnapshot.load(); }));
        const auto info = parseDownloadResumeData(snapshot);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(QFileInfo(info->partialFilePath).absolutePath(), QFileInfo(folder.path() + "/partials").absoluteFilePath());
        EXPECT_EQ(info->expectedTotalBytes, -1); // chunked: the total is not known
        // The task went on after the snapshot.
        const qint64 counted = info->bytesReceived;
        // 128 KiB past the snapshot makes sure that the file on disk ends up larger than the count
        // in the old resume data.
        ASSERT_TRUE(tests::spinUntil([&] { return task->countOfBytesReceived() > counted + 128 * 1024; },
                                     std::chrono::seconds(20)));
        EXPECT_EQ(task->state(), URLSessionTask::State::Running);
        // Stopped as a kill would: the partial file stays (cancelled with resume data, not used).
        std::atomic<bool> stopped{false};
        task->cancelByProducingResumeData([&](const QByteArray &) { stopped = true; });
        ASSERT_TRUE(tests::spinUntil([&] { return stopped.load() && first.isDone(); }));
        // Overwrites the file from its start with the whole blob; the inner scope closes it, so
        // the size read next is the full one.
        if (row.completeThePartialFile) {
            QFile partial(info->partialFilePath);
            ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
            partial.seek(0);
            partial.write(blob.blob);
        }
        const qint64 onDisk = QFileInfo(info->partialFilePath).size();
        EXPECT_GT(onDisk, counted);

        blob.slow = false;
        TaskOutcome second;
        // Uses the old snapshot, not the data from the cancel, so that the count in it and the
        // file's size differ.
        session->downloadTaskWithResumeData(snapshot, second.downloadCompletion())->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return second.isDone(); }, std::chrono::seconds(30)));
        EXPECT_EQ(second.errorCode(), 0);
        EXPECT_EQ(crypto::sha1(second.fileContent), crypto::sha1(blob.blob));
        const auto ranges = blob.rangeHeaders();
        ASSERT_GE(ranges.size(), 2);
        // The offset follows the file's size, not the smaller count in the snapshot; asking from
        // the latter would fetch bytes that are already there.
        EXPECT_EQ(ranges[1], QStringLiteral("bytes=%1-").arg(onDisk));
        // For the whole file the request is "bytes=3158073-", while the last valid offset is
        // 3158072. The handler's body for it is empty, and a third request without a Range
        // follows.
        if (row.completeThePartialFile) {
            // Without a known total a whole file asks past its end; the answer does not continue
            // it, and the file is fetched again.
            ASSERT_EQ(ranges.size(), 3);
            EXPECT_TRUE(ranges[2].isEmpty());
        } else {
            EXPECT_EQ(ranges.size(), 2);
        }
        std::lock_guard lock(blob.mutex);
        EXPECT_EQ(blob.ifRanges.value(1), QStringLiteral("\"v1\""));
    }
}

// Takes resume data while a 404 page is coming in. Its bytes are counted as received, but
// continuing them would join an error page to the real resource, so the data has to be empty.
TEST(URLSessionDownloadTest, ResumeDataIsOnlyProducedForTheResourcesBytes) {
    StubServer server;
    server.onRaw("GET", "/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink &sink) {
            // 4 MiB in pieces of 64 KiB with 15 ms before each takes about a second, long enough
            // for the checks below to find the task still running.
            if (offset >= 4 * 1024 * 1024) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            const std::string page(64 * 1024, 'x');
            return sink.write(page.data(), page.size());
        });
    });
    auto session = URLSession::create(tests::testConfiguration());
    QTemporaryDir folder;
    TaskOutcome out;
    auto task = session->downloadTaskIntoFolder(URLRequest(server.url("/missing")), folder.path(), out.downloadCompletion());
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return task->countOfBytesReceived() > 128 * 1024; }, std::chrono::seconds(20)));
    // The error page is written into the folder named, but it is no part of the resource.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    std::atomic<bool> answered{false};
    // Starts as something other than empty, so an empty value afterwards must have come from the
    // callback.
    QByteArray data = "unset";
    task->produceResumeData([&](const QByteArray &d) {
        data = d;
        answered = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return answered.load(); }));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(task->state(), URLSessionTask::State::Running);
    // A plain cancel keeps nothing: the file in the folder is removed, perhaps shortly after the
    // completion, hence the wait on the folder.
    task->cancel();
    ASSERT_TRUE(tests::spinUntil([&] { return out.isDone(); }));
    EXPECT_TRUE(tests::spinUntil([&] { return QDir(folder.path()).entryList(QDir::Files).isEmpty(); }));
}

// A ranged write task writes the range it asked for at its offsets, and nothing of a reply that
// does not answer it.
TEST(URLSessionDownloadTest, RangedWriteTasksWriteOnlyTheRangeAskedFor) {
    // `written` tells whether the reply answers the range, and so whether the target file should
    // change at all.
    struct Row {
        const char *name;
        RangeMode mode;
        bool written;
    };
    for (const Row &row : {Row{"206 for the range", RangeMode::Honour, true},
                           Row{"200 with the whole file", RangeMode::IgnoreWith200, false},
                           Row{"206 at another start", RangeMode::WrongStart, false},
                           Row{"206 of another total", RangeMode::WrongTotal, false}}) {
        SCOPED_TRACE(row.name);
        BlobServer blob;
        blob.slow = false;
        blob.mode = row.mode;
        const qint64 size = blob.blob.size();
        QTemporaryDir folder;
        const QString path = folder.path() + "/target.bin";
        // The target begins as dots at the blob's full size, so a byte written outside the range,
        // or from a rejected reply, shows up in the comparison.
        const QByteArray filler(size, '.');
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(filler);
        }
        auto delegate = std::make_shared<RecordingDelegate>();
        auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
        // Both ends are inclusive, so the range covers 2500000 - 1000001 + 1 = 1500000 bytes.
        const qint64 first = 1000001, last = 2500000;
        auto task = session->rangedWriteTask(URLRequest(blob.server.url("/blob")), RangedWriteTarget{path, first, last, size});
        task->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return delegate->isCompleted(); }, std::chrono::seconds(30)));
        // Exactly one request in all four rows: a reply that does not fit is not followed by
        // another try without a Range, as it is for a download.
        EXPECT_EQ(blob.rangeHeaders(), QList<QString>{QStringLiteral("bytes=1000001-2500000")});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // Builds the wanted file from the filler, with the blob's bytes put in at the range's own
        // offsets when the reply fits.
        QByteArray expected = filler;
        if (row.written)
            expected.replace(first, last - first + 1, blob.blob.mid(first, last - first + 1));
        EXPECT_TRUE(content == expected);
        std::lock_guard lock(delegate->mutex);
        // A reply that does not answer the range is no error of the task; the caller can tell from
        // the missing write reports.
        EXPECT_FALSE(delegate->completionError.has_value());
        EXPECT_EQ(delegate->responseStatus, row.mode == RangeMode::IgnoreWith200 ? 200 : 206);
        EXPECT_TRUE(delegate->receivedData.isEmpty()); // the body went to the file, or nowhere
        if (row.written) {
            ASSERT_FALSE(delegate->writtenToFile.isEmpty());
            // The reports count bytes of the range, not positions in the file: the last is
            // 1500000, not 2500000.
            EXPECT_EQ(delegate->writtenToFile.last(), last - first + 1);
            for (qsizetype i = 1; i < delegate->writtenToFile.size(); ++i)
                EXPECT_GT(delegate->writtenToFile[i], delegate->writtenToFile[i - 1]);
        } else {
            EXPECT_TRUE(delegate->writtenToFile.isEmpty());
        }
    }
}

// The server answers the range 0 to 99 properly, so what fails is opening the target. The task has
// to end in the file error and must not leave a new file behind.
TEST(URLSessionDownloadTest, ARangedWriteThatCannotWriteFailsWithCannotWriteToFile) {
    BlobServer blob;
    blob.slow = false;
    QTemporaryDir folder;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    // The target is not there (a ranged write never creates its file).
    auto task = session->rangedWriteTask(URLRequest(blob.server.url("/blob")),
                                         RangedWriteTarget{folder.path() + "/missing.bin", 0, 99, blob.blob.size()});
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->isCompleted(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(QFile::exists(folder.path() + "/missing.bin"));
    std::lock_guard lock(delegate->mutex);
    // Asserted before the code is read, because an empty optional must not be dereferenced.
    ASSERT_TRUE(delegate->completionError.has_value());
    EXPECT_EQ(delegate->completionError->code, URLErrorCannotWriteToFile);
}
