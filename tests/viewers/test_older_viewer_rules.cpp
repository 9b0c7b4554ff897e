// The older opener's and the zoomable viewer's plain rules: roads, what can be opened, the image
// road's address, the signed addresses, zoom, fit, pinch, paging and keys.
#include "tests/support/qstring_printer.h"
#include "model/AFFileNode.h"
#include "viewers/AFFileOpenRules.h"
#include "viewers/core/AFFileTypeDetector.h"
#include "viewers/core/AFImageViewerRules.h"
#include "viewers/core/AFOlderOpenRules.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace Open = AFOlderOpenRules;
namespace Viewer = AFImageViewerRules;

// Checks pure decision functions against tables of inputs and expected answers, without a window.
// File names pass through the type detector to a road, and a node's fields decide whether it
// opens, which key it has and where its picture loads from. The viewer half covers scale and page
// arithmetic, the key table and the unpacking of a reply. The time is passed in as an argument, so
// signed addresses can be compared exactly.
TEST(OlderOpenRules, RoadsByKindAndWhatCanBeOpened)
{
    const struct {
        const char *name;
        Open::Road road;
        bool canOpen;
    } cases[] = {
        {"report.pdf", Open::Road::Nothing, false},   {"notes.txt", Open::Road::Nothing, false},
        {"data.zip", Open::Road::Unsupported, false}, {"setup.dmg", Open::Road::Unsupported, false},
        {"README", Open::Road::Unsupported, false},   {"a.png", Open::Road::Image, true},
        {"b.MOV", Open::Road::Video, true},           {"c.flac", Open::Road::Audio, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QString::fromUtf8(c.name));
        EXPECT_EQ(Open::roadForKind(AFFileTypeDetector::sharedDetector().detectTypeFromFileName(file->fileName())), c.road);
        EXPECT_EQ(Open::canOpenFile(file), c.canOpen);
    }
    // Kinds without a road of their own land on Unsupported, not on Nothing. The names above show
    // the difference: a PDF or text file gets Nothing, an archive gets Unsupported, and neither
    // opens.
    for (qint64 kind : {0, 1, 6, 7, 9, 42})
        EXPECT_EQ(Open::roadForKind(kind), Open::Road::Unsupported) << kind;
    EXPECT_FALSE(Open::canOpenFile(nullptr));
    // The last argument of create outweighs the name: data.zip above cannot be opened, yet a .zip
    // node made with true can.
    EXPECT_TRUE(Open::canOpenFile(AFFileNode::create(QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("x.zip"), true)));
}

TEST(OlderOpenRules, FileKeyIsTheIdentifierElseTheName)
{
    EXPECT_EQ(Open::fileKey(*AFFileNode::create(QStringLiteral("77"), QStringLiteral("0"), QStringLiteral("a.mp4"))),
              QStringLiteral("77"));
    EXPECT_EQ(Open::fileKey(*AFFileNode::create(QString(), QStringLiteral("0"), QStringLiteral("a.mp4"))),
              QStringLiteral("a.mp4"));
}

TEST(OlderOpenRules, TheImageRoadTakesItsAddressInOrder)
{
    // The first row fills in all four fields and still yields SHA1, so the hash wins over the
    // rest. The fourth row sets the pick code against the thumbnail.
    const struct {
        const char *label;
        const char *sha1;
        const char *downloadURL;
        const char *pickCode;
        const char *thumbnailURL;
        Open::ImageSource source;
    } cases[] = {
        {"everything", "ABCDEF0123", "https://d/x", "pc", "https://t/x", Open::ImageSource::SHA1},
        {"download address only", "", "https://d/x", "", "", Open::ImageSource::DownloadURL},
        {"pick code only", "", "", "pc", "", Open::ImageSource::PickCode},
        {"pick code before thumbnail", "", "", "pc", "https://t/x", Open::ImageSource::PickCode},
        {"thumbnail only", "", "", "", "https://t/x", Open::ImageSource::ThumbnailURL},
        {"nothing", "", "", "", "", Open::ImageSource::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto file = AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("p.jpg"));
        file->setSha1(QString::fromUtf8(c.sha1));
        file->setDownloadURL(QString::fromUtf8(c.downloadURL));
        file->setPickCode(QString::fromUtf8(c.pickCode));
        file->setThumbnailURL(QString::fromUtf8(c.thumbnailURL));
        EXPECT_EQ(Open::imageSource(*file), c.source);
    }
}

TEST(OlderOpenRules, SignedAddressesBySize)
{
    const double now = 1'700'000'000;
    // Of these sizes 100 and 800 reach the suffix; 400 is answered with _0, just like 0.
    const struct {
        qint64 size;
        const char *suffix;
    } cases[] = {{100, "_100"}, {800, "_800"}, {0, "_0"}, {400, "_0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QUrl url(Open::imageURLFromSHA1(QStringLiteral("AbCdEf0123"), c.size, now));
        // The folders come from the hash's leading characters, one, then two, then two: AbCdEf0123
        // gives A, bC and dE, with the letter case kept.
        EXPECT_TRUE(url.path().endsWith(QStringLiteral("/thumb/A/bC/dE/AbCdEf0123") + QString::fromUtf8(c.suffix)))
            << url.path().toStdString();
        const QUrlQuery query(url);
        // The value of t is the given time plus 3600 seconds.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("t")), QStringLiteral("1700003600"));
        EXPECT_FALSE(query.queryItemValue(QStringLiteral("s")).isEmpty());
        EXPECT_EQ(Open::imageURLFromSHA1(QStringLiteral("AbCdEf0123"), c.size, now), url.toString())
            << "the same second gives the same address";
    }
    EXPECT_NE(Open::imageURLFromSHA1(QStringLiteral("AbCdEf0123"), 0, now),
              Open::imageURLFromSHA1(QStringLiteral("AbCdEf0123"), 0, now + 1));
    // The folder split uses up five characters, so a hash of four gives an empty string, which
    // callers have to expect.
    EXPECT_TRUE(Open::imageURLFromSHA1(QStringLiteral("abcd"), 0, now).isEmpty());
    EXPECT_TRUE(Open::imageURLFromSHA1(QString(), 0, now).isEmpty());

    auto file = AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("p.jpg"));
    file->setThumbnailURL(QStringLiteral("https://t/own"));
    EXPECT_EQ(Open::thumbnailURLForFile(*file, now), QStringLiteral("https://t/own"));
    file->setSha1(QStringLiteral("AbCdEf0123"));
    // The node's own thumbnail address is still set here, but the signed one of size 100 takes
    // precedence once there is a usable hash.
    EXPECT_TRUE(QUrl(Open::thumbnailURLForFile(*file, now)).path().endsWith(QStringLiteral("_100")));
}

TEST(OlderOpenRules, PlacementBesideTheCaller)
{
    // The window goes 20 to the right of the caller, centred on its height: in the second row x is
    // 100 + 400 + 20 = 520 and y is 200 + (400 - 200) / 2 = 300. In the first row 720 would run
    // past the screen, so x is pulled back to 1440 - 800 - 20 = 620. The last row shows that y may
    // leave the screen: (400 - 600) / 2 = -100.
    const struct {
        QRect caller;
        QSize size;
        QRect screen;
        QPoint expected;
    } cases[] = {
        {{100, 200, 600, 400}, {800, 600}, {0, 0, 1440, 900}, {620, 100}},
        {{100, 200, 400, 400}, {300, 200}, {0, 0, 1440, 900}, {520, 300}},
        {{0, 0, 600, 400}, {800, 600}, {0, 0, 1440, 900}, {620, -100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.x());
        EXPECT_EQ(AFFileOpenRules::placementBeside(c.caller, c.size, c.screen), c.expected);
    }
}

TEST(ImageViewerRules, ZoomStepsAndBounds)
{
    double scale = 1.0;
    for (int i = 0; i < 5; ++i)
        scale = Viewer::zoomedIn(scale);
    EXPECT_NEAR(scale, 3.0517578125, 1e-9);
    // A step is a factor of 1.25, held between 0.1 and 10: 9 x 1.25 = 11.25 stops at 10, and 0.12
    // / 1.25 = 0.096 stops at 0.1.
    const struct {
        double from;
        bool in;
        double expected;
    } cases[] = {{8.0, true, 10.0}, {9.0, true, 10.0}, {0.1, false, 0.1}, {0.12, false, 0.1}, {10.0, false, 8.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_DOUBLE_EQ(c.in ? Viewer::zoomedIn(c.from) : Viewer::zoomedOut(c.from), c.expected);
    }
}

TEST(ImageViewerRules, FitAndPinch)
{
    // The smaller ratio wins so that the whole picture fits: 800 / 4000 = 0.2 against 560 / 3000 =
    // 0.18667.
    EXPECT_NEAR(*Viewer::fitScale({800, 560}, {4000, 3000}), 0.18667, 1e-4);
    EXPECT_DOUBLE_EQ(*Viewer::fitScale({800, 560}, {200, 100}), 4.0);
    // A side of zero gives an empty optional, so callers have to test the result before they
    // dereference it.
    EXPECT_FALSE(Viewer::fitScale({800, 560}, {0, 100}));
    // The gesture's value is added to one and multiplied in: 2 x (1 + 0.5) = 3.
    EXPECT_DOUBLE_EQ(Viewer::pinchMagnification(2.0, 0.5), 3.0);
    EXPECT_DOUBLE_EQ(Viewer::pinchMagnification(8.0, 0.5), 12.0) << "a pinch is not bounded";
}

TEST(ImageViewerRules, PagingWrapsWithTitles)
{
    // Indexes count from zero and titles from one: a step of +1 from 2 wraps to 0 and reads 1/3.
    const struct {
        qint64 current;
        int step;
        qint64 expected;
        const char *title;
    } cases[] = {{2, +1, 0, "c.png (1/3)"}, {0, -1, 2, "c.png (3/3)"}, {1, +1, 2, "c.png (3/3)"}, {1, -1, 0, "c.png (1/3)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const qint64 index = Viewer::wrappedIndex(c.current, 3, c.step);
        EXPECT_EQ(index, c.expected);
        EXPECT_EQ(Viewer::pageTitle(QStringLiteral("c.png"), index, 3), QString::fromUtf8(c.title));
    }
}

TEST(ImageViewerRules, KeyTable)
{
    using A = Viewer::KeyAction;
    // W closes only with control held, while plus zooms in either way. Control turns the text of W
    // into the character \x17, so that row cannot be recognised by its letter in the text.
    const struct {
        int key;
        const char *text;
        bool control;
        A action;
    } cases[] = {
        {Qt::Key_Space, " ", false, A::NextImage},  {Qt::Key_Right, "", false, A::NextImage},
        {Qt::Key_Left, "", false, A::PreviousImage}, {Qt::Key_Plus, "+", false, A::ZoomIn},
        {Qt::Key_Equal, "=", false, A::ZoomIn},     {Qt::Key_Plus, "+", true, A::ZoomIn},
        {Qt::Key_Minus, "-", false, A::ZoomOut},    {Qt::Key_0, "0", false, A::ActualSize},
        {Qt::Key_F, "F", false, A::Fit},            {Qt::Key_F, "f", false, A::Fit},
        {Qt::Key_Escape, "\x1b", false, A::Close},  {Qt::Key_W, "\x17", true, A::Close},
        {Qt::Key_W, "w", false, A::None},           {Qt::Key_A, "a", false, A::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Viewer::keyAction(c.key, QString::fromUtf8(c.text), c.control), c.action);
    }
}

TEST(ImageViewerRules, ReplyBytesOrTheDataEntry)
{
    const QByteArray png("\x89PNG\r\n\x1a\nrest", 12);
    EXPECT_EQ(Viewer::imageBytesFromReply(png), std::optional<QByteArray>(png));
    EXPECT_EQ(Viewer::imageBytesFromReply(R"({"data":")" + png.toBase64() + R"("})"), std::optional<QByteArray>(png));
    // An object yields no value when its data field is absent, a number or not base64, and an
    // empty body is treated the same way.
    for (const QByteArray &body : {QByteArray(), QByteArray(R"({"state":true})"), QByteArray(R"({"data":12})"),
                                   QByteArray(R"({"data":"***"})")}) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_FALSE(Viewer::imageBytesFromReply(body));
    }
    // Text that is no object stays bytes (and fails to decode later).
    EXPECT_EQ(Viewer::imageBytesFromReply("not an image"), std::optional<QByteArray>("not an image"));
}
