#pragma once

// The transfer page with its engines recorded: the window of the actions' tests, the engines' calls
// recorded, the file manager answered by the test and the table menus opened over a row.
#include "tests/transferpages/transfer_page_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "model/AFFileNode.h"
#include "platform/ui/table_view.h"
#include "tests/support/screenshot.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferEngineCalls.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

namespace transferpagestest {

// The engines as the page reaches them, with every call recorded as "d:start:name" (downloads)
// or "u:retry:name" (uploads); the calls go on to the real engines when `forward` is set.
class RecordingEngines : public AFTransferEngineCalls {
public:
    void callDownloadEngine(EngineCall call, const AFTransferTaskPtr &task) override
    {
        calls << QStringLiteral("d:%1:%2").arg(AFTransferActionRules::engineCallName(call), task->taskName());
        if (forward)
            AFTransferEngineCalls::callDownloadEngine(call, task);
    }
    void callUploadEngine(EngineCall call, const AFTransferTaskPtr &task) override
    {
        calls << QStringLiteral("u:%1:%2").arg(AFTransferActionRules::engineCallName(call), task->taskName());
        if (forward)
            AFTransferEngineCalls::callUploadEngine(call, task);
    }
    using AFTransferEngineCalls::callDownloadEngine;
    using AFTransferEngineCalls::callUploadEngine;
    QStringList calls;
    bool forward = false;
};

class TransferActionsTest : public TransferPageWithUploadsTest {
protected:
    void openPage(qint64 tab)
    {
        open();
        page().engines = engines;
        page().showItemInFileManager = [this](const QString &path) {
            shownItems << path;
            return fileManagerAnswers;
        };
        showPage(tab);
    }

    AFTransferTaskPtr addUpload(const QString &name, qint64 status)
    {
        const auto uploads = AFUploadManager::sharedManager();
        uploads->setMaxConcurrentUploads(0); // added tasks wait
        const QString path = tests::TempHome::path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.close();
        uploads->addUploadTask(name, path, QStringLiteral("0"), 0);
        const AFTransferTaskPtr task = uploads->getUploadTasks().last();
        task->setStatus(status);
        return task;
    }

    static AFTransferTaskPtr engineTask(const QString &name)
    {
        for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks())
            if (task->taskName() == name)
                return task;
        return nullptr;
    }

    // The window starts what it finds waiting when it loads (and the stand-in address fails);
    // once that has settled, `arrange` gives the engine's tasks the state under test and the
    // download rows are rebuilt from them.
    void settle(const std::function<void()> &arrange)
    {
        tests::spinFor(1200ms);
        tests::spinUntil([] {
            for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks())
                if (task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Verifying)
                    return false;
            return true;
        }, 3s);
        arrange();
        window->page<AFTransferPage>().refreshDownloadTable();
        tests::spinFor(50ms);
    }

    static AFTransferTaskPtr withChildren(const AFTransferTaskPtr &task, qint64 children, qint64 completed, qint64 failed)
    {
        task->setItemType(AFTransferTask::Folder);
        AFFileNodeList files;
        for (qint64 i = 0; i < children; ++i)
            files << AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("0"), QStringLiteral("c%1.txt").arg(i));
        task->setChildFiles(files);
        task->setCompletedChildCount(completed);
        task->setFailedChildCount(failed);
        return task;
    }

    // The table's menu as it opens over `row` (below the last row when -1).
    QMenu *openMenu(const char *tableName, qint64 row)
    {
        platform::ui::TableView *t = table(tableName);
        if (!t)
            return nullptr;
        const int y = row >= 0 ? t->rowViewportPosition(int(row)) + 5 : t->viewport()->height() - 2;
        const QPoint pos(150, y);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, t->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(t->viewport(), &event);
        auto *menu = t->findChild<QMenu *>(QString::fromLatin1(tableName).replace(QStringLiteral("View"), QStringLiteral("ContextMenu")));
        return menu && menu->isVisible() ? menu : nullptr;
    }

    static QAction *item(QMenu *menu, const char *name) { return menu->findChild<QAction *>(QString::fromLatin1(name)); }

    QPushButton *rowButton(const char *tableName, qint64 row, const char *name)
    {
        platform::ui::TableView *t = table(tableName);
        QWidget *cell = t ? t->cellView(row, QStringLiteral("action")) : nullptr;
        return cell ? cell->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }

    std::shared_ptr<RecordingEngines> engines = std::make_shared<RecordingEngines>();
    QStringList shownItems;
    bool fileManagerAnswers = true;
};

} // namespace transferpagestest
