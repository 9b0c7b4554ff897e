/*
 * Checks the brand images, icon files, texts and metrics, mostly by measuring pixels rather than
 * comparing with stored pictures. Tests that depend on bundled files start from a fresh bundle
 * folder to see the fallbacks, then add files and ask again to see them replaced. The two pixel
 * helpers give the share of a colour in an area and the extent of white text.
 */
#include "platform/property_list.h"
#include "tests/support/qstring_printer.h"
#include "tests/ui/ui_test_support.h"
#include "ui/AFBrandResourceManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

namespace {

// Share of the image's pixels that are (nearly) the colour.
double share(const QImage &image, const QColor &color, const QRect &area)
{
    // The area must be non-empty and lie inside the image, since its pixel count is the divisor.
    // QRect's right and bottom are the last pixels inside it, which is why both loops include
    // them.
    int hits = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            hits += uitest::near(image.pixelColor(x, y), color, 8) ? 1 : 0;
    return double(hits) / (area.width() * area.height());
}

// The bounding box of the image's white pixels.
QRect whiteBox(const QImage &image)
{
    // Uniting a null rectangle with a pixel gives just that pixel, so the first hit starts the
    // box. An image with no white leaves it null, which callers can test with isEmpty.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (uitest::near(image.pixelColor(x, y), Qt::white, 30))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(BrandResources, PlaceholderAppIconIsABlueRoundedSquareWithWhiteTextCentred)
{
    // The folder holds no AppIcon yet, so the manager has to draw its placeholder.
    uitest::BundleScope bundle(uitest::freshFolder(QStringLiteral("bundle")));
    AFBrandResourceManager manager;
    const QImage icon = manager.appIcon();
    ASSERT_EQ(icon.size(), QSize(512, 512));
    const QColor blue(0, 122, 255);
    // Half way across and near the top edge, this point is clear of both the rounded corners and
    // the centred text.
    EXPECT_TRUE(uitest::near(icon.pixelColor(256, 30), blue));
    EXPECT_EQ(icon.pixelColor(2, 2).alpha(), 0); // the rounded corner is cut away
    // More than 0.6 of 512 × 512 means at least 157287 blue pixels; the text and the cut corners
    // share the rest.
    EXPECT_GT(share(icon, blue, icon.rect()), 0.6);
    const QRect text = whiteBox(icon);
    ASSERT_FALSE(text.isEmpty());
    // The box bounds painted pixels, not the font's line height, so the vertical centre gets more
    // leeway than the horizontal one.
    EXPECT_NEAR(text.center().x(), 256, 12);
    EXPECT_NEAR(text.center().y(), 256, 40);
    EXPECT_GT(text.width(), 200); // "Vexo" in a bold font of 0.4 × 512 points
    // Pictures are written for viewing only when the variable names a folder; no check depends on
    // them, and the results of save are not looked at.
    if (const QByteArray folder = qgetenv("HALVERN_SCREENSHOT_DIR"); !folder.isEmpty()) {
        icon.save(QString::fromLocal8Bit(folder) + QStringLiteral("/brand_app_icon.png"));
        manager.logoImage().save(QString::fromLocal8Bit(folder) + QStringLiteral("/brand_logo.png"));
        manager.logoImageDark().save(QString::fromLocal8Bit(folder) + QStringLiteral("/brand_logo_dark.png"));
        manager.shareIcon().save(QString::fromLocal8Bit(folder) + QStringLiteral("/brand_share_icon.png"));
    }

    // The scale is 512 / 64 = 8, so (32, 4) here matches (256, 32) in the full icon, again in the
    // blue above the text.
    const QImage scaled = manager.appIconWithSize(QSizeF(64, 64));
    EXPECT_EQ(scaled.size(), QSize(64, 64));
    EXPECT_TRUE(uitest::near(scaled.pixelColor(32, 4), blue, 10));

    // A bundled "AppIcon" wins.
    uitest::writeResource(bundle.path() + QStringLiteral("/Resources/AppIcon.png"), uitest::Content::Png, Qt::green);
    // The same manager has already returned a placeholder, so this also shows that the earlier
    // answer does not stick. The bundled picture keeps its own 8 × 8 size instead of being brought
    // to 512.
    const QImage bundled = manager.appIcon();
    EXPECT_EQ(bundled.size(), QSize(8, 8));
    EXPECT_TRUE(uitest::near(bundled.pixelColor(4, 4), Qt::green));
}

TEST(BrandResources, LogosAreDrawnOnceAndDifferOnlyInTheSecondWord)
{
    AFBrandResourceManager manager;
    EXPECT_EQ(manager.imageCache().name(), QStringLiteral("com.halvern.brandImages"));
    EXPECT_EQ(manager.imageCache().countLimit(), 100);
    const QImage logo = manager.logoImage();
    EXPECT_EQ(logo.size(), QSize(200, 60));
    // QImage copies that share their data have the same cacheKey, while a separately drawn image
    // gets a new one even if its pixels match. Equal keys therefore prove that nothing was drawn
    // again.
    EXPECT_EQ(manager.logoImage().cacheKey(), logo.cacheKey());
    EXPECT_EQ(manager.imageCache().count(), 1);
    const QImage dark = manager.logoImageDark();
    EXPECT_EQ(manager.logoImageDark().cacheKey(), dark.cacheKey());
    EXPECT_NE(dark.cacheKey(), logo.cacheKey());

    // The first word (left of x = 80) is the same blue in both; the second is dark or white.
    const QRect firstWord(0, 0, 78, 60), secondWord(80, 0, 120, 60);
    // The first area covers columns 0 to 77 and the second 80 to 199, leaving two columns between
    // the words out of the comparison.
    EXPECT_EQ(logo.copy(firstWord), dark.copy(firstWord));
    // The area has 78 × 60 = 4680 pixels, so more than 234 must be blue. This keeps the equality
    // above from passing on two blank areas.
    EXPECT_GT(share(logo, QColor(0, 122, 255), firstWord), 0.05);
    EXPECT_GT(share(dark, Qt::white, secondWord), 0.03);
    // The exact comparison with 0.0 is sound, because no hits at all divides zero by the pixel
    // count.
    EXPECT_EQ(share(logo, Qt::white, secondWord), 0.0);
    EXPECT_NE(logo.copy(secondWord), dark.copy(secondWord));

    // Another manager has its own cache; an emptied cache draws again.
    AFBrandResourceManager other;
    EXPECT_NE(other.logoImage().cacheKey(), logo.cacheKey());
    // The local logo still holds the old image, so its key stays available to compare with the
    // newly drawn one.
    manager.imageCache().removeAllObjects();
    EXPECT_NE(manager.logoImage().cacheKey(), logo.cacheKey());
    EXPECT_EQ(AFBrandResourceManager::sharedManager(), AFBrandResourceManager::sharedManager());
}

TEST(BrandResources, ActionIconsFallBackToDrawnPlaceholders)
{
    uitest::BundleScope bundle(uitest::freshFolder(QStringLiteral("bundle")));
    AFBrandResourceManager manager;
    // The order matters further down: entry 0 is the folder and entry 4 the share icon, both kept
    // as placeholders to compare with once the bundle has symbols.
    const QList<QImage> icons{manager.folderIcon(), manager.fileIcon(), manager.downloadIcon(), manager.uploadIcon(),
                              manager.shareIcon(), manager.offlineIcon(), manager.recycleIcon(), manager.settingsIcon()};
    for (int i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(icons[i].size(), QSize(32, 32));
        EXPECT_TRUE(uitest::near(icons[i].pixelColor(16, 2), QColor(0, 122, 255))); // the placeholder's blue
    }
    // Without a type, or with one the icon set lacks, the file icon.
    EXPECT_EQ(manager.iconForFileType(QString()), manager.fileIcon());
    EXPECT_EQ(manager.iconForFileType(QStringLiteral("pdf")), manager.fileIcon());

    // With the symbol drawings in the bundle, the system images stand in.
    uitest::copySymbols(bundle.path());
    // The manager is not rebuilt after the symbols arrive, so a placeholder it kept from the first
    // round would fail the comparison below.
    const QImage folder = manager.folderIcon();
    EXPECT_EQ(folder.size(), QSize(32, 32));
    EXPECT_NE(folder, icons[0]);
    EXPECT_EQ(manager.shareIcon(), icons[4]); // no drawing stands in for the share image
}

TEST(BrandResources, IconSetWritesThirteenPngFilesIntoAnExistingFolder)
{
    const QString folder = uitest::freshFolder(QStringLiteral("icons"));
    AFBrandResourceManager::generateAppIconsToDirectory(folder);
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Seven plain sizes and six doubled ones make 13; 1024 has no doubled file.
    EXPECT_EQ(files.size(), 13);
    for (int side : {16, 32, 64, 128, 256, 512, 1024}) {
        SCOPED_TRACE(side);
        // Both %1 marks take the same number, so 16 gives icon_16x16.png. Its doubled file keeps
        // the 16x16 name but measures 32 × 32.
        const QString name = QStringLiteral("icon_%1x%1.png").arg(side);
        QImageReader plain(folder + QLatin1Char('/') + name);
        EXPECT_EQ(plain.format(), "png");
        EXPECT_EQ(plain.size(), QSize(side, side));
        const QString doubled = folder + QStringLiteral("/icon_%1x%1@2x.png").arg(side);
        if (side <= 512) {
            QImageReader reader(doubled);
            EXPECT_EQ(reader.size(), QSize(2 * side, 2 * side));
        } else {
            EXPECT_FALSE(QFile::exists(doubled));
        }
    }
    // A folder that does not exist is not created, and the count below shows that no files landed
    // in its parent instead.
    const QString missing = folder + QStringLiteral("/missing");
    AFBrandResourceManager::generateAppIconsToDirectory(missing);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 13);
    // A null image must leave no file behind, not even an empty one.
    AFBrandResourceManager::saveImage(QImage(), folder + QStringLiteral("/empty.png"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/empty.png")));
}

TEST(BrandResources, TextsVersionsColoursAndMetrics)
{
    uitest::BundleScope bundle(uitest::freshFolder(QStringLiteral("bundle")));
    // This value belongs to the whole process, so it is cleared before reading the fallbacks.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AFBrandResourceManager::appVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(AFBrandResourceManager::buildVersion(), QStringLiteral("1"));
    const auto info = platform::dataFromPropertyList(QVariantMap{{"CFBundleShortVersionString", "2.3.4"}, {"CFBundleVersion", "567"}},
                                                     platform::PropertyListFormat::XML);
    ASSERT_TRUE(info);
    // Opening a file for writing does not create its folders, so Resources has to exist first.
    QDir().mkpath(bundle.path() + QStringLiteral("/Resources"));
    QFile file(bundle.path() + QStringLiteral("/Resources/Info.plist"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*info);
    // Closing flushes the buffered bytes; without it the version lookups below could read an
    // incomplete file.
    file.close();
    EXPECT_EQ(AFBrandResourceManager::appVersion(), QStringLiteral("2.3.4"));
    EXPECT_EQ(AFBrandResourceManager::buildVersion(), QStringLiteral("567"));

    EXPECT_EQ(AFBrandResourceManager::emptyFileListMessage().split(QLatin1Char('\n')),
              (QStringList{"这里还没有文件", "点击上传按钮添加文件"}));
    // One line break means two lines of text, the same shape as the file list message.
    EXPECT_EQ(AFBrandResourceManager::emptySearchResultMessage().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(AFBrandResourceManager::emptyOfflineTaskMessage().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(AFBrandResourceManager::copyrightText().contains(AFBrandResourceManager::companyName()));
    // Needed beside the check above, because every string contains the empty string.
    EXPECT_FALSE(AFBrandResourceManager::companyName().isEmpty());

    // Colours are whole 8-bit values at full opacity.
    for (const QColor &color : {AFBrandResourceManager::primaryColor(), AFBrandResourceManager::secondaryColor(),
                                AFBrandResourceManager::accentColor(), AFBrandResourceManager::successColor(),
                                AFBrandResourceManager::warningColor(), AFBrandResourceManager::errorColor(),
                                AFBrandResourceManager::backgroundColorLight(), AFBrandResourceManager::backgroundColorDark()}) {
        SCOPED_TRACE(color.name().toStdString());
        EXPECT_EQ(color.alpha(), 255);
        // QColor's equality covers the colour spec as well as the channels, so a colour held as
        // HSV would fail even if it looked the same.
        EXPECT_EQ(QColor::fromRgbF(color.redF(), color.greenF(), color.blueF()), color);
    }
    // The fonts without a size argument are pinned to 13 for the primary and 11 for the secondary.
    EXPECT_EQ(AFBrandResourceManager::primaryFont(), AFBrandResourceManager::primaryFontWithSize(13));
    EXPECT_NE(AFBrandResourceManager::primaryFont(), AFBrandResourceManager::secondaryFont());
    EXPECT_EQ(AFBrandResourceManager::secondaryFont(), AFBrandResourceManager::secondaryFontWithSize(11));
    // Only the order of the metrics is fixed here, so their values can change while it holds.
    EXPECT_LT(AFBrandResourceManager::cornerRadiusSmall(), AFBrandResourceManager::cornerRadiusMedium());
    EXPECT_LT(AFBrandResourceManager::spacingMedium(), AFBrandResourceManager::spacingLarge());
}

} // namespace
