// The add cloud download window against the stand-in service: what it shows, what it sends, and
// how it answers each failure.
#include "offline/windows/AFAddCloudDownloadWindowController.h"

#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/network_idle.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "platform/test_seams.h"
#include "platform/ui/colors.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"
#include "tools/standin/endpoints_offline.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kUser = QStringLiteral("1001");
const QString kLinkA = QStringLiteral("https://example.com/files/a.zip");
const QString kLinkB = QStringLiteral("ftp://files.example.com/pub/b.iso");
const QString kLinkC = QStringLiteral("magnet:?xt=urn:btih:2222222222222222222222222222222222222222&dn=C");

// Keeps each batch of added tasks as a separate entry, so a test can tell one call with three
// tasks from three calls.
class Delegate : public AFAddCloudDownloadWindowControllerDelegate {
public:
    void addCloudDownloadWindowControllerDidAddTasksSuccessfully(AFAddCloudDownloadWindowController &controller,
                                                                  const AFOfflineTaskList &tasks) override
    {
        // Read at the moment of the call, since the order matters: the window has to be closed
        // before the delegate hears of the tasks.
        windowVisibleWhenTold = controller.window()->isVisible();
        added << tasks;
    }
    QList<AFOfflineTaskList> added;
    // Starts as true so that the check for false passes only if the delegate was really called
    // with the window gone.
    bool windowVisibleWhenTold = true;
};

class AddCloudDownloadWindowTest : public testing::Test {
public:
    void SetUp() override
    {
        // Set before a window is made, so that what it looks up in the bundle comes from the
        // source tree.
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
        ASSERT_TRUE(signedIn.start(kUser));
    }
    void TearDown() override
    {
        // The presenter set by a TorrentPanel points into that object, which is gone by now, so it
        // must not be left for the next test.
        platform::ui::open_panel_seam::setPresenter({});
        // The controller's link opener writes to the opened list, a member declared after the
        // controller and so destroyed before it. Letting the controller go here avoids that order.
        controller.reset();
    }

    // Makes the window (which asks for the quota and the folders) and shows it.
    void open(const QString &shownFolder = QStringLiteral("0"), bool waitForReplies = true)
    {
        // Links are noted in a list instead of being handed to a browser.
        controller = std::make_unique<AFAddCloudDownloadWindowController>(
            AFAddCloudDownloadWindowController::Options{[this](const QUrl &url) { opened << url; }});
        controller->setDelegate(delegate);
        controller->setDefaultSaveDirectoryID(shownFolder);
        controller->showWindow();
        if (waitForReplies)
            settle();
    }
    void settle()
    {
        // The quota and the folder list (the save-to menu), each shown once its answer is in.
        EXPECT_TRUE(tests::waitForIdleNetwork());
    }
    template <typename T>
    T *child(const QString &name) const
    {
        // A missing control is reported by name here, but the test is not stopped, and the null
        // pointer is returned to the caller.
        T *found = controller->window()->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Picks the recorded requests whose "ac" query value is the given action, in the order the
    // service recorded them.
    QList<standin::RecordedRequest> requestsFor(const QString &action) const
    {
        QList<standin::RecordedRequest> out;
        for (const auto &r : signedIn.service.requests())
            if (r.queryValue(QStringLiteral("ac")) == action)
                out << r;
        return out;
    }
    // The body is form data, which has the shape of a URL query. Full decoding undoes the percent
    // escapes, so a link can be compared with the text that was typed.
    static QString formValue(const standin::RecordedRequest &request, const QString &name)
    {
        return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(name, QUrl::FullyDecoded);
    }
    // Replaces the whole text at once; no key events are sent.
    void type(const QString &text) { child<QPlainTextEdit>(QStringLiteral("urlTextView"))->setPlainText(text); }
    // click() does nothing on a disabled button, so a start during a running add has no effect.
    void start() { child<QPushButton>(QStringLiteral("startDownloadButton"))->click(); }
    standin::OfflineStandin &store() { return standin::offlineStandin(signedIn.service); }
    QColor quotaColour() const
    {
        return child<QLabel>(QStringLiteral("quotaLabel"))->palette().color(QPalette::WindowText);
    }

    // Declared first and therefore destroyed last, so the service outlives the controller that
    // talks to it.
    tests::SignedInService signedIn;
    std::unique_ptr<AFAddCloudDownloadWindowController> controller;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    QList<QUrl> opened;
};

TEST_F(AddCloudDownloadWindowTest, ShowsItsControlsInChinese)
{
    signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("电影"));
    // The total comes first and the remainder second: 1500 and 1499 become "剩1499/总1500个" below.
    store().setQuota(kUser, 1500, 1499);
    open();
    QWidget *w = controller->window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("添加云下载"));
    EXPECT_EQ(w->size(), QSize(680, 520));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(child<QLabel>(QStringLiteral("hintLabel"))->text(), QStringLiteral("支持HTTP、HTTPS、FTP、磁力链和电驴链接，换行可添加多个"));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("agreementLabel"))->text().startsWith(QStringLiteral("请遵守《Halvern用户服务协议》")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("saveLocationLabel"))->text(), QStringLiteral("保存到："));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("addBTTaskButton"))->text(), QStringLiteral("添加BT任务"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("quotaTipLabel"))->text(), QStringLiteral("本月配额："));
    EXPECT_EQ(child<QLabel>(QStringLiteral("quotaLabel"))->text(), QStringLiteral("剩1499/总1500个"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("buyQuotaButton"))->text(), QStringLiteral("购买配额"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("agreementLinkButton"))->text(), QStringLiteral("《Halvern用户服务协议》"));
    auto *startButton = child<QPushButton>(QStringLiteral("startDownloadButton"));
    EXPECT_EQ(startButton->text(), QStringLiteral("开始下载"));
    // The button is centred: (680 - 140) / 2 = 270.
    EXPECT_EQ(startButton->geometry(), QRect(270, 454, 140, 36));
    EXPECT_TRUE(startButton->isEnabled());
    auto *popUp = child<QComboBox>(QStringLiteral("saveDirectoryPopUpButton"));
    // The root, which is not part of the listing, plus the one folder added above.
    ASSERT_EQ(popUp->count(), 2);
    EXPECT_EQ(popUp->itemText(0), QStringLiteral("根目录"));
    EXPECT_EQ(popUp->itemText(1), QStringLiteral("电影"));
    EXPECT_EQ(popUp->currentIndex(), 0);
    EXPECT_GE(popUp->width(), 150);
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("urlTextView"))->geometry().height(), 180);
    EXPECT_FALSE(child<QLabel>(QStringLiteral("quotaInfoIcon"))->pixmap().isNull());
    // Every text on screen is the window's own: nothing of the toolkit's.
    const QStringList ours{QStringLiteral("添加BT任务"), QStringLiteral("购买配额"), QStringLiteral("开始下载"),
                           QStringLiteral("《Halvern用户服务协议》")};
    // A button that the toolkit added by itself would bring its own, possibly untranslated, text
    // and fail here.
    for (QPushButton *button : w->findChildren<QPushButton *>())
        EXPECT_TRUE(ours.contains(button->text())) << button->text().toStdString();
    // The toolkit's context menu would show texts of its own as well, so it is switched off.
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("urlTextView"))->contextMenuPolicy(), Qt::NoContextMenu);
    tests::screenshot(w, QStringLiteral("add_cloud_download_window"));

    child<QPushButton>(QStringLiteral("buyQuotaButton"))->click();
    child<QPushButton>(QStringLiteral("agreementLinkButton"))->click();
    EXPECT_EQ(opened, (QList<QUrl>{AFServiceHosts::url(AFServiceHosts::Role::VIP, QStringLiteral("/?p=offline")),
                                   AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/agreement.html"))}));
}

TEST_F(AddCloudDownloadWindowTest, QuotaColours)
{
    // One value from each quota tone: 0 is red, 5 is orange and 10 has the ordinary label colour.
    const struct {
        qint64 surplus;
        const char *text;
        QColor colour;
    } cases[] = {{0, "剩0/总1500个", platform::ui::systemRedColor()},
                 {5, "剩5/总1500个", platform::ui::systemOrangeColor()},
                 {10, "剩10/总1500个", platform::ui::labelColor()}};
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.surplus);
        store().setQuota(kUser, 1500, c.surplus);
        controller->loadQuotaInfo();
        // The text differs in each row, so the wait cannot be met by the row before. The colour is
        // read only after the text has changed.
        ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(QStringLiteral("quotaLabel"))->text() == QString::fromUtf8(c.text); }));
        EXPECT_EQ(quotaColour(), c.colour);
        if (c.surplus == 0)
            tests::screenshot(controller->window(), QStringLiteral("add_cloud_download_window_no_quota"));
    }
    // The next quota answer is a page of HTML, which cannot be read as a quota reply.
    store().scriptNext(QStringLiteral("get_quota_package_info"), "<html>", "text/html");
    controller->loadQuotaInfo();
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(QStringLiteral("quotaLabel"))->text() == QStringLiteral("配额信息加载失败"); }));
    // The last good reply still counts.
    EXPECT_EQ(controller->quotaInfo().value_or(QVariantMap()).value("remain").toLongLong(), 10);
}

TEST_F(AddCloudDownloadWindowTest, ReturnAddsEveryLineInOrderThenClosesAndTellsTheDelegate)
{
    const QString folder = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("下载"));
    open(folder);
    EXPECT_EQ(child<QComboBox>(QStringLiteral("saveDirectoryPopUpButton"))->currentText(), QStringLiteral("下载"));
    auto *box = child<QPlainTextEdit>(QStringLiteral("urlTextView"));
    // Tabs, trailing spaces and empty lines surround the three links, and none of it may reach the
    // service.
    box->setPlainText(QStringLiteral("\t") + kLinkA + QStringLiteral("  \n\n") + kLinkB + QStringLiteral("\t\n\n  ") + kLinkC);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    // Checked before the loop runs again: the button must be locked as soon as Return is pressed,
    // or a second press could send the links twice.
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("startDownloadButton"))->isEnabled());
    EXPECT_EQ(child<QPushButton>(QStringLiteral("startDownloadButton"))->text(), QStringLiteral("添加中..."));
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->added.isEmpty(); }));
    EXPECT_FALSE(delegate->windowVisibleWhenTold);
    ASSERT_EQ(delegate->added.first().size(), 3);
    QStringList sent;
    for (const auto &request : requestsFor(QStringLiteral("add_task_url"))) {
        sent << formValue(request, QStringLiteral("url"));
        EXPECT_EQ(formValue(request, QStringLiteral("wp_path_id")), folder);
    }
    // Sent at once, so they may arrive in any order; the tasks keep the order of the lines.
    sent.sort();
    // The links are written in the order of the lines, which is the order the tasks must have; the
    // sorted copy serves only to compare the requests.
    const QStringList expected{kLinkA, kLinkB, kLinkC};
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(sent, sortedExpected);
    QStringList handed;
    for (const auto &task : delegate->added.first())
        handed << task->url();
    EXPECT_EQ(handed, expected);
    EXPECT_FALSE(box->toPlainText().contains(QLatin1Char('\r'))); // Return added no line
    // The controller is used again below, so the button has to be back to its first state after a
    // success.
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("startDownloadButton"))->isEnabled());
    EXPECT_EQ(child<QPushButton>(QStringLiteral("startDownloadButton"))->text(), QStringLiteral("开始下载"));

    // Shift+Return breaks the line instead.
    controller->showWindow();
    box->setPlainText(kLinkA);
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    // The break may be stored as a Unicode line separator or as a newline; either one counts, and
    // there must be exactly one.
    EXPECT_EQ(box->toPlainText().count(QChar::LineSeparator) + box->toPlainText().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(delegate->added.size(), 1);
}

TEST_F(AddCloudDownloadWindowTest, EmptyAndBlankBoxes)
{
    // With the quota used up an empty box still gets the message about the missing link, so that
    // check comes before the one on the quota.
    store().setQuota(kUser, 1500, 0);
    open();
    tests::AlertAnswerer answerer;
    type(QString());
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    // The answerer notes an alert as its title and its text joined by a bar.
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("请输入下载链接|请输入要下载的HTTP/HTTPS/FTP链接或磁力链接"));

    // Some quota is given back, so the used-up sheet cannot stand in the way of the blank-line
    // message.
    store().setQuota(kUser, 1500, 3);
    controller->loadQuotaInfo();
    // The new quota counts only once its reply has been handled.
    settle();
    // The box is not empty, but no line is left after trimming, which leads to a different message
    // from the one above.
    type(QStringLiteral("\n   \n\t\n"));
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 2; }));
    EXPECT_EQ(answerer.shown.at(1), QStringLiteral("请输入有效的下载链接|请输入至少一个有效的下载链接"));
    EXPECT_TRUE(requestsFor(QStringLiteral("add_task_url")).isEmpty());
}

TEST_F(AddCloudDownloadWindowTest, QuotaUsedUpOnlyShowsTheSheet)
{
    store().setQuota(kUser, 1500, 0);
    open();
    // The answerer presses the named button, here the one that leads to the page for buying quota.
    tests::AlertAnswerer answerer(QStringLiteral("购买配额"));
    type(kLinkA);
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("配额不足|您的云下载配额已用完，请购买配额后继续使用"));
    ASSERT_TRUE(tests::spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), AFServiceHosts::url(AFServiceHosts::Role::VIP, QStringLiteral("/?p=offline")));
    // Gives a wrongly sent request time to arrive before the list is checked for being empty.
    settle();
    EXPECT_TRUE(requestsFor(QStringLiteral("add_task_url")).isEmpty());
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(AddCloudDownloadWindowTest, BeforeAnyQuotaReplyTheAddIsSent)
{
    store().setQuota(kUser, 1500, 0);
    open(QStringLiteral("0"), false); // the quota reply has not been handled yet
    tests::AlertAnswerer answerer;
    type(kLinkA);
    start();
    // The window does not know the quota yet and lets the add through, so it is the service that
    // refuses. The title shows the difference: a failed add here, not the window's own "配额不足"
    // sheet.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("添加任务失败|配额不足，请购买配额后继续使用"));
    EXPECT_EQ(requestsFor(QStringLiteral("add_task_url")).size(), 1);
}

TEST_F(AddCloudDownloadWindowTest, RefusedLinksKeepTheWindowAndItsText)
{
    open();
    tests::AlertAnswerer answerer;
    // The first round succeeds and puts both links on the service, so sending the same two again
    // is refused.
    type(kLinkA + QStringLiteral("\n") + kLinkB);
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->added.isEmpty(); }));
    settle();

    controller->showWindow();
    const QString again = kLinkA + QStringLiteral("\n") + kLinkB;
    type(again);
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("添加任务失败|添加任务失败"));
    EXPECT_TRUE(controller->window()->isVisible());
    // The text stays after a refusal, so the user can correct it without pasting the links again.
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("urlTextView"))->toPlainText(), again);
    // Still the one batch from the first round: a refused add does not reach the delegate.
    EXPECT_EQ(delegate->added.size(), 1);
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("startDownloadButton"))->isEnabled());
}

TEST_F(AddCloudDownloadWindowTest, SignedOutOffersTheRootAndSendsNothing)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    open();
    auto *popUp = child<QComboBox>(QStringLiteral("saveDirectoryPopUpButton"));
    ASSERT_EQ(popUp->count(), 1);
    EXPECT_EQ(popUp->itemText(0), QStringLiteral("根目录"));
    // Drops whatever was sent while signing in and opening, so the check at the end covers the
    // start button alone.
    signedIn.service.clearRequests();
    tests::AlertAnswerer answerer;
    type(kLinkA);
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("添加任务失败|用户未登录"));
    EXPECT_TRUE(signedIn.service.requests().isEmpty());
}

TEST_F(AddCloudDownloadWindowTest, EachFolderOfOneTitleKeepsItsOwnID)
{
    // Two folders share a title on purpose. A choice looked up by its text could end at the first
    // one.
    signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("A"));
    const QString second = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("A"));
    const QString cloud = signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("云下载"));
    AFDataCenter::sharedDataCenter()->setCloudDownloadDirectoryID(cloud); // the drive page listed the root
    open(QStringLiteral("404404")); // a folder the pop-up does not offer
    auto *popUp = child<QComboBox>(QStringLiteral("saveDirectoryPopUpButton"));
    EXPECT_EQ(popUp->currentData().toString(), cloud); // the cloud-download folder stands in
    // The ID is stored as the item's data, so the search does not depend on the title. Index 0 is
    // the root and -1 means not found, hence the check for more than 0.
    const int secondIndex = popUp->findData(second);
    ASSERT_GT(secondIndex, 0);
    EXPECT_EQ(popUp->itemText(secondIndex), QStringLiteral("A"));
    popUp->setCurrentIndex(secondIndex);
    type(kLinkA);
    start();
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->added.isEmpty(); }));
    // The request and the finished task must both carry the second folder's ID.
    EXPECT_EQ(formValue(requestsFor(QStringLiteral("add_task_url")).first(), QStringLiteral("wp_path_id")), second);
    EXPECT_EQ(delegate->added.first().first()->saveDirectoryID(), second);
}

// A torrent chosen in the panel, as a file of a temporary folder.
class TorrentPanel {
public:
    // Answers the file panel in place of the user, either with a cancel or with the path of the
    // torrent. The object must be alive whenever the add button is pressed, since the presenter
    // refers to it; the next TorrentPanel or TearDown replaces that presenter.
    explicit TorrentPanel(const QByteArray &content, bool cancel = false)
    {
        m_path = m_folder.filePath(QStringLiteral("pick.torrent"));
        // A null array, unlike an empty one, means that no file is written, yet its path is still
        // handed over. This gives the case of a file that cannot be read.
        if (!content.isNull()) {
            QFile file(m_path);
            (void)file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        platform::ui::open_panel_seam::setPresenter([this, cancel](platform::ui::OpenPanel *panel) {
            options = panel->options();
            ++shown;
            if (cancel)
                panel->finish(platform::ui::ModalResponseCancel, {});
            else
                panel->finish(platform::ui::ModalResponseOK, {QUrl::fromLocalFile(m_path)});
        });
    }
    platform::ui::OpenPanel::Options options;
    int shown = 0;

private:
    // Removes the file together with this object, so a test must wait for the add to finish before
    // its block ends.
    QTemporaryDir m_folder;
    QString m_path;
};

// Writes a bencode string: the length in bytes, a colon, then the bytes. "片子.mkv" is 6 + 4 = 10
// bytes in UTF-8 and becomes "10:片子.mkv", not "6:".
QByteArray bstring(const QByteArray &text) { return QByteArray::number(text.size()) + ':' + text; }

TEST_F(AddCloudDownloadWindowTest, TorrentRoad)
{
    // The keys stand in sorted order, as bencode requires. The 2048 byte file fits into one piece
    // of 16384, so "pieces" holds a single SHA-1 value of 20 bytes. The dictionary is built apart
    // from the rest because its exact bytes are hashed below.
    const QByteArray info = 'd' + bstring("length") + "i2048e" + bstring("name") + bstring("片子.mkv")
                          + bstring("piece length") + "i16384e" + bstring("pieces") + bstring(QByteArray(20, 'x')) + 'e';
    const QByteArray torrent = 'd' + bstring("info") + info + 'e';
    open();
    tests::AlertAnswerer answerer;
    {
        TorrentPanel cancelled(torrent, true);
        child<QPushButton>(QStringLiteral("addBTTaskButton"))->click();
        // The panel is answered inside the click, so no waiting is needed.
        EXPECT_EQ(cancelled.shown, 1);
        EXPECT_EQ(cancelled.options.title, QStringLiteral("选择BT种子文件"));
        EXPECT_EQ(cancelled.options.allowedFileTypes, QStringList{QStringLiteral("torrent")});
        EXPECT_FALSE(cancelled.options.allowsMultipleSelection);
    }
    {
        TorrentPanel missing(QByteArray{}); // the file is not there
        child<QPushButton>(QStringLiteral("addBTTaskButton"))->click();
        // The count of alerts runs on through the whole test. A first alert here also shows that
        // the cancelled panel raised none.
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
        EXPECT_EQ(answerer.shown.last(), QStringLiteral("读取种子文件失败|无法读取选中的文件"));
    }
    {
        TorrentPanel broken("not bencode");
        child<QPushButton>(QStringLiteral("addBTTaskButton"))->click();
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 2; }));
        EXPECT_EQ(answerer.shown.last(), QStringLiteral("添加BT任务失败|种子文件无效"));
        EXPECT_TRUE(controller->window()->isVisible());
    }
    // Lets a request from the failed attempts come in before the test says that there was none.
    settle();
    EXPECT_TRUE(requestsFor(QStringLiteral("add_task_url")).isEmpty());
    EXPECT_TRUE(delegate->added.isEmpty());
    {
        TorrentPanel good(torrent);
        child<QPushButton>(QStringLiteral("addBTTaskButton"))->click();
        ASSERT_TRUE(tests::spinUntil([&] { return !delegate->added.isEmpty(); }));
    }
    ASSERT_EQ(delegate->added.first().size(), 1);
    // The task ID is the torrent's info hash: SHA-1 over the info dictionary alone, without the
    // outer "info" key, as 40 lower-case hex digits.
    EXPECT_EQ(delegate->added.first().first()->taskID(),
              QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha1).toHex()));
    EXPECT_FALSE(controller->window()->isVisible());
    // The two alerts are those of the missing and the broken file; the good torrent adds none.
    EXPECT_EQ(answerer.shown.size(), 2);
}

} // namespace
