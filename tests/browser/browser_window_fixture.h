#pragma once

// The drive browser of the main window against the stand-in service: a drive of three folders and
// two files at the root, a window that has shown the root's first page, and helpers to read its
// rows and the listings the service received.
#include "browser/AFDrivePage.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "files/AFFilesTestSeams.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "model/AFFileConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "tests/files/files_test_support.h"
#include "tests/support/main_loop.h"
#include "transfer/AFTransferTestSeams.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <chrono>
#include <memory>

namespace browserwindowtest {

using namespace std::chrono_literals;

class BrowserWindowTest : public filestest::FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFTransferTestSeams::resetSharedState();
        AFFilesTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
        tree().setThumbnailSigningKey(AFThumbnailSigningKeyDefault);
        folderA = tree().addFolder(QStringLiteral("0"), QStringLiteral("A"));
        folderB = tree().addFolder(QStringLiteral("0"), QStringLiteral("B"));
        folderC = tree().addFolder(QStringLiteral("0"), QStringLiteral("C"));
        for (int i = 1; i <= 5; ++i)
            tree().addFile(folderA, QStringLiteral("a%1.txt").arg(i), 100);
        tree().addFile(folderB, QStringLiteral("b.txt"), 100);
        rootFile = tree().addFile(QStringLiteral("0"), QStringLiteral("root.txt"), 2048);
        tree().addFile(QStringLiteral("0"), QStringLiteral("photo.jpg"), 4096);
    }

    void TearDown() override
    {
        window.reset();
        tests::spinFor(1ms);
        AFTransferTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
        FilesServiceTest::TearDown();
    }

    // A window whose drive page has shown page 1 of the root.
    void open()
    {
        AFMainWindowController::Options options;
        options.notificationCenter = &center;
        options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
        window = std::make_unique<AFMainWindowController>(std::move(options));
        window->windowDidLoad();
        window->window()->resize(1200, 750);
        window->window()->show();
        ASSERT_TRUE(waitForRows(QStringLiteral("0")));
    }

    platform::ui::TableView *table() { return window->page<AFDrivePage>().browserState().fileTableView; }

    QStringList rowNames() const
    {
        QStringList names;
        for (const QVariant &row : window->page<AFDrivePage>().fileDataArray())
            names << AFDriveRowRecord::rowName(row);
        return names;
    }

    int listRequests() const { return int(listing().size()); }
    QList<standin::RecordedRequest> listing() const
    {
        QList<standin::RecordedRequest> out;
        for (const auto &r : service.requests()) {
            if (r.path == QLatin1String("/files"))
                out << r;
        }
        return out;
    }

    // Waits until a listing reply for `folderID` has been applied.
    bool waitForRows(const QString &folderID, int requestsBefore = -1)
    {
        const int before = requestsBefore;
        return tests::spinUntil([&] {
            return window->page<AFDrivePage>().currentCloudDirectoryID() == folderID && !window->page<AFDrivePage>().fileDataArray().isEmpty()
                   && (before < 0 || listRequests() > before);
        });
    }

    qint64 rowOf(const QString &name) const { return rowNames().indexOf(name); }

    QString folderA, folderB, folderC, rootFile;
    platform::NotificationCenter center;
    std::unique_ptr<AFMainWindowController> window;
    qint64 openedCount() const { return AFSimpleFileOpenManager::sharedManager()->openedFileCount(); }
};

} // namespace browserwindowtest
