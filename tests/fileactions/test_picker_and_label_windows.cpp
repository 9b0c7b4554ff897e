// The folder picker and the label window offscreen against the stand-in: what they show, what is
// enabled, what they report and what reaches the service.
#include "fileactions/AFFilePickerWindowController.h"
#include "fileactions/AFLabelManagerWindowController.h"

#include "files/AFFileStateManager.h"
#include "platform/notification_center.h"
#include "platform/ui/modal.h"
#include "platform/ui/table_view.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_labels.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::chrono_literals;

// Looks a descendant up by type and object name together, at any depth, and gives null when
// nothing fits. Renaming a widget or changing its class therefore shows up here first.
template <typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// Reads a label by its object name. The label has to exist, because the lookup result is used
// without a null check.
QString text(QWidget *window, const char *name)
{
    return child<QLabel>(window, name)->text();
}

class PickerAndLabelWindowsTest : public ::testing::Test, protected tests::SignedInService {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a service
    // that did not start.
    void SetUp() override { ASSERT_TRUE(start()); }

    // 250 entries in the root: folders "目录000" … "目录009", then files.
    void fillRoot()
    {
        // The number is padded to three digits, so 3 becomes 目录003 and name order equals creation
        // order. The index in m_folders is therefore also the number in the folder's name.
        for (int i = 0; i < 10; ++i)
            m_folders << tree->addFolder(QStringLiteral("0"), QStringLiteral("目录%1").arg(i, 3, 10, QLatin1Char('0')));
        // With the ten folders this makes 250 entries, which the picker splits into pages of 100,
        // 100 and 50. The folders take the first rows of page 1 and files follow, so the tests can
        // pick either kind by row number.
        for (int i = 0; i < 240; ++i)
            tree->addFile(QStringLiteral("0"), QStringLiteral("文件%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1024);
    }

    // Collects what the completion reports. The ids are appended and never cleared, so a second
    // run of the completion would show in the ids as well as in the call count.
    struct Report {
        int calls = 0;
        QStringList ids;
        bool cancelled = false;
    };
    // The completion keeps a reference to the report, so the caller declares the report before the
    // picker and it outlives it. The window is only shown, not run modally, and the test goes on
    // at once and drives it from outside.
    std::unique_ptr<AFFilePickerWindowController> openPicker(const AFFilePickerConfig &config, Report &report)
    {
        auto picker = std::make_unique<AFFilePickerWindowController>(config, [&report](const AFFileNodeList &items, bool cancelled) {
            ++report.calls;
            report.cancelled = cancelled;
            for (const AFFileNodePtr &node : items)
                report.ids << node->fileID();
        });
        picker->window()->show();
        return picker;
    }
    // Listings arrive through the event loop, so a page counts as shown only when the label and
    // some rows are both there. An empty folder would never satisfy this, so tests that use it
    // fill the root first.
    static bool pageShows(AFFilePickerWindowController &picker, const QString &label)
    {
        return tests::spinUntil([&] { return text(picker.window(), "pageLabel") == label && picker.model().rows().size() > 0; });
    }

    // The ids of the folders from fillRoot, in creation order. It stays empty in tests that do not
    // call it.
    QStringList m_folders;
};

// Follows a single choice through paging to the completion. The folder is picked on page 1 and
// confirmed from page 3, where its row is no longer listed, so the id has to come from a choice
// kept apart from the visible rows.
TEST_F(PickerAndLabelWindowsTest, CopyToPickerPagesHighlightsFoldersOnlyAndConfirmsOnce)
{
    fillRoot();
    Report report;
    auto picker = openPicker(AFFilePickerConfig::configForCopyTo(), report);
    QWidget *window = picker->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("选择复制目标文件夹"));
    EXPECT_EQ(window->size(), QSize(1200, 800));
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    QPushButton *confirm = child<QPushButton>(window, "confirmButton");
    EXPECT_EQ(confirm->text(), QStringLiteral("复制到这里"));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(text(window, "selectionLabel"), QStringLiteral("请选择目标文件夹"));
    ASSERT_NE(child<QPushButton>(window, "createFolderButton"), nullptr);

    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 1 / 3 页")));
    EXPECT_EQ(picker->model().rows().size(), 100);
    EXPECT_FALSE(child<QPushButton>(window, "prevPageButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(window, "nextPageButton")->isEnabled());
    // There is one button for each step of the path, so the root alone gives one. The size is
    // asserted first because first() must not be called on an empty list.
    const auto crumbs = window->findChildren<QPushButton *>(QStringLiteral("pathButton"));
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs.first()->text(), QStringLiteral("根目录")) << "the root crumb comes without a name";
    tests::screenshot(window, QStringLiteral("file-picker"));

    // A file row cannot be highlighted; a folder row can.
    auto *table = child<platform::ui::TableView>(window, "fileTableView");
    // Row 50 lies beyond the ten folders, so it is a file. The table itself turns the selection
    // down, which is why selectedRows() is checked here as well as the button.
    table->selectRows({50}, false);
    EXPECT_TRUE(table->selectedRows().isEmpty());
    EXPECT_FALSE(confirm->isEnabled());
    table->selectRows({3}, false);
    // Row 3 is the folder created with i = 3, hence 目录003.
    EXPECT_EQ(text(window, "selectionLabel"), QStringLiteral("已选择: 目录003"));
    EXPECT_TRUE(confirm->isEnabled());

    // Paging keeps the choice; the last page shows the rest.
    child<QPushButton>(window, "nextPageButton")->click();
    // The second click waits until page 2 is in, so that it starts from a settled page.
    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 2 / 3 页")));
    child<QPushButton>(window, "nextPageButton")->click();
    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 3 / 3 页")));
    // 250 entries less two full pages of 100 leave 50.
    EXPECT_EQ(picker->model().rows().size(), 50);
    EXPECT_FALSE(child<QPushButton>(window, "nextPageButton")->isEnabled());

    confirm->click();
    EXPECT_EQ(report.calls, 1);
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.ids, QStringList{m_folders[3]});
    EXPECT_FALSE(window->isVisible());
    // Cancelling after a confirm is a second way to end the same picker. It must find the
    // completion already used up.
    picker->cancel();
    EXPECT_EQ(report.calls, 1) << "the completion runs once";
}

// Types a name into the real prompt and checks both the alerts shown and the service's tree. Two
// names with a forbidden character must be refused, and the last one, made of the same characters
// without the bar, must be created.
TEST_F(PickerAndLabelWindowsTest, NewFolderRefusesTheCharactersRenameRefuses)
{
    fillRoot();
    Report report;
    auto picker = openPicker(AFFilePickerConfig::configForCopyTo(), report);
    QWidget *window = picker->window();
    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 1 / 3 页")));
    // The answerer records an alert as its title, a bar and its text. The first bar here is that
    // separator; the last one belongs to the list of characters in the message.
    const QString refusal = QStringLiteral("创建失败|文件名不能包含以下字符: \\ / : * ? \" < > |");
    const struct {
        const char *typed;
        bool created;
    } cases[] = {{"a/b", false}, {"季度|报告", false}, {"季度报告", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        // A new answerer for each case starts with an empty list, so the counts below cover this
        // case alone.
        tests::AlertAnswerer answerer;
        // Runs for each message box. Only the prompt contains the name field; the refusal has
        // none, so the lookup gives null there and nothing is typed.
        answerer.handler = [&](QMessageBox *box) {
            if (auto *field = box->findChild<QLineEdit *>(QStringLiteral("newFolderField")))
                field->setText(typed);
            return tests::AlertAnswerer::Handling::AsUsual;
        };
        child<QPushButton>(window, "createFolderButton")->click();
        if (c.created) {
            // The folder is looked for in the service's tree, which proves that the request
            // arrived. The prompt must have been the only alert.
            EXPECT_TRUE(tests::spinUntil([&] { return tree->nameTaken(QStringLiteral("0"), typed); }));
            EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("新建文件夹|请输入文件夹名称：")});
        } else {
            // Two alerts are expected, the prompt and then the refusal. This is an assertion
            // because the next check reads the last one.
            ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 2; })) << answerer.shown.join(u',').toStdString();
            EXPECT_EQ(answerer.shown.last(), refusal);
            // If a request were sent in spite of the refusal, it would take a moment to reach the
            // service. Without this pause the check below could pass too early.
            tests::spinFor(50ms);
            EXPECT_FALSE(tree->nameTaken(QStringLiteral("0"), typed));
        }
    }
}

// Ends a fresh picker in three ways, without waiting for its first listing, so closing has to work
// whether or not rows have come in.
TEST_F(PickerAndLabelWindowsTest, CancelTheCloseButtonAndEscapeReportCancelledOnce)
{
    for (const char *way : {"cancel", "close button", "Escape"}) {
        SCOPED_TRACE(way);
        Report report;
        auto picker = openPicker(AFFilePickerConfig::configForMoveTo(), report);
        // Compared as a string_view because == on two char pointers would compare addresses, not
        // characters.
        if (way == std::string_view("close button"))
            picker->window()->close();
        else if (way == std::string_view("Escape"))
            QTest::keyClick(picker->window(), Qt::Key_Escape);
        else
            child<QPushButton>(picker->window(), "cancelButton")->click();
        EXPECT_EQ(report.calls, 1);
        EXPECT_TRUE(report.cancelled);
        EXPECT_TRUE(report.ids.isEmpty());
        EXPECT_FALSE(picker->window()->isVisible());
        // The reverse of the copy test: a confirm after a cancel must not report a second time.
        picker->confirm();
        EXPECT_EQ(report.calls, 1);
    }
}

// All cases share one picker and run in order, so each one starts from the state the previous one
// left.
TEST_F(PickerAndLabelWindowsTest, ReturnConfirmsOnlyWhileTheConfirmButtonIsEnabled)
{
    fillRoot();
    Report report;
    auto picker = openPicker(AFFilePickerConfig::configForMoveTo(), report);
    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 1 / 3 页")));
    QWidget *window = picker->window();
    auto *table = child<platform::ui::TableView>(window, "fileTableView");
    struct Case {
        const char *what;
        QList<qint64> highlight;
        Qt::Key key;
        // The total since the picker opened, not the calls of this case. That is why the last case
        // still expects 1.
        int calls;
    };
    const Case cases[] = {
        {"nothing chosen: confirm disabled", {}, Qt::Key_Return, 0},
        {"a file row cannot be chosen", {40}, Qt::Key_Enter, 0},
        {"a folder chosen: Return confirms", {2}, Qt::Key_Return, 1},
        {"confirmed already: nothing more", {3}, Qt::Key_Return, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table->selectRows(c.highlight, false);
        // The key goes to the window, not to the button, so the window's own key handling is what
        // gets tested. Both Return and the keypad's Enter are tried.
        QTest::keyClick(window, c.key);
        EXPECT_EQ(report.calls, c.calls);
    }
    EXPECT_FALSE(report.cancelled);
    // Only the folder of row 2 is reported. Highlighting row 3 after the confirm must not add to
    // it.
    EXPECT_EQ(report.ids, QStringList{m_folders[2]});
    EXPECT_FALSE(window->isVisible());
}

// showPicker() returns only after the picker has closed, so the test cannot act on it from the
// next line. A timer that ticks inside the nested event loop does the clicking instead.
TEST_F(PickerAndLabelWindowsTest, ShowPickerRunsModallyAndTheCompletionRunsInsideTheRun)
{
    fillRoot();
    bool insideRun = false;
    int calls = 0;
    AFFilePickerWindowController picker(AFFilePickerConfig::configForMoveTo(), [&](const AFFileNodeList &items, bool cancelled) {
        ++calls;
        // True only if a modal window is still up while the completion runs, and the picker
        // reports exactly one item without a cancel.
        insideRun = platform::ui::modalWindow() != nullptr && !cancelled && items.size() == 1;
    });
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Ticks before the rows arrive, or after the confirm has hidden the window, do nothing.
        // The timer is never stopped, so this guard also keeps it from confirming twice.
        if (picker.model().rows().isEmpty() || !picker.window()->isVisible())
            return;
        // Double click enters a folder; in mode 0 a file's double click does nothing.
        picker.tableViewDoubleClick(50); // a file row
        // Row 0 is a folder of the root. Selecting it after the double click works only if the
        // picker is still listing the root.
        child<platform::ui::TableView>(picker.window(), "fileTableView")->selectRows({0}, false);
        child<QPushButton>(picker.window(), "confirmButton")->click();
    });
    // Has to start before showPicker(), which blocks until one of the ticks confirms.
    driver.start(20);
    picker.showPicker();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(insideRun);
}

// Makes the answers arrive in the opposite order to the requests. If the late one were taken, the
// label would go back to page 1 and three rows would replace the hundred of page 2.
TEST_F(PickerAndLabelWindowsTest, APageOneAnswerArrivingAfterPageTwoIsDropped)
{
    fillRoot();
    Report report;
    auto picker = openPicker(AFFilePickerConfig::configForCopyTo(), report);
    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 1 / 3 页")));
    // The next answer to the listing is held back and holds three stray rows.
    QJsonArray stray;
    for (int i = 0; i < 3; ++i) {
        standin::RemoteEntry entry;
        entry.id = QStringLiteral("stray%1").arg(i);
        entry.parentID = QStringLiteral("0");
        entry.name = QStringLiteral("迟到%1.txt").arg(i);
        stray.append(standin::RemoteTree::entryJson(entry));
    }
    // A well-formed listing with the true count of 250, so nothing in its content gives a reason
    // to reject it. Only its lateness can.
    standin::ScriptedReply late{200,
                                QJsonDocument(QJsonObject{{"state", true}, {"errno", 0}, {"count", 250}, {"data", stray}, {"path", QJsonArray()}})
                                    .toJson(QJsonDocument::Compact),
                                {{"Content-Type", "application/json"}}};
    // Long enough for the answer to page 2, which is not delayed, to overtake it.
    late.delay = 600ms;
    tree->script(QStringLiteral("/files"), late);
    // Both counters are read after page 1 has settled, so they are a baseline for the two loads
    // that follow.
    const auto listed = tests::requestsTo(service, QStringLiteral("/files")).size();
    const qint64 answered = picker->model().answersReceived();
    picker->loadDirectory(QStringLiteral("0"), 1); // held back
    // The held-back answer goes to the first request the service sees: page 1's.
    ASSERT_TRUE(tests::spinUntil([&] { return tests::requestsTo(service, QStringLiteral("/files")).size() > listed; }));
    picker->loadDirectory(QStringLiteral("0"), 2);
    ASSERT_TRUE(pageShows(*picker, QStringLiteral("第 2 / 3 页")));
    // Both answers are in, the late one for page 1 among them.
    ASSERT_TRUE(tests::spinUntil([&] { return picker->model().answersReceived() == answered + 2; }));
    // The wait above counts dropped answers too, hence the two. Without it these checks could pass
    // simply because the late answer had not come yet.
    EXPECT_EQ(text(picker->window(), "pageLabel"), QStringLiteral("第 2 / 3 页"));
    EXPECT_EQ(picker->model().rows().size(), 100);
    EXPECT_EQ(picker->model().currentPage(), 2);
    for (const QVariantMap &row : picker->model().rows())
        EXPECT_FALSE(row.value("name").toString().startsWith(QStringLiteral("迟到")));
}

// ---- labels --------------------------------------------------------------------------------------

class LabelWindowTest : public PickerAndLabelWindowsTest {
protected:
    // The base set-up comes first because the file is added to the service it starts. The node is
    // built by hand with the same id as the remote file, so a save made through the window can be
    // read back from the tree.
    void SetUp() override
    {
        PickerAndLabelWindowsTest::SetUp();
        m_fileID = tree->addFile(QStringLiteral("0"), QStringLiteral("报告.pdf"), 100);
        node = AFFileNode::create(m_fileID, QStringLiteral("0"), QStringLiteral("报告.pdf"));
    }
    // All chips use the same object name for their label, so one search collects the names on
    // show. An empty list means no chips.
    static QStringList chipNames(QWidget *window)
    {
        QStringList out;
        for (QLabel *label : window->findChildren<QLabel *>(QStringLiteral("labelChipName")))
            out << label->text();
        return out;
    }
    // Sets the text directly, without key events or focus. The test for typing sends real keys
    // instead.
    void type(AFLabelManagerWindowController &w, const QString &name)
    {
        child<QLineEdit>(w.window(), "addLabelField")->setText(name);
    }
    QString m_fileID;
    AFFileNodePtr node;
};

// Checks drawn pixels rather than properties, since a clipped ring or a missing border would not
// show in any property.
TEST_F(LabelWindowTest, TheChipAreaIsAWhiteBoxAndTheChosenColourWearsItsWholeRing)
{
    AFLabelManagerWindowController labels(node);
    QWidget *window = labels.window();
    window->show();
    child<QPushButton>(window, "colorButton2")->click();
    // The points below index the image's pixels directly, which holds when one point is one pixel.
    const QImage shot = window->grab().toImage();
    const auto grey = [&](QPoint at) { return qGray(shot.pixel(at)); };
    // The chip area spans (20, 20) to (380, 110): white inside, a 1-point light grey border
    // (white 0.85), the window's own colour outside.
    const struct {
        const char *what;
        QPoint at;
        // Inclusive bounds for the grey value. White must be exactly 255; a border of white 0.85
        // is about 217 (0.85 × 255), and 200 to 230 leaves room around it.
        int low, high;
    } area[] = {
        {"inside", QPoint(200, 65), 255, 255},
        {"just inside the leading edge", QPoint(22, 65), 255, 255},
        {"the leading border", QPoint(20, 65), 200, 230},
        {"the top border", QPoint(200, 20), 200, 230},
        {"the trailing border", QPoint(379, 65), 200, 230},
    };
    for (const auto &c : area) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(grey(c.at), c.low);
        EXPECT_LE(grey(c.at), c.high);
    }
    // Colour 2's 14-point dot is centred at (20 + 2 * 22 + 7, 130 + 26 + 20 + 7); its blue ring lies
    // 3 points outside the dot on every side.
    const QPoint centre(20 + 2 * 22 + 7, 130 + 46 + 7);
    // The dot's radius is 7 and the ring lies 3 points further out, so it is met 10 points from
    // the centre (71, 183). Sampling all four sides catches a ring cut off at one edge.
    for (const QPoint offset : {QPoint(-10, 0), QPoint(10, 0), QPoint(0, -10), QPoint(0, 10)}) {
        SCOPED_TRACE(testing::Message() << offset.x() << "," << offset.y());
        const QColor ring(shot.pixel(centre + offset));
        EXPECT_GT(ring.blue(), 200);
        EXPECT_LT(ring.red(), 100);
    }
}

// Goes the whole way from a typed name to a saved file: search, chip, save, then the update of the
// node and the notification.
TEST_F(LabelWindowTest, ExistingLabelIsReusedWithThePickedColourAndSavedWithItsID)
{
    // The label is stored with another colour than the one picked below. The chip must take the
    // picked colour and still keep this id.
    const QString existing = standin::labelStandin(service).addLabel(QStringLiteral("工作"), QStringLiteral("#2dcc70"));
    AFLabelManagerWindowController labels(node);
    QWidget *window = labels.window();
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("设置标签"));
    EXPECT_EQ(window->size(), QSize(400, 280));
    // Laid out from the bottom right corner with a margin of 20: the confirm button starts at x =
    // 300 and y = 236, and the cancel button, 10 points to its left, at x = 210.
    EXPECT_EQ(child<QPushButton>(window, "confirmButton")->geometry(), QRect(400 - 20 - 80, 280 - 20 - 24, 80, 24));
    EXPECT_EQ(child<QPushButton>(window, "cancelButton")->geometry(), QRect(400 - 20 - 80 - 10 - 80, 280 - 20 - 24, 80, 24));
    EXPECT_TRUE(child<QPushButton>(window, "colorButton0")->property("chosen").toBool());

    child<QPushButton>(window, "colorButton1")->click();
    EXPECT_EQ(labels.selectedColorIndex(), 1);
    type(labels, QStringLiteral("工作"));
    child<QPushButton>(window, "addButton")->click();
    // Adding asks the service for the name first, so the record appears only after the reply.
    ASSERT_TRUE(tests::spinUntil([&] { return labels.selectedLabels().records().size() == 1; }));
    tests::screenshot(window, QStringLiteral("label-manager"));
    EXPECT_EQ(labels.selectedLabels().records().first(), AFLabelChipList::record("工作", "#e84c3d", existing));
    EXPECT_TRUE(tests::requestsTo(service, QStringLiteral("/label/add_multi")).isEmpty()) << "an existing label is not created";
    EXPECT_EQ(chipNames(window), QStringList{"工作"});
    EXPECT_TRUE(child<QLineEdit>(window, "addLabelField")->text().isEmpty());

    // Save: the joined ids reach the file, the window closes at once, the state cache posts.
    int posted = 0;
    QString source;
    // Registered before the click so that no post is missed, and removed at the end because the
    // callback refers to local variables of this test.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("AFFileStateDidUpdateNotification"), nullptr, nullptr, [&](const platform::Notification &n) {
            ++posted;
            source = n.userInfo.value(QStringLiteral("sourceContextID")).toString();
        });
    child<QPushButton>(window, "confirmButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(tree->entry(m_fileID)->labels, QStringList{existing});
    ASSERT_TRUE(tests::spinUntil([&] { return posted > 0; }));
    EXPECT_EQ(source, QStringLiteral("labelManager"));
    // The save also updates the node the window was opened with. The names are optional, so their
    // presence is asserted before they are read.
    ASSERT_TRUE(node->labelNames().has_value());
    EXPECT_EQ(node->labelNames()->size(), 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(LabelWindowTest, NewLabelsAreCreatedWithTheirColourAndTwoQuickClicksLeaveOneChip)
{
    AFLabelManagerWindowController labels(node);
    labels.window()->show();
    child<QPushButton>(labels.window(), "colorButton2")->click();
    type(labels, QStringLiteral("旅行"));
    // Counted before the clicks, so that the check below sees only the searches they cause.
    const auto searches = tests::requestsTo(service, QStringLiteral("/label/list")).size();
    // No events are processed between the two clicks, so the second one goes out before the first
    // has its answer.
    child<QPushButton>(labels.window(), "addButton")->click();
    child<QPushButton>(labels.window(), "addButton")->click();
    // Both clicks search first; a search answered after the first creation finds that label and
    // reuses it, so one or two creations go out. Once both replies have offered their label, one
    // chip stays either way.
    ASSERT_TRUE(tests::spinUntil([&] { return labels.labelsOffered() == 2; }));
    EXPECT_EQ(tests::requestsTo(service, QStringLiteral("/label/list")).size(), searches + 2);
    EXPECT_EQ(labels.selectedLabels().records().size(), 1);
    EXPECT_EQ(chipNames(labels.window()), QStringList{"旅行"});
    const auto created = tests::requestsTo(service, QStringLiteral("/label/add_multi"));
    // Decoded, the body is the name, the character with code 7 and the colour. #f29b11 is what
    // colour button 2 stands for.
    EXPECT_EQ(QUrl::fromPercentEncoding(created.first().body), QStringLiteral("name[]=旅行") + QChar(7) + QStringLiteral("#f29b11"));
    // The record has to be complete, since the window refuses to save labels without an id.
    EXPECT_TRUE(AFLabelChipList::isComplete(labels.selectedLabels().records().first()));
}

// Four clicks are each answered by an alert, in an order that matters: the old chip is needed for
// the duplicate and the incomplete record, and has to be deleted before the list can be empty.
TEST_F(LabelWindowTest, RefusalsSendNothing)
{
    // Only a name is given, so the chip the window starts with has no id. It has to be set before
    // the controller is created.
    node->setLabelNames(QVariantList{QStringLiteral("旧标签")});
    tests::AlertAnswerer answerer;
    AFLabelManagerWindowController labels(node);
    labels.window()->show();
    EXPECT_EQ(chipNames(labels.window()), QStringList{"旧标签"});
    child<QPushButton>(labels.window(), "addButton")->click(); // empty name
    type(labels, QStringLiteral("旧标签"));
    child<QPushButton>(labels.window(), "addButton")->click(); // duplicate
    child<QPushButton>(labels.window(), "confirmButton")->click(); // incomplete record
    labels.window()->findChild<QPushButton *>(QStringLiteral("labelChipDelete"))->click();
    EXPECT_TRUE(chipNames(labels.window()).isEmpty());
    child<QPushButton>(labels.window(), "confirmButton")->click(); // nothing to save
    // One alert for each refused click, in click order. Deleting the chip shows none.
    EXPECT_EQ(answerer.shown, (QStringList{"请输入标签名称|标签名称不能为空", "标签已存在|该标签已在列表中",
                                           "标签信息不完整|部分标签缺少ID，请重新添加标签", "没有选择标签|请先添加标签"}));
    EXPECT_TRUE(tests::requestsTo(service, QStringLiteral("/label/list")).isEmpty());
    EXPECT_TRUE(tests::requestsTo(service, QStringLiteral("/files/edit")).isEmpty());
    // A refusal must leave the button usable, so that the user can correct the labels and try
    // again.
    EXPECT_TRUE(child<QPushButton>(labels.window(), "confirmButton")->isEnabled());
}

TEST_F(LabelWindowTest, OpensToTypeANameAndEscapeClosesItWithoutSaving)
{
    AFLabelManagerWindowController labels(node);
    labels.window()->show();
    labels.window()->activateWindow();
    // A widget has keyboard focus only in an active window, so the focus check has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(labels.window()));
    auto *field = child<QLineEdit>(labels.window(), "addLabelField");
    EXPECT_TRUE(field->hasFocus());
    // Sent to whichever widget has the focus, not to the field by name, so the text arrives only
    // if the field really is focused.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("travel"));
    EXPECT_EQ(field->text(), QStringLiteral("travel"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(labels.window()->isVisible());
    EXPECT_TRUE(tests::requestsTo(service, QStringLiteral("/files/edit")).isEmpty());
}

} // namespace
