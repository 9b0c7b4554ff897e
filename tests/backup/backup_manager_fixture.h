/*
 * Runs backup tests against a manager whose delegate turns each callback into an entry of one
 * list. The fixture starts the signed-in service, then makes the recorder and then the manager
 * that reports to it. A test selects kinds, starts a backup, waits with waitAllDone() and then
 * questions the list through progressOf(), outcomes() or everyEventOnMain(). Managers made later
 * with makeManager() report to the same recorder, so their events end up in the same list.
 */
#pragma once

// A backup manager over the stand-in service with a delegate that records what it is told.
#include "backup/AFBackupManager.h"

#include "platform/dispatch.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_backup.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tests {

// One callback. The type is -1 for AllDone, which concerns no single item; progress is set only
// for Progress, and error only for Fail.
struct BackupEvent {
    enum Kind { Progress, Complete, Fail, AllDone } kind;
    qint64 type = -1;
    double progress = 0;
    platform::OptionalError error;
    bool onMain = false;
};

class BackupRecorder : public AFBackupManagerDelegate {
public:
    void backupManagerDidUpdateProgress(AFBackupManager &, double progress, const AFBackupItemPtr &item) override
    {
        // The values are given in the order of the fields of BackupEvent, here and in the three
        // callbacks below, so moving a field there means changing all four.
        add({BackupEvent::Progress, item->type(), progress, {}, platform::isMainThread()});
    }
    void backupManagerDidCompleteBackupForItem(AFBackupManager &, const AFBackupItemPtr &item) override
    {
        add({BackupEvent::Complete, item->type(), 0, {}, platform::isMainThread()});
    }
    void backupManagerDidFailBackupForItem(AFBackupManager &, const AFBackupItemPtr &item, const platform::OptionalError &error) override
    {
        add({BackupEvent::Fail, item->type(), 0, error, platform::isMainThread()});
    }
    void backupManagerDidCompleteAllBackups(AFBackupManager &) override
    {
        add({BackupEvent::AllDone, -1, 0, {}, platform::isMainThread()});
    }

    // The progress values reported for a kind, in order.
    QList<double> progressOf(qint64 type) const
    {
        QList<double> values;
        for (const BackupEvent &e : events)
            if (e.kind == BackupEvent::Progress && e.type == type)
                values << e.progress;
        return values;
    }
    // The outcome messages ("complete 4", "fail 0", "all done"), in order.
    QStringList outcomes() const
    {
        QStringList out;
        // Progress events are left out, because their number depends on the steps taken and would
        // make the expected lists unstable.
        for (const BackupEvent &e : events) {
            if (e.kind == BackupEvent::Complete)
                out << QStringLiteral("complete %1").arg(e.type);
            else if (e.kind == BackupEvent::Fail)
                out << QStringLiteral("fail %1").arg(e.type);
            else if (e.kind == BackupEvent::AllDone)
                out << QStringLiteral("all done");
        }
        return out;
    }
    bool allDone() const { return outcomes().contains(QStringLiteral("all done")); }
    // Also true when nothing was recorded, so it says something only together with a check that
    // events arrived.
    bool everyEventOnMain() const
    {
        return std::all_of(events.cbegin(), events.cend(), [](const BackupEvent &e) { return e.onMain; });
    }

    QList<BackupEvent> events;
    // Optional hook, called inside the delegate callback after the event has been stored, so it
    // already finds the event at the end of the list.
    std::function<void(const BackupEvent &)> onEvent;

private:
    void add(const BackupEvent &event)
    {
        events << event;
        if (onEvent)
            onEvent(event);
    }
};

class BackupManagerFixture : public ::testing::Test, protected SignedInService {
protected:
    void SetUp() override
    {
        // If the service does not start, the assertion leaves SetUp() and GoogleTest skips the
        // test body, which would otherwise use a null manager.
        ASSERT_TRUE(start());
        recorder = std::make_shared<BackupRecorder>();
        manager = makeManager();
    }

    std::shared_ptr<AFBackupManager> makeManager()
    {
        AFBackupManager::Options options;
        // Short steps keep the simulated backups quick, and the fixed computer name keeps results
        // independent of the machine.
        options.simulatedStepInterval = std::chrono::milliseconds(10);
        options.computerName = [] { return QStringLiteral("My Mac"); };
        auto made = AFBackupManager::create(options);
        made->setDelegate(recorder);
        return made;
    }

    // The type serves as the index, which relies on the manager listing its items in the order of
    // their types.
    AFBackupItemPtr item(qint64 type) const { return manager->backupItems().at(type); }

    // Only these managed kinds selected; their items in the given order.
    QList<AFBackupItemPtr> select(const QList<qint64> &types) const
    {
        // Clears all items first, so nothing from an earlier selection remains. select({4, 0})
        // then returns item 4 before item 0, and both are the manager's own objects, not copies.
        for (const AFBackupItemPtr &i : manager->backupItems())
            i->setSelected(false);
        QList<AFBackupItemPtr> chosen;
        for (qint64 type : types) {
            item(type)->setSelected(true);
            chosen << item(type);
        }
        return chosen;
    }

    static QString contactsFolder() { return platform::dataHomeDirectory() + QStringLiteral("/contacts"); }

    static void writeContactsFile(const QString &name, const QByteArray &vcards)
    {
        QDir().mkpath(contactsFolder());
        QFile file(contactsFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(vcards);
    }

    // `count` contacts "Given<i> Family<i>" with a mobile number each.
    static QByteArray vcards(int count)
    {
        // vcards(2) gives "Given0 Family0" with 13800000000 and "Given1 Family1" with 13800000001.
        // The index is padded to four digits, so the numbers keep eleven digits up to 10000
        // contacts.
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family%1;Given%1;;;\r\nTEL;TYPE=CELL:1380000%2\r\nEND:VCARD\r\n")
                       .arg(i)
                       .arg(i, 4, 10, QLatin1Char('0'))
                       .toUtf8();
        return out;
    }

    // Returns at once if an "all done" is already recorded. To wait for a second backup in the
    // same test, clear the recorder's events first.
    bool waitAllDone() { return spinUntil([&] { return recorder->allDone(); }); }

    standin::BackupStandin &backup() { return standin::backupStandin(service); }

    std::shared_ptr<BackupRecorder> recorder;
    std::shared_ptr<AFBackupManager> manager;
};

} // namespace tests
