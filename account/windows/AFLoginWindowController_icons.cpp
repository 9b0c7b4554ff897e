// The login window's icons: an SVG from the bundle's login images, else a PNG of that name, else
// the named image.
#include "account/windows/AFLoginWindowController.h"

#include "platform/standard_paths.h"
#include "platform/ui/image.h"

#include <QFileInfo>

using namespace platform::ui;

namespace {

// <Resources>/<folder>/<name>.<extension> when that file exists. The name is one path component.
QString resourceInFolder(const QString &name, const QString &extension, const QString &folder)
{
    // A slash or a dot name would lead out of the folder, so such names give an empty string,
    // which the callers read as "not found", the same as for a missing file.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    const QString path = platform::Bundle::mainBundle().resourcesPath() + QLatin1Char('/') + folder + QLatin1Char('/')
                         + name + QLatin1Char('.') + extension;
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace

// ---- icons -----------------------------------------------------------------------------------

QPixmap AFLoginWindowController::loadSVGIcon(const QString &name, QSizeF size) const
{
    // Directories and the last extension go: "hide.svg" becomes "hide" and "a.b.svg" becomes
    // "a.b", so one name serves both the SVG and the PNG search.
    const QString bare = QFileInfo(name).completeBaseName();
    QPixmap icon = loadSVGIconOnly(bare, size);
    if (!icon.isNull())
        return icon;
    icon = loadPNGIcon(bare);
    // A PNG arrives at its own size and is stretched here to exactly the asked size, without
    // keeping its proportions. A size with a zero or negative side leaves it unscaled.
    if (!icon.isNull() && !size.isEmpty())
        icon = icon.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return icon;
}

QPixmap AFLoginWindowController::loadSVGIconOnly(const QString &bareName, QSizeF size) const
{
    const platform::Bundle bundle = platform::Bundle::mainBundle();
    QStringList candidates;
    // The test is repeated here, and refuses ".." anywhere in the name, because the two bundle
    // paths added below don't pass through resourceInFolder.
    if (bareName.isEmpty() || bareName.contains(QLatin1Char('/')) || bareName.contains(QLatin1String("..")))
        return {};
    for (const QString &folder : {QStringLiteral("images/login"), QStringLiteral("Resources/images/login")}) {
        const QString path = resourceInFolder(bareName, QStringLiteral("svg"), folder);
        if (!path.isEmpty())
            candidates << path;
    }
    // These two paths are added without a look at the disk; the loop below skips those that don't
    // exist. They come last, so a file found under the resources path wins.
    candidates << bundle.bundlePath() + QStringLiteral("/Contents/Resources/images/login/%1.svg").arg(bareName);
    candidates << bundle.bundlePath() + QStringLiteral("/Contents/Resources/Resources/images/login/%1.svg").arg(bareName);
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        return loadImage(path, size); // an unreadable file ends the search
    }
    return {};
}

// The first folder that holds the file ends the search. If that file can't be decoded, the named
// image is tried next, not the remaining folders.
QPixmap AFLoginWindowController::loadPNGIcon(const QString &bareName) const
{
    if (bareName.isEmpty())
        return {};
    QString path;
    for (const QString &folder : {QStringLiteral("Resources/images/png/login"), QStringLiteral("images/png/login"),
                                  QStringLiteral("Resources/Resources/images/png/login")}) {
        path = resourceInFolder(bareName, QStringLiteral("png"), folder);
        if (!path.isEmpty())
            break;
    }
    if (!path.isEmpty()) {
        const QPixmap image = loadImage(path);
        if (!image.isNull())
            return image;
    }
    return imageNamed(bareName);
}

// Returns null when no icon is found, so callers must test the result. The view is made without a
// parent, and the caller has to place it in one.
ImageView *AFLoginWindowController::createSVGIconView(const QString &name, const Rect &frame) const
{
    const QPixmap icon = loadSVGIcon(name, QSizeF(frame.width, frame.height));
    if (icon.isNull())
        return nullptr;
    auto *view = new ImageView;
    setFrame(view, frame);
    view->setImage(icon);
    view->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    return view;
}
