// Renders the main window with its sidebar expanded and collapsed, the drive page with its file
// sidebar collapsed and with the storage card selected, its settings page and a placeholder page of
// the drive area to PNG files:
//     halvern-mainwindowshots <output folder> [<bundle folder>]
// Preferences go to a temporary home, so the user's own are never touched.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "browser/AFAllFilesHeaderView.h"
#include "mainwindow/AFMainWindowController.h"
#include "platform/notification_center.h"
#include "tools/mainwindowshots/shot_support.h"
#include "platform/standard_paths.h"
#include "platform/test_seams.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using shots::settle;

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    QApplication app(argc, argv);
    const std::optional<QString> folder = shots::outputFolder(argc, argv, "halvern-mainwindowshots");
    if (!folder)
        return 2;
    const QString out = *folder;

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    AFMainWindowController controller(std::move(options));
    controller.showWindow();
    settle(500);
    bool ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-expanded.png"));
    controller.toggleSidebar();
    settle(800);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-collapsed.png")) && ok;
    controller.toggleSidebar();
    settle(800);
    // The drive page with its file sidebar collapsed, then restored with the storage card selected.
    controller.page<AFDrivePage>().newSidebarToggleClicked();
    settle(800);
    ok = controller.window()->grab().save(out + QStringLiteral("/drivepage-collapsed.png")) && ok;
    controller.page<AFDrivePage>().newSidebarToggleClicked();
    settle(800);
    controller.page<AFDrivePage>().allFilesHeaderViewDidClickMainArea(controller.window()->findChild<AFAllFilesHeaderView *>());
    settle(300);
    ok = controller.window()->grab().save(out + QStringLiteral("/drivepage-selected.png")) && ok;
    // The in-window settings page (top module 5) and a placeholder page of the drive area.
    controller.switchToTopNavModule(5);
    settle(300);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-settings.png")) && ok;
    controller.switchToTopNavModule(0);
    controller.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("文件标签"));
    settle(300);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-placeholder.png")) && ok;
    // The drive page at the window's smallest width: the top bar's controls must not overlap.
    controller.switchToTopNavModule(0);
    controller.window()->resize(controller.window()->minimumSize().width(), controller.window()->height());
    settle(500);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-narrowest.png")) && ok;
    return ok ? 0 : 1;
}
