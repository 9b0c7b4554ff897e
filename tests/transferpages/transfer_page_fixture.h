#pragma once

// The main window's transfer page against the stand-in service: tasks put straight into the
// download engine's list, the page shown, and helpers to read its tables.
#include "tests/transferpages/transfer_pages_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"
#include "tests/support/temp_home.h"

#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/TransferPageState.h"
#include "ui/AFCheckboxHeaderCell.h"
#include "upload/AFUploadEngine.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <chrono>

namespace transferpagestest {

class TransferPageTest : public TransferPagesTest {
protected:
    // Runs the main-queue work queued so far, and not the work that it queues in turn.
    static void oneTurn() { QCoreApplication::sendPostedEvents(); }

    TransferPageState &page() { return window->page<AFTransferPage>().transferPageState(); }

    // A download task in the engine's list, in `status`, announced as the engine announces it.
    AFTransferTaskPtr addDownload(const QString &name, qint64 status, qint64 done = 0, qint64 total = 1000)
    {
        auto task = AFTransferTask::downloadTaskWithName(name, QStringLiteral("http://127.0.0.1:9/") + name,
                                                         tests::TempHome::path() + QLatin1Char('/') + name);
        task->setStatus(status);
        task->setTotalSize(total);
        task->setTransferredSize(done);
        addAnnounced(task);
        return task;
    }

    // Adds `task` to the engine's list. The engine takes it on its own queue and announces it on
    // the main queue later: this waits for the announcement, so that the page's answer to it cannot
    // land in the middle of what the case does next.
    static void addAnnounced(const AFTransferTaskPtr &task)
    {
        bool announced = false;
        auto &center = platform::NotificationCenter::defaultCenter();
        const platform::ObserverGuard observer(
            center, center.addObserver(QStringLiteral("AFTransferManagerTaskAddedNotification"), nullptr, nullptr,
                                       [&](const platform::Notification &notification) {
                                           if (notification.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>() == task)
                                               announced = true;
                                       }));
        AFTransferManager::sharedManager()->addTask(task);
        EXPECT_TRUE(tests::spinUntil([&] { return announced; })) << task->taskName().toStdString();
    }

    void showPage(qint64 tab)
    {
        if (tab == 1)
            window->switchToTransferListWithDownloadTab();
        else
            window->switchToTransferListWithUploadTab();
        tests::spinFor(std::chrono::milliseconds(250));
    }

    // Three completed downloads, "a.bin", "b.bin" and "c.bin", shown on the download tab.
    QList<AFTransferTaskPtr> showThreeDownloads()
    {
        QList<AFTransferTaskPtr> tasks;
        for (const char *name : {"a.bin", "b.bin", "c.bin"})
            tasks << addDownload(QString::fromLatin1(name), AFTransferTask::Completed, 1000);
        showPage(1);
        return tasks;
    }

    platform::ui::TableView *table(const char *name) { return find<platform::ui::TableView>(QString::fromLatin1(name)); }

    // Runs the main loop until the table has gone `quiet` without a paint: the rebuilds that the
    // window's load, the page's show and the engines' announcements start each end in a paint, and
    // on a busy machine one can land well after the rows first appear, in the middle of what a
    // case does next. False when it was still painting after ten seconds.
    static bool settleTable(platform::ui::TableView *table, std::chrono::milliseconds quiet = std::chrono::milliseconds(100))
    {
        if (!table)
            return false;
        class PaintWatch : public QObject {
        public:
            bool painted = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                painted = painted || event->type() == QEvent::Paint;
                return false;
            }
        };
        return tests::spinUntil([&] {
            PaintWatch watch;
            table->viewport()->installEventFilter(&watch);
            tests::spinFor(quiet);
            return !watch.painted;
        }, std::chrono::seconds(10));
    }

    QCheckBox *rowCheckbox(platform::ui::TableView *t, qint64 row)
    {
        QWidget *cell = t ? t->cellView(row, QStringLiteral("checkbox")) : nullptr;
        return cell ? cell->findChild<QCheckBox *>(QStringLiteral("transferRowCheckbox")) : nullptr;
    }

    static QList<bool> checks(const QVariantList &rows)
    {
        QList<bool> out;
        for (const QVariant &row : rows)
            out << row.toMap().value(QStringLiteral("selected")).toBool();
        return out;
    }

    static QStringList texts(const QVariantList &rows, const QString &key)
    {
        QStringList out;
        for (const QVariant &row : rows)
            out << row.toMap().value(key).toString();
        return out;
    }

    // The page's position of a view: its top edge in the page content's coordinates.
    int topOf(QWidget *view)
    {
        return view && page().contentView ? view->mapTo(page().contentView.data(), QPoint(0, 0)).y() : -1;
    }

    QStringList bulkTitles(bool download)
    {
        const QString prefix = download ? QStringLiteral("download") : QStringLiteral("upload");
        QStringList out;
        for (const char *name : {"DeleteAllButton", "StartAllButton", "PauseAllButton"})
            if (auto *b = find<QPushButton>(prefix + QString::fromLatin1(name)))
                out << b->text();
        return out;
    }
};

// The same, for cases that put tasks into the upload engine: it starts afresh after each.
class TransferPageWithUploadsTest : public TransferPageTest {
protected:
    void TearDown() override
    {
        window.reset();
        tests::spinFor(1ms);
        AFUploadEngineStartFresh();
        TransferPageTest::TearDown();
    }
};

} // namespace transferpagestest
