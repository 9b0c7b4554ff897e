#pragma once

// What the cloud download tests share: the stand-in service with a signed-in user, a client of
// its own whose refresh timer runs on a clock the test moves, and ways to wait for its answers.
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"

#include "offline/AFOfflineManager.h"
#include "tools/standin/endpoints_offline.h"

#include <QStringList>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace offlinetest {

// A repeating timer that fires only when the test moves the clock on.
class ManualRefreshClock : public AFOfflineRefreshClock {
public:
    std::shared_ptr<void> scheduleRepeating(double seconds, std::function<void()> tick) override;
    // Fires every tick that falls due within `seconds`, in order.
    void advance(double seconds);
    bool isRunning() const;

private:
    struct Timer {
        double interval = 0;
        double due = 0;
        std::function<void()> tick;
    };
    std::weak_ptr<Timer> m_timer;
    double m_now = 0;
};

// Keeps the log lines of the "halvern" categories while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QString text() const;
};

// An answer of the client, once it came.
template <typename Value>
struct Answer {
    bool done = false;
    Value value{};
    platform::OptionalError error;
};

class OfflineTest : public testing::Test {
public:
    static constexpr const char *kUser = "1001";

    void SetUp() override;
    void TearDown() override;

    standin::OfflineStandin &store() { return standin::offlineStandin(signedIn.service); }
    QList<standin::RecordedRequest> requestsFor(const QString &action) const;
    // The decoded form (POST) or query (GET) of a recorded request.
    static QMap<QString, QString> fieldsOf(const standin::RecordedRequest &request);

    Answer<std::optional<AFOfflineTaskList>> addLinks(const QStringList &links, const QString &folder = {});
    Answer<AFOfflineTaskPtr> addTorrent(const QByteArray &torrent, const QString &folder = {});
    Answer<std::optional<AFOfflineTaskList>> fetchTasks();
    Answer<bool> waitForBool(const std::function<void(AFOfflineManager::BoolCompletion)> &call);
    // Lets queued replies and the list fetch that follows an add run to their end.
    void settle();

    tests::SignedInService signedIn;
    std::shared_ptr<ManualRefreshClock> clock;
    std::shared_ptr<AFOfflineManager> manager;
};

// A torrent of one file (`name`, `length` bytes) and the SHA-1 of its bencoded info dictionary.
struct TorrentFixture {
    QByteArray bytes;
    QString infoHash;
};
TorrentFixture makeTorrent(const QString &name, qint64 length, const QStringList &files = {});

} // namespace offlinetest
