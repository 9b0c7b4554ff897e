// Renders the main window with its sidebar expanded and collapsed, the drive page with its file
// sidebar collapsed and with the storage card selected, its settings page, a placeholder page of
// the drive area and the watch and listen pages (with a listen detail page) over the stand-in
// service to PNG files:
//     halvern-mainwindowshots <output folder> [<bundle folder>]
// Preferences go to a temporary home, so the user's own are never touched.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "browser/AFAllFilesHeaderView.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMediaPage.h"
#include "platform/notification_center.h"
#include "tools/mainwindowshots/service_shots.h"
#include "tools/mainwindowshots/shot_support.h"
#include "tools/standin/endpoints_listen.h"
#include "tools/standin/endpoints_watch.h"
#include "tools/standin/remote_tree.h"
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

    // The watch and listen pages list what the stand-in holds for the demo user.
    standin::VexoService service;
    if (!shots::startSignedInService(service))
        return 3;
    QString listID;
    {
        const auto tree = standin::RemoteTree::of(service);
        const QString userID = standin::AuthStandin::demoUser().userID;
        standin::WatchCollection collection;
        collection.title = QStringLiteral("周末电影");
        standin::ListenCollection list;
        list.title = QStringLiteral("夜跑歌单");
        list.addedTime = 1700000000;
        for (int i = 1; i <= 4; ++i) {
            collection.fileIDs << tree->addFile(QStringLiteral("0"), QStringLiteral("电影%1.mp4").arg(i), 1 << 20);
            list.fileIDs << tree->addFile(QStringLiteral("0"), QStringLiteral("歌曲%1.mp3").arg(i), 4096);
        }
        standin::watchStandin(service).addCollection(userID, collection);
        listID = standin::listenStandin(service).addList(userID, list);
    }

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
    controller.window()->resize(1280, 800);
    // The watch page, the listen page and a listen detail page over it.
    controller.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("我看"));
    settle(1500);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-watch.png")) && ok;
    controller.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("我听"));
    settle(1500);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-listen.png")) && ok;
    controller.page<AFMediaPage>().showListenDetailPage({{QStringLiteral("id"), listID.toLongLong()},
                                                         {QStringLiteral("title"), QStringLiteral("夜跑歌单")}});
    settle(1500);
    ok = controller.window()->grab().save(out + QStringLiteral("/mainwindow-listen-detail.png")) && ok;
    return ok ? 0 : 1;
}
