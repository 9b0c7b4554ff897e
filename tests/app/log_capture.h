/*
 * Records Qt log messages in memory so that a test can search them. The constructor installs a
 * process-wide message handler and makes the object the current one; the handler appends each
 * message to it, and the destructor puts the previous handler back. One mutex guards both the
 * current pointer and the stored lines, since messages may come from any thread. There is a single
 * current slot, so captures must not overlap.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace tests {

// Collects every log message (all categories, all threads) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        QStringList copy;
        for (const std::string &line : m_messages)
            copy << QString::fromStdString(line);
        return copy;
    }
    bool contains(const QString &fragment) const
    {
        // Searches a copy, so the lock is not held during the comparison.
        for (const QString &line : messages()) {
            if (line.contains(fragment))
                return true;
        }
        return false;
    }
    int count(const QString &fragment) const
    {
        int n = 0;
        for (const QString &line : messages())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    QString joined() const { return messages().join(QLatin1Char('\n')); }

private:
    // Messages are not passed on to the previous handler, so they do not reach the usual output
    // during a capture.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (instance())
            instance()->m_messages.push_back(message.toStdString());
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }

    QtMessageHandler m_previous = nullptr;
    // Plain strings: nothing is shared between the logging threads and the reader.
    std::vector<std::string> m_messages;
};

} // namespace tests
