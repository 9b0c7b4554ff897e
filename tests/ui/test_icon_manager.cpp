#include "ui/AFIconManager.h"

#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages() << message;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writePng(const QString &path, QColor color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path));
}

const QByteArray kRedSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                           "<rect width='8' height='8' fill='#FF0000'/></svg>";

// Which picture came back: the red SVG, the green PNG, or nothing.
QString kind(const QPixmap &pixmap)
{
    if (pixmap.isNull())
        return QStringLiteral("none");
    const QRgb p = pixmap.toImage().pixel(pixmap.width() / 2, pixmap.height() / 2);
    if (qRed(p) > 200 && qGreen(p) < 50)
        return QStringLiteral("svg");
    if (qGreen(p) > 200 && qRed(p) < 50)
        return QStringLiteral("png");
    return QStringLiteral("other");
}

class IconManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("FORCE_USE_PNG_ICONS");
        bundle = tests::TempHome::path() + QStringLiteral("/Bundle");
        platform::Bundle::setMainBundlePathForTesting(bundle);
        resources = bundle + QStringLiteral("/Resources");
    }
    void TearDown() override
    {
        qunsetenv("FORCE_USE_PNG_ICONS");
        platform::Bundle::setMainBundlePathForTesting(QString());
    }
    QString bundle;
    QString resources;
};

} // namespace

TEST_F(IconManagerTest, SetForceUsePNGStoresThePreferenceAndLogs)
{
    capturedMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    AFIconManager::setForceUsePNG(true);
    const bool forcedAfterYes = AFIconManager::sharedManager().isForceUsePNG();
    AFIconManager::setForceUsePNG(false);
    qInstallMessageHandler(previous);

    EXPECT_TRUE(forcedAfterYes);
    EXPECT_FALSE(AFIconManager::sharedManager().isForceUsePNG());
    EXPECT_EQ(capturedMessages(), QStringList({QStringLiteral("[AFIconManager] 测试模式开启：强制使用PNG图标"),
                                               QStringLiteral("[AFIconManager] 测试模式关闭：优先使用SVG图标")}));
    // Written through: a fresh read of the preferences file sees the value.
    AFIconManager::setForceUsePNG(true);
    platform::UserDefaults fromFile(platform::UserDefaults::standardFilePath());
    EXPECT_TRUE(fromFile.hasKey(QStringLiteral("ForceUsePNGIcons")));
    EXPECT_TRUE(fromFile.boolForKey(QStringLiteral("ForceUsePNGIcons")));
}

TEST_F(IconManagerTest, EnvironmentVariableForcesPNGWithAnyValue)
{
    AFIconManager::setForceUsePNG(false);
    for (const char *value : {"1", "0", ""}) {
        SCOPED_TRACE(value);
        qputenv("FORCE_USE_PNG_ICONS", value);
        EXPECT_TRUE(AFIconManager::sharedManager().isForceUsePNG());
        qunsetenv("FORCE_USE_PNG_ICONS");
        EXPECT_FALSE(AFIconManager::sharedManager().isForceUsePNG());
    }
}

TEST_F(IconManagerTest, LookupPrefersSVGAndFallsBackToPNG)
{
    AFIconManager &icons = AFIconManager::sharedManager();
    AFIconManager::setForceUsePNG(false);
    writeFile(resources + QStringLiteral("/images/login/eye.svg"), kRedSvg);
    writePng(resources + QStringLiteral("/images/png/login/eye.png"), Qt::green);
    writePng(resources + QStringLiteral("/images/png/login/lock.png"), Qt::green);
    writeFile(resources + QStringLiteral("/images/login/broken.svg"), "not an svg");
    writePng(resources + QStringLiteral("/images/png/login/broken.png"), Qt::green);
    writePng(resources + QStringLiteral("/images/png/root.png"), Qt::green);

    struct Case {
        const char *name;
        bool forcePNG;
        const char *expected;
    };
    const Case cases[] = {
        {"eye", false, "svg"},
        {"eye", true, "png"},
        {"lock", false, "png"},    // no SVG
        {"broken", false, "png"},  // an SVG that does not decode counts as missing
        {"root", false, "png"},    // PNG root folder, after the directory's folder
        {"missing", false, "none"},
        {"", false, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.forcePNG ? " forced" : ""));
        if (c.forcePNG)
            qputenv("FORCE_USE_PNG_ICONS", "1");
        else
            qunsetenv("FORCE_USE_PNG_ICONS");
        const QPixmap icon = icons.loadSVGIcon(QString::fromLatin1(c.name), QStringLiteral("login"), QSizeF(16, 16));
        EXPECT_EQ(kind(icon).toStdString(), c.expected);
        if (!icon.isNull())
            EXPECT_EQ(QSizeF(icon.size()) / icon.devicePixelRatio(), QSizeF(16, 16));
    }
    qunsetenv("FORCE_USE_PNG_ICONS");
    EXPECT_EQ(kind(icons.loadSVGIconOnly(QStringLiteral("lock"), QStringLiteral("login"))), QStringLiteral("none"));
}

TEST_F(IconManagerTest, PNGDirectoryMapTable)
{
    const std::pair<const char *, const char *> cases[] = {
        {"types/svg", "file_types"}, {"types", "file_types"}, {"storage/svg", "storage"}, {"menu", "storage"},
        {"login", "login"},          {"tabbar/svg", "sidebar"}, {"video_player", "video_player"},
        {"icons/svg", "icons"},      {"svg/icons", "icons"},    {"other", "other"},
    };
    for (const auto &[directory, expected] : cases) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(AFIconManager::pngDirectoryForDirectory(QString::fromLatin1(directory)).toStdString(), expected);
    }
}

TEST_F(IconManagerTest, BundledLoginIconsLoad)
{
    // The icons shipped in the source tree's Resources folder.
    platform::Bundle::setMainBundlePathForTesting(QStringLiteral(HALVERN_SOURCE_DIR));
    for (const char *name : {"hide", "display"}) {
        SCOPED_TRACE(name);
        const QPixmap icon = AFIconManager::sharedManager().loadSVGIconOnly(QString::fromLatin1(name),
                                                                            QStringLiteral("login"), QSizeF(16, 16));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size() / icon.devicePixelRatio(), QSize(16, 16));
    }
}
