/*
 * Drives an AFBackupWindowController with no real backup behind it. Requests go from the window's
 * controls into FakeManager, which only notes them; answers go the other way when a test calls
 * progress, complete, fail or allDone, through the delegate the manager was last given. What the
 * window reports outward ends up as words in RecordingWindowDelegate. Work posted to the main
 * queue with a delay lands in the fixture's list and runs when the test calls runDelayed.
 */
#pragma once

// A backup window over a manager that records what the window asks of it, with the delayed
// steps of the main queue held for the test to run.
#include "backup/AFBackupManager.h"
#include "backup/windows/AFBackupManaging.h"
#include "backup/windows/AFBackupWindowController.h"
#include "platform/test_seams.h"
#include "backup/windows/AFBackupContentRowCell.h"
#include "platform/ui/table_view.h"
#include "ui/AFUIKitTestSeams.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace backuptest {

class FakeManager : public AFBackupManaging {
public:
    FakeManager()
    {
        // Types 0 to 6 go in by order, so an item's index in the list equals its type. item()
        // relies on this, and a type outside 0..6 is out of range there.
        for (qint64 type = 0; type <= 6; ++type)
            items << AFBackupItem::initWithType(type);
    }

    void setDelegate(std::weak_ptr<AFBackupManagerDelegate> d) override { delegate = std::move(d); }
    QList<AFBackupItemPtr> fetchBackupItems() const override { return items; }
    bool startBackupWithItems(const QList<AFBackupItemPtr> &list) override
    {
        // The whole selection goes in as one entry, so the size of `started` counts the requests
        // and its last entry is the newest selection.
        started << list;
        backingUp = true;
        return true;
    }
    bool isBackingUp() const override { return backingUp; }
    // Sends no message of its own. A test that wants the window to hear of an end has to send that
    // message itself.
    void cancelBackup() override
    {
        ++cancels;
        backingUp = false;
    }

    // The manager's messages as the real one sends them.
    void progress(double value, const AFBackupItemPtr &item) { send([&](auto &d) { d.backupManagerDidUpdateProgress(*real, value, item); }); }
    void complete(const AFBackupItemPtr &item) { send([&](auto &d) { d.backupManagerDidCompleteBackupForItem(*real, item); }); }
    void fail(const AFBackupItemPtr &item, const QString &description)
    {
        // Domain and code are the same for every failure; only the description tells one from
        // another.
        send([&](auto &d) { d.backupManagerDidFailBackupForItem(*real, item, platform::Error(AFBackupManagerErrorDomain, -1, description)); });
    }
    void allDone()
    {
        // Cleared before the message goes out, so a window that asks isBackingUp() while handling
        // it already sees the backup as over.
        backingUp = false;
        send([&](auto &d) { d.backupManagerDidCompleteAllBackups(*real); });
    }
    AFBackupItemPtr item(qint64 type) const { return items.at(type); }

    QList<AFBackupItemPtr> items;
    QList<QList<AFBackupItemPtr>> started;
    std::weak_ptr<AFBackupManagerDelegate> delegate;
    bool backingUp = false;
    int cancels = 0;

private:
    void send(const std::function<void(AFBackupManagerDelegate &)> &message)
    {
        // The lock keeps the delegate alive during the call. With no delegate set, or one already
        // destroyed, the message is dropped silently.
        if (const auto d = delegate.lock())
            message(*d);
    }
    // Only the argument of the messages; the window never looks at it.
    std::shared_ptr<AFBackupManager> real = AFBackupManager::create();
};

class RecordingWindowDelegate : public AFBackupWindowControllerDelegate {
public:
    void backupWindowControllerDidStartBackup(AFBackupWindowController &) override { events << QStringLiteral("start"); }
    void backupWindowControllerDidCancelBackup(AFBackupWindowController &) override { events << QStringLiteral("cancel"); }
    void backupWindowControllerDidCompleteBackup(AFBackupWindowController &) override { events << QStringLiteral("complete"); }
    QStringList events;
};

class BackupWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
        // Installed before the controller is built, so that work scheduled while it is created or
        // shown is held as well.
        AFUIKitTestSeams::setMainQueueScheduler([this](std::chrono::milliseconds delay, std::function<void()> work) {
            delayed.push_back({delay, std::move(work)});
        });
        manager = std::make_shared<FakeManager>();
        controller = std::make_unique<AFBackupWindowController>(manager);
        windowDelegate = std::make_shared<RecordingWindowDelegate>();
        controller->setDelegate(windowDelegate);
        controller->showBackupWindow();
    }
    void TearDown() override
    {
        // The controller goes first, while its work is still caught here. Then the scheduler is
        // taken out, because it captured `this` and would dangle once the fixture is gone.
        controller.reset();
        AFUIKitTestSeams::setMainQueueScheduler({});
    }

    QWidget *window() const { return controller->backupWindow(); }
    template <typename T> T *control(const char *name) const
    {
        return window()->findChild<T *>(QString::fromLatin1(name));
    }
    QCheckBox *selectAll() const { return control<QCheckBox>("selectAllButton"); }
    platform::ui::TableView *table() const { return control<platform::ui::TableView>("contentTableView"); }
    QLabel *status() const { return control<QLabel>("statusLabel"); }
    QProgressBar *bar() const { return control<QProgressBar>("progressIndicator"); }
    QPushButton *startButton() const { return control<QPushButton>("startBackupButton"); }
    QPushButton *cancelButton() const { return control<QPushButton>("cancelButton"); }
    // The drawn cell of a visible row; nullptr for a row out of sight.
    const AFBackupContentRowCell *rowCell(qint64 row) const
    {
        return dynamic_cast<const AFBackupContentRowCell *>(table()->cell(row, QStringLiteral("ContentColumn")));
    }
    void scrollToRow(qint64 row) const { table()->scrollTo(table()->model()->index(int(row), 0)); }
    // Whether the row's checkbox shows a tick (scrolled into sight first).
    bool ticked(qint64 row) const
    {
        scrollToRow(row);
        const AFBackupContentRowCell *cell = rowCell(row);
        EXPECT_NE(cell, nullptr) << "row " << row;
        // A missing cell has been reported just above and then reads as unticked, so the test can
        // go on without a crash.
        return cell && cell->content().checked;
    }
    // Clicks rows' checkboxes with the pointer, scrolling each into sight first.
    void tick(const QList<qint64> &rows)
    {
        for (qint64 row : rows) {
            scrollToRow(row);
            const AFBackupContentRowCell *cell = rowCell(row);
            // A fatal failure leaves only this helper: the remaining rows stay unclicked, but the
            // calling test continues.
            ASSERT_NE(cell, nullptr) << "row " << row;
            // Measured after the scroll, which moves rows within the viewport. The cell's layout
            // turns this rectangle into the checkbox's place, in the same viewport coordinates the
            // click uses.
            const QRect rect = table()->visualRect(table()->model()->index(int(row), 0));
            QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell->layout(rect).checkbox.center());
        }
    }
    // Chooses the kind at `index` of the kind list as a click does.
    void chooseKind(int index) { controller->collectionViewDidSelectItem(index); }
    // Runs the delayed steps held so far; their delays in order.
    QList<std::chrono::milliseconds> runDelayed()
    {
        QList<std::chrono::milliseconds> delays;
        // Emptied before the steps run, so a step that schedules another adds to a fresh list and
        // not to the one being walked. If one of two held steps schedules a third, this call
        // returns two delays and the next call returns one.
        auto held = std::move(delayed);
        delayed.clear();
        for (auto &[delay, work] : held) {
            delays << delay;
            work();
        }
        return delays;
    }

    std::shared_ptr<FakeManager> manager;
    std::unique_ptr<AFBackupWindowController> controller;
    std::shared_ptr<RecordingWindowDelegate> windowDelegate;
    // Kept in the order of scheduling, not sorted by delay; the delay is recorded but not waited
    // for.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;
};

} // namespace backuptest
