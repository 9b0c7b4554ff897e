// The progress and password windows of cloud extraction: what they show, what they accept and
// what they send, and the whole flow with the real windows against the stand-in.
#include "offline/AFCloudExtractManager.h"
#include "offline/extract/AFExtractClock.h"
#include "offline/extract/windows/AFCloudExtractWindowPresenter.h"
#include "offline/extract/windows/AFExtractPasswordWindowController.h"
#include "offline/extract/windows/AFExtractProgressWindowController.h"
#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_extract.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

template <typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

struct Posted {
    QString name;
    QVariantMap userInfo;
};

// Collects the two extraction notices for as long as it lives. Make it before the action whose
// notices are to be counted, since earlier ones are not seen.
class Recorder {
public:
    Recorder()
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {AFExtractStatusCheckNeeded, AFExtractInBackground})
            m_tokens << center.addObserver(name, nullptr, nullptr, [this](const platform::Notification &n) {
                posted.append({n.name, n.userInfo});
            });
    }
    // The observers capture this, so they have to be removed here; a notice posted later would
    // otherwise append to a destroyed list.
    ~Recorder()
    {
        for (auto token : m_tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    int count(const QString &name) const
    {
        return int(std::count_if(posted.begin(), posted.end(), [&](const Posted &p) { return p.name == name; }));
    }
    QList<Posted> posted;

private:
    QList<quint64> m_tokens;
};

TEST(ExtractProgressWindow, ShowsThirtyPercentAtCreation)
{
    auto clock = std::make_shared<AFExtractManualClock>();
    auto controller = std::make_shared<AFExtractProgressWindowController>(QStringLiteral("照片备份.zip"), QStringLiteral("pc1"), clock);
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("云解压"));
    EXPECT_EQ(window->size(), QSize(440, 200));
    EXPECT_EQ(child<QLabel>(window, "titleLabel")->text(), QStringLiteral("照片备份.zip"));
    EXPECT_EQ(child<QLabel>(window, "percentLabel")->text(), QStringLiteral("(30%)"));
    EXPECT_EQ(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("正在为你进行云解压，请稍等..."));
    // 90 of the track's 300 pixels is the same 30% that the label shows.
    EXPECT_EQ(child<QWidget>(window, "progressFill")->width(), 90);
    EXPECT_EQ(child<QWidget>(window, "progressTrack")->width(), 300);
    EXPECT_EQ(child<QPushButton>(window, "cancelButton")->text(), QStringLiteral("取消"));
    EXPECT_EQ(child<QPushButton>(window, "laterButton")->text(), QStringLiteral("后台解压"));
    // The opening 30% is display only. The stored progress is still 0, so code that reads
    // progress() must not expect the number on screen.
    EXPECT_EQ(controller->progress(), 0);
    controller->showWindowWithCompletion([](bool) {});
    tests::screenshot(window, QStringLiteral("extract_progress_created"));
    controller->updateProgress(57);
    tests::screenshot(window, QStringLiteral("extract_progress_57"));
    controller->cancelAction();
}

// Covers how one reported number is split in two: the bar stays within its track, while the label
// and progress() keep the value as it came.
TEST(ExtractProgressWindow, ProgressFillIsClampedAndTheLabelIsNot)
{
    auto controller = std::make_shared<AFExtractProgressWindowController>(QString(), QStringLiteral("pc"),
                                                                          std::make_shared<AFExtractManualClock>());
    QWidget *window = controller->window();
    EXPECT_TRUE(child<QLabel>(window, "titleLabel")->text().isEmpty());
    // The fill is 3 pixels for a percent: 57 gives 57 * 3 = 171 and 100 gives 300. Above 100 it
    // stays at 300, and for 0 or a negative value it stays at 3, the width of one percent. The
    // finished text appears from 100 on, so 250 counts as done and -3 does not.
    const struct {
        qint64 progress;
        int fill;
        const char *label;
        bool done;
    } cases[] = {{0, 3, "(0%)", false}, {57, 171, "(57%)", false}, {100, 300, "(100%)", true},
                 {250, 300, "(250%)", true}, {-3, 3, "(-3%)", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progress);
        // A new controller for each row keeps the finished state of the 100 row from leaking into
        // the rows after it.
        auto fresh = std::make_shared<AFExtractProgressWindowController>(QStringLiteral("a.zip"), QStringLiteral("pc"),
                                                                         std::make_shared<AFExtractManualClock>());
        fresh->updateProgress(c.progress);
        EXPECT_EQ(fresh->progress(), c.progress);
        EXPECT_EQ(child<QWidget>(fresh->window(), "progressFill")->width(), c.fill);
        EXPECT_EQ(child<QLabel>(fresh->window(), "percentLabel")->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(child<QLabel>(fresh->window(), "statusLabel")->text() == QStringLiteral("解压完成"), c.done);
    }
}

// Walks one controller through background, close, cancel and completion in that order. The counts
// are running totals, so a step added in the middle shifts the numbers expected after it.
TEST(ExtractProgressWindow, ButtonsAndCloseFollowTheStateTable)
{
    auto clock = std::make_shared<AFExtractManualClock>();
    Recorder recorder;
    int called = 0;
    int cancelled = 0;
    auto controller = std::make_shared<AFExtractProgressWindowController>(QStringLiteral("a.zip"), QStringLiteral("pc"), clock);
    controller->setCancelHandler([&] { ++cancelled; });
    controller->showWindowWithCompletion([&](bool) { ++called; });
    // Three seconds on the manual clock give three status checks, one a second. No real time
    // passes.
    clock->advance(3.0);
    EXPECT_EQ(recorder.count(AFExtractStatusCheckNeeded), 3);
    // The notice carries the pick code, which tells the receiver which archive to ask about.
    EXPECT_EQ(recorder.posted.first().userInfo.value(QStringLiteral("pickCode")).toString(), QStringLiteral("pc"));

    // "后台解压": the window goes, a notice with the name, polling goes on.
    QTest::mouseClick(child<QPushButton>(controller->window(), "laterButton"), Qt::LeftButton);
    EXPECT_FALSE(controller->window()->isVisible());
    ASSERT_EQ(recorder.count(AFExtractInBackground), 1);
    // Two more seconds bring the total from 3 to 5, which shows that hiding the window left the
    // polling alone.
    clock->advance(2.0);
    EXPECT_EQ(recorder.count(AFExtractStatusCheckNeeded), 5);

    // The close button only closes.
    controller->showAgain();
    controller->window()->close();
    clock->advance(1.0);
    EXPECT_EQ(recorder.count(AFExtractStatusCheckNeeded), 6);
    EXPECT_EQ(cancelled, 0) << "neither \"后台解压\" nor the close button cancels";

    // Escape is "取消": no more polling, no callback, the cancel handler told once.
    controller->showAgain();
    QTest::keyClick(controller->window(), Qt::Key_Escape);
    EXPECT_FALSE(controller->window()->isVisible());
    // Five seconds that would have added five checks leave the total at 6.
    clock->advance(5.0);
    EXPECT_EQ(recorder.count(AFExtractStatusCheckNeeded), 6);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(cancelled, 1);
    // The window can be brought back after a cancel, but pressing cancel again must not tell the
    // handler a second time.
    controller->showAgain();
    QTest::mouseClick(child<QPushButton>(controller->window(), "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);

    // A cancel does not use up the completion: the first call still runs it, taking the count from
    // 0 to 1, and the second call is ignored.
    controller->completeWithSuccess(true);
    controller->completeWithSuccess(true);
    EXPECT_EQ(called, 1);
}

TEST(ExtractPasswordWindow, ConfirmOnlyWithTextAndUntrimmed)
{
    // The test does not delete this controller. It goes away by itself once the window is finished
    // with, and the QPointer below turns null when that happens.
    auto *controller = new AFExtractPasswordWindowController(QStringLiteral("加密资料.zip"));
    QPointer<AFExtractPasswordWindowController> alive(controller);
    QWidget *window = controller->window();
    // An optional tells "no callback yet" apart from a callback with an empty password.
    std::optional<QString> received;
    controller->showWindowWithCompletion([&](const QString &password, bool cancelled) {
        EXPECT_FALSE(cancelled);
        received = password;
    });
    auto *field = child<QLineEdit>(window, "passwordField");
    auto *confirm = child<QPushButton>(window, "confirmButton");
    auto *clear = child<QPushButton>(window, "clearButton");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("云解压"));
    EXPECT_EQ(window->size(), QSize(440, 240));
    EXPECT_EQ(child<QLabel>(window, "hintLabel")->text(), QStringLiteral("该压缩包已设置密码保护，请输入密码后才能进行云解压"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("请输入密码"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(confirm->isEnabled());
    // isHidden() asks whether the button itself was hidden, whatever the state of its parents, so
    // it fits a control inside a window better than isVisible().
    EXPECT_TRUE(clear->isHidden());
    tests::screenshot(window, QStringLiteral("extract_password_empty"));

    // Return with an empty field has to do nothing, just as the disabled confirm button does.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(received);
    QTest::keyClicks(field, QStringLiteral("a"));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_FALSE(clear->isHidden());
    tests::screenshot(window, QStringLiteral("extract_password_typed"));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(clear->isHidden());

    // Two spaces are a valid password. They enable the confirmation and must arrive as two spaces,
    // since trimming would change what the archive is opened with.
    QTest::keyClicks(field, QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, QStringLiteral("  "));
    // Checked before the loop turns again, because the window may be gone with its controller
    // afterwards.
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return alive.isNull(); }));
}

// Three ways of leaving the window without confirming, all with the same outcome: the controller
// goes and the completion is not called.
TEST(ExtractPasswordWindow, CancelEscapeAndCloseNeverCallBack)
{
    const char *ways[] = {"cancel", "escape", "close"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        auto *controller = new AFExtractPasswordWindowController(QStringLiteral("a.zip"));
        QPointer<AFExtractPasswordWindowController> alive(controller);
        bool called = false;
        controller->showWindowWithCompletion([&](const QString &, bool) { called = true; });
        // With text in the field a confirmation would be possible, so a callback wrongly made on
        // leaving would show up here.
        QTest::keyClicks(child<QLineEdit>(controller->window(), "passwordField"), QStringLiteral("secret"));
        if (QByteArray(way) == "cancel")
            QTest::mouseClick(child<QPushButton>(controller->window(), "cancelButton"), Qt::LeftButton);
        else if (QByteArray(way) == "escape")
            QTest::keyClick(controller->window(), Qt::Key_Escape);
        else
            controller->window()->close();
        // Waiting for the controller's end first means that a callback made during its destruction
        // would be caught by the check below as well.
        ASSERT_TRUE(tests::spinUntil([&] { return alive.isNull(); }));
        EXPECT_FALSE(called);
    }
}

TEST(ExtractWindows, ComeUpCentredInFrontOfTheOtherWindowsAndTakeTheKeys)
{
    // The window the archive was opened from is in front and active.
    QWidget other;
    other.resize(400, 300);
    other.show();
    other.activateWindow();
    // Activation is granted by the window system some time after the request, so it has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    auto clock = std::make_shared<AFExtractManualClock>();
    auto progress = std::make_shared<AFExtractProgressWindowController>(QStringLiteral("a.zip"), QStringLiteral("pc"), clock);
    auto *password = new AFExtractPasswordWindowController(QStringLiteral("b.zip"));
    QPointer<AFExtractPasswordWindowController> passwordAlive(password);
    // The rows run in order and depend on it: "progress again" reopens the window that the row
    // before it showed for the first time.
    const struct {
        const char *label;
        QWidget *window;
        std::function<void()> show;
        const char *focus; // the control that takes the keys, if any
    } cases[] = {
        {"password", password->window(), [&] { password->showWindowWithCompletion([](const QString &, bool) {}); },
         "passwordField"},
        {"progress", progress->window(), [&] { progress->showWindowWithCompletion([](bool) {}); }, nullptr},
        {"progress again", progress->window(), [&] { progress->showAgain(); }, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Gives the activation back to the other window, so that the change seen below can come
        // only from this row's show call.
        other.activateWindow();
        ASSERT_TRUE(tests::spinUntil([&] { return QApplication::activeWindow() == &other; }));
        c.show();
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_TRUE(c.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "kept above the main window";
        const QPoint screenCentre = c.window->screen()->availableGeometry().center();
        // QRect::center() works in whole pixels: a 440 wide window at x = 0 has its centre at 219,
        // not 220. Two pixels in all leave room for that rounding.
        EXPECT_LE((c.window->geometry().center() - screenCentre).manhattanLength(), 2);
        EXPECT_TRUE(tests::spinUntil([&] { return QApplication::activeWindow() == c.window; }));
        if (c.focus) {
            EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(c.window, c.focus));
        }
        // Hidden rather than closed, because closing would end the password controller while the
        // test still holds a plain pointer to it.
        c.window->hide();
    }
    // Finishes both controllers before the test returns; closing the password window is what lets
    // its controller go.
    progress->completeWithSuccess(true);
    password->window()->close();
    ASSERT_TRUE(tests::spinUntil([&] { return passwordAlive.isNull(); }));
}

// The real windows against the stand-in, the contents step observed.
class ObservedPresenter : public AFCloudExtractWindowPresenter {
public:
    // Notes the pick code and then passes the call on, so the real contents window still opens.
    void showFileSelectionWindow(const AFFileNodePtr &file, const QString &pickCode, SelectionCompletion completion) override
    {
        contents << pickCode;
        AFCloudExtractWindowPresenter::showFileSelectionWindow(file, pickCode, std::move(completion));
    }
    // Keeps the text and does not call the base class, so a toast is recorded without being shown.
    void showToast(const QString &text, double, int, bool) override { toasts << text; }
    QStringList contents;
    QStringList toasts;
};

// Cancels an extraction that is under way, checks that nothing follows from it, then starts the
// same archive again.
TEST(ExtractWindowsFlow, CancelledWindowLetsTheArchiveGo)
{
    tests::SignedInService service;
    ASSERT_TRUE(service.start());
    // One entry for each poll keeps this archive of three files unfinished long enough to be
    // cancelled midway.
    standin::extractStandin(service.service).setEntriesPerPoll(1);
    auto presenter = std::make_shared<ObservedPresenter>();
    auto clock = std::make_shared<AFExtractManualClock>();
    auto manager = std::make_shared<AFCloudExtractManager>(AFCloudExtractManager::Options{presenter, clock});
    const QByteArray bytes = standin::makeArchive(standin::ArchiveFormat::Zip,
                                                  {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b/c.txt"), "c"},
                                                   {QStringLiteral("d.txt"), "d"}});
    const QString id = standin::DownloadHost::of(service.service)->addFileWithContent(QStringLiteral("0"), QStringLiteral("s.zip"), bytes);
    auto file = std::make_shared<AFFileNode>();
    file->setFileID(id);
    file->setFileName(QStringLiteral("s.zip"));
    file->setPickCode(service.tree->entry(id)->pickCode);
    manager->startExtractProcess(file);
    // The progress window appears only after the service has answered, so the loop has to run.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->progressControllers().size() == 1; }));
    // The manager's list holds a more general type; the cast also proves that the real window was
    // made.
    auto window = std::dynamic_pointer_cast<AFExtractProgressWindowController>(manager->progressControllers().first());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->window()->isVisible());
    // The clock step triggers the status check, and the loop then delivers its answer.
    clock->advance(1.0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->progress() > 0; }));
    tests::screenshot(window->window(), QStringLiteral("extract_progress_live"));
    // Only the manager holds the window now: the click drops its last owner, and the controller
    // goes once the click is over.
    QPushButton *cancel = child<QPushButton>(window->window(), "cancelButton");
    std::weak_ptr<AFExtractProgressWindowController> gone = window;
    window.reset();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(manager->progressControllers().isEmpty());
    EXPECT_TRUE(manager->statusCheckTimers().isEmpty());
    // The controller may or may not outlive the click, and both are accepted. The strong pointer
    // taken here must end with this block, or the wait below could not succeed.
    if (const auto cancelled = gone.lock()) {
        EXPECT_FALSE(cancelled->isPolling());
        EXPECT_FALSE(cancelled->window()->isVisible());
    }
    ASSERT_TRUE(tests::spinUntil([&] { return gone.expired(); }));

    // Nothing opens on its own, and nothing is said.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds pass 20 seconds on the manual clock, enough for many checks, with 60 ms of
        // real time in each for an answer to come in.
        clock->advance(2.0);
        tests::spinFor(std::chrono::milliseconds(60));
    }
    EXPECT_TRUE(presenter->contents.isEmpty());
    EXPECT_TRUE(presenter->toasts.isEmpty());

    // The service may go on extracting; once it is done the next start opens the contents directly.
    standin::extractStandin(service.service).setEntriesPerPoll(1000);
    // With 1000 entries to a poll the three files are done at once, so no progress window is
    // needed this time.
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->contents.size() == 1; }));
    EXPECT_TRUE(manager->progressControllers().isEmpty());
    EXPECT_TRUE(presenter->toasts.isEmpty());
    // The contents window itself is open.
    QWidget *contents = nullptr;
    // The test has no pointer to the contents window, so it looks among the application's
    // top-level widgets; the visibility check skips one that is closed but not yet deleted.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("extractFileSelectionWindow") && widget->isVisible())
            contents = widget;
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->windowTitle(), QStringLiteral("s.zip"));
    contents->close();
}

} // namespace
