// The archive contents window: its frame and rows, the header box, what "解压到", "全部解压" and
// "关闭" call back, and "下载" against the stand-in (address, task, safe local name, bytes).
#include "extract_choice_fixture.h"

#include "app/AFDataCenter.h"
#include "offline/windows/AFExtractFileSelectionWindowController.h"
#include "platform/percent_encoding.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_home.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

namespace {

using tests::child;

// Takes a size as well, which the download cases need. The selected flag keeps its default.
AFExtractFileInfoPtr contentsEntry(const QString &name, qint64 category = 1, qint64 size = 0)
{
    auto info = std::make_shared<AFExtractFileInfo>();
    info->fileName = name;
    info->fileCategory = category;
    info->size = size;
    return info;
}

// Records what the window reports. hook() captures this object's address, so a Callback must stay
// where it is for as long as the window may still call it.
struct Callback {
    int calls = 0;
    // Holds the last call's names only, since they are cleared each time, whereas calls keeps
    // adding up.
    QStringList names;
    bool extractAll = false;
    AFExtractFileSelectionWindowController::Completion hook()
    {
        return [this](const QList<AFExtractFileInfoPtr> &entries, bool all) {
            ++calls;
            names.clear();
            for (const auto &e : entries)
                names << e->fileName;
            extractAll = all;
        };
    }
};

// The tests fill the window in two ways: showWindowWithCompletion asks the service for the
// listing, and showEntries puts given entries in directly, which needs no archive.
class ContentsWindow : public tests::ExtractChoiceTest { };

// A missing row gives an empty string, so a comparison fails with a readable message instead of
// following a null pointer.
QString rowName(QWidget *window, int i)
{
    auto *label = child<QLabel>(window, QStringLiteral("nameLabel_%1").arg(i));
    return label ? label->text() : QString();
}

// The archive's root holds 26 entries, the two folders and 24 files, but the window asks for one
// page of 20 and sends no second request for the rest.
TEST_F(ContentsWindow, ListsOnePageOfTwentyFromTheService)
{
    // Only nested paths are given here. The service derives the folders "docs" and "__MACOSX" from
    // them, and these become rows 0 and 1, ahead of the files.
    QList<standin::ArchiveItem> items{{QStringLiteral("docs/readme.txt"), "r"},
                                      {QStringLiteral("__MACOSX/._a.txt"), "m"}};
    for (int i = 0; i < 24; ++i)
        items.append({QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(i + 1, 'x')});
    const QString pickCode = readyArchive(items, QStringLiteral("照片.zip"));
    AFExtractFileSelectionWindowController controller(QStringLiteral("照片.zip"), pickCode);
    QWidget *window = controller.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("照片.zip"));
    // The size before any listing. It is lower than the 240 that even an empty list gets
    // afterwards.
    EXPECT_EQ(window->size(), QSize(500, 200));
    EXPECT_EQ(child<QCheckBox>(window, "selectAllBox")->checkState(), Qt::Unchecked);
    EXPECT_EQ(child<QLabel>(window, "titleLabel")->text(), QStringLiteral("文件"));
    EXPECT_EQ(child<QPushButton>(window, "extractAllButton")->text(), QStringLiteral("全部解压"));
    EXPECT_EQ(child<QPushButton>(window, "closeButton")->text(), QStringLiteral("关闭"));
    EXPECT_EQ(child<QPushButton>(window, "extractAllButton")->geometry(), QRect(142, 16, 100, 32));
    EXPECT_EQ(child<QPushButton>(window, "closeButton")->geometry(), QRect(258, 16, 80, 32));

    Callback callback;
    controller.showWindowWithCompletion(callback.hook());
    ASSERT_TRUE(tests::spinUntil([&] { return controller.fileList().size() == 20; }));
    const auto listings = requests(QStringLiteral("/files/extract_info"));
    // Checked before first() is used, and also shows that opening the window asks for the listing
    // only once.
    ASSERT_EQ(listings.size(), 1);
    const QUrlQuery query(listings.first().query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("pick_code")), pickCode);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("page_count")), QStringLiteral("20"));

    // Twenty entries reach the limit of ten visible rows: 10 × 44 + 108 = 548. The rows below are
    // reached by scrolling.
    EXPECT_EQ(window->height(), 548);
    EXPECT_EQ(controller.checkboxes().size(), 20);
    EXPECT_EQ(rowName(window, 0), QStringLiteral("docs"));
    EXPECT_EQ(child<QLabel>(window, "folderLabel_0")->text(), QStringLiteral("文件夹"));
    EXPECT_EQ(child<QLabel>(window, "nameLabel_0")->toolTip(), QStringLiteral("双击打开文件夹"));
    EXPECT_EQ(rowName(window, 1), QStringLiteral("__MACOSX"));
    EXPECT_EQ(rowName(window, 2), QStringLiteral("f00.txt"));
    EXPECT_EQ(child<QPushButton>(window, "downloadButton_2")->text(), QStringLiteral("下载"));
    EXPECT_EQ(child<QPushButton>(window, "extractButton_2")->text(), QStringLiteral("解压到"));
    // A folder row shows the folder label where a file row has its download button.
    EXPECT_FALSE(child<QPushButton>(window, "downloadButton_0"));
    for (const auto &e : controller.fileList())
        EXPECT_FALSE(e->selected);
    tests::screenshot(window, QStringLiteral("extract_contents_listed"));
    // Opening and listing report nothing; a callback needs a button press.
    EXPECT_EQ(callback.calls, 0);
}

// Checks in the real window what the height rules promise. The window grows from 200 by moving its
// top up by half the difference, so 548 shifts it up by 174. The content is 44 per entry with no
// lower bound of three rows, and at 11 entries its 484 exceeds the 440 visible, so only that case
// scrolls.
TEST_F(ContentsWindow, HeightRowsAndScrollingFollowTheEntryCount)
{
    const struct {
        int count;
        int height;
        bool scrolls;
    } cases[] = {{0, 240, false}, {1, 240, false}, {4, 284, false}, {10, 548, false}, {11, 548, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // Each case needs a new window, because the expected shift is counted from the opening
        // height of 200.
        AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("pc"));
        controller.window()->show();
        const QPoint before = controller.window()->pos();
        QList<AFExtractFileInfoPtr> entries;
        for (int i = 0; i < c.count; ++i)
            entries << contentsEntry(QStringLiteral("f%1.txt").arg(i));
        controller.showEntries(entries);
        QWidget *window = controller.window();
        EXPECT_EQ(window->size(), QSize(500, c.height));
        // Equal minimum and maximum sizes keep the user from resizing the window.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->pos().x(), before.x());
        EXPECT_EQ(window->pos().y(), before.y() - (c.height - 200) / 2) << "the vertical centre stays";
        EXPECT_EQ(child<QWidget>(window, "contentView")->height(), 44 * c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(child<QWidget>(window, QStringLiteral("row_%1").arg(i))->y(), 44 * i);
        // The scroll area works out its range while events are handled, so the event loop has to
        // run before the scroll bar is read.
        tests::spinFor(std::chrono::milliseconds(20));
        auto *scroll = child<QScrollArea>(window, "scrollView");
        // The same 108 that the window adds to the visible rows is what remains outside the scroll
        // area.
        EXPECT_EQ(scroll->height(), c.height - 108);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(child<QCheckBox>(window, "selectAllBox")->checkState(), Qt::Unchecked);
        if (c.count == 11)
            tests::screenshot(window, QStringLiteral("extract_contents_scrolling"));
    }
}

// The header box and the rows drive each other. A click on a partly or fully checked header sets
// all rows to one value, and a click on a row makes the header show off, mixed or on again. The
// flags in the list and the check marks are tested separately, since either could be updated
// without the other.
TEST_F(ContentsWindow, HeaderBoxFollowsTheRowsAndSetsThemAll)
{
    AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("pc"));
    controller.window()->show();
    controller.showEntries(
        {contentsEntry(QStringLiteral("a.txt")), contentsEntry(QStringLiteral("b"), 0), contentsEntry(QStringLiteral("c.txt"))});
    QWidget *window = controller.window();
    auto *header = child<QCheckBox>(window, "selectAllBox");
    const auto box = [&](int i) { return child<QCheckBox>(window, QStringLiteral("checkbox_%1").arg(i)); };
    // Reads the flags from the controller's list, not from the boxes, to show that a click really
    // reached the entries.
    const auto selected = [&] {
        QList<bool> out;
        for (const auto &e : controller.mutableFileList())
            out << e->selected;
        return out;
    };
    QTest::mouseClick(box(1), Qt::LeftButton);
    EXPECT_EQ(selected(), (QList<bool>{false, true, false}));
    EXPECT_EQ(header->checkState(), Qt::PartiallyChecked);
    tests::screenshot(window, QStringLiteral("extract_contents_mixed"));

    QTest::mouseClick(header, Qt::LeftButton); // mixed → all
    EXPECT_EQ(selected(), (QList<bool>{true, true, true}));
    EXPECT_EQ(header->checkState(), Qt::Checked);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(box(i)->isChecked());

    QTest::mouseClick(header, Qt::LeftButton); // all → none
    EXPECT_EQ(selected(), (QList<bool>{false, false, false}));
    EXPECT_EQ(header->checkState(), Qt::Unchecked);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(box(i)->isChecked());

    // From none to all by three separate clicks: the header has to reach Checked without being
    // clicked itself.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(box(i), Qt::LeftButton);
    EXPECT_EQ(header->checkState(), Qt::Checked) << "every row checked by hand";
    QTest::mouseClick(box(0), Qt::LeftButton);
    EXPECT_EQ(header->checkState(), Qt::PartiallyChecked);

    // Check marks change nothing that "解压到" sends.
    Callback callback;
    controller.showWindowWithCompletion(callback.hook());
    QTest::mouseClick(child<QPushButton>(window, "extractButton_2"), Qt::LeftButton);
    // Rows 1 and 2 are checked at this point, yet only row 2, whose button was pressed, is sent.
    // The check mark on "b" has no effect.
    EXPECT_EQ(callback.names, QStringList{QStringLiteral("c.txt")});
}

// A press reports one entry with extractAll false and leaves the window open, so the completion
// can run again for the next row. Clutter rows send "a.txt" in their place; a dot file or a folder
// is sent as itself.
TEST_F(ContentsWindow, ExtractToSendsTheRowOrItsSubstituteAndKeepsTheWindow)
{
    AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("pc"));
    Callback callback;
    controller.showWindowWithCompletion(callback.hook());
    controller.showEntries({contentsEntry(QStringLiteral("__MACOSX"), 0), contentsEntry(QStringLiteral(".DS_Store")),
                            contentsEntry(QStringLiteral(".hidden")), contentsEntry(QStringLiteral("a.txt")),
                            contentsEntry(QStringLiteral("docs"), 0)});
    const struct {
        int row;
        const char *sent;
    } cases[] = {{0, "a.txt"}, {1, "a.txt"}, {2, ".hidden"}, {3, "a.txt"}, {4, "docs"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // The count keeps running across the rows, so each round compares with its own starting
        // value.
        const int before = callback.calls;
        QTest::mouseClick(child<QPushButton>(controller.window(), QStringLiteral("extractButton_%1").arg(c.row)),
                          Qt::LeftButton);
        EXPECT_EQ(callback.calls, before + 1);
        EXPECT_EQ(callback.names, QStringList{QString::fromUtf8(c.sent)});
        EXPECT_FALSE(callback.extractAll);
        EXPECT_TRUE(controller.window()->isVisible()) << "the opener closes it";
    }
    controller.extractFileAction(5); // outside the list
    // Five rows gave five calls. Index 5 is the first one past the end and adds none.
    EXPECT_EQ(callback.calls, 5);
}

// Row 0 is clutter and needs a substitute, but the other entries are ".DS_Store" and the dot name
// ".x", neither of which qualifies. The user gets an alert, the completion is not called, and the
// window stays open for another choice.
TEST_F(ContentsWindow, NothingToExtractShowsTheAlertAndCallsNothing)
{
    tests::AlertAnswerer alerts;
    AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("pc"));
    Callback callback;
    controller.showWindowWithCompletion(callback.hook());
    controller.showEntries(
        {contentsEntry(QStringLiteral("__MACOSX/a")), contentsEntry(QStringLiteral(".DS_Store")), contentsEntry(QStringLiteral(".x"), 0)});
    QTest::mouseClick(child<QPushButton>(controller.window(), "extractButton_0"), Qt::LeftButton);
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("没有可解压的文件|压缩包中没有找到可解压的文件")});
    EXPECT_EQ(callback.calls, 0);
    EXPECT_TRUE(controller.window()->isVisible());
}

// Extracting everything is reported as an empty list with extractAll true, so a receiver must look
// at the flag and not take the empty list for "nothing". The close button and the title bar end
// the window without a report.
TEST_F(ContentsWindow, ExtractAllClosesAndCallsBackButClosingNever)
{
    const char *ways[] = {"extract all", "close button", "title bar"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        // An archive the service does not know: the listing fails and the window stays usable.
        AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("unknown"));
        Callback callback;
        controller.showWindowWithCompletion(callback.hook());
        // First the request has to reach the service, then the short spin gives the failed reply
        // time to be handled. Only after that is the unchanged size worth checking.
        ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("/files/extract_info")).size() > 0; }));
        tests::spinFor(std::chrono::milliseconds(50));
        // A failed listing leaves the opening height of 200. Had it been shown as an empty list,
        // the window would be 240 high.
        EXPECT_EQ(controller.window()->size(), QSize(500, 200));
        // As a QByteArray the comparisons below look at the text; two const char pointers would be
        // compared by address.
        const QByteArray w(way);
        if (w == "extract all")
            QTest::mouseClick(child<QPushButton>(controller.window(), "extractAllButton"), Qt::LeftButton);
        else if (w == "close button")
            QTest::mouseClick(child<QPushButton>(controller.window(), "closeButton"), Qt::LeftButton);
        else
            controller.window()->close();
        EXPECT_FALSE(controller.window()->isVisible());
        EXPECT_EQ(callback.calls, w == "extract all" ? 1 : 0);
        if (w == "extract all") {
            EXPECT_TRUE(callback.names.isEmpty());
            EXPECT_TRUE(callback.extractAll);
        }
        // Nothing calls back after the window has closed.
        controller.extractFileAction(0);
        EXPECT_EQ(callback.calls, w == "extract all" ? 1 : 0);
        // Otherwise the next round's wait would be satisfied at once by this round's request.
        service.service.clearRequests();
    }
}

// The sheet belongs to category 0 alone. The double click reaches the controller as a tag of 1000
// plus the row, so a number below 1000 names no row.
TEST_F(ContentsWindow, FolderDoubleClickShowsTheSheetOnlyForFolders)
{
    tests::AlertAnswerer alerts;
    AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("pc"));
    Callback callback;
    controller.showWindowWithCompletion(callback.hook());
    controller.showEntries({contentsEntry(QStringLiteral("docs"), 0), contentsEntry(QStringLiteral("a.txt"))});
    // The file is double-clicked first. If it raised a sheet as well, the list checked below would
    // hold more than the one text about "docs".
    QTest::mouseDClick(child<QLabel>(controller.window(), "nameLabel_1"), Qt::LeftButton);
    QTest::mouseDClick(child<QLabel>(controller.window(), "nameLabel_0"), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    // Leaves time for an unwanted second alert to appear before the list is compared.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(alerts.shown,
              QStringList{QStringLiteral(
                  "打开文件夹|双击了文件夹: docs\n\n注意：要解压文件夹内的内容，请先打开文件夹查看其中的文件。")});
    // 1001 is row 1, "a.txt", which exists but is not a folder.
    controller.folderDoubleClicked(1001); // a file's tag
    controller.folderDoubleClicked(1); // below 1000
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(callback.calls, 0);
}

// Any category other than 1 is refused as a download and labelled as a folder, here also category
// 2. Opening is stricter: only category 0 gets the tooltip and the double-click sheet. The two
// tests are not opposites of each other, so changing one must not change the other by accident.
TEST_F(ContentsWindow, FoldersAndOtherCategoriesAreNotDownloaded)
{
    tests::AlertAnswerer alerts;
    AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QStringLiteral("pc"));
    controller.showEntries({contentsEntry(QStringLiteral("docs"), 0), contentsEntry(QStringLiteral("odd.bin"), 2)});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(child<QLabel>(controller.window(), QStringLiteral("folderLabel_%1").arg(i))->text(),
                  QStringLiteral("文件夹"));
        EXPECT_FALSE(child<QPushButton>(controller.window(), QStringLiteral("downloadButton_%1").arg(i)));
        // These rows have no button to click, so the action is called directly. It has to refuse
        // by itself and not rely on the button being absent.
        controller.downloadFileAction(i);
    }
    // Two equal texts, one for each row.
    EXPECT_EQ(alerts.shown,
              QStringList(2, QStringLiteral("无法下载|文件夹不能直接下载，请双击文件夹查看其中的文件。")));
    // Category 2 is no folder: no double-click sheet.
    EXPECT_TRUE(child<QLabel>(controller.window(), "nameLabel_1")->toolTip().isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("/files/extract_down_file")).isEmpty());
}

// Without the archive's pick code the controller reports the error itself and asks the service
// nothing. The button then shows that same error text behind the usual prefix.
TEST_F(ContentsWindow, AnEmptyPickCodeSendsNoRequest)
{
    tests::AlertAnswerer alerts;
    AFExtractFileSelectionWindowController controller(QStringLiteral("a.zip"), QString());
    controller.showEntries({contentsEntry(QStringLiteral("a.txt"), 1, 3)});
    std::optional<platform::Error> failure;
    controller.getExtractFileDownloadURL(controller.fileList().first(),
                                         [&](const std::optional<QString> &url, const platform::OptionalError &error) {
                                             EXPECT_FALSE(url);
                                             failure = error;
                                         });
    // There is no spin before this line: for an empty pick code the callback has to run before
    // getExtractFileDownloadURL returns.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, QStringLiteral("AFExtractError"));
    EXPECT_EQ(failure->code, -1);
    QTest::mouseClick(child<QPushButton>(controller.window(), "downloadButton_0"), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("下载失败|无法获取文件下载地址: 无法获取压缩包标识")});
    EXPECT_TRUE(requests(QStringLiteral("/files/extract_down_file")).isEmpty());
    EXPECT_TRUE(AFTransferManager::sharedManager()->allTasks().isEmpty());
}

// The transfer manager is shared by the whole process, so these tests find their tasks by name or
// by count and not by a returned pointer.
class ContentsDownload : public tests::ExtractChoiceTest {
protected:
    // Matches the entry's name in the archive, not the local file: the task named "a.txt" is
    // written as "a (1).txt". The first match wins when two tasks share a name.
    AFTransferTaskPtr taskNamed(const QString &name)
    {
        for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks())
            if (task->taskName() == name)
                return task;
        return nullptr;
    }
    // Looks at twenty rows, the size of one page. Rows that do not exist have an empty name and do
    // not match, and -1 means the entry is not listed.
    int rowOf(QWidget *window, const QString &name)
    {
        for (int i = 0; i < 20; ++i)
            if (rowName(window, i) == name)
                return i;
        return -1;
    }
};

// Follows a download from the button to the bytes on disk: the address is requested, a free local
// name is chosen, a task is queued, and the test runs it. The three entries cover a free name, a
// name already taken in the folder, and a name with a tab, which is refused.
TEST_F(ContentsDownload, QueuesTheEntryUnderAFreeSafeNameWithItsBytes)
{
    const QByteArray big = standin::DownloadHost::contentFor(300 * 1024, 7);
    const QList<standin::ArchiveItem> items{{QStringLiteral("a.txt"), "from the archive"},
                                            {QStringLiteral("b.bin"), big},
                                            {QStringLiteral("a\tb.txt"), "tab"}};
    const QString pickCode = readyArchive(items);
    // No download folder set: "Downloads" in the home folder.
    AFDataCenter::sharedDataCenter()->setDownloadPath(QString());
    const QString downloads = QDir(tests::TempHome::path()).filePath(QStringLiteral("Downloads"));
    // The folder must exist before the user's own "a.txt" can be put there. That file makes the
    // archive's "a.txt" collide.
    QDir().mkpath(downloads);
    QFile mine(QDir(downloads).filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();

    tests::AlertAnswerer alerts;
    AFExtractFileSelectionWindowController controller(QStringLiteral("s.zip"), pickCode);
    controller.showWindowWithCompletion([](const QList<AFExtractFileInfoPtr> &, bool) {});
    QWidget *window = controller.window();
    ASSERT_TRUE(tests::spinUntil([&] { return controller.fileList().size() == 3; }));

    const struct {
        const char *name;
        const char *localName; // none: refused
        QByteArray bytes;
    } cases[] = {{"b.bin", "b.bin", big}, {"a.txt", "a (1).txt", "from the archive"}, {"a\tb.txt", nullptr, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        // Emptied for each entry, so that the wait below ends with this entry's alert and not with
        // an earlier one.
        alerts.shown.clear();
        const int row = rowOf(window, name);
        // A missing row would give -1 and then a null button, so the test stops here instead.
        ASSERT_GE(row, 0);
        QTest::mouseClick(child<QPushButton>(window, QStringLiteral("downloadButton_%1").arg(row)), Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
        // Checked before the refused case branches off: even the name with a tab gets its address
        // request, and the refusal comes only when a local path is needed.
        const QUrlQuery query(requests(QStringLiteral("/files/extract_down_file")).last().query);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("pick_code")), pickCode);
        // The tab travels as %09, and FullyDecoded is what turns it back, so that the name equals
        // the original.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("full_name"), QUrl::FullyDecoded), name);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("format")), QStringLiteral("json"));
        if (!c.localName) {
            EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("下载失败|文件名无效，无法保存: %1").arg(name)});
            EXPECT_FALSE(taskNamed(name));
            continue;
        }
        EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("下载已开始|文件 %1 已加入下载队列").arg(name)});
        AFTransferTaskPtr task;
        // The wait also stores the task it finds, and goes on because the task may follow the
        // alert.
        ASSERT_TRUE(tests::spinUntil([&] { return (task = taskNamed(name)) != nullptr; }));
        EXPECT_EQ(task->localPath(), QDir(downloads).filePath(QString::fromUtf8(c.localName)));
        // Known before the transfer starts, so the size comes from preparing the task and not from
        // received bytes.
        EXPECT_EQ(task->totalSize(), c.bytes.size());
        // The transfer page starts waiting downloads; here the test does.
        AFTransferManager::sharedManager()->startTask(task);
        ASSERT_TRUE(
            tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, std::chrono::seconds(30)));
        QFile written(task->localPath());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // Comparing digests keeps a failure message to forty characters where the content itself
        // would be 300 KiB.
        EXPECT_EQ(tests::sha1Of(written.readAll()), tests::sha1Of(c.bytes));
    }
    // The user's file has to hold its old bytes after a download of the same name.
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine")) << "an existing file is never replaced";
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 3) << "a.txt, a (1).txt, b.bin and nothing else";

    // A download folder set: the task goes there.
    const QString chosen = QDir(tests::TempHome::path()).filePath(QStringLiteral("我的下载"));
    AFDataCenter::sharedDataCenter()->setDownloadPath(chosen);
    alerts.shown.clear();
    // A task named "b.bin" exists already from the loop above, and taskNamed would return that
    // one. The test therefore waits for the count to grow and takes the last task.
    const int before = int(AFTransferManager::sharedManager()->allTasks().size());
    QTest::mouseClick(
        child<QPushButton>(window, QStringLiteral("downloadButton_%1").arg(rowOf(window, QStringLiteral("b.bin")))),
        Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return AFTransferManager::sharedManager()->allTasks().size() == before + 1; }));
    // Nothing in the chosen folder has this name, so it gets no number although "b.bin" was saved
    // before in the other folder.
    EXPECT_EQ(AFTransferManager::sharedManager()->allTasks().last()->localPath(),
              QDir(chosen).filePath(QStringLiteral("b.bin")));
}

// Covers the two ways to a download. The first asks for the address directly and is refused for an
// entry the archive lacks. The second submits an extraction into the drive first and fails at that
// step. Both must end in an alert and leave no task behind.
TEST_F(ContentsDownload, UnknownEntriesAndARefusedPreparationEndInTheAlert)
{
    const QString pickCode = readyArchive({{QStringLiteral("a.txt"), "a"}});
    tests::AlertAnswerer alerts;
    AFExtractFileSelectionWindowController controller(QStringLiteral("s.zip"), pickCode);
    // Given by hand, because a listing from the service could not contain an entry that is not in
    // the archive.
    controller.showEntries({contentsEntry(QStringLiteral("gone.txt"), 1, 1)});
    controller.downloadFileAction(0);
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("下载失败|无法获取文件下载地址: 文件不存在")});

    // Extracting into the drive's root first: the request carries "0" and "文件".
    alerts.shown.clear();
    controller.startDownloadExtractFile(contentsEntry(QStringLiteral("gone.txt")));
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    // Only the prefix for the preparation step is compared. It is what sets this failure apart
    // from a refused address.
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("下载失败|无法准备下载文件: ")));
    const QByteArray body = requests(QStringLiteral("/files/add_extract_file")).last().body;
    EXPECT_TRUE(body.contains("extract_file%5B0%5D=gone.txt")) << body.constData();
    EXPECT_TRUE(body.contains("to_pid=0")) << body.constData();
    // "gone.txt" has no folder part, so the path is the fixed text "文件", percent-encoded in the
    // body.
    EXPECT_TRUE(body.contains("paths=" + platform::percentEncode(QStringLiteral("文件")))) << body.constData();
    EXPECT_TRUE(AFTransferManager::sharedManager()->allTasks().isEmpty());
}

} // namespace
