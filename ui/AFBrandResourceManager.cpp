/*
 * Supplies the product's fixed texts, colours and fonts, and draws its icons and logos with
 * QPainter on images that start out transparent. Icons prefer a bundled, file-type or symbol image
 * and fall back to a drawn rounded tile with text in it. The two logos alone pass through
 * m_imageCache; the other images are made again on each request. The icon-set export runs the tile
 * drawing once per pixel size and hands each result to saveImage(), which encodes in memory before
 * it writes.
 */
#include "ui/AFBrandResourceManager.h"

#include "model/AFSharedInstance.h"
#include "platform/bundle_info.h"
#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFIconManager.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString kPlaceholderText = QStringLiteral("Vexo");
constexpr qreal kAppIconSide = 512;
constexpr qreal kActionIconSide = 32;
constexpr QSize kLogoSize(200, 60);

// Rounds each side to whole pixels and raises it to at least 1, because QPainter cannot paint on a
// null image: 31.6 x 0 becomes 32 x 1.
QImage blankImage(QSizeF size)
{
    QImage image(QSize(qMax(1, qRound(size.width())), qMax(1, qRound(size.height()))), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the fill is needed before anything is drawn over
    // part of it.
    image.fill(Qt::transparent);
    return image;
}

// Draws `text` with its line box's bottom-left corner at `point`, given with the origin at the
// image's bottom left.
void drawTextAtPoint(QPainter &painter, qreal imageHeight, QPointF point, const QString &text, const QFont &font, const QColor &color)
{
    const QFontMetricsF metrics(font);
    const QRectF box(point.x(), imageHeight - point.y() - metrics.height(), metrics.horizontalAdvance(text), metrics.height());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
}

// The first word keeps the brand colour in both logos; the caller chooses the colour of the
// second. The second word starts at x 80 whatever the first one measures, so a new text or font
// size needs new offsets.
QImage drawLogo(const QColor &secondWordColor)
{
    QImage image = blankImage(kLogoSize);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawTextAtPoint(painter, kLogoSize.height(), {0, 10}, QStringLiteral("Vexo"), platform::ui::boldSystemFont(36),
                    AFBrandResourceManager::primaryColor());
    drawTextAtPoint(painter, kLogoSize.height(), {80, 14}, QStringLiteral("生活"), platform::ui::systemFont(28), secondWordColor);
    return image;
}

} // namespace

std::shared_ptr<AFBrandResourceManager> AFBrandResourceManager::sharedManager()
{
    // A function-local static is built on the first call, not at program start; the lambda is how
    // the holder makes the manager.
    static AFSharedInstance<AFBrandResourceManager> instance;
    return instance.get([] { return std::make_shared<AFBrandResourceManager>(); });
}

AFBrandResourceManager::AFBrandResourceManager()
{
    // The limit is far above what this class stores itself, the keys "logo" and "logoDark";
    // imageCache() lets callers share the rest.
    m_imageCache.setName(QStringLiteral("com.halvern.brandImages"));
    m_imageCache.setCountLimit(kImageCacheLimit);
}

// ---- Texts ---------------------------------------------------------------------------------------

QString AFBrandResourceManager::appName() { return QStringLiteral("Halvern"); }
QString AFBrandResourceManager::appNameEnglish() { return QStringLiteral("Halvern"); }
QString AFBrandResourceManager::companyName() { return QStringLiteral("The Halvern Project"); }
QString AFBrandResourceManager::copyrightText()
{
    return QStringLiteral("Copyright © %1 contributors. All rights reserved.").arg(companyName());
}

QString AFBrandResourceManager::appVersion()
{
    // An empty or absent Info entry falls through to the main bundle's own version string.
    const QString version = platform::bundleInfoString(QStringLiteral("CFBundleShortVersionString"));
    return version.isEmpty() ? platform::Bundle::mainBundle().shortVersionString() : version;
}

QString AFBrandResourceManager::buildVersion()
{
    const QString build = platform::bundleInfoString(QStringLiteral("CFBundleVersion"));
    // Callers get a build number even when the bundle has none: "1" stands in.
    return build.isEmpty() ? QStringLiteral("1") : build;
}

QString AFBrandResourceManager::welcomeMessage() { return QStringLiteral("欢迎使用Halvern"); }
QString AFBrandResourceManager::welcomeSubtitle() { return QStringLiteral("你的个人云存储空间"); }
QString AFBrandResourceManager::loginTitle() { return QStringLiteral("登录Halvern"); }
QString AFBrandResourceManager::loginPrompt() { return QStringLiteral("请选择登录方式"); }
QString AFBrandResourceManager::emptyFileListMessage() { return QStringLiteral("这里还没有文件\n点击上传按钮添加文件"); }
QString AFBrandResourceManager::emptySearchResultMessage() { return QStringLiteral("没有找到相关文件\n试试其他关键词"); }
QString AFBrandResourceManager::emptyOfflineTaskMessage() { return QStringLiteral("暂无离线任务\n点击添加任务开始下载"); }

// ---- Colours, fonts ------------------------------------------------------------------------------

QColor AFBrandResourceManager::primaryColor() { return QColor(0, 122, 255); }
QColor AFBrandResourceManager::secondaryColor() { return QColor(142, 142, 147); }
QColor AFBrandResourceManager::accentColor() { return QColor(255, 149, 0); }
QColor AFBrandResourceManager::successColor() { return QColor(52, 199, 89); }
QColor AFBrandResourceManager::warningColor() { return QColor(255, 204, 0); }
QColor AFBrandResourceManager::errorColor() { return QColor(255, 59, 48); }
QColor AFBrandResourceManager::backgroundColorLight() { return QColor(248, 248, 248); }
QColor AFBrandResourceManager::backgroundColorDark() { return QColor(28, 28, 30); }

QFont AFBrandResourceManager::primaryFont() { return platform::ui::systemFont(13); }
QFont AFBrandResourceManager::secondaryFont() { return platform::ui::systemFont(11); }
// Both sized variants ask for the same system font, so primary and secondary differ only in their
// default sizes, 13 and 11.
QFont AFBrandResourceManager::primaryFontWithSize(qreal points) { return platform::ui::systemFont(points); }
QFont AFBrandResourceManager::secondaryFontWithSize(qreal points) { return platform::ui::systemFont(points); }

// ---- Images --------------------------------------------------------------------------------------

QImage AFBrandResourceManager::generatePlaceholderIconWithText(const QString &text, QSizeF size)
{
    QImage image = blankImage(size);
    // The layout uses the image's rounded pixel size, not the requested one, so the tile reaches
    // the edges exactly.
    const qreal w = image.width();
    const qreal h = image.height();
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QPainterPath shape;
    // AbsoluteSize makes the radii lengths, not percentages: a 512-pixel square gets 102.4, and an
    // image that is not square gets elliptical corners.
    shape.addRoundedRect(QRectF(0, 0, w, h), 0.2 * w, 0.2 * h, Qt::AbsoluteSize);
    painter.fillPath(shape, primaryColor());

    // The font follows the height alone, 12.8 for a 32-pixel tile; the width of the text plays no
    // part.
    const QFont font = platform::ui::boldSystemFont(0.4 * h);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(QPointF((w - textSize.width()) / 2, (h - textSize.height()) / 2), textSize), Qt::AlignCenter, text);
    return image;
}

QImage AFBrandResourceManager::generateLogoImage() { return drawLogo(platform::ui::labelColor()); }

QImage AFBrandResourceManager::generateLogoImageDark() { return drawLogo(Qt::white); }

QImage AFBrandResourceManager::appIcon() const
{
    const QPixmap bundled = platform::ui::imageNamed(QStringLiteral("AppIcon"));
    if (!bundled.isNull())
        return bundled.toImage();
    return generatePlaceholderIconWithText(kPlaceholderText, QSizeF(kAppIconSide, kAppIconSide));
}

// Stretches appIcon() over the whole requested size without keeping its proportions, and fetches
// or draws the icon anew on each call.
QImage AFBrandResourceManager::appIconWithSize(QSizeF size) const
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    // Filters the pixels while scaling; without it a 512-pixel icon drawn at 32 would be sampled
    // by nearest neighbour and look jagged.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // This mode and the full opacity are QPainter's defaults, spelled out.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), appIcon());
    return image;
}

// Calls `generate` only on a miss. A hit returns whatever is stored under the key without looking
// at `generate`, so each generator needs a key of its own.
QImage AFBrandResourceManager::cachedImage(const QString &key, QImage (*generate)())
{
    if (const std::optional<QImage> cached = m_imageCache.objectForKey(key))
        return *cached;
    const QImage image = generate();
    // The image stored is the one returned, so the first caller and later ones see the same
    // cacheKey().
    m_imageCache.setObject(key, image);
    return image;
}

QImage AFBrandResourceManager::logoImage() { return cachedImage(QStringLiteral("logo"), &generateLogoImage); }

QImage AFBrandResourceManager::logoImageDark() { return cachedImage(QStringLiteral("logoDark"), &generateLogoImageDark); }

QImage AFBrandResourceManager::iconForFileType(const QString &fileType) const
{
    if (!fileType.isEmpty()) {
        const AFIconManager &icons = AFIconManager::sharedManager();
        // Accepts both ".pdf" and "pdf"; a single leading dot is dropped.
        const QString extension = fileType.startsWith(QLatin1Char('.')) ? fileType.mid(1) : fileType;
        // Two lookups: the extension gives an icon name, and the name gives the drawing. A null
        // result goes on to fileIcon().
        const platform::ui::Image icon = icons.loadSVGIconForFileType(icons.iconNameForExtension(extension));
        if (!icon.isNull())
            return icon.pixmap(QSizeF(kActionIconSide, kActionIconSide), 1).toImage();
    }
    return fileIcon();
}

// Tries the named symbol, tinted in the label colour, then draws `symbol` in white on a
// brand-coloured tile. An empty systemName goes straight to the tile.
QImage AFBrandResourceManager::actionIcon(const QString &systemName, const QString &symbol)
{
    if (!systemName.isEmpty()) {
        const platform::ui::Image image = platform::ui::systemSymbolImage(systemName);
        if (!image.isNull())
            return image.pixmapTinted(platform::ui::labelColor(), QSizeF(kActionIconSide, kActionIconSide), 1).toImage();
    }
    return generatePlaceholderIconWithText(symbol, QSizeF(kActionIconSide, kActionIconSide));
}

// The platform's symbol drawings that stand in for the named system images; the share and network
// images have none here and always use their drawn placeholders.
QImage AFBrandResourceManager::folderIcon() const { return actionIcon(QStringLiteral("folder"), QStringLiteral("📁")); }
QImage AFBrandResourceManager::fileIcon() const { return actionIcon(QStringLiteral("doc"), QStringLiteral("📄")); }
QImage AFBrandResourceManager::downloadIcon() const { return actionIcon(QStringLiteral("arrow.down.circle"), QStringLiteral("⬇")); }
QImage AFBrandResourceManager::uploadIcon() const { return actionIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("⬆")); }
QImage AFBrandResourceManager::shareIcon() const { return actionIcon(QString(), QStringLiteral("↗")); }
QImage AFBrandResourceManager::offlineIcon() const { return actionIcon(QString(), QStringLiteral("☁")); }
QImage AFBrandResourceManager::recycleIcon() const { return actionIcon(QStringLiteral("trash.fill"), QStringLiteral("🗑")); }
QImage AFBrandResourceManager::settingsIcon() const { return actionIcon(QStringLiteral("gearshape"), QStringLiteral("⚙")); }

// ---- Files ---------------------------------------------------------------------------------------

void AFBrandResourceManager::generateAppIconsToDirectory(const QString &directory)
{
    // Writes 13 files: seven plain ones and six @2x ones, since 1024 has no double-size version.
    for (const int side : {16, 32, 64, 128, 256, 512, 1024}) {
        // Each size is drawn afresh, not scaled from a larger one. Every arg() call fills the
        // lowest-numbered marker left, hence the side is passed twice.
        saveImage(generatePlaceholderIconWithText(kPlaceholderText, QSizeF(side, side)),
                  directory + QStringLiteral("/icon_%1x%2.png").arg(side).arg(side));
        if (side <= 512)
            saveImage(generatePlaceholderIconWithText(kPlaceholderText, QSizeF(2 * side, 2 * side)),
                      directory + QStringLiteral("/icon_%1x%2@2x.png").arg(side).arg(side));
    }
}

void AFBrandResourceManager::saveImage(const QImage &image, const QString &path)
{
    // Declared before the buffer that points at it, so it outlives the buffer. QBuffer writes
    // straight into it, and the bytes are complete once save() returns.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Leaving before the write keeps a file already at `path` as it was when there is nothing to
    // encode or encoding fails.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return;
    platform::writeFileAtomically(path, data);
}
