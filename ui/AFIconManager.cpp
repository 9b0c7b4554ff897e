#include "ui/AFIconManager.h"

#include "platform/standard_paths.h"
#include "platform/ui/image.h"
#include "platform/user_defaults.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIconManager, "halvern.ui.icons")

namespace {

const QString kForceUsePNGIconsKey = QStringLiteral("ForceUsePNGIcons");

// The bundle's resource <subdirectory>/<name>.<type>, when that file exists.
QString resourcePath(const QString &name, const QString &type, const QString &subdirectory)
{
    const QString resources = platform::Bundle::mainBundle().resourcesPath();
    QString path = resources;
    if (!subdirectory.isEmpty())
        path += QLatin1Char('/') + subdirectory;
    path += QLatin1Char('/') + name + QLatin1Char('.') + type;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

AFIconManager &AFIconManager::sharedManager()
{
    static AFIconManager manager; // thread-safe once-only initialisation
    return manager;
}

void AFIconManager::setForceUsePNG(bool force)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(force, kForceUsePNGIconsKey);
    defaults.synchronize();
    if (force)
        qCInfo(lcIconManager).noquote() << QStringLiteral("[AFIconManager] 测试模式开启：强制使用PNG图标");
    else
        qCInfo(lcIconManager).noquote() << QStringLiteral("[AFIconManager] 测试模式关闭：优先使用SVG图标");
}

bool AFIconManager::isForceUsePNG() const
{
    if (qEnvironmentVariableIsSet("FORCE_USE_PNG_ICONS"))
        return true;
    return platform::UserDefaults::standardUserDefaults().boolForKey(kForceUsePNGIconsKey);
}

QPixmap AFIconManager::loadSVGIcon(const QString &name, const QString &directory, QSizeF size) const
{
    if (isForceUsePNG())
        return loadPNGIcon(name, directory, size);
    QPixmap icon = loadSVGIconOnly(name, directory, size);
    if (icon.isNull())
        icon = loadPNGIcon(name, directory, size);
    return icon;
}

QPixmap AFIconManager::loadSVGIconOnly(const QString &name, const QString &directory, QSizeF size) const
{
    if (name.isEmpty())
        return {};
    const QString bundle = platform::Bundle::mainBundle().bundlePath();
    const QStringList candidates = {
        resourcePath(name, QStringLiteral("svg"), QStringLiteral("Resources/images/") + directory),
        resourcePath(name, QStringLiteral("svg"), QStringLiteral("images/") + directory),
        resourcePath(name, QStringLiteral("svg"), QString()),
        resourcePath(name, QStringLiteral("svg"), QStringLiteral("Resources/Resources/images/storage")),
        bundle + QStringLiteral("/Contents/Resources/Resources/images/%1/%2.svg").arg(directory, name),
        bundle + QStringLiteral("/Contents/Resources/images/%1/%2.svg").arg(directory, name),
    };
    for (const QString &path : candidates) {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        QPixmap icon = platform::ui::loadImage(path, size);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

QString AFIconManager::pngDirectoryForDirectory(const QString &directory)
{
    static const QHash<QString, QString> kMap = {
        {QStringLiteral("types/svg"), QStringLiteral("file_types")},
        {QStringLiteral("types"), QStringLiteral("file_types")},
        {QStringLiteral("storage/svg"), QStringLiteral("storage")},
        {QStringLiteral("storage"), QStringLiteral("storage")},
        {QStringLiteral("menu"), QStringLiteral("storage")},
        {QStringLiteral("login"), QStringLiteral("login")},
        {QStringLiteral("public"), QStringLiteral("public")},
        {QStringLiteral("tabbar/svg"), QStringLiteral("sidebar")},
        {QStringLiteral("tabbar"), QStringLiteral("sidebar")},
        {QStringLiteral("video_player"), QStringLiteral("video_player")},
    };
    if (auto it = kMap.find(directory); it != kMap.end())
        return *it;
    QString mapped = directory;
    if (mapped.contains(QLatin1String("svg"))) {
        mapped.remove(QLatin1String("/svg"));
        mapped.remove(QLatin1String("svg/"));
    }
    return mapped;
}

QPixmap AFIconManager::loadPNGIcon(const QString &name, const QString &directory, QSizeF size) const
{
    if (name.isEmpty())
        return {};
    if (!directory.isNull()) {
        const QString mapped = pngDirectoryForDirectory(directory);
        for (const QString &format : {QStringLiteral("images/png/%1"), QStringLiteral("Resources/images/png/%1"),
                                      QStringLiteral("Resources/Resources/images/png/%1")}) {
            const QString path = resourcePath(name, QStringLiteral("png"), format.arg(mapped));
            if (path.isEmpty())
                continue;
            QPixmap icon = platform::ui::loadImage(path, size);
            if (!icon.isNull())
                return icon;
            break; // the first one found decides
        }
        QPixmap named = platform::ui::imageNamed(mapped + QLatin1Char('/') + name);
        if (!named.isNull())
            return size.isEmpty() ? named : named.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return loadPNGIcon(name, size);
}

QPixmap AFIconManager::loadPNGIcon(const QString &name, QSizeF size) const
{
    if (name.isEmpty())
        return {};
    for (const QString &folder : {QStringLiteral("Resources/images/png"), QStringLiteral("images/png"),
                                  QStringLiteral("Resources/Resources/images/png")}) {
        const QString path = resourcePath(name, QStringLiteral("png"), folder);
        if (path.isEmpty())
            continue;
        QPixmap icon = platform::ui::loadImage(path, size);
        if (!icon.isNull())
            return icon;
        break;
    }
    QPixmap named = platform::ui::imageNamed(name);
    if (!named.isNull() && !size.isEmpty())
        named = named.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return named;
}
