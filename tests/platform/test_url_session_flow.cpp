// A data task whose delegate falls behind: the reply is not read on without bound, and every byte
// still arrives, in order.
#include "platform/crypto.h"
#include "platform/url_session.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <httplib.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace platform;

namespace {

// Has to stay a whole number of MiB, because the check at the end regenerates the body in 1 MiB
// steps and would otherwise hash bytes past its end.
constexpr qint64 kBody = 96LL * 1024 * 1024;
// Half the body. It both ends the wait early and serves as the bound the sent count must stay
// below.
constexpr qint64 kHeldBackBelow = 48LL * 1024 * 1024;

// Each byte depends only on its absolute position, so the server's 256 KiB pieces and the test's 1
// MiB pieces describe the same stream, while a lost or swapped piece changes the hash.
QByteArray bodyPiece(qint64 offset, qint64 length)
{
    QByteArray piece(length, Qt::Uninitialized);
    // The ULL factor makes the product unsigned, and the cast keeps the low eight bits: position 1
    // gives 2654435761 >> 13 = 324027, stored as 0xBB.
    for (qint64 i = 0; i < length; ++i)
        piece[i] = char(((offset + i) * 2654435761ULL) >> 13);
    return piece;
}

// Blocks in its first data event until released, then collects the body.
class SlowDelegate : public URLSessionDelegate {
public:
    void dataTaskDidReceiveData(URLSession &, URLSessionDataTask &, const QByteArray &data) override
    {
        {
            std::unique_lock lock(mutex);
            // The predicate lets later data events pass straight through once released, and also
            // covers a release that comes before the first event.
            cv.wait(lock, [&] { return released; });
        }
        hash.addData(data);
        received += data.size();
    }
    void taskDidCompleteWithError(URLSession &, URLSessionTask &, const OptionalError &e) override
    {
        // Stored before the atomic flag, since the test reads this plain field only after it has
        // seen done become true.
        error = e;
        done = true;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    QCryptographicHash hash{QCryptographicHash::Sha1};
    std::atomic<qint64> received{0};
    std::atomic<bool> done{false};
    OptionalError error;
};

TEST(URLSessionFlowTest, ASlowDelegateHoldsTheReplyBackAndGetsEveryByte)
{
    std::atomic<qint64> sent{0};
    tests::StubServer server;
    server.onRaw("GET", "/stream", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(kBody), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // Small steps keep the count fine-grained; httplib calls
                                     // again with the next offset until the announced length is
                                     // reached.
                                     const qint64 n = qMin<qint64>(qint64(length), 256 * 1024);
                                     const QByteArray piece = bodyPiece(qint64(offset), n);
                                     if (!sink.write(piece.constData(), size_t(n)))
                                         return false;
                                     // Counts what the sink accepted, which may still sit in
                                     // buffers and says nothing about what the delegate has
                                     // received.
                                     sent += n;
                                     return true;
                                 });
    });
    auto delegate = std::make_shared<SlowDelegate>();
    auto configuration = tests::testConfiguration(30);
    // All 96 MiB must arrive without an error, so no size ceiling may end this task.
    configuration.maximumDataTaskBodySize = 0;
    auto session = URLSession::create(configuration, nullptr, delegate);
    session->dataTask(server.url("/stream"))->resume();
    // Give the server every chance to run ahead of the blocked delegate.
    tests::spinUntil([&] { return sent.load() >= kHeldBackBelow; }, std::chrono::seconds(3));
    // Taken before the release, because afterwards the count climbs to the full body and proves
    // nothing.
    const qint64 sentWhileBlocked = sent.load();
    delegate->release();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->done.load(); }, std::chrono::seconds(60)));
    EXPECT_LT(sentWhileBlocked, kHeldBackBelow);
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(delegate->received.load(), kBody);
    QCryptographicHash expected(QCryptographicHash::Sha1);
    // 96 rounds of 1 MiB; SHA-1 over consecutive pieces equals the hash of the whole, however the
    // delegate's data was cut.
    for (qint64 at = 0; at < kBody; at += 1024 * 1024)
        expected.addData(bodyPiece(at, 1024 * 1024));
    EXPECT_EQ(delegate->hash.result(), expected.result());
}

} // namespace
