#pragma once

// The drive browser of the main window against the stand-in service: a drive of three folders and
// two files at the root, a window that has shown the root's first page, and helpers to read its
// rows and the listings the service received.
#include "browser/AFDrivePage.h"
#include "browser/BrowserState.h"
#include "model/AFFileConstants.h"
#include "platform/ui/table_view.h"
#include "tests/browser/main_window_service_test.h"
#include "tests/support/main_loop.h"

#include <chrono>
#include <memory>

namespace browserwindowtest {

using namespace std::chrono_literals;

class BrowserWindowTest : public mainwindowtest::MainWindowServiceTest {
protected:
    void SetUp() override
    {
        MainWindowServiceTest::SetUp();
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

    // A window whose drive page has shown page 1 of the root.
    void open()
    {
        makeWindow(QSize(1200, 750));
        window->window()->show();
        ASSERT_TRUE(waitForRows(QStringLiteral("0")));
    }

    platform::ui::TableView *table() { return window->page<AFDrivePage>().browserState().fileTableView; }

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
    qint64 openedCount() const { return AFSimpleFileOpenManager::sharedManager()->openedFileCount(); }
};

} // namespace browserwindowtest
