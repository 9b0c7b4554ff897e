/*
 * Checks how icon names are chosen from extensions and folder names, and which file an icon
 * request ends up loading. The lookup tests fill a throwaway bundle folder in the temporary home,
 * point the main bundle path at it, then ask the shared manager and compare the path of the image
 * it returns. Three pieces of process-wide state decide a result: the bundle path, the stored PNG
 * preference and the FORCE_USE_PNG_ICONS variable, so the fixture sets them afresh before each
 * test. The last test turns to the source tree's own drawings and asks for each name in both
 * forms.
 */
#include "ui/AFIconManager.h"

#include "platform/deferred_writes.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "tests/support/temp_home.h"
#include "platform/test_seams.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

using platform::ui::Image;

namespace {

// The list outlives a test, so a test that reads it has to clear it first.
QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages() << message;
}

// Drawn at 8 by 8, so an icon that later reports 20 by 14 must have taken the requested size and
// not the file's own.
const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                        "<rect width='8' height='8' fill='#FF0000'/></svg>";

// Files of a resource folder: a decodable SVG, a PNG, or bytes that decode as nothing.
enum class IconContent { Svg, Png, Broken };

// Creates missing parent folders, then writes one file. It returns void because the fatal ASSERT
// macros need that; a failed one leaves only this helper, and the calling test runs on with the
// failure recorded.
void writeResource(const QString &path, IconContent content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (content == IconContent::Png) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(path, "PNG"));
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The broken form stops inside the rect tag. It is written whatever the extension, which is
    // how a row gets an eye.png that exists but does not decode.
    file.write(content == IconContent::Svg ? kSvg : QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><rect"));
}

// Every test shares one manager, so isolation comes from resetting what it reads and not from
// making a new one. `bundle` must name the folder last given to setMainBundlePath, because
// loaded() cuts that prefix off the returned paths.
class IconManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The variable outranks the preference, so it has to be gone before a test can see what
        // setForceUsePNG stored. The preference is reset as well, since a test may end with it set
        // to true.
        qunsetenv("FORCE_USE_PNG_ICONS");
        AFIconManager::setForceUsePNG(false);
        useBundle(QStringLiteral("Bundle"));
    }
    // Runs after a fatal assertion too, so a variable left set in the middle of a loop does not
    // leak into the next test.
    void TearDown() override
    {
        qunsetenv("FORCE_USE_PNG_ICONS");
        platform::test_seams::setMainBundlePath(QString());
    }
    // A fresh bundle folder in the temporary home.
    void useBundle(const QString &folder)
    {
        bundle = tests::TempHome::path() + QLatin1Char('/') + folder;
        QDir(bundle).removeRecursively();
        QDir().mkpath(bundle);
        platform::test_seams::setMainBundlePath(bundle);
        resources = bundle + QStringLiteral("/Resources");
    }
    // A fresh bundle holding `files`, with the PNG-forcing variable set to `force` (or unset).
    void useBundleWith(const QString &folder, const std::vector<std::pair<const char *, IconContent>> &files, const char *force)
    {
        // This call empties the folder, so the files must be written after it. Paths in `files`
        // start at the bundle and not at its Resources folder, which lets a row place files under
        // Contents as well.
        useBundle(folder);
        for (const auto &[path, content] : files)
            writeResource(bundle + QLatin1Char('/') + QLatin1String(path), content);
        // A null pointer and an empty string differ here: null removes the variable, while "" sets
        // it with no text, which still forces PNG.
        if (force)
            qputenv("FORCE_USE_PNG_ICONS", force);
        else
            qunsetenv("FORCE_USE_PNG_ICONS");
    }
    // The loaded file relative to the bundle ("" for none).
    QString loaded(const Image &image) const
    {
        // A null image gives the empty string, which is what the tables write for a lookup that
        // finds nothing.
        if (image.isNull())
            return {};
        QString name = image.name();
        // The slash is part of the prefix, so Bundle1 does not match a path inside Bundle10. With
        // the bundle at /h/Bundle0, the name /h/Bundle0/Resources/eye.svg becomes
        // Resources/eye.svg; a path from elsewhere is returned whole and shows up in the failure
        // text.
        return name.startsWith(bundle + QLatin1Char('/')) ? name.mid(bundle.size() + 1) : name;
    }

    AFIconManager &icons = AFIconManager::sharedManager();
    QString bundle;
    QString resources;
};

} // namespace

// The message handler is swapped around the two calls so that the complete list of messages can be
// compared: two calls, two lines, and nothing else logged between.
TEST_F(IconManagerTest, SetForceUsePNGStoresThePreferenceAndLogs)
{
    capturedMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    AFIconManager::setForceUsePNG(true);
    const bool forcedAfterYes = icons.isForceUsePNG();
    AFIconManager::setForceUsePNG(false);
    qInstallMessageHandler(previous);

    EXPECT_TRUE(forcedAfterYes);
    EXPECT_FALSE(icons.isForceUsePNG());
    EXPECT_EQ(capturedMessages(), QStringList({QStringLiteral("[AFIconManager] 测试模式开启：强制使用PNG图标"),
                                               QStringLiteral("[AFIconManager] 测试模式关闭：优先使用SVG图标")}));
    // Written by the deferred writer: once it has run, a fresh read of the preferences file sees
    // the value.
    AFIconManager::setForceUsePNG(true);
    // Building the second UserDefaults before this wait could read the file as it was before the
    // value arrived.
    platform::waitForDeferredWrites();
    platform::UserDefaults fromFile(platform::UserDefaults::standardFilePath());
    EXPECT_TRUE(fromFile.hasKey(QStringLiteral("ForceUsePNGIcons")));
    EXPECT_TRUE(fromFile.boolForKey(QStringLiteral("ForceUsePNGIcons")));
}

// Only the presence of the variable counts: "0" and the empty string force PNG just as "1" does.
// Two preferences times three values give six rounds.
TEST_F(IconManagerTest, EnvironmentVariableForcesPNGWithAnyValueWhateverThePreference)
{
    for (bool preference : {false, true}) {
        AFIconManager::setForceUsePNG(preference);
        for (const char *value : {"1", "0", ""}) {
            SCOPED_TRACE(testing::Message() << "preference " << preference << ", value '" << value << "'");
            qputenv("FORCE_USE_PNG_ICONS", value);
            EXPECT_TRUE(icons.isForceUsePNG());
            qunsetenv("FORCE_USE_PNG_ICONS");
            // With the variable gone the stored preference shows again, so the override was not
            // written into it.
            EXPECT_EQ(icons.isForceUsePNG(), preference);
        }
    }
}

// Letter case does not matter, archive types such as ZIP and iso share the picture rar, and an
// unlisted extension gets unknow. The text is matched whole, without trimming: .jpg keeps its dot
// and ../jpg its path, so neither is taken for jpg.
TEST_F(IconManagerTest, IconNamesByExtension)
{
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("JPG"), "jpg"},     {QStringLiteral("jpg"), "jpg"},      {QStringLiteral("ZIP"), "rar"},
        {QStringLiteral("iso"), "rar"},     {QStringLiteral("dmg"), "rar"},      {QStringLiteral("7z"), "rar"},
        {QStringLiteral("Z"), "rar"},       {QStringLiteral("rar"), "rar"},      {QStringLiteral("M3U8"), "m3u8"},
        {QStringLiteral("1080P"), "1080p"}, {QStringLiteral("xmind"), "xmind"},  {QStringLiteral("pptx"), "unknow"},
        {QStringLiteral("key"), "unknow"},  {QStringLiteral("md"), "unknow"},    {QStringLiteral(""), "unknow"},
        {QString(), "unknow"},              {QStringLiteral(".jpg"), "unknow"},  {QStringLiteral("../jpg"), "unknow"},
    };
    for (const auto &[extension, expected] : cases) {
        // A null and an empty extension both print as nothing, so the null one is given a visible
        // label.
        SCOPED_TRACE(extension.isNull() ? std::string("(absent)") : extension.toStdString());
        EXPECT_EQ(icons.iconNameForExtension(extension).toStdString(), expected);
    }
    // The counts pin the two tables: adding or dropping an extension has to be matched here, even
    // when no row above names it.
    EXPECT_EQ(AFIconManager::knownExtensions().size(), 161);
    EXPECT_EQ(AFIconManager::archiveExtensions().size(), 13);
}

// A name matches when a keyword appears anywhere in it, as in 我的接收文件. With two keywords the order
// of the manager's rows decides, not their place in the text: 备份的相册 has the backup word first and
// still gives folder_photo. No keyword, an empty name and a null name give the plain folder.
TEST_F(IconManagerTest, IconNamesByFolderNameFirstRowWins)
{
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("最近接收"), "folder_receive"},
        {QStringLiteral("我的接收文件"), "folder_receive"},
        {QStringLiteral("来自:手机相册"), "folder_photo"},
        {QStringLiteral("相册"), "folder_photo"},
        {QStringLiteral("云下载"), "folder_offline"},
        {QStringLiteral("微信备份"), "folder_backup"},
        {QStringLiteral("我的收藏"), "folder_collect"},
        {QStringLiteral("家庭共享"), "folder_shared"},
        {QStringLiteral("分享给我的"), "folder_shared"},
        {QStringLiteral("Documents"), "folder"},
        {QStringLiteral(""), "folder"},
        {QString(), "folder"},
        {QStringLiteral("相册备份"), "folder_photo"},  // both words: the earlier row wins
        {QStringLiteral("备份的相册"), "folder_photo"},
        {QStringLiteral("接收的分享"), "folder_receive"},
    };
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(icons.iconNameForFolder(name).toStdString(), expected);
    }
}

// SVG and PNG directories are named differently, so a fallback from one form to the other has to
// translate: types/svg becomes file_types, tabbar becomes sidebar, menu shares storage. A
// directory without a translation, such as other, keeps its name.
TEST_F(IconManagerTest, PNGDirectoryMapTable)
{
    const std::pair<const char *, const char *> cases[] = {
        {"types/svg", "file_types"}, {"types", "file_types"},     {"storage/svg", "storage"}, {"storage", "storage"},
        {"menu", "storage"},         {"login", "login"},          {"public", "public"},       {"tabbar/svg", "sidebar"},
        {"tabbar", "sidebar"},       {"video_player", "video_player"}, {"icons/svg", "icons"}, {"svg/icons", "icons"},
        {"other", "other"},
    };
    for (const auto &[directory, expected] : cases) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(AFIconManager::pngDirectoryForDirectory(QString::fromLatin1(directory)).toStdString(), expected);
    }
}

// One table over the lookup chains: the files present, the switch, the call, and which file (or
// nothing) comes back.
TEST_F(IconManagerTest, LookupChainsOnAResourceFolder)
{
    using Call = std::function<Image(AFIconManager &)>;
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, IconContent>> files; // relative to the bundle
        const char *force;                                   // FORCE_USE_PNG_ICONS, nullptr: unset
        // Held as a function because the row is built before its files exist; the lookup runs only
        // once the bundle is in place.
        Call call;
        const char *expected;                                // relative to the bundle, "" for nothing
    };
    const QString n = QStringLiteral("eye");
    // For login the SVG rows walk down one list, each dropping the winner of the row before, and a
    // broken SVG lets the walk continue. PNG is stricter: a broken
    // Resources/images/png/login/eye.png also rules out the good copy in
    // Resources/Resources/images/png/login, and the result is the named image
    // Resources/login/eye.png. File types try public, types and storage/svg, finishing SVG and PNG
    // in one before moving to the next. In the ../eye row, Resources/images/login/../eye.svg would
    // reach the existing Resources/images/eye.svg, so an empty result shows that the name is
    // refused.
    const Case cases[] = {
        {"SVG candidates: Resources/images/<dir> first",
         {{"Resources/Resources/images/login/eye.svg", IconContent::Svg}, {"Resources/images/login/eye.svg", IconContent::Svg},
          {"Resources/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); },
         "Resources/Resources/images/login/eye.svg"},
        {"SVG candidates: then images/<dir>",
         {{"Resources/images/login/eye.svg", IconContent::Svg}, {"Resources/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); },
         "Resources/images/login/eye.svg"},
        {"SVG candidates: then the top of the resources",
         {{"Resources/eye.svg", IconContent::Svg}, {"Resources/Resources/Resources/images/storage/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); }, "Resources/eye.svg"},
        {"SVG candidates: then the fixed storage folder",
         {{"Resources/Resources/Resources/images/storage/eye.svg", IconContent::Svg},
          {"Contents/Resources/Resources/images/login/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); },
         "Resources/Resources/Resources/images/storage/eye.svg"},
        {"SVG candidates: then the two Contents folders",
         {{"Contents/Resources/images/login/eye.svg", IconContent::Svg},
          {"Contents/Resources/Resources/images/login/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); },
         "Contents/Resources/Resources/images/login/eye.svg"},
        {"a broken SVG is skipped",
         {{"Resources/images/login/eye.svg", IconContent::Broken}, {"Resources/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); }, "Resources/eye.svg"},
        {"SVG only never looks at PNG", {{"Resources/images/png/login/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconOnly(n, QStringLiteral("login")); }, ""},
        {"SVG first", {{"Resources/images/login/eye.svg", IconContent::Svg}, {"Resources/images/png/login/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIcon(n, QStringLiteral("login")); },
         "Resources/images/login/eye.svg"},
        {"PNG when no SVG decodes",
         {{"Resources/images/login/eye.svg", IconContent::Broken}, {"Resources/images/png/login/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIcon(n, QStringLiteral("login")); },
         "Resources/images/png/login/eye.png"},
        {"an empty FORCE_USE_PNG_ICONS forces PNG",
         {{"Resources/images/login/eye.svg", IconContent::Svg}, {"Resources/images/png/login/eye.png", IconContent::Png}},
         "", [&](AFIconManager &m) { return m.loadSVGIcon(n, QStringLiteral("login")); },
         "Resources/images/png/login/eye.png"},
        {"tabbar/svg searches the PNG folder sidebar",
         {{"Resources/images/png/sidebar/eye.png", IconContent::Png}, {"Resources/images/png/tabbar/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QStringLiteral("tabbar/svg")); },
         "Resources/images/png/sidebar/eye.png"},
        {"an unmapped icons/svg searches icons", {{"Resources/Resources/images/png/icons/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QStringLiteral("icons/svg")); },
         "Resources/Resources/images/png/icons/eye.png"},
        {"PNG folders in their order",
         {{"Resources/Resources/images/png/login/eye.png", IconContent::Png}, {"Resources/images/png/login/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QStringLiteral("login")); },
         "Resources/images/png/login/eye.png"},
        {"a found PNG of the folder that does not decode ends the folder search",
         {{"Resources/images/png/login/eye.png", IconContent::Broken},
          {"Resources/Resources/images/png/login/eye.png", IconContent::Png}, {"Resources/login/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QStringLiteral("login")); }, "Resources/login/eye.png"},
        {"then the named image of the folder",
         {{"Resources/login/eye.png", IconContent::Png}, {"Resources/images/png/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QStringLiteral("login")); }, "Resources/login/eye.png"},
        {"then the PNG root folders",
         {{"Resources/images/png/eye.png", IconContent::Png}, {"Resources/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QStringLiteral("login")); },
         "Resources/images/png/eye.png"},
        {"no directory goes straight to the directory-free chain",
         {{"Resources/images/png/login/eye.png", IconContent::Png}, {"Resources/Resources/images/png/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n, QString()); },
         "Resources/Resources/images/png/eye.png"},
        {"the directory-free chain ends in the named image", {{"Resources/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n); }, "Resources/eye.svg"},
        {"a found PNG that does not decode falls to the named image",
         {{"Resources/Resources/images/png/eye.png", IconContent::Broken}, {"Resources/images/png/eye.png", IconContent::Png},
          {"Resources/eye.png", IconContent::Png}},
         nullptr, [&](AFIconManager &m) { return m.loadPNGIcon(n); }, "Resources/eye.png"},
        {"file types: public, types, storage/svg in turn",
         {{"Resources/images/storage/svg/eye.svg", IconContent::Svg}, {"Resources/images/types/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconForFileType(n); }, "Resources/images/types/eye.svg"},
        {"file types: a PNG of public comes before an SVG of types",
         {{"Resources/images/png/public/eye.png", IconContent::Png}, {"Resources/images/types/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIconForFileType(n); },
         "Resources/images/png/public/eye.png"},
        {"file types with PNG forced", {{"Resources/images/types/eye.svg", IconContent::Svg},
                                         {"Resources/images/png/file_types/eye.png", IconContent::Png}},
         "1", [&](AFIconManager &m) { return m.loadSVGIconForFileType(n); },
         "Resources/images/png/file_types/eye.png"},
        {"no file at all", {}, nullptr, [&](AFIconManager &m) { return m.loadSVGIconForFileType(n); }, ""},
        {"a name with a path never leaves the folders", {{"Resources/images/eye.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIcon(QStringLiteral("../eye"), QStringLiteral("login")); }, ""},
        {"an empty name", {{"Resources/images/login/.svg", IconContent::Svg}},
         nullptr, [&](AFIconManager &m) { return m.loadSVGIcon(QString(), QStringLiteral("login")); }, ""},
    };
    // Gives each row its own folder, Bundle0, Bundle1 and so on, so no two rows share a file path.
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useBundleWith(QStringLiteral("Bundle%1").arg(row++), c.files, c.force);
        EXPECT_EQ(loaded(c.call(icons)).toStdString(), c.expected);
    }
}

TEST_F(IconManagerTest, IconWithNameAppliesAliasesSizeAndTemplate)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, IconContent>> files;
        const char *force;
        const char *asked;
        const char *expected;
    };
    // Unlike the directory chain above, one broken SVG ends the SVG search here. In that copy row,
    // storage/svg holds the broken file and login a good SVG, yet the PNG in png/login is
    // returned. The row with an empty name has a file called .svg waiting, so its empty result
    // comes from the name and not from a missing file.
    const Case cases[] = {
        {"shield gives the download picture",
         {{"Resources/images/storage/svg/download.svg", IconContent::Svg}, {"Resources/images/storage/svg/shield.svg", IconContent::Svg}},
         nullptr, "shield", "Resources/images/storage/svg/download.svg"},
        {"user-settings gives user", {{"Resources/images/login/user.svg", IconContent::Svg}}, nullptr, "user-settings",
         "Resources/images/login/user.svg"},
        {"cancel gives no", {{"Resources/images/png/storage/no.png", IconContent::Png}}, nullptr, "cancel",
         "Resources/images/png/storage/no.png"},
        {"share loads itself", {{"Resources/images/menu/share.svg", IconContent::Svg}}, nullptr, "share",
         "Resources/images/menu/share.svg"},
        {"storage before login", {{"Resources/images/login/copy.svg", IconContent::Svg}, {"Resources/images/storage/svg/copy.svg", IconContent::Svg}},
         nullptr, "copy", "Resources/images/storage/svg/copy.svg"},
        {"types are searched in types/svg", {{"Resources/images/types/svg/pdf.svg", IconContent::Svg}, {"Resources/images/types/pdf.svg", IconContent::Svg}},
         nullptr, "pdf", "Resources/images/types/svg/pdf.svg"},
        {"a broken first SVG goes to PNG, not to the next SVG",
         {{"Resources/images/storage/svg/copy.svg", IconContent::Broken}, {"Resources/images/login/copy.svg", IconContent::Svg},
          {"Resources/images/png/login/copy.png", IconContent::Png}},
         nullptr, "copy", "Resources/images/png/login/copy.png"},
        {"forced PNG", {{"Resources/images/storage/svg/copy.svg", IconContent::Svg}, {"Resources/images/png/storage/copy.png", IconContent::Png}},
         "", "copy", "Resources/images/png/storage/copy.png"},
        {"an empty name", {{"Resources/images/storage/svg/.svg", IconContent::Svg}}, nullptr, "", ""},
        {"nothing found", {}, nullptr, "copy", ""},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useBundleWith(QStringLiteral("Sized%1").arg(row++), c.files, c.force);
        const Image icon = icons.iconWithName(QString::fromUtf8(c.asked), QSizeF(20, 14));
        EXPECT_EQ(loaded(icon).toStdString(), c.expected);
        // Rows that expect nothing stop at the path check, since a null image has no meaningful
        // size or template flag.
        if (!icon.isNull()) {
            EXPECT_EQ(icon.size(), QSizeF(20, 14));
            EXPECT_TRUE(icon.isTemplate());
        }
    }
}

// Checks the shipped drawings and not the lookup rules: a listed name that lacks its SVG or its
// PNG fails here. 161 extensions, 2 general names, 7 folder names and 12 storage names make 182
// rounds.
TEST_F(IconManagerTest, EveryNamedIconIsBundledAsSVGWithAPNGTwin)
{
    // The drawings shipped in the source tree's Resources folder.
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    // Set by hand because useBundle only works inside the temporary home and empties the folder it
    // is given. This keeps `bundle` in step with the path above.
    bundle = QStringLiteral(HALVERN_SOURCE_DIR);
    QStringList names = AFIconManager::knownExtensions();
    names << QStringLiteral("rar") << QStringLiteral("unknow");
    // The names come from iconNameForFolder instead of being written out, so a renamed folder icon
    // is followed here. The null name adds the plain folder.
    for (const QString &folder : {QString(), QStringLiteral("最近接收"), QStringLiteral("相册"), QStringLiteral("云下载"),
                                  QStringLiteral("备份"), QStringLiteral("收藏"), QStringLiteral("分享")})
        names << icons.iconNameForFolder(folder);
    for (const char *storage : {"storage_clouddownload", "storage_recentuploads", "storage_recentreceived",
                                "storage_recentoperations", "storage_myaudio", "storage_video", "storage_starredfiles",
                                "storage_filetags", "storage_recentdownload", "storage_share", "storage_family_share",
                                "storage_recyclebin"})
        names << QString::fromLatin1(storage);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // The round before left the variable set, and with it the first load would return a PNG.
        qunsetenv("FORCE_USE_PNG_ICONS");
        const Image svg = icons.loadSVGIconForFileType(name);
        ASSERT_FALSE(svg.isNull());
        // loadSVGIconForFileType falls back to PNG on its own, so a loaded image alone would not
        // prove that the SVG exists.
        EXPECT_TRUE(svg.isVector());
        qputenv("FORCE_USE_PNG_ICONS", "1");
        const Image png = icons.loadSVGIconForFileType(name);
        ASSERT_FALSE(png.isNull());
        EXPECT_FALSE(png.isVector());
        // A PNG could also come from the named-image step outside the png folders; the path check
        // rules that out.
        EXPECT_TRUE(png.name().contains(QStringLiteral("/images/png/"))) << png.name().toStdString();
    }
    qunsetenv("FORCE_USE_PNG_ICONS");
    for (const char *alias : {"shield", "user-settings", "cancel", "share", "copy"}) {
        SCOPED_TRACE(alias);
        EXPECT_FALSE(icons.iconWithName(QString::fromLatin1(alias), QSizeF(16, 16)).isNull());
    }
    // loadSVGIconOnly has no PNG fallback, so these two must exist as SVG files that decode.
    for (const char *name : {"hide", "display"}) {
        SCOPED_TRACE(name);
        const Image icon = icons.loadSVGIconOnly(QString::fromLatin1(name), QStringLiteral("login"));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(QSizeF(16, 16), 1).size(), QSize(16, 16));
    }
}
