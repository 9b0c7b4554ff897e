#pragma once

#include "platform/memory_cache.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

// The product's identity in one place: names and fixed texts, versions, brand colours, fonts and
// metrics, the application icon (the bundle's "AppIcon", else drawn), a light and a dark logo drawn
// once and cached, action icons with drawn fallbacks, and the PNG set of application icons.
//
// Images are drawn at scale 1 (one pixel per point). An image's identity is its cache key: the
// cached logo handed out twice is the same image (equal QImage::cacheKey()).
class AFBrandResourceManager {
public:
    static std::shared_ptr<AFBrandResourceManager> sharedManager();
    // A manager of its own, with its own cache.
    AFBrandResourceManager();

    static constexpr int kImageCacheLimit = 100;

    static QString appName();
    static QString appNameEnglish();
    static QString companyName();
    static QString copyrightText();
    static QString appVersion();
    static QString buildVersion();
    static QString welcomeMessage();
    static QString welcomeSubtitle();
    static QString loginTitle();
    static QString loginPrompt();
    static QString emptyFileListMessage();
    static QString emptySearchResultMessage();
    static QString emptyOfflineTaskMessage();

    static QColor primaryColor();
    static QColor secondaryColor();
    static QColor accentColor();
    static QColor successColor();
    static QColor warningColor();
    static QColor errorColor();
    static QColor backgroundColorLight();
    static QColor backgroundColorDark();

    static QFont primaryFont();
    static QFont secondaryFont();
    static QFont primaryFontWithSize(qreal points);
    static QFont secondaryFontWithSize(qreal points);

    static qreal cornerRadiusSmall() { return 4; }
    static qreal cornerRadiusMedium() { return 8; }
    static qreal cornerRadiusLarge() { return 12; }
    static qreal spacingSmall() { return 8; }
    static qreal spacingMedium() { return 16; }
    static qreal spacingLarge() { return 24; }

    // The bundle's "AppIcon", else a 512-point placeholder reading "Vexo". Not cached.
    QImage appIcon() const;
    QImage appIconWithSize(QSizeF size) const;
    // Drawn on first request and kept in the cache.
    QImage logoImage();
    QImage logoImageDark();
    // The file-type icon of the application's icon set, else fileIcon().
    QImage iconForFileType(const QString &fileType) const;

    QImage folderIcon() const;
    QImage fileIcon() const;
    QImage downloadIcon() const;
    QImage uploadIcon() const;
    QImage shareIcon() const;
    QImage offlineIcon() const;
    QImage recycleIcon() const;
    QImage settingsIcon() const;

    static QImage generatePlaceholderIconWithText(const QString &text, QSizeF size);
    static QImage generateLogoImage();
    static QImage generateLogoImageDark();
    // icon_<s>x<s>.png for 16 to 1024 points and icon_<s>x<s>@2x.png up to 512, into an existing
    // folder (a missing one is not created; failed writes are not reported).
    static void generateAppIconsToDirectory(const QString &directory);
    // PNG, replaced atomically; the result is not reported.
    static void saveImage(const QImage &image, const QString &path);

    platform::MemoryCache<QImage> &imageCache() { return m_imageCache; }

private:
    QImage cachedImage(const QString &key, QImage (*generate)());
    static QImage actionIcon(const QString &systemName, const QString &symbol);

    platform::MemoryCache<QImage> m_imageCache;
};
