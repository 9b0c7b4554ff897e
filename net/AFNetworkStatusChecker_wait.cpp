// Waiting for a connection, and the usage counters.
#include "net/AFNetworkStatusChecker.h"

#include "platform/dispatch.h"

#include <QDate>

#include <chrono>

// One wait: finished exactly once, by the first fresh reading that passes the test or by the
// reading taken at the time-out.
struct AFNetworkStatusChecker::Wait {
    // Set with exchange(), so that of the timer, first-look and time-out checks just one reports,
    // even if two pass at once.
    std::atomic<bool> finished{false};
    std::mutex mutex;
    // Guarded by mutex. The timer's block holds this Wait through check and the Wait holds the
    // timer, so the pointer must be emptied when the wait ends, or the two would keep each other
    // alive.
    std::shared_ptr<platform::DispatchTimer> timer;
};

void AFNetworkStatusChecker::startWait(double timeout, std::function<bool(const AFNetworkStatusInfo &)> test,
                                       std::function<void(bool, const AFNetworkStatusInfo &)> finish)
{
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<AFNetworkStatusChecker> weakSelf = weak_from_this();
    // Shared by the timer, the first look and the time-out. It holds the checker weakly, so a long
    // wait does not keep it alive.
    auto check = [weakSelf, wait, test, finish](bool atTimeOut) {
        if (wait->finished.load())
            return;
        // Stays at its defaults if the checker is gone at the time-out: not connected and type 0,
        // so the test fails and the caller gets false.
        AFNetworkStatusInfo record;
        if (auto self = weakSelf.lock()) {
            record = self->readRecord();
            self->publish(record); // the wait keeps the published record fresh
        } else if (!atTimeOut) {
            return; // the checker is gone: the time-out ends the wait
        }
        const bool passed = test(record);
        // A failed look leaves the wait open for the next tick; at the time-out the result is
        // reported either way.
        if (!passed && !atTimeOut)
            return;
        if (wait->finished.exchange(true))
            return;
        std::shared_ptr<platform::DispatchTimer> timer;
        {
            std::lock_guard lock(wait->mutex);
            // Moving the pointer out breaks the cycle between Wait and timer; the cancel follows
            // with the lock released.
            timer = std::move(wait->timer);
        }
        if (timer)
            timer->cancel();
        platform::runOnMain([finish, passed, record] { finish(passed, record); });
    };
    auto timer = platform::DispatchTimer::create(m_networkQueue, std::chrono::seconds(1), [check] { check(false); });
    {
        // The timer is stored before it is resumed and before the first look is queued, so
        // whichever check ends the wait finds it to cancel.
        std::lock_guard lock(wait->mutex);
        wait->timer = timer;
    }
    timer->resume();
    m_networkQueue->async([check] { check(false); }); // the first look is at once
    // Seconds to whole milliseconds: 2.5 gives 2500, so looks come at about 0, 1 and 2 seconds and
    // the last at 2.5. A negative time-out counts as 0.
    const auto limit = std::chrono::milliseconds(qint64(std::max(0.0, timeout) * 1000.0));
    m_networkQueue->after(limit, [check] { check(true); });
}

void AFNetworkStatusChecker::waitForNetworkConnection(double timeout,
                                                      std::function<void(bool connected, qint64 connectionType)> completion)
{
    if (!completion)
        return;
    const AFNetworkStatusInfo info = getNetworkStatusInfo();
    if (info.isConnected) {
        // Already connected: the completion runs on the calling thread before this method returns,
        // while a wait reports through runOnMain.
        completion(true, info.connectionType);
        return;
    }
    startWait(
        timeout, [](const AFNetworkStatusInfo &record) { return record.isConnected; },
        [completion](bool connected, const AFNetworkStatusInfo &record) { completion(connected, record.connectionType); });
}

void AFNetworkStatusChecker::waitForWiFiConnection(double timeout, std::function<void(bool connected)> completion)
{
    if (!completion)
        return;
    if (getNetworkStatusInfo().connectionType == AFNetworkConnectionTypeWiFi) {
        completion(true);
        return;
    }
    startWait(
        timeout, [](const AFNetworkStatusInfo &record) { return record.connectionType == AFNetworkConnectionTypeWiFi; },
        [completion](bool connected, const AFNetworkStatusInfo &) { completion(connected); });
}

// ---- Usage ----------------------------------------------------------------------------------------

QString AFNetworkStatusChecker::todayDateString()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

void AFNetworkStatusChecker::recordDataTransfer(qint64 bytes, qint64 connectionType, const QString &direction)
{
    // For example yyyy-MM-dd_2_upload for Wi-Fi. The date is taken here, not on the queue, so the
    // bytes count for the day of the call.
    const QString key = QStringLiteral("%1_%2_%3").arg(todayDateString(), QString::number(connectionType), direction);
    // The map is changed on the network queue, where getNetworkUsageForTimeframe also reads it;
    // keep new uses there too. A new key starts at 0.
    m_networkQueue->async([weakSelf = weak_from_this(), key, bytes] {
        if (auto self = weakSelf.lock())
            self->m_networkUsageStats[key] += bytes;
    });
}

QVariantMap AFNetworkStatusChecker::getNetworkUsageForTimeframe(const QString &timeframe) const
{
    const QString today = todayDateString();
    const QString month = today.left(7); // "yyyy-MM"
    qint64 upload = 0, download = 0, total = 0;
    m_networkQueue->sync([&] {
        for (auto it = m_networkUsageStats.cbegin(); it != m_networkUsageStats.cend(); ++it) {
            const QString date = it.key().section(QLatin1Char('_'), 0, 0);
            // From the third field to the end, so a direction that itself has an underscore stays
            // whole.
            const QString direction = it.key().section(QLatin1Char('_'), 2);
            // A timeframe other than "today" or "month" passes both filters and sums up all stored
            // days.
            if (timeframe == QLatin1String("today") && date != today)
                continue;
            if (timeframe == QLatin1String("month") && !date.startsWith(month))
                continue;
            if (direction.compare(QLatin1String("upload"), Qt::CaseInsensitive) == 0)
                upload += it.value();
            else if (direction.compare(QLatin1String("download"), Qt::CaseInsensitive) == 0)
                download += it.value();
            // Other directions count here alone: upload 300, download 500 and 10 of another give a
            // total of 810.
            total += it.value();
        }
    });
    return {{QStringLiteral("upload"), upload}, {QStringLiteral("download"), download}, {QStringLiteral("total"), total}};
}

QVariantMap AFNetworkStatusChecker::getTodayNetworkUsage() const
{
    return getNetworkUsageForTimeframe(QStringLiteral("today"));
}

QVariantMap AFNetworkStatusChecker::getMonthlyNetworkUsage() const
{
    return getNetworkUsageForTimeframe(QStringLiteral("month"));
}
