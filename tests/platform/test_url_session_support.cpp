/*
 * Collects what a URL session reports, on whatever thread it reports, so that a test can check it
 * from its own thread. TaskOutcome hands out completion closures that fill it in, and
 * RecordingDelegate does the same for delegate calls. Both write under their own mutex, and their
 * small query methods take that same mutex. runDataTask ties this together: it creates the task,
 * resumes it and waits until the outcome is done.
 */
#include "tests/platform/test_url_session_support.h"

#include "platform/cookie_store.h"
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace tests {

using namespace platform;

URLSession::DataCompletion TaskOutcome::dataCompletion() {
    // The closure holds a bare pointer to this outcome, so the TaskOutcome must stay alive until
    // the completion has run.
    return [this](const QByteArray &d, const URLResponsePtr &r, const OptionalError &e) {
        std::lock_guard lock(mutex);
        data = d;
        response = r;
        error = e;
        thread = QThread::currentThread();
        onMainThread = thread == QCoreApplication::instance()->thread();
        // Set under the same lock as the other fields, so whoever sees isDone() return true finds
        // the rest filled in.
        done = true;
    };
}

URLSession::DownloadCompletion TaskOutcome::downloadCompletion() {
    return [this](const QString &path, const URLResponsePtr &r, const OptionalError &e) {
        std::lock_guard lock(mutex);
        location = path;
        // Read before the handler returns, so the content can still be checked if the file is
        // moved or removed afterwards.
        QFile f(path);
        fileExistedInCompletion = !path.isEmpty() && f.exists();
        if (f.open(QIODevice::ReadOnly))
            fileContent = f.readAll();
        response = r;
        error = e;
        thread = QThread::currentThread();
        onMainThread = thread == QCoreApplication::instance()->thread();
        done = true;
    };
}

bool TaskOutcome::isDone() {
    std::lock_guard lock(mutex);
    return done;
}

// 0 stands for no response at all.
int TaskOutcome::status() {
    std::lock_guard lock(mutex);
    return response ? response->statusCode : 0;
}

int TaskOutcome::errorCode() {
    std::lock_guard lock(mutex);
    return error ? error->code : 0;
}

void RecordingDelegate::taskWillPerformHTTPRedirection(URLSession &, URLSessionTask &, const URLResponse &,
                                                       const URLRequest &newRequest,
                                                       std::function<void(std::optional<URLRequest>)> handler) {
    bool refuse;
    {
        std::lock_guard lock(mutex);
        ++redirectsAsked;
        // Copied out so that the handler is called without the lock. The mutex is not recursive,
        // and a handler that led straight back into this delegate would deadlock.
        refuse = refuseRedirects;
    }
    handler(refuse ? std::nullopt : std::optional<URLRequest>(newRequest));
}

void RecordingDelegate::taskDidSendBodyData(URLSession &, URLSessionTask &, qint64, qint64 totalBytesSent, qint64) {
    std::lock_guard lock(mutex);
    // Keeps running totals, not chunk sizes: 10 bytes sent in two halves are recorded as 5, 10.
    sent.append(totalBytesSent);
}

void RecordingDelegate::taskDidCompleteWithError(URLSession &, URLSessionTask &, const OptionalError &error) {
    std::lock_guard lock(mutex);
    completed = true;
    completionError = error;
}

void RecordingDelegate::dataTaskDidReceiveData(URLSession &, URLSessionDataTask &, const QByteArray &data) {
    std::lock_guard lock(mutex);
    receivedData += data;
}

void RecordingDelegate::dataTaskDidReceiveResponse(URLSession &, URLSessionDataTask &, const URLResponse &response) {
    std::lock_guard lock(mutex);
    responseStatus = response.statusCode;
    ++responses;
}

void RecordingDelegate::dataTaskDidWriteToFile(URLSession &, URLSessionDataTask &, qint64 totalBytesWritten) {
    std::lock_guard lock(mutex);
    writtenToFile.append(totalBytesWritten);
}

void RecordingDelegate::downloadTaskDidWriteData(URLSession &, URLSessionDownloadTask &, qint64,
                                                 qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) {
    std::lock_guard lock(mutex);
    // `written` and `expected` grow together, so the same index in both belongs to the same event.
    written.append(totalBytesWritten);
    expected.append(totalBytesExpectedToWrite);
}

void RecordingDelegate::downloadTaskDidFinishDownloadingToURL(URLSession &, URLSessionDownloadTask &,
                                                              const QString &location) {
    std::lock_guard lock(mutex);
    finishedLocation = location;
    QFile f(location);
    if (f.open(QIODevice::ReadOnly))
        finishedContent = f.readAll();
}

void RecordingDelegate::downloadTaskDidResumeAtOffset(URLSession &, URLSessionDownloadTask &, qint64 fileOffset, qint64) {
    std::lock_guard lock(mutex);
    resumedAt.append(fileOffset);
}

bool RecordingDelegate::isCompleted() {
    std::lock_guard lock(mutex);
    return completed;
}

// Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void runDataTask(const URLSessionPtr &session, const URLRequest &request, TaskOutcome &outcome) {
    auto task = session->dataTask(request, outcome.dataCompletion());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(20)));
}

URLSessionConfiguration testConfiguration(double idleTimeoutSeconds) {
    URLSessionConfiguration c = URLSessionConfiguration::defaultConfiguration();
    // A new store for each configuration keeps cookies from passing between tests.
    c.HTTPCookieStorage = std::make_shared<CookieStore>();
    // The default of 10 seconds is below the 20 that runDataTask waits, leaving room for a stalled
    // request to end with its own error first.
    c.timeoutIntervalForRequest = idleTimeoutSeconds;
    return c;
}

} // namespace tests
