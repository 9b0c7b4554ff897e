#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace tests {

// Saves a picture of the window into HALVERN_SCREENSHOT_DIR when it is set (for comparing the
// look by eye); does nothing otherwise.
inline void screenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace tests
