// Renders the drive area's recent-uploads page (from the stand-in service's upload history) and
// local-downloads page (from a temporary download folder) to PNG files:
//     halvern-transferpageshots <output folder> [<bundle folder>]
// Preferences, the service and the folder are all temporary; nothing of the user's is touched.
#include "tools/mainwindowshots/service_shots.h"
#include "tools/mainwindowshots/shot_support.h"
#include "app/AFDataCenter.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/test_seams.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_history.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

#include <utime.h>

namespace {

// Gives the user 46 upload records: 40 text files dated three days back, each a second older than
// the one before (the last at now - 259239), then the rows of the table, all dated within the last
// day and so newer than those 40.
void seedHistory(standin::UploadHistoryStandin &history, const QString &user)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Enough older records for a page bar.
    for (int i = 0; i < 40; ++i)
        history.addRecord(user, {{QStringLiteral("file_name"), QStringLiteral("文档-%1.txt").arg(i)},
                                 {QStringLiteral("file_type"), 1}, {QStringLiteral("file_size"), 1000 + i},
                                 {QStringLiteral("update_time"), now - 86400 * 3 - i}});
    const struct {
        const char *name;
        int type;
        qint64 size;
        const char *extra;
        qint64 value;
    } records[] = {
        {"季度报告.pdf", 1, 2'345'678, "", 0},     {"家庭相册", 0, 0, "", 0},
        {"旅行记录.mp4", 1, 734'003'200, "vdi", 4}, {"会议纪要.docx", 1, 48'213, "", 0},
        {"截图.png", 1, 301'442, "file_category", 2}, {"源代码.zip", 1, 12'582'912, "", 0},
    };
    // Grows by an hour per row, so later rows are newer: the first is dated now - 82800, the sixth
    // now - 64800.
    qint64 age = 0;
    for (const auto &r : records) {
        QJsonObject fields{{QStringLiteral("file_name"), QString::fromUtf8(r.name)},
                           {QStringLiteral("file_type"), r.type},
                           {QStringLiteral("file_size"), r.size},
                           {QStringLiteral("update_time"), now - 3600 * 24 + (age += 3600)}};
        // Only rows that name an extra field get one, and a "vdi" row also gets isv = 1.
        if (*r.extra) {
            fields.insert(QString::fromLatin1(r.extra), r.value);
            if (QByteArray(r.extra) == "vdi")
                fields.insert(QStringLiteral("isv"), 1);
        }
        history.addRecord(user, fields);
    }
}

// Fills the folder with one subfolder and four files of repeated 'x' bytes in the sizes given.
// mkpath also creates the folder itself, which must exist before files can be opened in it.
void seedFolder(const QString &folder)
{
    QDir().mkpath(folder + QStringLiteral("/照片备份"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct {
        const char *name;
        int bytes;
    } files[] = {{"安装包.dmg", 5'000'000}, {"说明.txt", 900}, {"演示.pptx", 1'200'000}, {".partial", 10}};
    qint64 age = 0;
    for (const auto &f : files) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(f.name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(f.bytes, 'x'));
        // Closed before the times are set, since buffered bytes written afterwards would move the
        // modification time back to the present.
        file.close();
        // Braced values are evaluated left to right, so age has already grown when the second one
        // reads it and both times are equal: now - 5000 for the first file, now - 20000 for the
        // fourth.
        const struct utimbuf times{time_t(now - (age += 5000)), time_t(now - age)};
        utime(QFile::encodeName(path).constData(), &times);
    }
}

} // namespace

// Exits with 2 without an output folder, 1 when the service does not start or an image cannot be
// saved, and 0 once both images are written.
int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the folder is removed only after the window, the
    // service and the application are gone.
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    QApplication app(argc, argv);
    const std::optional<QString> folder = shots::outputFolder(argc, argv, "halvern-transferpageshots");
    if (!folder)
        return 2;
    const QString out = *folder;

    standin::VexoService service;
    if (!shots::startSignedInService(service))
        return 1;
    const QString userID = standin::AuthStandin::demoUser().userID;
    seedHistory(standin::uploadHistory(service), userID);
    const QString downloads = home.path() + QStringLiteral("/Downloads/Halvern下载");
    seedFolder(downloads);
    // Set before the controller is built, so the window starts with the seeded folder as its
    // download path.
    AFDataCenter::sharedDataCenter()->setDownloadPath(downloads);

    // The controller gets a plain pointer to this, so it is declared earlier in order to outlive
    // it.
    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController controller(std::move(options));
    controller.showWindow();
    controller.window()->resize(1280, 800);
    shots::settle(1500);
    // The page is chosen by the text passed here; no view is given as the sender.
    controller.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近上传"));
    shots::settle(1200);
    bool ok = controller.window()->grab().save(out + QStringLiteral("/recent-uploads.png"));
    controller.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("已下本地"));
    shots::settle(500);
    // The save stands left of the &&, so the second image is still written when the first one
    // failed.
    ok = controller.window()->grab().save(out + QStringLiteral("/local-downloads.png")) && ok;
    return ok ? 0 : 1;
}
