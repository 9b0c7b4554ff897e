/*
 * Links the window controller to the two parties that call it: the backup manager, which reports
 * on a run, and the table, which asks for rows. Manager messages are copied into closures and
 * queued to the controller's thread, so the handlers that touch widgets run there and not inside
 * the manager's call. The table's questions are answered directly from the controller's present
 * state. The message side watches the controller through a QPointer, since a queued message may
 * outlive it, while the table side keeps a plain reference to the controller that owns it.
 */
#pragma once

// The backup window's helpers: the manager's delegate and the table's data source.
#include "backup/AFBackupManager.h"
#include "backup/windows/AFBackupWindowController.h"
#include "platform/ui/table_view.h"

#include <QMetaObject>
#include <QPointer>

// The progress bar's steps for the range 0 to 1.
inline constexpr int kProgressSteps = 1000;

// Takes the manager's messages from whatever thread they come on and hands each to the window one
// pass of the main loop later; a window gone by then gets nothing.
class AFBackupWindowController::ManagerDelegate final : public AFBackupManagerDelegate {
public:
    explicit ManagerDelegate(AFBackupWindowController *window) : m_window(window) {}

    void backupManagerDidUpdateProgress(AFBackupManager &, double progress, const AFBackupItemPtr &item) override
    {
        // The closure copies the progress and the shared item pointer, because the references
        // passed in need not last until it runs.
        post([progress, item](AFBackupWindowController &w) { w.backupManagerDidUpdateProgress(progress, item); });
    }
    void backupManagerDidCompleteBackupForItem(AFBackupManager &, const AFBackupItemPtr &item) override
    {
        post([item](AFBackupWindowController &w) { w.backupManagerDidCompleteBackupForItem(item); });
    }
    void backupManagerDidFailBackupForItem(AFBackupManager &, const AFBackupItemPtr &item,
                                           const platform::OptionalError &error) override
    {
        // Reduced to its text before queuing, so the closure does not depend on the error object.
        // No error gives an empty description.
        const QString description = error ? error->localizedDescription : QString();
        post([item, description](AFBackupWindowController &w) { w.backupManagerDidFailBackupForItem(item, description); });
    }
    void backupManagerDidCompleteAllBackups(AFBackupManager &) override
    {
        post([](AFBackupWindowController &w) { w.backupManagerDidCompleteAllBackups(); });
    }

private:
    void post(std::function<void(AFBackupWindowController &)> work)
    {
        const QPointer<AFBackupWindowController> window = m_window;
        if (!window)
            return;
        // The controller is the context object, so the work runs in its thread's event loop. A
        // queued connection waits for that loop even when the manager calls from the same thread,
        // so messages never run in the middle of a controller method that is just calling the
        // manager.
        QMetaObject::invokeMethod(
            window.data(),
            [window, work = std::move(work)] {
                // Looked at again, as the controller may have gone between posting and running.
                if (window)
                    work(*window);
            },
            Qt::QueuedConnection);
    }

    QPointer<AFBackupWindowController> m_window;
};

class AFBackupWindowController::TableSource final : public platform::ui::TableViewDataSource {
public:
    explicit TableSource(AFBackupWindowController &window) : m_window(window) {}

    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return m_window.numberOfRows(); }
    std::unique_ptr<platform::ui::TableCell> cellForTableColumn(platform::ui::TableView *, const QString &, qint64 row) override
    {
        return m_window.cellForRow(row);
    }
    // No widget per row: the rows come as cells from cellForTableColumn.
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &, qint64) override { return nullptr; }
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }

private:
    AFBackupWindowController &m_window;
};
