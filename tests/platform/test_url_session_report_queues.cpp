// Where a task's reports run: the session's delegate queue, or a queue the task names.
#include "platform/operation_queue.h"
#include "platform/url_session.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace platform;
using tests::StubReply;
using tests::StubServer;
using tests::TaskOutcome;
using tests::runDataTask;

namespace {

// The same request runs under three choices of delegate queue. runDataTask fills `out` from inside
// the completion, so onMainThread tells where the completion ran, not where the test waited.
TEST(URLSessionTest, CompletionsRunOnTheDelegateQueue) {
    StubServer server;
    server.on("GET", "/x", StubReply::text("x"));
    {
        SCOPED_TRACE("own serial queue");
        auto session = URLSession::create(tests::testConfiguration());
        TaskOutcome out;
        runDataTask(session, URLRequest(server.url("/x")), out);
        EXPECT_FALSE(out.onMainThread);
    }
    {
        SCOPED_TRACE("queue of width 5");
        // Declared before the session, so this local queue is destroyed after the session
        // variable. The session gets only a pointer to it.
        OperationQueue queue(QStringLiteral("com.halvern.session"), 5);
        auto session = URLSession::create(tests::testConfiguration(), &queue);
        TaskOutcome out;
        runDataTask(session, URLRequest(server.url("/x")), out);
        EXPECT_FALSE(out.onMainThread);
        // The session is invalidated while the queue it reports on still exists.
        session->invalidateAndCancel();
    }
    {
        SCOPED_TRACE("main operation queue");
        auto session = URLSession::create(tests::testConfiguration(), OperationQueue::mainQueue());
        TaskOutcome out;
        runDataTask(session, URLRequest(server.url("/x")), out);
        EXPECT_TRUE(out.onMainThread);
    }
}

// Notes where each report of a task ran: on the main thread or not, in order.
class PlaceRecordingDelegate : public URLSessionDelegate {
public:
    void taskWillPerformHTTPRedirection(URLSession &, URLSessionTask &, const URLResponse &, const URLRequest &newRequest,
                                        std::function<void(std::optional<URLRequest>)> handler) override {
        // The completion handler notes into the same list, so redirect, completion and end of task
        // can be compared in one order.
        note(QStringLiteral("redirect"));
        // Passing the proposed request on unchanged lets the redirect go ahead. The task needs
        // this to reach /x and its 200.
        handler(newRequest);
    }
    void taskDidCompleteWithError(URLSession &, URLSessionTask &, const OptionalError &) override {
        note(QStringLiteral("complete"));
    }
    // The lock is needed because reports may come on another thread while the test polls seen().
    void note(const QString &what) {
        std::lock_guard lock(mutex);
        events << what + (QThread::currentThread() == qApp->thread() ? QStringLiteral("@main") : QStringLiteral("@other"));
    }
    // Hands out a copy made under the lock, so the caller can look at it while further reports are
    // being added.
    QStringList seen() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    QStringList events;
};

// /hop answers 302 to /x, so a single task yields a delegate call before its completion handler,
// the handler itself and a delegate call after it. Each case gives the session one queue and the
// task another, so a report sent to the wrong one shows in its suffix.
TEST(URLSessionTest, ATaskWithAReportQueueHearsEverythingThereInOrder) {
    StubServer server;
    server.on("GET", "/hop", StubReply{302, {{"Location", "/x"}}, ""});
    server.on("GET", "/x", StubReply::text("x"));
    OperationQueue ownQueue(QStringLiteral("reports"), 1);
    struct Case {
        const char *name;
        OperationQueue *delegateQueue; // null: the session's own
        OperationQueue *reportQueue;
        const char *place;
    };
    const Case cases[] = {
        {"session on its own queue, reports on main", nullptr, OperationQueue::mainQueue(), "@main"},
        {"session on main, reports on another queue", OperationQueue::mainQueue(), &ownQueue, "@other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<PlaceRecordingDelegate>();
        auto session = URLSession::create(tests::testConfiguration(), c.delegateQueue, delegate);
        std::atomic<bool> done{false};
        auto task = session->dataTask(URLRequest(server.url("/hop")), c.reportQueue,
                                      [&](const QByteArray &data, const URLResponsePtr &response, const OptionalError &error) {
                                          EXPECT_FALSE(error.has_value());
                                          EXPECT_EQ(data, QByteArray("x"));
                                          EXPECT_EQ(response ? response->statusCode : 0, 200);
                                          // Noted before `done` is set, so a true `done` means the
                                          // event is already in the list.
                                          delegate->note(QStringLiteral("completion"));
                                          done = true;
                                      });
        ASSERT_TRUE(task);
        task->resume();
        // Waits for three events rather than for `done`, which is set at the second one. Checking
        // then could miss the delegate's final "complete".
        ASSERT_TRUE(tests::spinUntil([&] { return delegate->seen().size() >= 3; }, std::chrono::seconds(20)));
        EXPECT_TRUE(done.load());
        const QString at = QString::fromLatin1(c.place);
        // For the first case this is "redirect@main completion@main complete@main".
        const QStringList expected{QStringLiteral("redirect") + at, QStringLiteral("completion") + at,
                                   QStringLiteral("complete") + at};
        // Comparing the joined text covers number, order and place at once, and a failure prints
        // both lists readably.
        EXPECT_EQ(delegate->seen().join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        session->invalidateAndCancel();
    }
}

} // namespace
