// The extraction destination window against the stand-in: browsing, the row look, clicks,
// submitting into the folder shown, failures, closing, and listings that arrive too late.
#include "extract_choice_fixture.h"
#include "tests/support/qstring_printer.h"

#include "offline/windows/AFClickableRowView.h"
#include "offline/windows/AFExtractDestinationWindowController.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using tests::child;
using Look = AFClickableRowView::Look;

// Sets just the name and the category; the other fields keep the defaults of AFExtractFileInfo.
// The tests pass such entries to open() as the user's choice from an archive.
AFExtractFileInfoPtr destinationEntry(const QString &name, qint64 category = 1)
{
    auto info = std::make_shared<AFExtractFileInfo>();
    info->fileName = name;
    info->fileCategory = category;
    return info;
}

// Each test starts from the same drive: the root "0" holds A, Z and r.txt, A holds B and in-a.txt,
// and B holds C. The window runs against this tree, so expected rows, paths and ids all follow
// from it.
class DestinationWindow : public tests::ExtractChoiceTest {
protected:
    void SetUp() override
    {
        tests::ExtractChoiceTest::SetUp();
        a = service.tree->addFolder(QStringLiteral("0"), QStringLiteral("A"));
        z = service.tree->addFolder(QStringLiteral("0"), QStringLiteral("Z"));
        // The two files sit beside folders so that a listing which failed to filter them out would
        // show up as an extra row.
        service.tree->addFile(QStringLiteral("0"), QStringLiteral("r.txt"), 3);
        b = service.tree->addFolder(a, QStringLiteral("B"));
        service.tree->addFile(a, QStringLiteral("in-a.txt"), 3);
        c = service.tree->addFolder(b, QStringLiteral("C"));
    }

    // A window shown over the drive; its controller deletes itself when the window closes.
    AFExtractDestinationWindowController *open(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries = {})
    {
        auto *controller = new AFExtractDestinationWindowController(pickCode, entries, QString());
        // The tests take this pointer turning null as the sign that the controller is gone, so it
        // has to be set before anything can close the window.
        alive = controller;
        // The callback writes into the fixture through this, so the controller must not outlive
        // the fixture; TearDown waits for that. A cancelled call would fail here, whichever test
        // is running.
        controller->showWindowWithCompletion([this](const QString &pid, bool cancelled) {
            calls << pid;
            EXPECT_FALSE(cancelled);
        });
        return controller;
    }

    // Reads the labels in row order by asking for label_0, label_1 and so on, and stops at the
    // first key that is absent. With A and Z shown, label_2 is missing and two texts come back.
    // Once the controller is gone the result is an empty list rather than a crash.
    QStringList rowTexts() const
    {
        QStringList out;
        for (int i = 0; alive && alive->rowViews().contains(QStringLiteral("label_%1").arg(i)); ++i)
            out << qobject_cast<QLabel *>(alive->rowViews().value(QStringLiteral("label_%1").arg(i)).data())->text();
        return out;
    }
    // Unlike rowTexts, this and row() use the controller without a check, so call them only while
    // the window is open.
    QString path() const { return child<QLabel>(alive->window(), QStringLiteral("pathLabel"))->text(); }
    // Looks the view up again on every call, so after a new listing it follows what rowViews()
    // holds then. An index without a row gives null, which is why tests wait on showsRows before
    // they use the result.
    AFClickableRowView *row(int i) const
    {
        return qobject_cast<AFClickableRowView *>(alive->rowViews().value(QStringLiteral("row_%1").arg(i)).data());
    }
    // Listings arrive through the event loop, so this polls until the whole list matches, order
    // included, and gives false if it never does. An expected empty list would match before any
    // reply has come.
    bool showsRows(const QStringList &texts) const
    {
        return tests::spinUntil([&] { return rowTexts() == texts; });
    }
    void TearDown() override
    {
        // Null when the test has already closed the window, for instance by submitting.
        if (alive)
            alive->window()->close();
        // Keeps the fixture alive until the controller has been deleted, because its completion
        // callback refers to members here.
        tests::spinUntil([&] { return alive.isNull(); });
    }

    // Ids given out by the tree in SetUp, not names; compare them with fileID() or a pid.
    QString a, z, b, c;
    QPointer<AFExtractDestinationWindowController> alive;
    // One folder id per completion call, so an empty list means the callback has not run.
    QStringList calls;
};

TEST_F(DestinationWindow, BrowsesDownAndBackWithThePathAndTheRowLook)
{
    auto *controller = open(QStringLiteral("pc"));
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("解压到"));
    EXPECT_EQ(window->size(), QSize(600, 500));
    EXPECT_EQ(window->minimumSize(), QSize(500, 400));
    auto *back = child<QPushButton>(window, "backButton");
    EXPECT_EQ(back->text(), QStringLiteral("⬅️ 返回"));
    EXPECT_FALSE(back->isEnabled());
    EXPECT_EQ(child<QLineEdit>(window, "searchField")->placeholderText(), QStringLiteral("搜索文件夹"));
    EXPECT_EQ(child<QPushButton>(window, "createFolderButton")->text(), QStringLiteral("新建文件夹"));
    EXPECT_EQ(child<QPushButton>(window, "extractButton")->geometry(), QRect(390, 448, 100, 32));
    EXPECT_EQ(child<QPushButton>(window, "cancelButton")->geometry(), QRect(500, 448, 80, 32));
    EXPECT_EQ(path(), QStringLiteral("根目录"));

    // Stops the test if the rows are missing, since the checks below dereference row(0) and
    // row(1).
    ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")})) << "files are left out";
    const QUrlQuery query = requests(QStringLiteral("/files")).last().query;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cid")), QStringLiteral("0"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("1000"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(controller->selectedFolder()->fileID(), a) << "the first folder is highlighted";
    EXPECT_EQ(row(0)->look(), Look::Selected);
    // The look depends on position as well as selection: row 1 is Alternate when not selected,
    // while row 0 turns Plain once the highlight moves away from it.
    EXPECT_EQ(row(1)->look(), Look::Alternate);
    EXPECT_EQ(row(0)->label()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(row(0)->geometry().topLeft(), QPoint(0, 0));
    // Rows are stacked without a gap: row 1 starts at 35, the height of row 0.
    EXPECT_EQ(row(1)->geometry().topLeft(), QPoint(0, 35));
    EXPECT_EQ(row(0)->height(), 35);
    tests::screenshot(window, QStringLiteral("extract_destination_root"));

    // A single click highlights, changes nothing else.
    QTest::mouseClick(row(1), Qt::LeftButton);
    EXPECT_EQ(controller->selectedFolder()->fileID(), z);
    EXPECT_EQ(row(0)->look(), Look::Plain);
    EXPECT_EQ(row(1)->look(), Look::Selected);
    // A null current directory stands for the root, so highlighting Z has not entered it.
    EXPECT_EQ(controller->currentDirectory(), nullptr);
    EXPECT_EQ(path(), QStringLiteral("根目录"));

    QStringList paths;
    // Z is highlighted at this point, yet A is entered: the row under the pointer decides.
    QTest::mouseDClick(row(0), Qt::LeftButton);
    ASSERT_TRUE(showsRows({QStringLiteral("📁 B")}));
    // The path is collected after the rows have changed, because a failed or pending listing
    // leaves the old path in place. The four collected values are compared together at the end.
    paths << path();
    EXPECT_TRUE(back->isEnabled());
    EXPECT_EQ(controller->currentDirectory()->fileID(), a);
    tests::screenshot(window, QStringLiteral("extract_destination_inside"));
    QTest::mouseDClick(row(0), Qt::LeftButton);
    ASSERT_TRUE(showsRows({QStringLiteral("📁 C")}));
    paths << path();
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(showsRows({QStringLiteral("📁 B")}));
    paths << path();
    EXPECT_TRUE(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    paths << path();
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(controller->navigationStack().isEmpty());
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("根目录 > A"), QStringLiteral("根目录 > A > B"), QStringLiteral("根目录 > A"),
                           QStringLiteral("根目录")}));
    // Search and new folder only log.
    QTest::keyClicks(child<QLineEdit>(window, "searchField"), QStringLiteral("A"));
    QTest::keyClick(child<QLineEdit>(window, "searchField"), Qt::Key_Return);
    QTest::mouseClick(child<QPushButton>(window, "createFolderButton"), Qt::LeftButton);
    // Gives a wrongly sent request time to be answered and change the rows before they are
    // checked.
    tests::spinFor(50ms);
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    EXPECT_TRUE(calls.isEmpty());
    // The three children are A, Z and r.txt from SetUp.
    EXPECT_EQ(service.tree->children(QStringLiteral("0")).size(), 3) << "no folder made";
}

// Drives a single row view without a window or a listing. Only press events are sent, so the count
// has to come from their timestamps and positions.
TEST_F(DestinationWindow, PressesOfOneSequenceCountUpAndOnlyTheSecondEnters)
{
    AFClickableRowView view;
    view.resize(200, 35);
    view.setFolder(AFFileNode::create(QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("A"), true));
    int clicks = 0;
    int enters = 0;
    view.setClickHandler([&](qint64, const AFFileNodePtr &) { ++clicks; });
    view.setDoubleClickHandler([&](const AFFileNodePtr &) { ++enters; });
    // The times below are fractions and multiples of this setting, so the test holds whatever the
    // platform's value is.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The enters column is a running total. With an interval of 400 the presses fall at 10000,
    // 10100, 10200, 11200 and 11210. The first three are close in time and place and count 1, 2,
    // 3, with entry at 2 only. The fourth comes 1000 after the third and starts again at 1. The
    // fifth is only 10 later but 139 pixels away, so it starts again too.
    const struct {
        quint64 at;
        QPoint where;
        int count;
        int enters;
    } presses[] = {{10000, {10, 10}, 1, 0},
                   {10000 + quint64(interval) / 4, {11, 10}, 2, 1},
                   {10000 + quint64(interval) / 2, {11, 11}, 3, 1},
                   {10000 + quint64(interval) * 3, {11, 11}, 1, 1},
                   {10000 + quint64(interval) * 3 + 10, {150, 11}, 1, 1}};
    for (const auto &p : presses) {
        SCOPED_TRACE(p.at);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p.where), view.mapToGlobal(QPointF(p.where)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // An explicit timestamp replaces real waiting, so a slow machine cannot change the counts.
        press.setTimestamp(p.at);
        // sendEvent delivers before it returns, so the results can be checked at once.
        QApplication::sendEvent(&view, &press);
        EXPECT_EQ(view.lastClickCount(), p.count);
        EXPECT_EQ(enters, p.enters);
    }
    // The click handler runs for every press, including the one that also enters.
    EXPECT_EQ(clicks, 5);
}

TEST_F(DestinationWindow, SubmitsIntoTheFolderShownAfterARefusal)
{
    const QByteArray bytes = standin::DownloadHost::contentFor(4096, 3);
    // The file name holds "&" and "=". Put into a form body unescaped, it would read as a second
    // to_pid field that points at the root. The second file is there to show that only the chosen
    // entry is extracted.
    const QString pickCode = addArchive({{QStringLiteral("a&to_pid=0"), bytes}, {QStringLiteral("other.txt"), "o"}});
    tests::AlertAnswerer alerts;
    auto *controller = open(pickCode, {destinationEntry(QStringLiteral("a&to_pid=0"))});
    QWidget *window = controller->window();
    ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    QTest::mouseDClick(row(0), Qt::LeftButton);
    ASSERT_TRUE(showsRows({QStringLiteral("📁 B")}));
    EXPECT_EQ(controller->selectedFolder()->fileID(), b) << "B is highlighted, A is shown";

    // The archive is not extracted yet: the service refuses.
    auto *extract = child<QPushButton>(window, "extractButton");
    auto *cancel = child<QPushButton>(window, "cancelButton");
    QTest::mouseClick(extract, Qt::LeftButton);
    // Both buttons are checked straight after the click, before the event loop can bring the
    // answer, so a second submit or a cancel is blocked while the request is under way.
    EXPECT_FALSE(extract->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(extract->text(), QStringLiteral("正在解压..."));
    tests::screenshot(window, QStringLiteral("extract_destination_submitting"));
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    // Each alert is recorded as its title and its text joined by "|".
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("解压失败|压缩包尚未解压完成")});
    // A refusal puts the buttons and the caption back, keeps the window open and does not run the
    // completion, so the user can try again.
    EXPECT_TRUE(extract->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(extract->text(), QStringLiteral("解压到这里"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(calls.isEmpty());

    // Once it is ready, the same choice goes through.
    makeReady(pickCode);
    // Drops the refusal, so that the comparison below sees the second submit's alert alone.
    alerts.shown.clear();
    QTest::mouseClick(extract, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("解压任务已提交|文件将解压到: A")});
    // The completion gets the id of A, the folder shown, and not that of the highlighted B.
    EXPECT_EQ(calls, QStringList{a});
    ASSERT_TRUE(tests::spinUntil([&] { return alive.isNull(); })) << "the window closes and its controller goes";

    const QByteArray body = requests(QStringLiteral("/files/add_extract_file")).last().body;
    EXPECT_TRUE(body.contains("to_pid=" + a.toUtf8())) << body.constData();
    // %2F is the escaped "/".
    EXPECT_TRUE(body.contains("paths=%2F")) << body.constData();
    const auto landed = childNamed(a, QStringLiteral("a&to_pid=0"));
    ASSERT_TRUE(landed);
    // The hash is turned to upper case because the tree's entry is compared in that form.
    EXPECT_EQ(landed->sha1, QString::fromLatin1(tests::sha1Of(bytes)).toUpper());
    EXPECT_FALSE(childNamed(a, QStringLiteral("other.txt")));
    // Looks in the two places a wrong target would lead to: the highlighted folder B, and the root
    // that the file name tries to name.
    EXPECT_FALSE(childNamed(b, QStringLiteral("a&to_pid=0")));
    EXPECT_FALSE(childNamed(QStringLiteral("0"), QStringLiteral("a&to_pid=0")));
}

TEST_F(DestinationWindow, AnEmptyRootTakesTheWholeArchive)
{
    // With both folders gone the root still holds r.txt, so the listing is not empty but yields no
    // rows.
    service.tree->recycle(a);
    service.tree->recycle(z);
    const QString pickCode = readyArchive({{QStringLiteral("x/y.txt"), "y"}, {QStringLiteral("k.txt"), "k"}});
    tests::AlertAnswerer alerts;
    // No entries are passed, which asks for the whole archive.
    auto *controller = open(pickCode);
    // Empty rows look the same before and after the reply, so the test waits for the request to be
    // logged and then a little longer for its answer.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("/files")).size() == 1; }));
    tests::spinFor(50ms);
    EXPECT_TRUE(rowTexts().isEmpty());
    EXPECT_EQ(controller->selectedFolder(), nullptr);
    QTest::mouseClick(child<QPushButton>(controller->window(), "extractButton"), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("解压任务已提交|文件将解压到: 根目录")});
    // The root has no folder object here, yet the completion still receives its id "0".
    EXPECT_EQ(calls, QStringList{QStringLiteral("0")});
    EXPECT_TRUE(childNamed(QStringLiteral("0"), QStringLiteral("k.txt")));
    const auto x = childNamed(QStringLiteral("0"), QStringLiteral("x"));
    ASSERT_TRUE(x);
    // The path x/y.txt inside the archive becomes a folder x with the file in it.
    EXPECT_TRUE(childNamed(x->id, QStringLiteral("y.txt")));
}

TEST_F(DestinationWindow, ClosingNeverCallsBack)
{
    // The first way falls through to the last branch below, which clicks the cancel button.
    const char *ways[] = {"关闭", "escape", "title bar"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        auto *controller = open(QStringLiteral("pc"));
        ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
        // Wrapped so that == compares the text; on plain char pointers it would compare addresses.
        const QByteArray w(way);
        if (w == "escape")
            QTest::keyClick(controller->window(), Qt::Key_Escape);
        else if (w == "title bar")
            controller->window()->close();
        else
            QTest::mouseClick(child<QPushButton>(controller->window(), "cancelButton"), Qt::LeftButton);
        // The next round reuses alive, so the old controller has to be gone first.
        ASSERT_TRUE(tests::spinUntil([&] { return alive.isNull(); }));
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("/files/add_extract_file")).isEmpty());
    }
}

TEST_F(DestinationWindow, AListingForAFolderLeftBehindIsDropped)
{
    auto *controller = open(QStringLiteral("pc"));
    ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    // The next listing (A's) is held back and names a folder of its own.
    standin::RemoteEntry late;
    // An id and a name found nowhere in the tree, so a row showing them could only come from the
    // late reply.
    late.id = QStringLiteral("990");
    late.parentID = a;
    late.name = QStringLiteral("迟到");
    late.isDirectory = true;
    standin::ScriptedReply reply{200,
                                 QJsonDocument(QJsonObject{{"state", true},
                                                           {"errno", 0},
                                                           {"count", 1},
                                                           {"data", QJsonArray{standin::RemoteTree::entryJson(late)}}})
                                     .toJson(QJsonDocument::Compact),
                                 {{"Content-Type", "application/json"}}};
    // Long enough for B's listing to arrive first, and shorter than the 900ms wait below, so the
    // late reply lands while the test is still watching.
    reply.delay = 600ms;
    service.tree->script(QStringLiteral("/files"), reply);
    controller->enterFolder(AFFileNode::create(a, QStringLiteral("0"), QStringLiteral("A"), true));
    // A's request has taken the held-back reply before B's is sent (a request is logged before its
    // handler takes a reply: under load B's handler could otherwise take it first).
    ASSERT_TRUE(tests::spinUntil([&] { return service.tree->scriptedLeft(QStringLiteral("/files")) == 0; }));
    // Entered while A's listing is still pending, so the path must build on A although its rows
    // were never shown.
    controller->enterFolder(AFFileNode::create(b, a, QStringLiteral("B"), true));
    ASSERT_TRUE(showsRows({QStringLiteral("📁 C")}));
    EXPECT_EQ(path(), QStringLiteral("根目录 > A > B"));
    tests::spinFor(900ms); // A's answer arrives meanwhile
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("📁 C")});
    // The highlight is checked as well as the rows, since a stale listing could move it to its own
    // first folder.
    EXPECT_EQ(controller->selectedFolder()->fileID(), c);
    EXPECT_EQ(path(), QStringLiteral("根目录 > A > B"));
}

TEST_F(DestinationWindow, AFailedListingKeepsWhatWasShown)
{
    tests::AlertAnswerer alerts;
    auto *controller = open(QStringLiteral("pc"));
    ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    // Scripted after the root listing is in, so the failure hits the request for A.
    service.tree->script(QStringLiteral("/files"), {500, QByteArray("down"), {}, 1});
    QTest::mouseDClick(row(0), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    // Only the alert's title is fixed here; the error text after it may vary.
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("加载文件夹失败|")))
        << alerts.shown.first().toStdString();
    // Rows and path change only when a listing succeeds, while the current directory moves as soon
    // as a folder is entered. After a failure the two differ until the user goes back.
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    EXPECT_EQ(path(), QStringLiteral("根目录"));
    EXPECT_EQ(controller->currentDirectory()->fileID(), a) << "entering has moved on already";
    EXPECT_TRUE(child<QPushButton>(controller->window(), "backButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(controller->window(), "backButton"), Qt::LeftButton);
    // The root's rows never left the screen, so showsRows alone would pass at once. The third
    // request proves that going back lists again: first the root, then A, then the root.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("/files")).size() == 3; }));
    ASSERT_TRUE(showsRows({QStringLiteral("📁 A"), QStringLiteral("📁 Z")}));
    EXPECT_FALSE(child<QPushButton>(controller->window(), "backButton")->isEnabled());
}

} // namespace
