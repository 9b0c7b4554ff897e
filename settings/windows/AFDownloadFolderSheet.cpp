#include "settings/windows/AFDownloadFolderSheet.h"

#include "platform/ui/modal.h"
#include "platform/ui/notice_alert.h"
#include "platform/ui/open_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QWidget>

namespace AFDownloadFolderSheet {

namespace {

// Whether downloads can be written into the folder: a file can be made there. Asking for the
// right is not enough: a system folder may grant it and still refuse every file.
bool acceptsFiles(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".halvern-write-check-XXXXXX")));
    return probe.open(); // removed again as it goes
}

} // namespace

void begin(QWidget *window, const QString &currentFolder, std::function<void(const QString &path)> done)
{
    platform::ui::OpenPanel::Options options;
    options.prompt = QStringLiteral("选择");
    options.message = QStringLiteral("请选择默认下载位置");
    options.title = options.message;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.canCreateDirectories = true;
    if (!currentFolder.isEmpty() && QFileInfo::exists(currentFolder))
        options.directory = currentFolder;
    // The panel lives as long as the window it is a sheet on, or until it has answered.
    auto *panel = new platform::ui::OpenPanel(options, window);
    panel->beginSheetModalForWindow(window, [panel, done = std::move(done)](int response, const QList<QUrl> &urls) {
        panel->deleteLater();
        if (response != platform::ui::ModalResponseOK || urls.isEmpty() || !done)
            return;
        const QString folder = urls.first().toLocalFile();
        if (!acceptsFiles(folder)) {
            // Kept, every download would fail at once: the location stays as it was.
            platform::ui::runNoticeAlert(platform::ui::AlertStyle::Warning, QStringLiteral("无法使用此文件夹"),
                                         QStringLiteral("“%1”中不能写入文件，请选择其他文件夹。").arg(folder));
            return;
        }
        done(folder);
    });
}

} // namespace AFDownloadFolderSheet
