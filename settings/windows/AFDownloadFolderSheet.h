#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder chooser of the download location, shared by the settings window and the main
// window's settings page: a sheet on `window` that chooses one folder (and may create one),
// opening in `currentFolder` when it exists and at its own default place otherwise. `done` gets
// the chosen folder's path once; it is not called when the user cancels, nor for a folder that
// no file can be written to (an alert says so, and the location stays as it was).
namespace AFDownloadFolderSheet {
void begin(QWidget *window, const QString &currentFolder, std::function<void(const QString &path)> done);
}
