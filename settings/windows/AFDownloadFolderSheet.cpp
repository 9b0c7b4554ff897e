#include "settings/windows/AFDownloadFolderSheet.h"

#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"

#include <QFileInfo>
#include <QWidget>

namespace AFDownloadFolderSheet {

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
        done(urls.first().toLocalFile());
    });
}

} // namespace AFDownloadFolderSheet
