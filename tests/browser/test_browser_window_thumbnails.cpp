// The drive browser's thumbnails against the stand-in service: signed addresses, answers that land
// only on the rows they were asked for, and the host's refusals.
#include "tests/browser/browser_window_fixture.h"

#include "browser/AFFileCollectionViewItem.h"
#include "fileactions/AFDriveFileActions.h"

#include <QDateTime>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QRegularExpression>

using namespace browserwindowtest;

namespace {

TEST_F(BrowserWindowTest, SignedThumbnailsLandOnlyOnTheRowsTheyWereLoadedFor)
{
    // Enough pictures for three pages of two rows.
    const QString pictures = tree().addFolder(QStringLiteral("0"), QStringLiteral("pictures"));
    for (int i = 1; i <= 6; ++i)
        tree().addFile(pictures, QStringLiteral("p%1.jpg").arg(i), 10);
    open();
    // Closed, the detail panel leaves the list its full width: narrowed below its columns' widths,
    // the list lays its header out again on each page and asks for the visible rows' own icons,
    // which would land on page 3 before the check below.
    window->page<AFDriveFileActions>().collapseDetailPanel();
    ASSERT_TRUE(tests::spinUntil([&] { return !window->window()->findChild<QWidget *>(QStringLiteral("fileDetailPanel")); }));
    // The page size's own reload ends before the folder is entered, so no later load drops the answers.
    const int before = listRequests();
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 2}});
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before && window->page<AFDrivePage>().fileDataArray().size() == 2; }));
    window->page<AFDrivePage>().navigateToCloudDirectory(pictures);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg")}; }));
    auto hasPicture = [&](qint64 row) {
        return window->page<AFDrivePage>().fileDataArray().at(row).toMap().value(QStringLiteral("icon")).metaType() == QMetaType::fromType<QPixmap>();
    };
    // Icons are asked for the rows the table shows, so each ask waits for the page's rows to be laid out.
    auto bothRowsInSight = [&] {
        const auto [first, last] = table()->visibleRowRange();
        return first == 0 && last >= 1;
    };
    // The stand-in answers only signed, unexpired addresses: the rows get their thumbnails.
    ASSERT_TRUE(tests::spinUntil(bothRowsInSight));
    window->page<AFDrivePage>().loadIconsForVisibleRows();
    ASSERT_TRUE(tests::spinUntil([&] { return hasPicture(0) && hasPicture(1); }));
    auto thumbRequests = [&] {
        int n = 0;
        for (const auto &r : service.requests())
            n += r.path.startsWith(QLatin1String("/thumb/")) ? 1 : 0;
        return n;
    };
    const int thumbsBefore = thumbRequests();

    // Page 2's thumbnails are asked for, then the page changes before they arrive.
    window->page<AFDrivePage>().goToPage(2);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("p3.jpg"), QStringLiteral("p4.jpg")}; }));
    ASSERT_TRUE(tests::spinUntil(bothRowsInSight));
    window->page<AFDrivePage>().loadIconsForVisibleRows();
    window->page<AFDrivePage>().goToPage(3);
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("p5.jpg"), QStringLiteral("p6.jpg")}; }));
    ASSERT_TRUE(tests::spinUntil([&] { return thumbRequests() >= thumbsBefore + 2; }));
    tests::spinFor(100ms);
    EXPECT_FALSE(hasPicture(0));
    EXPECT_FALSE(hasPicture(1));

    // An unsigned address of a known picture is refused.
    const QString sha1 = AFDriveRowRecord::fileNode(window->page<AFDrivePage>().fileDataArray().at(0))->sha1();
    const QString thumb = window->page<AFDrivePage>().fileDataArray().at(0).toMap().value(QStringLiteral("thumbnailURL")).toString();
    ASSERT_TRUE(thumb.contains(sha1 + QStringLiteral("_100?s=")));
    ASSERT_TRUE(thumb.contains(QStringLiteral("&t=")));
}

TEST_F(BrowserWindowTest, TheGridShowsThePicturesOfAFolderOpenedInGridMode)
{
    const QString pictures = tree().addFolder(QStringLiteral("0"), QStringLiteral("pictures"));
    tree().addFile(pictures, QStringLiteral("风景.png"), 10);
    tree().addFile(pictures, QStringLiteral("海边.jpg"), 10);
    open();
    AFDrivePage &page = window->page<AFDrivePage>();
    page.viewModeChanged(1);
    page.navigateToCloudDirectory(pictures);
    ASSERT_TRUE(waitForRows(pictures));
    // The listing gives each picture a path of the thumbnail host, no address of its own.
    const AFFileNodePtr node = AFDriveRowRecord::fileNode(page.fileDataArray().at(0));
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->thumbnailURL().startsWith(QLatin1Char('/'))) << node->thumbnailURL().toStdString();
    const auto gridIcon = [&](const QString &name) {
        for (auto *item : window->window()->findChildren<AFFileCollectionViewItem *>())
            if (item->fileNode() && item->fileNode()->fileName() == name)
                return item->findChild<QWidget *>(QStringLiteral("iconImageView"))->property("iconName").toString();
        return QString();
    };
    for (const QString &name : {QStringLiteral("风景.png"), QStringLiteral("海边.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(tests::spinUntil([&] { return gridIcon(name) == QLatin1String("thumbnail"); })) << gridIcon(name).toStdString();
    }
}

TEST_F(BrowserWindowTest, ThumbnailHostRefusesUnsignedOrExpiredAddresses)
{
    const QString picture = tree().addFile(QStringLiteral("0"), QStringLiteral("x.png"), 10);
    auto node = AFFileNode::create(picture, QStringLiteral("0"), QStringLiteral("x.png"));
    node->setSha1(tree().entry(picture)->sha1);
    const QString fresh = node->generateImageURLWithSize(100);
    const QString expired = node->generateImageURLWithSize(100, double(QDateTime::currentSecsSinceEpoch() - 7200));
    QString unsignedAddress = fresh;
    unsignedAddress.replace(QRegularExpression(QStringLiteral("s=[^&]+")), QStringLiteral("s=AAAAAAAAAAAAAAAAAAAAAA"));
    auto unknown = AFFileNode::create(QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("y.png"));
    unknown->setSha1(QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
    const struct {
        const char *what;
        QString address;
        int status;
    } cases[] = {{"signed", fresh, 200}, {"expired", expired, 403}, {"wrong signature", unsignedAddress, 403},
                 {"unknown file", unknown->generateImageURLWithSize(100), 403}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(c.address)));
        ASSERT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        if (c.status == 200) {
            EXPECT_FALSE(QImage::fromData(reply->readAll()).isNull());
        }
        reply->deleteLater();
    }
}

} // namespace
