// Opens the error details window of a folder with failed children and saves it as a PNG
// (argument: the output path). Run under Xvfb to compare with the window as specified.
#include "transfer/windows/AFTransferErrorDetailController.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

// Builds a folder download task in memory with four children, puts each in the failed state, opens
// the error details window for the task and grabs it half a second into the event loop. The rows
// mix plain values with gaps, so one picture shows the fallback texts too. The exit code is 0 once
// the picture is saved and 2 when saving fails.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("error_detail.png");
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("旅行照片"), QStringLiteral("pcf"),
                                                           QStringLiteral("/tmp/travel"));
    AFFileNodeList files;
    const struct {
        const char *id, *name;
        qint64 size;
        const char *reason;
    } rows[] = {
        {"1", "IMG_0001.jpg", 2400000, "请求超时"},
        {"2", "IMG_0002.mov", 1300000000, "重试失败: 连接中断 (原因: 请求超时)"},
        {"3", "", 1023, nullptr},
        {"4", "notes.txt", 18000, "文件正在审核中，暂时无法下载"},
    };
    for (const auto &r : rows) {
        auto node = AFFileNode::create(QString::fromLatin1(r.id), QStringLiteral("root"), QString::fromUtf8(r.name));
        node->setFileSize(r.size);
        node->setPickCode(QStringLiteral("pc%1").arg(QString::fromLatin1(r.id)));
        files << node;
    }
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("root"));
    for (const auto &r : rows) {
        const QString id = QString::fromLatin1(r.id);
        // The third row has no reason, so it gets the bare failed state and no stored error, which
        // makes the window show its text for an unknown error.
        if (r.reason)
            task->setErrorForChildFile(platform::Error(QStringLiteral("d"), 1, QString::fromUtf8(r.reason)), id);
        else
            task->updateChildFileStatus(AFTransferTask::Failed, id);
    }
    AFTransferErrorDetailController::showErrorDetailForTask(task);
    // The timer fires inside app.exec(), after the window has had time for layout and painting.
    QTimer::singleShot(500, [out] {
        const auto controllers = AFTransferErrorDetailController::activeControllers();
        if (controllers.isEmpty())
            QApplication::exit(1);
        QWidget *window = controllers.first()->window();
        const QPixmap shot = window->grab();
        QApplication::exit(shot.save(out) ? 0 : 2);
    });
    return app.exec();
}
