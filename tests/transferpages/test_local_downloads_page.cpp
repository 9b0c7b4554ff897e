// The local-downloads page on a temporary download folder: rows and cells, "刷新", opening an
// entry and the folder with the desktop, and the folder setting unset or pointing nowhere.
#include "tests/transferpages/transfer_pages_fixture.h"

#include "platform/ui/translations.h"
#include "tests/support/qstring_printer.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <utime.h>

#include <functional>

namespace transferpagestest {
namespace {

// Drives the local-downloads page through a real window over a temporary folder filled with files
// of known times. SetUp points the shared data centre at that folder, write() and setTime() fill
// it, and showPage() opens the page and waits for the read. The folder is read in the background,
// so a test has to wait for the loading flag to drop before it looks at the rows. names() reads
// the page's data while cellText() reads the table's widgets, which lets the tests check both
// sides.
class LocalDownloadsPageTest : public TransferPagesTest {
protected:
    const AFLocalDownloadsState &lists() { return localDownloads().state(); }

    void SetUp() override
    {
        TransferPagesTest::SetUp();
        // Made after the fresh temporary home of the case.
        temporary = std::make_unique<QTemporaryDir>();
        // Without a valid folder the path set below would be meaningless, so the case stops here.
        ASSERT_TRUE(temporary->isValid());
        folder.setPath(temporary->path());
        AFDataCenter::sharedDataCenter()->setDownloadPath(folder.path());
    }

    void write(const QString &name, qint64 bytes, qint64 modified)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        file.close();
        // The time is set after the close, because writing the bytes would move it to the present.
        setTime(name, modified);
    }

    void setTime(const QString &name, qint64 modified)
    {
        // Access and modification time both get the same value, in whole seconds since the epoch.
        const struct utimbuf times{time_t(modified), time_t(modified)};
        ASSERT_EQ(utime(QFile::encodeName(folder.filePath(name)).constData(), &times), 0);
    }

    void showPage()
    {
        // Goes the way a click on the function's entry does, so the page is built as the user
        // would get it.
        window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("已下本地"));
        waitForRead();
    }
    // The folder is read on a worker; its rows land on the main thread.
    void waitForRead()
    {
        ASSERT_TRUE(tests::spinUntil([&] { return !lists().loading; }));
    }

    QString cellText(qint64 row, const QString &column)
    {
        platform::ui::TableView *table = lists().localDownloadsTableView;
        QWidget *cell = table ? table->cellView(row, column) : nullptr;
        auto *label = cell ? cell->findChild<QLabel *>() : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }

    QStringList names()
    {
        QStringList out;
        // The list is dereferenced unchecked, so the page must have been read at least once before
        // this is called.
        for (const QVariant &row : *lists().localDownloadFiles)
            out << row.toMap().value(QStringLiteral("name")).toString();
        return out;
    }

    std::unique_ptr<QTemporaryDir> temporary;
    QDir folder;
};

TEST_F(LocalDownloadsPageTest, FolderAndFilesNewestFirstWithTheirCells)
{
    ASSERT_TRUE(folder.mkdir(QStringLiteral("剧集")));
    // Nothing is put into the folder afterwards, as that would change its modification time and
    // its place between movie.mp4 and old.txt.
    setTime(QStringLiteral("剧集"), 1'650'000'000);
    write(QStringLiteral("old.txt"), 100, 1'600'000'000);
    // 1,572,864 bytes divided by 1,048,576 is 1.5, shown with two decimals as 1.50 MB.
    write(QStringLiteral("movie.mp4"), 1'572'864, 1'700'000'000);
    write(QStringLiteral(".hidden"), 5, 1'750'000'000);
    open();
    showPage();
    ASSERT_TRUE(find(QStringLiteral("localDownloadsPage")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("localDownloadsTitle"))->text(), QStringLiteral("已下本地"));
    // The hidden file has the latest time of all and would come first if dot files were listed.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("movie.mp4"), QStringLiteral("剧集"), QStringLiteral("old.txt")}));
    ASSERT_EQ(lists().localDownloadsTableView->numberOfRows(), 3);
    EXPECT_EQ(cellText(0, QStringLiteral("name")), QStringLiteral("movie.mp4"));
    EXPECT_EQ(cellText(0, QStringLiteral("size")), QStringLiteral("1.50 MB"));
    EXPECT_EQ(cellText(1, QStringLiteral("name")), QStringLiteral("📁 剧集"));
    EXPECT_EQ(cellText(1, QStringLiteral("size")), QStringLiteral("--"));
    EXPECT_EQ(cellText(2, QStringLiteral("size")), QStringLiteral("100 B"));
    EXPECT_EQ(cellText(2, QStringLiteral("date")),
              platform::ui::interfaceLocale().toString(QDateTime::fromSecsSinceEpoch(1'600'000'000), QLocale::ShortFormat));
    EXPECT_FALSE(cellText(2, QStringLiteral("date")).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << "the interface's date style, whatever the process's locale: no English month";
    EXPECT_TRUE(lists().localDownloadsTableView->horizontalHeader()->isHidden());

    // A file changed after the page opened moves up only after "刷新".
    setTime(QStringLiteral("old.txt"), 1'800'000'000);
    EXPECT_EQ(names().first(), QStringLiteral("movie.mp4"));
    // The click starts a background read and returns, so the next check still sees the old order;
    // waitForRead() then lets the new one in.
    find<QPushButton>(QStringLiteral("refreshLocalDownloadsButton"))->click();
    EXPECT_EQ(names().first(), QStringLiteral("movie.mp4")) << "the rows on show stay while the folder is read";
    waitForRead();
    EXPECT_EQ(names().first(), QStringLiteral("old.txt"));
    EXPECT_EQ(cellText(0, QStringLiteral("name")), QStringLiteral("old.txt"));
}

TEST_F(LocalDownloadsPageTest, AReadLandingAfterThePageWasLeftOrReadAgainIsDropped)
{
    write(QStringLiteral("a.txt"), 1, 1'700'000'000);
    open();
    showPage();
    ASSERT_EQ(names(), QStringList{QStringLiteral("a.txt")});
    // Written after the first read, so b.txt shows up in names() only if a later read was applied.
    write(QStringLiteral("b.txt"), 1, 1'750'000'000);
    struct Case {
        const char *name;
        std::function<void()> after;
        QStringList shown;
    };
    // The cases build on each other: the first leaves for another page and keeps the old rows, the
    // second starts from there and opens the page again.
    const Case cases[] = {
        {"the page left before the read lands", [&] { window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近接收")); },
         {"a.txt"}},
        {"the page built anew: the first page's read is dropped, the new one's lands",
         [&] { window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("已下本地")); }, {"b.txt", "a.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::TableView *before = lists().localDownloadsTableView;
        localDownloads().refreshLocalDownloads();
        c.after(); // in the same turn: the read cannot have landed
        waitForRead();
        // Gives a read that should have been dropped time to land, so that a wrong update would be
        // seen.
        tests::spinFor(20ms);
        EXPECT_EQ(names(), c.shown);
        // The saved pointer is dereferenced only while the state still names the same table; a
        // rebuilt page has a new one. In the unchanged table the single row for a.txt must remain.
        if (lists().localDownloadsTableView == before) {
            EXPECT_EQ(before->numberOfRows(), 1);
        }
    }
}

TEST_F(LocalDownloadsPageTest, DoubleClickOpensTheSelectedEntryAndTheButtonTheFolder)
{
    ASSERT_TRUE(folder.mkdir(QStringLiteral("sub")));
    // The older time puts the folder in row 1, below a.txt in row 0.
    setTime(QStringLiteral("sub"), 1'600'000'000);
    write(QStringLiteral("a.txt"), 1, 1'700'000'000);
    open();
    showPage();
    platform::ui::TableView *table = lists().localDownloadsTableView;
    ASSERT_TRUE(table);
    localDownloads().openSelectedLocalFile(nullptr);
    EXPECT_TRUE(opened.isEmpty()) << "nothing selected";
    table->selectRows({1}, false);
    // The signal is emitted directly in place of a mouse double-click.
    emit table->doubleAction(1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("sub"))));
    table->selectRows({0, 1}, false);
    localDownloads().openSelectedLocalFile(nullptr);
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("sub")))) << "the row selected last";

    find<QPushButton>(QStringLiteral("openDownloadFolderButton"))->click();
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(folder.path()));
}

TEST_F(LocalDownloadsPageTest, EmptyDotOnlyUnsetAndMissingFoldersShowNoRows)
{
    open();
    QFile dot(folder.filePath(QStringLiteral(".partial")));
    ASSERT_TRUE(dot.open(QIODevice::WriteOnly));
    dot.close();
    const struct {
        const char *what;
        QString path;
    } cases[] = {{"dot files only", folder.path()},
                 {"missing", folder.filePath(QStringLiteral("gone"))},
                 {"unset", QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The setting changes while the window is open, so showing the page has to read the path
        // afresh.
        AFDataCenter::sharedDataCenter()->setDownloadPath(c.path);
        showPage();
        // An empty list must be present: it says that the folder was read and gave nothing, which
        // differs from no list at all.
        ASSERT_TRUE(lists().localDownloadFiles);
        EXPECT_TRUE(lists().localDownloadFiles->isEmpty());
        EXPECT_EQ(lists().localDownloadsTableView->numberOfRows(), 0);
    }
    // With no folder set, "打开下载文件夹" says so and opens nothing.
    AlertAnswerer alerts;
    // This depends on the unset path being the last case in the loop above, since the setting is
    // not touched again.
    find<QPushButton>(QStringLiteral("openDownloadFolderButton"))->click();
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("无法打开下载文件夹|下载文件夹路径未设置")});
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
} // namespace transferpagestest
