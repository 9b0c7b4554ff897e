/*
 * Checks how AFFileNode sorts files into kinds and builds thumbnail addresses. The first two tests
 * feed tables to the static extension helpers and to nodes set up by hand, with no settings
 * involved. The thumbnail tests share a fixture that resets the app state and fixes the host name,
 * then work out the signature again and compare it with the one in the address. The last test
 * covers what the address wrappers return when the SHA-1 is absent or too short.
 */
#include "model/AFFileConstants.h"
#include "model/AFFileNode.h"
#include "model/AFServiceHosts.h"
#include "platform/crypto.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

namespace {

TEST(FileKindTest, KindsByExtension)
{
    // Letter case does not matter, but near spellings are separate: "tiff" is 2 while "tif" is 10,
    // and "bz2" is 6 while "bz" is 10. An empty extension gives 0, not the 10 of "psd".
    const struct {
        const char *extension;
        qint64 kind;
    } cases[] = {{"", 0},      {"jpg", 2},   {"JPG", 2},   {"Jpg", 2},     {"heic", 2}, {"tif", 10},   {"tiff", 2},
                 {"webm", 3},  {"rmvb", 3},  {"midi", 4},  {"ape", 4},     {"keynote", 5}, {"pdf", 5}, {"bz2", 6},
                 {"bz", 10},   {"dmg", 6},   {"pkg", 9},   {"deb", 9},     {"psd", 10}, {"7z", 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(AFFileNode::fileTypeForExtension(QString::fromUtf8(c.extension)), c.kind);
    }
    // A null QString must act like the empty one in the table.
    EXPECT_EQ(AFFileNode::fileTypeForExtension(QString()), 0);

    // The extension is what follows the last dot of the last path part, in lower case. A dot in a
    // folder name ("dir.d/file"), a leading dot (".profile") and a trailing dot all give an empty
    // result.
    const struct {
        const char *name;
        const char *extension;
    } names[] = {{"archive.tar.gz", "gz"}, {"README", ""},   {"Photo.JPEG", "jpeg"}, {"dir.d/file", ""},
                 {".profile", ""},         {"trailing.", ""}, {"a/b/c.MP3", "mp3"},   {"", ""}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(AFFileNode::extensionFromFileName(QString::fromUtf8(n.name)), QString::fromUtf8(n.extension));
    }
    EXPECT_EQ(AFFileNode::fileTypeForExtension(AFFileNode::extensionFromFileName("archive.tar.gz")), 6);
}

TEST(FileKindTest, PreviewFamiliesAndIcons)
{
    const struct {
        const char *extension;
        bool previewable;
    } previews[] = {{"CSV", true}, {"wps", true}, {"lrc", true}, {"vue", true}, {"json", true}, {"PDF", true},
                    {"pptm", true}, {"md", false}, {"png", false}, {"", false}};
    for (const auto &p : previews) {
        SCOPED_TRACE(p.extension);
        AFFileNode node;
        node.setFileExtension(QString::fromUtf8(p.extension));
        EXPECT_EQ(node.isSupportedPreview(), p.previewable);
    }
    AFFileNode noExtension;
    EXPECT_FALSE(noExtension.isSupportedPreview());
    // The directory flag wins over the extension: a "PDF" file is previewable, a folder carrying
    // "pdf" is not.
    AFFileNode folder;
    folder.setIsDirectory(true);
    folder.setFileExtension("pdf");
    EXPECT_FALSE(folder.isSupportedPreview());
    EXPECT_TRUE(AFFileNode::isTableFile("XLSM"));
    EXPECT_FALSE(AFFileNode::isTableFile(QString()));
    EXPECT_TRUE(AFFileNode::isPptFile("dps"));
    EXPECT_TRUE(AFFileNode::isCodeFile("rs"));
    EXPECT_FALSE(AFFileNode::isCodeFile("kt"));

    struct IconCase {
        bool directory;
        bool hidden;
        qint64 kind;
        const char *extension;
        const char *icon;
    };
    // The hidden flag changes the folder icon, and kind 5 also looks at the extension: "pdf" has
    // its own icon, an empty extension gives "doc". Kinds 10 and 0 share "unknown".
    const IconCase icons[] = {{true, true, 1, "", "folder_invisible"}, {true, false, 1, "", "folder"},
                              {false, false, 2, "png", "img"},          {false, false, 3, "", "video"},
                              {false, false, 4, "", "music"},           {false, false, 5, "pdf", "pdf"},
                              {false, false, 5, "", "doc"},             {false, false, 6, "", "zip"},
                              {false, false, 9, "", "app"},             {false, false, 10, "psd", "unknown"},
                              {false, false, 0, "", "unknown"}};
    for (const IconCase &c : icons) {
        SCOPED_TRACE(c.icon);
        AFFileNode node;
        node.setIsDirectory(c.directory);
        node.setIsHidden(c.hidden);
        node.setFileType(c.kind);
        node.setFileExtension(QString::fromUtf8(c.extension));
        EXPECT_EQ(node.iconName(), QString::fromUtf8(c.icon));
    }
    AFFileNode video;
    video.setFileType(3);
    EXPECT_TRUE(video.isVideo());
    EXPECT_FALSE(video.isAudio());
}

// Gives the tests a node with a full SHA-1 and a fixed thumbnail host. The variable is
// process-wide, so TearDown unsets it to keep it from reaching later tests.
class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        qputenv("HALVERN_HOST_THUMB", "https://thumb.example.test");
        node.setSha1(sha1);
    }
    void TearDown() override
    {
        qunsetenv("HALVERN_HOST_THUMB");
        tests::startFromFreshInstall();
    }
    const QString sha1 = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
    AFFileNode node;
};

TEST_F(ThumbnailTest, SignedAddressLayoutAndSignature)
{
    const double now = 1700000000;
    const QString address = node.generateImageURLWithSize(100, now);
    const QUrl url(address);
    EXPECT_EQ(url.host(), "thumb.example.test");
    // The folders are the first five characters of the SHA-1, cut into 1, 2 and 2: "ABCDE..."
    // gives A/BC/DE. The file name is the whole SHA-1, an underscore and the size.
    EXPECT_EQ(url.path(), "/thumb/A/BC/DE/" + sha1 + "_100");
    const QUrlQuery query(url);
    // The expiry is the given time plus 3,600 seconds, not rounded to a full hour.
    EXPECT_EQ(query.queryItemValue("t"), "1700003600");
    // The MD5 covers key, SHA-1 and expiry, joined in that order without separators.
    QByteArray expected = platform::crypto::base64Encode(
        platform::crypto::md5((AFThumbnailSigningKeyDefault + sha1 + "1700003600").toUtf8()));
    expected.replace('+', '-').replace('/', '_').replace("=", "");
    EXPECT_EQ(query.queryItemValue("s"), QString::fromLatin1(expected));
    // MD5 gives 16 bytes, which base64 writes as 24 characters ending in two "="; 22 remain
    // without them.
    EXPECT_EQ(query.queryItemValue("s").size(), 22);
    EXPECT_TRUE(address.endsWith("?s=" + QString::fromLatin1(expected) + "&t=1700003600"));

    // Same second, same address; an hour later the expiry moves by 3,600.
    EXPECT_EQ(node.generateImageURLWithSize(100, now), address);
    EXPECT_EQ(QUrlQuery(QUrl(node.generateImageURLWithSize(100, now + 3600))).queryItemValue("t"), "1700007200");

    // 100 and 800 are kept as they are; 50 and -1 fall back to 0.
    const struct {
        qint64 size;
        const char *suffix;
    } sizes[] = {{100, "_100"}, {800, "_800"}, {0, "_0"}, {50, "_0"}, {-1, "_0"}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.size);
        EXPECT_TRUE(QUrl(node.generateImageURLWithSize(s.size, now)).path().endsWith(QString::fromUtf8(s.suffix)));
    }
    // Over many expiry times the signature never carries "+", "/" or "=".
    for (int i = 0; i < 200; ++i) {
        const QString s = QUrlQuery(QUrl(node.generateImageURLWithSize(100, now + i))).queryItemValue("s");
        ASSERT_FALSE(s.contains('+') || s.contains('/') || s.contains('=')) << s.toStdString();
    }
}

TEST_F(ThumbnailTest, SigningKeyIsASettingWithTheBuiltInDefault)
{
    const double now = 1700000000;
    const QString withDefault = node.generateImageURLWithSize(100, now);
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("123456"), AFThumbnailSigningKey);
    const QString withSetting = node.generateImageURLWithSize(100, now);
    EXPECT_NE(withSetting, withDefault);
    QByteArray expected = platform::crypto::base64Encode(platform::crypto::md5(("123456" + sha1 + "1700003600").toUtf8()));
    expected.replace('+', '-').replace('/', '_').replace("=", "");
    EXPECT_EQ(QUrlQuery(QUrl(withSetting)).queryItemValue("s"), QString::fromLatin1(expected));
    // Storing a null value brings the built-in key back, so the first address must return.
    platform::UserDefaults::standardUserDefaults().setObject(QVariant(), AFThumbnailSigningKey);
    EXPECT_EQ(node.generateImageURLWithSize(100, now), withDefault);
}

TEST_F(ThumbnailTest, WrappersFallBackToServiceAddresses)
{
    AFFileNode plain;
    plain.setThumbnailURL("T");
    EXPECT_TRUE(plain.generateImageURLWithSize(100).isNull());
    EXPECT_EQ(plain.generateThumbnailURL(), "T");
    EXPECT_EQ(plain.generatePreviewImageURL(), "T");
    EXPECT_EQ(plain.generateOriginalImageURL(), "T");
    // A download address takes over for the preview and the original, while the thumbnail keeps
    // its own address.
    plain.setDownloadURL("D");
    EXPECT_EQ(plain.generatePreviewImageURL(), "D");
    EXPECT_EQ(plain.generateOriginalImageURL(), "D");
    EXPECT_EQ(plain.generateThumbnailURL(), "T");

    // A SHA-1 too short for the path pieces gives no signed address, whatever its length below five.
    for (const char *shortSha : {"A", "AB", "ABC", "ABCD"}) {
        SCOPED_TRACE(shortSha);
        plain.setSha1(QString::fromLatin1(shortSha));
        EXPECT_TRUE(plain.generateImageURLWithSize(100).isNull());
        EXPECT_EQ(plain.generateThumbnailURL(), "T");
        EXPECT_EQ(plain.generateOriginalImageURL(), "D");
    }
    // Five characters are just enough for the 1 + 2 + 2 path pieces, so the signed address now
    // wins over "T".
    plain.setSha1("ABCDE");
    EXPECT_EQ(QUrl(plain.generateThumbnailURL()).path(), "/thumb/A/BC/DE/ABCDE_100");
    EXPECT_TRUE(QUrl(node.generatePreviewImageURL()).path().endsWith("_800"));
    EXPECT_TRUE(QUrl(node.generateOriginalImageURL()).path().endsWith("_0"));
}

} // namespace
