// Qt's log lines on standard error, written by a thread of their own.
#include "platform/log_output.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// How long the writer lets lines gather before it writes them. While lines keep coming the writer
// wakes once a period: a longer one costs the process fewer wake-ups (a busy upload logs a thousand
// lines a second), a shorter one shows each line sooner.
constexpr auto kGatherDelay = std::chrono::milliseconds(25);
// Past this many queued bytes the thread that logs writes them itself.
constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;

void writeAll(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to write: the lines are dropped, as a closed stream drops them
        data += n;
        left -= n;
    }
}

class LogOutput {
public:
    static LogOutput &instance()
    {
        // Never destroyed: lines may still come from other threads while the process exits.
        static LogOutput *output = new LogOutput;
        return *output;
    }

    void start()
    {
        std::thread([this] { run(); }).detach();
    }

    void queue(QByteArray line)
    {
        bool wake = false;
        bool full = false;
        {
            std::lock_guard lock(m_queueMutex);
            wake = m_queued.isEmpty() && m_writerWaiting;
            m_queued += line;
            full = m_queued.size() >= kMaxQueuedBytes;
        }
        if (full)
            flush();
        else if (wake)
            m_wake.notify_one();
    }

    // The queued lines, then this one.
    void writeAtOnce(const QByteArray &line)
    {
        std::lock_guard out(m_outputMutex);
        QByteArray pending = take();
        pending += line;
        writeAll(pending);
    }

    void flush()
    {
        // Taken and written under one lock, so that batches reach the stream in order.
        std::lock_guard out(m_outputMutex);
        writeAll(take());
    }

private:
    QByteArray take()
    {
        std::lock_guard lock(m_queueMutex);
        return std::exchange(m_queued, QByteArray());
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "LogOutput");
        std::unique_lock lock(m_queueMutex);
        for (;;) {
            m_writerWaiting = true;
            m_wake.wait(lock, [this] { return !m_queued.isEmpty(); });
            m_writerWaiting = false;
            lock.unlock();
            std::this_thread::sleep_for(kGatherDelay);
            flush();
            lock.lock();
        }
    }

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    QByteArray m_queued;
    bool m_writerWaiting = false;
    std::mutex m_outputMutex;
};

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString text = qFormatLogMessage(type, context, message);
    if (text.isNull())
        return;
    QByteArray line = text.toLocal8Bit();
    line += '\n';
    if (type == QtDebugMsg || type == QtInfoMsg)
        LogOutput::instance().queue(std::move(line));
    else
        LogOutput::instance().writeAtOnce(line);
}

} // namespace

void installBufferedLogOutput()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LogOutput::instance().start();
        std::atexit(flushLogOutput);
        qInstallMessageHandler(handleMessage);
    });
}

void flushLogOutput() { LogOutput::instance().flush(); }

void logLine(QtMsgType type, const QLoggingCategory &category, const QString &line)
{
    if (!category.isEnabled(type))
        return;
    const QMessageLogContext context(nullptr, 0, nullptr, category.categoryName());
    qt_message_output(type, context, line);
}

} // namespace platform
