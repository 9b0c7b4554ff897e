#pragma once

// A main window over the stand-in service, as the drive browser's tests use it: the shared engines
// start and end clean around each test, the window is made on the test's own notification center,
// and it goes before the service does.
#include "browser/AFDrivePage.h"
#include "browser/AFDriveRowRecord.h"
#include "files/AFFilesTestSeams.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "platform/notification_center.h"
#include "tests/files/files_test_support.h"
#include "tests/support/main_loop.h"
#include "transfer/AFTransferTestSeams.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <chrono>
#include <functional>
#include <memory>

namespace mainwindowtest {

class MainWindowServiceTest : public filestest::FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFTransferTestSeams::resetSharedState();
        AFFilesTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
    }

    void TearDown() override
    {
        window.reset();
        tests::spinFor(std::chrono::milliseconds(1));
        AFTransferTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
        FilesServiceTest::TearDown();
    }

    // A loaded window of `size`, not shown yet; `adjust` may add to its options.
    void makeWindow(QSize size, const std::function<void(AFMainWindowController::Options &)> &adjust = {})
    {
        AFMainWindowController::Options options;
        options.notificationCenter = &center;
        options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
        if (adjust)
            adjust(options);
        window = std::make_unique<AFMainWindowController>(std::move(options));
        window->windowDidLoad();
        window->window()->resize(size);
    }

    // The names of the drive page's rows, in order.
    QStringList rowNames() const
    {
        QStringList names;
        for (const QVariant &row : window->page<AFDrivePage>().fileDataArray())
            names << AFDriveRowRecord::rowName(row);
        return names;
    }

    platform::NotificationCenter center;
    std::unique_ptr<AFMainWindowController> window;
};

} // namespace mainwindowtest
