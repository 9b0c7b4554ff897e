// Renders the recycle-bin page and the shared-files page of the main window to PNG files:
//     halvern-recyclebinshots <output folder> [<bundle folder>]
// The recycle bin lists a stand-in service's bin (started in this process on 127.0.0.1):
// recyclebin.png (page 1 of 2), recyclebin-ticked.png (two rows ticked), recyclebin-page2.png,
// sharedfiles.png (as the page opens) and sharedfiles-rows.png (a few share rows drawn by its cell
// builder, "共享" selected). Preferences go to a temporary home.
#include "app/AFDataCenter.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFSharedFilesPage.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "tools/mainwindowshots/service_shots.h"
#include "tools/mainwindowshots/shot_support.h"
#include "platform/test_seams.h"
#include "platform/ui/table_view.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using shots::settle;

// Puts 46 entries in the bin: 45 files, and one folder recycled after them. Each entry is recycled
// first and given its recycleTime afterwards, so the fixed time written here is the one that
// stays, whatever time recycling may have set.
void seed(standin::RemoteTree &tree)
{
    const QString photos = tree.addFolder(QStringLiteral("0"), QStringLiteral("照片"));
    const QString documents = tree.addFolder(QStringLiteral("0"), QStringLiteral("工作文档"));
    const QString old = tree.addFolder(documents, QStringLiteral("旧项目"));
    const char *names[] = {"年会合影.jpg", "季度报告.pdf", "预算.xlsx", "会议纪要.docx", "演示.mp4", "安装包.zip", "README", "设计稿.psd"};
    int n = 0;
    for (int i = 0; i < 45; ++i) {
        const QString name = QStringLiteral("%1-%2").arg(i + 1).arg(QString::fromUtf8(names[i % 8]));
        // Files are dealt in turn to the photo folder, the document folder and the root "0": i = 4
        // leaves remainder 1 and goes to the documents.
        const QString parent = i % 3 == 0 ? photos : i % 3 == 1 ? documents : QStringLiteral("0");
        // Sizes mix kilobytes and megabytes: i = 0 gives 1024 * 5 * 1024 = 5 MB, i = 1 gives 1024
        // * 42 = 42 KB.
        const QString id = tree.addFile(parent, name, 1024LL * (i * 37 + 5) * (i % 4 == 0 ? 1024 : 1));
        tree.recycle(id);
        // Times step back one hour for each file, so no two files share one and an order by time
        // is the same on every run.
        tree.update(id, [&n](standin::RemoteEntry &e) { e.recycleTime = 1765500000 - 3600LL * n++; });
    }
    tree.recycle(old);
    // 10000 seconds later than the newest file, which makes the folder the most recent entry.
    tree.update(old, [](standin::RemoteEntry &e) { e.recycleTime = 1765510000; });
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that it is destroyed last: the folder must outlive the application, the
    // service and the controller. The environment is also set before QApplication is constructed.
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    QApplication app(argc, argv);
    const std::optional<QString> folder = shots::outputFolder(argc, argv, "halvern-recyclebinshots");
    if (!folder)
        return 2;
    const QString out = *folder;

    standin::VexoService service;
    // The user is signed in and the bin filled before the controller exists, so the window is
    // built with a current user and the page finds its rows.
    if (!shots::startSignedInService(service))
        return 1;
    seed(*standin::RemoteTree::of(service));

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    // The controller is handed a pointer to the notification center, which is declared earlier and
    // so outlives it.
    AFMainWindowController controller(std::move(options));
    controller.showWindow();
    settle(800);
    bool ok = true;
    auto shoot = [&](const char *name) {
        // The save stands left of && so it runs even after an earlier failure; one failed picture
        // turns the exit status to 1 but the rest are still taken.
        ok = controller.window()->grab().save(out + QLatin1Char('/') + QLatin1String(name)) && ok;
    };

    controller.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    settle(1200);
    shoot("recyclebin.png");
    auto *table = controller.window()->findChild<platform::ui::TableView *>(QStringLiteral("recycleBinTableView"));
    // Each cell is looked up just before its click, because the event loop runs between the two.
    // click() is used since it emits clicked() as a user's click does, which setChecked() would
    // not.
    for (qint64 row : {1, 3}) {
        if (QWidget *cell = table ? table->cellView(row, QStringLiteral("recycleBinCheckbox")) : nullptr)
            if (auto *box = cell->findChild<QCheckBox *>())
                box->click();
        settle(200);
    }
    shoot("recyclebin-ticked.png");
    if (auto *next = controller.window()->findChild<QPushButton *>(QStringLiteral("recycleBinPageButton_-2")))
        next->click();
    settle(1000);
    shoot("recyclebin-page2.png");

    AFSharedFilesPage &shares = controller.page<AFSharedFilesPage>();
    shares.showSharedFilesPage();
    settle(400);
    shoot("sharedfiles.png");
    shares.shareTabClicked(1);
    // The rows carry different keys on purpose to vary what the cell builder gets: a directory
    // flag, an extension with a selected mark, a category number, and a row with only name, status
    // and size.
    shares.setShareDataArray({
        QVariantMap{{"fileName", "项目资料"}, {"isDirectory", true}, {"shareStatus", "正常"}, {"size", "--"}, {"shareTime", "2025-12-01"}},
        QVariantMap{{"fileName", "季度报告.pdf"}, {"fileExtension", "pdf"}, {"shareStatus", "已过期"}, {"size", "2.40 MB"}, {"selected", true}},
        QVariantMap{{"fileName", "合集"}, {"file_category", 2}, {"shareStatus", "审核中"}, {"size", "18.00 MB"}},
        QVariantMap{{"fileName", "README"}, {"shareStatus", "正常"}, {"size", "1.00 KB"}},
    });
    // Inside this statement the name shares means the table, hiding the page reference above.
    if (auto *shares = controller.window()->findChild<platform::ui::TableView *>(QStringLiteral("shareTableView")))
        shares->reloadData();
    settle(400);
    shoot("sharedfiles-rows.png");
    service.stop();
    return ok ? 0 : 1;
}
