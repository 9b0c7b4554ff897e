/*
 * Runs the backup page through its cards, photo tabs, list, card grid and contact export. The
 * chosen kind and tab decide which rows the page loads; the tests read those rows from
 * currentDisplayData() and compare them with the widgets, which are found by object name.
 * BackupPageTest works on sample rows that are there at once. SignedInBackupPageTest adds a test
 * service whose replies come later, so its tests run the event loop until the expected rows
 * appear. Service data and scripted replies for the first list must be ready before makePage(),
 * which already asks for the contacts.
 */
#include "backup/windows/AFBackupFlowView.h"
#include "backup/windows/AFBackupViewController.h"

#include "platform/test_seams.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/modal.h"
#include "platform/ui/save_panel.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/table_view.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_backup.h"
#include "tools/standin/endpoints_backup_page.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A row without a name gives an empty string, so the positions still match the rows.
QStringList namesOf(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value(QStringLiteral("name")).toString();
    return out;
}

class BackupPageTest : public ::testing::Test {
protected:
    void SetUp() override { platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); }
    void TearDown() override
    {
        // The presenters set by tests capture local variables by reference. Taking the presenter
        // out here keeps a later test from calling one whose variables are gone.
        platform::ui::save_panel_seam::setPresenter({});
        page.reset();
    }

    void makePage()
    {
        page = std::make_unique<AFBackupViewController>();
        // A fixed size gives the geometry checks, such as the card area's height, a known amount
        // of room.
        view()->resize(1200, 700);
        view()->show();
        page->viewDidLoad();
    }
    QWidget *view() const { return page->backupView(); }
    template <typename T> T *control(const char *name) const { return view()->findChild<T *>(QString::fromLatin1(name)); }
    platform::ui::TableView *table() const { return control<platform::ui::TableView>("contentTableView"); }
    QString title() const { return control<QLabel>("headerTitle")->text(); }
    // Looked up afresh on each call, so no pointer to a replaced card is kept. The position in the
    // list is used as the kind's index.
    QList<QWidget *> typeCards() const { return control<QWidget>("typeCollectionView")->findChildren<QWidget *>(QStringLiteral("typeCard")); }
    // A kind with nothing to list holds exactly one row with a message. Any other number of rows
    // gives an empty string, which matches none of the expected texts.
    QString placeholder() const
    {
        const QVariantList &rows = page->currentDisplayData();
        return rows.size() == 1 ? rows.first().toMap().value(QStringLiteral("message")).toString() : QString();
    }

    // A picture once the views that a reload replaced have gone.
    void shot(const QString &name) const
    {
        tests::spinFor(std::chrono::milliseconds(50));
        tests::screenshot(view(), name);
    }

    std::unique_ptr<AFBackupViewController> page;
};

class SignedInBackupPageTest : public BackupPageTest, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        BackupPageTest::SetUp();
        // A fatal failure during set-up makes googletest skip the test body, so no test runs
        // against a service that did not start.
        ASSERT_TRUE(start());
    }
    standin::BackupStandin &book() { return standin::backupStandin(service); }
    standin::BackupPageStandin &photos() { return standin::backupPageStandin(service); }
    // Returns false if the rows do not meet the condition before spinUntil gives up. The rows of
    // the earlier choice may still be showing when the wait begins, so the condition has to be one
    // that they cannot meet; most callers therefore name the expected first row.
    bool waitForRows(const std::function<bool(const QVariantList &)> &condition)
    {
        return tests::spinUntil([&] { return condition(page->currentDisplayData()); });
    }
};

} // namespace

TEST_F(BackupPageTest, SignedOutTheContactsKindShowsItsSampleRowsAtOnce)
{
    makePage();
    EXPECT_EQ(title(), QStringLiteral("通讯录"));
    EXPECT_EQ(page->currentDisplayData().size(), 10);
    EXPECT_EQ(table()->numberOfRows(), 10);
    EXPECT_TRUE(control<QTabBar>("photoTabSegment")->isHidden());
    EXPECT_FALSE(control<QPushButton>("exportButton")->isHidden());

    // Six cards, two to a line, the first selected with the accent border.
    const QList<QWidget *> cards = typeCards();
    ASSERT_EQ(cards.size(), 6);
    const QStringList expected{QStringLiteral("通讯录"), QStringLiteral("相册"), QStringLiteral("短信"),
                               QStringLiteral("网址"), QStringLiteral("微信文件"), QStringLiteral("本地文件夹")};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards[i]->findChild<QLabel *>(QStringLiteral("cardName"))->text(), expected[i]);
        EXPECT_EQ(cards[i]->size(), QSize(220, 120));
        auto *layer = platform::ui::Layer::of(cards[i]);
        EXPECT_EQ(layer->borderWidth(), i == 0 ? 2 : 1);
        EXPECT_EQ(layer->borderColor(), i == 0 ? platform::ui::controlAccentColor()
                                               : platform::ui::colorWithAlpha(platform::ui::separatorColor(), 0.2));
    }
    EXPECT_EQ(cards[0]->findChild<QWidget *>(QStringLiteral("cardTile"))->property("kindColor").value<QColor>(),
              QColor::fromRgbF(0.36f, 0.84f, 0.77f));
    EXPECT_EQ(cards[4]->findChild<QWidget *>(QStringLiteral("cardTile"))->property("kindColor").value<QColor>(),
              QColor::fromRgbF(0.47f, 0.84f, 0.72f));
    EXPECT_EQ(cards[5]->findChild<QWidget *>(QStringLiteral("cardTile"))->property("kindColor").value<QColor>(),
              QColor::fromRgbF(1.0f, 0.84f, 0.4f));
    // Only relative positions are compared, so margins and gaps may change without breaking the
    // check.
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_LT(cards[0]->x(), cards[1]->x());
    EXPECT_GT(cards[2]->y(), cards[0]->y());

    // Contact rows: avatar colours by row, initials, shading of odd rows, group labels.
    QWidget *row0 = table()->cellView(0, QStringLiteral("ContentColumn"));
    QWidget *row1 = table()->cellView(1, QStringLiteral("ContentColumn"));
    ASSERT_NE(row0, nullptr);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(platform::ui::Layer::of(row0->findChild<QWidget *>(QStringLiteral("avatar")))->backgroundColor(), platform::ui::systemBlueColor());
    EXPECT_EQ(platform::ui::Layer::of(row1->findChild<QWidget *>(QStringLiteral("avatar")))->backgroundColor(), platform::ui::systemOrangeColor());
    // An unshaded row has no background set, which reads back as an invalid colour; any valid
    // colour counts as shading, whatever its value.
    EXPECT_FALSE(platform::ui::Layer::of(row0)->backgroundColor().isValid());
    EXPECT_TRUE(platform::ui::Layer::of(row1)->backgroundColor().isValid());
    EXPECT_EQ(row0->findChild<QLabel *>(QStringLiteral("groupLabel"))->text(), QStringLiteral("家庭"));
    // The rows' texts draw in their own colours inside the table: white initials, grey details.
    const auto drawnColour = [&](const char *name) {
        const QLabel *label = row0->findChild<QLabel *>(QLatin1String(name));
        // Asks for the role the label really paints with, so a colour taken over from the table's
        // palette would show up here. A label that is not found gives an invalid colour and fails
        // the comparison.
        return label ? label->palette().color(label->foregroundRole()) : QColor();
    };
    EXPECT_EQ(drawnColour("initial"), QColor(Qt::white));
    EXPECT_EQ(drawnColour("nameLabel"), platform::ui::labelColor());
    EXPECT_EQ(drawnColour("phoneLabel"), platform::ui::secondaryLabelColor());
    EXPECT_EQ(drawnColour("groupLabel"), platform::ui::tertiaryLabelColor());
    shot(QStringLiteral("backup_page_contacts_samples"));
}

TEST_F(BackupPageTest, EachKindSetsTitleTabsExportAndContent)
{
    makePage();
    // Contacts, the kind selected at the start, come last. That way each click moves to a
    // different kind, which matters because a click on the selected card loads nothing, and the
    // loop ends on the state the out-of-range checks below expect.
    const struct {
        qint64 index;
        const char *title;
        bool tabs, exportShown;
        const char *placeholder; // empty: rows of their own
    } cases[] = {
        {1, "相册", true, false, ""},
        {2, "短信", false, false, "短信备份功能即将推出"},
        {3, "网址", false, false, "网址收藏功能即将推出"},
        {4, "微信文件", false, false, "微信文件备份功能即将推出"},
        {5, "本地文件夹", false, false, "本地文件夹备份功能即将推出"},
        {0, "通讯录", false, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        page->handleCardClick(c.index);
        EXPECT_EQ(page->selectedTypeIndex(), c.index);
        EXPECT_EQ(title(), QString::fromUtf8(c.title));
        EXPECT_EQ(!control<QTabBar>("photoTabSegment")->isHidden(), c.tabs);
        EXPECT_EQ(!control<QPushButton>("exportButton")->isHidden(), c.exportShown);
        if (c.placeholder[0]) {
            EXPECT_EQ(placeholder(), QString::fromUtf8(c.placeholder));
        }
        // The accent border is 2 wide and the plain one 1, so this shows that the selection moved
        // to the clicked card.
        EXPECT_EQ(platform::ui::Layer::of(typeCards().at(c.index))->borderWidth(), 2);
    }
    // Out of range: nothing at all changes.
    const QVariantList rows = page->currentDisplayData();
    // The six kinds have indexes 0 to 5, so 6 is the first value past the end and -1 the last
    // before the start.
    for (qint64 index : {6, -1}) {
        page->handleTypeSelection(index);
        EXPECT_EQ(title(), QStringLiteral("通讯录"));
        EXPECT_EQ(page->currentDisplayData(), rows);
    }
    // Photo tabs centred in the header, 300 wide.
    page->handleCardClick(1);
    auto *tabs = control<QTabBar>("photoTabSegment");
    QWidget *header = control<QWidget>("header");
    EXPECT_EQ(tabs->width(), 300);
    // One pixel is allowed because QRect::center() rounds down. In a header 901 wide, tabs 300
    // wide start at 300 and end at 599, which gives a centre of 449 against the header's 450.
    EXPECT_LE(std::abs(tabs->geometry().center().x() - header->rect().center().x()), 1);
}

TEST_F(BackupPageTest, ThePhotoTabIsKeptAcrossKinds)
{
    makePage();
    page->handleCardClick(1);
    EXPECT_EQ(namesOf(page->currentDisplayData()).first(), QStringLiteral("IMG_2024_0001.jpg"));
    control<QTabBar>("photoTabSegment")->setCurrentIndex(1);
    // The page is told directly as well, so this step does not depend on the tab bar's signal
    // reaching it.
    page->photoTabChanged(1);
    EXPECT_EQ(namesOf(page->currentDisplayData()).first(), QStringLiteral("人像"));
    page->handleCardClick(0);
    EXPECT_EQ(page->currentDisplayData().size(), 10);
    page->handleCardClick(1);
    // The tab is kept in the page, shown by the bar and used for the rows; all three have to agree
    // after the trip to the contacts and back.
    EXPECT_EQ(page->currentPhotoTab(), 1);
    EXPECT_EQ(control<QTabBar>("photoTabSegment")->currentIndex(), 1);
    EXPECT_EQ(namesOf(page->currentDisplayData()).first(), QStringLiteral("人像"));
    // A click on the selected card loads nothing again.
    page->photoTabChanged(2);
    page->handleCardClick(1);
    // This is the first row of tab 2, so the click has not sent the page back to another tab.
    EXPECT_EQ(namesOf(page->currentDisplayData()).first(), QStringLiteral("家庭相册"));
}

TEST_F(BackupPageTest, CardModeIsMadeOnceAndListModeComesBack)
{
    makePage();
    page->handleCardClick(1);
    page->switchToTableViewMode(); // already in list mode: nothing
    EXPECT_FALSE(page->isCardViewMode());
    // The card area is not built until it is first needed, so the lookup finds nothing at all and
    // not merely a hidden view.
    EXPECT_EQ(view()->findChild<QScrollArea *>(QStringLiteral("cardScrollView")), nullptr);

    // The tab goes first because the load chooses its rows by it. Tab 3 holds the albums, and
    // loading it switches the page to cards with no separate call.
    page->setCurrentPhotoTab(3);
    page->loadPhotoDataForCurrentTab();
    EXPECT_TRUE(page->isCardViewMode());
    // A repeated switch has to reuse the existing view; a second one would make the count below 2.
    page->switchToCardViewMode();
    EXPECT_EQ(view()->findChildren<QScrollArea *>(QStringLiteral("cardScrollView")).size(), 1);
    EXPECT_TRUE(table()->isHidden());
    auto *grid = control<AFBackupFlowView>("cardCollectionView");
    // Fatal, because the lines after it use the first item without checking for null.
    ASSERT_EQ(grid->numberOfItems(), 9);
    EXPECT_EQ(grid->itemView(0)->property("cardType").toString(), QStringLiteral("album"));
    EXPECT_EQ(grid->itemView(0)->findChild<QLabel *>(QStringLiteral("cardCount"))->text(), QStringLiteral("1234 张照片"));
    EXPECT_EQ(grid->itemView(0)->size(), QSize(240, 180));
    shot(QStringLiteral("backup_page_card_grid"));

    // Category tiles by name.
    const struct {
        const char *name;
        QColor color;
    } tiles[] = {{"人物", platform::ui::systemBlueColor()}, {"美食", platform::ui::systemOrangeColor()}, {"旅行", platform::ui::systemGrayColor()}};
    for (const auto &t : tiles) {
        SCOPED_TRACE(t.name);
        // The caller owns the card that comes back: a unique_ptr deletes it here, and a plain
        // delete does so for the empty card further down.
        std::unique_ptr<QWidget> card(page->createPhotoCardView(
            {{QStringLiteral("name"), QString::fromUtf8(t.name)}, {QStringLiteral("type"), QStringLiteral("category")}}));
        EXPECT_EQ(card->findChild<QWidget *>(QStringLiteral("categoryTile"))->property("tileColor").value<QColor>(), t.color);
        // The row carries no count, and the card shows that as 0 instead of leaving the label
        // blank.
        EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("cardCount"))->text(), QStringLiteral("0 张"));
    }
    // The page is 700 high, so more than 400 means that the grid fills the space left to it and
    // has not shrunk to a small default height.
    EXPECT_GT(control<QScrollArea>("cardScrollView")->height(), 400);

    // A row of no known type: an empty card with its frame only.
    QWidget *empty = page->createPhotoCardView({{QStringLiteral("name"), QStringLiteral("x")}});
    // findChildren() searches all levels, so an empty result rules out nested labels and tiles as
    // well.
    EXPECT_TRUE(empty->findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(platform::ui::Layer::of(empty)->borderWidth(), 1);
    delete empty;

    page->handleCardClick(0);
    EXPECT_FALSE(page->isCardViewMode());
    // Still found by name after the switch back: the card area is hidden, not deleted, and stays
    // ready for the next use.
    EXPECT_TRUE(control<QScrollArea>("cardScrollView")->isHidden());
    EXPECT_FALSE(table()->isHidden());
}

TEST_F(BackupPageTest, PhotoSideRowsShowTheirDetails)
{
    makePage();
    page->handleCardClick(1);
    auto detail = [&](qint64 row) {
        QWidget *cell = table()->cellView(row, QStringLiteral("ContentColumn"));
        // With no cell for the row the text is empty, so the comparison fails readably and does
        // not follow a null pointer.
        return cell ? cell->findChild<QLabel *>(QStringLiteral("detailLabel"))->text() : QString();
    };
    EXPECT_EQ(detail(0), QStringLiteral("2.0 MB • 2024-12-01 10:30"));
    shot(QStringLiteral("backup_page_photos"));
    // Each tab words its details differently: size and time for a photo, a count for a category,
    // owner and count for a shared album. Checking row 0 after each change shows that the cells
    // were rebuilt for the new tab.
    page->photoTabChanged(1);
    EXPECT_EQ(detail(0), QStringLiteral("456 张照片"));
    shot(QStringLiteral("backup_page_categories"));
    page->photoTabChanged(2);
    EXPECT_EQ(detail(0), QStringLiteral("由 张伟 共享 • 234 张照片"));
    shot(QStringLiteral("backup_page_shared"));
    // Rows 1, 3 are shaded, 0, 2 not.
    for (qint64 row : {0, 1, 2, 3})
        EXPECT_EQ(platform::ui::Layer::of(table()->cellView(row, QStringLiteral("ContentColumn")))->backgroundColor().isValid(), row % 2 == 1)
            << row;
}

TEST_F(BackupPageTest, ExportAsksForASelectionAndOnlyContactsCanBeSelected)
{
    makePage();
    {
        // Lives only in this block, so it is gone before another answerer is made for the alert
        // that ends the export.
        tests::AlertAnswerer answerer;
        control<QPushButton>("exportButton")->click();
        // An alert is recorded as its title and its text joined by a bar. Comparing the whole list
        // also shows that there was exactly one.
        EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("请选择要导出的联系人|请先选择至少一个联系人再进行导出操作。")});
    }
    // Sample contacts have no id: straight to the save panel.
    QTemporaryDir folder;
    // Takes the place of the user at the save panel: it checks what the panel was asked to offer,
    // then finishes it with a file in the temporary folder.
    platform::ui::save_panel_seam::setPresenter([&](platform::ui::SavePanel *panel) {
        EXPECT_EQ(panel->options().title, QStringLiteral("导出联系人"));
        EXPECT_EQ(panel->options().nameFieldStringValue, QStringLiteral("contacts.csv"));
        EXPECT_EQ(panel->options().allowedFileTypes, QStringList{QStringLiteral("csv")});
        panel->finish(platform::ui::ModalResponseOK, QUrl::fromLocalFile(folder.filePath(QStringLiteral("out.csv"))));
    });
    // Row 1 is named before row 0, yet the first contact in the file is expected to be row 0. The
    // export follows the order of the list, not the order of selection.
    table()->selectRows({1, 0}, false);
    tests::AlertAnswerer done;
    control<QPushButton>("exportButton")->click();
    // The closing alert may come after click() has returned, so the event loop has to run until it
    // is there.
    ASSERT_TRUE(tests::spinUntil([&] { return !done.shown.isEmpty(); }));
    EXPECT_EQ(done.shown.first(), QStringLiteral("导出成功|联系人已成功导出到指定位置。"));
    QFile csv(folder.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after a final line break, so the count below is the
    // heading plus two contacts.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("姓名,电话,归属地,分组"));
    // The comma ties the check to the complete first field; without it a longer name with the same
    // beginning would pass too.
    EXPECT_TRUE(lines[1].startsWith(namesOf(page->currentDisplayData()).at(0) + QLatin1Char(',')));

    // A placeholder row refuses the selection.
    page->handleCardClick(2);
    // Tried both ways: through the table, which must end up with nothing selected, and by asking
    // the page directly whether the row may be selected.
    table()->selectRows({0}, false);
    EXPECT_TRUE(table()->selectedRows().isEmpty());
    EXPECT_FALSE(page->shouldSelectRow(0));
}

TEST_F(BackupPageTest, AFailedWriteSaysSoAndLeavesNothing)
{
    makePage();
    QTemporaryDir folder;
    // The folder `missing` is never created, so opening the file for writing fails without any
    // change to permissions.
    const QString target = folder.filePath(QStringLiteral("missing/out.csv"));
    platform::ui::save_panel_seam::setPresenter([&](platform::ui::SavePanel *panel) {
        panel->finish(platform::ui::ModalResponseOK, QUrl::fromLocalFile(target));
    });
    table()->selectRows({0}, false);
    tests::AlertAnswerer answerer;
    control<QPushButton>("exportButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    // Only the alert's title is fixed; the text after the bar, which gives the reason, is left
    // open.
    EXPECT_TRUE(answerer.shown.first().startsWith(QStringLiteral("导出失败|")));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(SignedInBackupPageTest, ListsFromTheServiceWithTheirQueries)
{
    const QString a = tree->addFile(QStringLiteral("0"), QStringLiteral("a.jpg"), 2048);
    const QString b = tree->addFile(QStringLiteral("0"), QStringLiteral("b.png"), 1073741824);
    // Not a picture: the exact list of photo names checked below would fail if this file turned up
    // in it.
    tree->addFile(QStringLiteral("0"), QStringLiteral("notes.txt"), 10);
    // The first picture is made 100 seconds older than the second, so b.png is expected ahead of
    // a.jpg, newest first.
    tree->update(a, [](standin::RemoteEntry &e) { e.modifyTime = 1700000000; });
    tree->update(b, [](standin::RemoteEntry &e) { e.modifyTime = 1700000100; });
    photos().addCategory(QStringLiteral("1001"), QStringLiteral("猫"), QStringLiteral("pawprint"), {a, b});
    photos().addSharedAlbum(QStringLiteral("1001"), QStringLiteral("家"), QStringLiteral("妈妈"), {a});
    photos().addAlbum(QStringLiteral("1001"), QStringLiteral("旅行"), 1700000000, {a, b});
    // The phone entry is an object with the number as key and the place as value. The check on
    // `location` below shows that the page takes this nested form apart.
    book().addContact(QStringLiteral("1001"), {{QStringLiteral("name"), QStringLiteral("王")},
                                               {QStringLiteral("tel"), QJsonArray{QJsonObject{{QStringLiteral("13800000000"), QStringLiteral("北京")}}}}});
    makePage();
    // The count of 4 sets the service's list apart from the 10 sample rows: the contact added
    // above and three others.
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return rows.size() == 4 && namesOf(rows).first() == QStringLiteral("王"); }));
    EXPECT_EQ(page->currentDisplayData().first().toMap().value(QStringLiteral("location")).toString(), QStringLiteral("北京"));
    // The newest request is the one that counts if the page has asked more than once. Parsing the
    // query keeps the order of its parameters from mattering.
    const auto contactsQuery = QUrlQuery(requests(QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts")).last().query);
    EXPECT_EQ(contactsQuery.queryItemValue(QStringLiteral("od")), QStringLiteral("a"));
    EXPECT_EQ(contactsQuery.queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));

    page->handleCardClick(1);
    // The emptiness test has to come first, since first() must not be called on an empty list and
    // the rows may be empty during a load.
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return !rows.isEmpty() && namesOf(rows).first() == QStringLiteral("b.png"); }));
    EXPECT_EQ(namesOf(page->currentDisplayData()), (QStringList{QStringLiteral("b.png"), QStringLiteral("a.jpg"),
                                                               QStringLiteral("测试图片1.jpg"), QStringLiteral("测试图片2.png")}));
    const auto photoQuery = QUrlQuery(requests(QStringLiteral("/android/2.0/photo/list")).last().query);
    EXPECT_EQ(photoQuery.queryItemValue(QStringLiteral("order")), QStringLiteral("user_utime"));
    EXPECT_EQ(photoQuery.queryItemValue(QStringLiteral("category_id")), QStringLiteral("0"));
    shot(QStringLiteral("backup_page_photos_service"));

    page->photoTabChanged(1);
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return !rows.isEmpty() && namesOf(rows).first() == QStringLiteral("猫"); }));
    // The category was filled with both pictures, hence 2.
    EXPECT_EQ(page->currentDisplayData().first().toMap().value(QStringLiteral("count")).toLongLong(), 2);
    shot(QStringLiteral("backup_page_categories_service"));
    EXPECT_EQ(QUrlQuery(requests(QStringLiteral("/android/2.0/photo/getalbums")).last().query).queryItemValue(QStringLiteral("type")),
              QStringLiteral("category"));

    page->photoTabChanged(2);
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return !rows.isEmpty() && namesOf(rows).first() == QStringLiteral("家"); }));
    EXPECT_EQ(page->currentDisplayData().first().toMap().value(QStringLiteral("owner")).toString(), QStringLiteral("妈妈"));
    shot(QStringLiteral("backup_page_shared_service"));

    // Albums are reached by setting the tab and then loading, as the page shows them in the card
    // grid and not in the list.
    page->setCurrentPhotoTab(3);
    page->loadPhotoDataForCurrentTab();
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return !rows.isEmpty() && namesOf(rows).first() == QStringLiteral("旅行"); }));
    const QVariantMap album = page->currentDisplayData().first().toMap();
    // The album holds both pictures, so its size is their sum, 1073741824 + 2048 = 1073743872
    // bytes.
    EXPECT_EQ(album.value(QStringLiteral("size")).toLongLong(), 1073741824 + 2048);
    auto *grid = control<AFBackupFlowView>("cardCollectionView");
    // The grid must hold one card for each row of data, sample rows included.
    ASSERT_EQ(grid->numberOfItems(), page->currentDisplayData().size());
    shot(QStringLiteral("backup_page_card_grid_service"));
    EXPECT_EQ(QUrlQuery(requests(QStringLiteral("/android/2.0/ufile/getalbums")).last().query).queryItemValue(QStringLiteral("order")),
              QStringLiteral("ct"));
}

TEST_F(SignedInBackupPageTest, ALateReplyOfAnEarlierChoiceIsDropped)
{
    standin::ScriptedReply late;
    late.body = R"({"state": 1, "data": {"contact": [{"id": "9", "name": "迟到"}]}})";
    // Long enough for the photo kind to be chosen while the contacts answer is still on its way.
    late.delay = 400ms;
    tree->script(QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts"), late);
    makePage(); // asks for the contacts, whose answer is held back
    page->handleCardClick(1);
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return !rows.isEmpty() && rows.first().toMap().value(QStringLiteral("type")) == QStringLiteral("photo"); }));
    // Makes sure that the contacts were really asked for. Without this the test would also pass if
    // there had been no late answer to drop.
    ASSERT_TRUE(tests::spinUntil([&] { return !requests(QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts")).isEmpty(); }));
    // Longer than the 400 ms delay even if the request had been logged only a moment ago, with 300
    // ms to spare for handling the reply.
    tests::spinFor(700ms); // the contacts answer arrives and passes
    // The late name must be absent and the first row must still be a photo, so neither a mixed
    // list nor an emptied one would pass.
    EXPECT_FALSE(namesOf(page->currentDisplayData()).contains(QStringLiteral("迟到")));
    EXPECT_EQ(page->currentDisplayData().first().toMap().value(QStringLiteral("type")).toString(), QStringLiteral("photo"));
}

TEST_F(SignedInBackupPageTest, ExportThroughTheServiceGivesAPickCode)
{
    const QString first = book().addContact(QStringLiteral("1001"), {{QStringLiteral("name"), QStringLiteral("甲")}});
    const QString second = book().addContact(QStringLiteral("1001"), {{QStringLiteral("name"), QStringLiteral("乙")}});
    makePage();
    // Waits for the contact added last, so that the rows selected next come from the service and
    // not from an earlier list.
    ASSERT_TRUE(waitForRows([](const QVariantList &rows) { return namesOf(rows).contains(QStringLiteral("乙")); }));
    table()->selectRows({0, 1}, false);

    tests::AlertAnswerer answerer;
    // Serves both boxes of the export: the choice of format is answered with vCard, any other box
    // with the button that copies the code. A box without the wanted button is left to the usual
    // handling.
    answerer.handler = [](QMessageBox *box) {
        const QString wanted = box->text() == QStringLiteral("选择导出格式") ? QStringLiteral("vCard") : QStringLiteral("复制提取码");
        for (QAbstractButton *button : box->buttons())
            if (button->text() == wanted) {
                button->click();
                return tests::AlertAnswerer::Handling::Answered;
            }
        return tests::AlertAnswerer::Handling::AsUsual;
    };
    control<QPushButton>("exportButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !photos().exports(QStringLiteral("1001")).isEmpty(); }));
    const auto exported = photos().exports(QStringLiteral("1001")).first();
    // The ids arrive in row order, which also confirms that rows 0 and 1 are the two contacts
    // added above.
    EXPECT_EQ(exported.ids, (QStringList{first, second}));
    // The button reads vCard, but the value sent to the service is the file ending.
    EXPECT_EQ(exported.type, QStringLiteral("vcf"));
    // The code is copied only after the second box has been answered, so this has to wait as well.
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::clipboard()->text() == exported.pickCode; }));

    // A reply without a pick code: the local file instead.
    standin::ScriptedReply noPickCode;
    // State 1 as in an ordinary reply, but with empty data: the request counts as accepted while
    // there is no code to offer.
    noPickCode.body = R"({"state": 1, "data": {}})";
    tree->script(QStringLiteral("/app/1.1/web/1.2/export/web_export_contacts"), noPickCode);
    QTemporaryDir folder;
    bool panelShown = false;
    platform::ui::save_panel_seam::setPresenter([&](platform::ui::SavePanel *panel) {
        panelShown = true;
        // Cancelled, since the panel's appearance is all that this part has to show; no file is
        // written.
        panel->finish(platform::ui::ModalResponseCancel, {});
    });
    // The two rows are still selected from before, and the same answerer picks the format again.
    control<QPushButton>("exportButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return panelShown; }));
}
