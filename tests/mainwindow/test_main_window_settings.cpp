// The in-window settings page: the stored values it shows, what it writes and posts, the version
// status, and the openers that reuse their windows.
#include "app/AFDataCenter.h"
#include "tests/mainwindow/main_window_fixture.h"
#include "tests/support/alert_answerer.h"

#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFSettingsPage.h"

#include "model/AFConstants.h"
#include "platform/standard_paths.h"
#include "platform/test_seams.h"
#include "platform/user_defaults.h"
#include "settings/AFUpgradeManager.h"
#include "settings/AFSettingsTestSeams.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace std::chrono_literals;

// Opens the settings page inside the main window, works its controls and compares three results:
// the text shown, the value in the user defaults and the notifications posted. An observer set up
// for each test gathers the posted records in one list, which the tests read in order and empty
// when they want to count afresh. The page takes its values when it is built, so a test stores
// them first, then makes the controller, and drops it before the next case. The application
// version, the settings singletons and the bundle path are shared by the process and are put back
// afterwards.
class MainWindowSettingsTest : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override
    {
        // The base comes first because the observer below is registered with the center it
        // provides.
        MainWindowTest::SetUp();
        AFSettingsTestSeams::resetSharedState();
        // The version is a global of the application and one test changes it; TearDown writes this
        // copy back.
        m_version = QCoreApplication::applicationVersion();
        m_token = center.addObserver(AFSettingsDidChangeNotification, nullptr, nullptr,
                                     [this](const platform::Notification &n) { posted << n.userInfo; });
    }

    void TearDown() override
    {
        // The observer's lambda holds this fixture, so it has to go before the fixture does.
        center.removeObserver(m_token);
        // Settings, chat and help windows are top-level widgets of their own and may still be on
        // screen when a test ends.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->hide();
        QCoreApplication::setApplicationVersion(m_version);
        AFSettingsTestSeams::resetSharedState();
        MainWindowTest::TearDown();
    }

    // A shown window with its settings page built and on show.
    AFMainWindowController *withSettingsPage(AFMainWindowController::Options options = {})
    {
        AFMainWindowController *controller = make(std::move(options));
        show(controller);
        // Index 5 puts the settings page in the place of the split view, and both halves of that
        // swap are tested below.
        controller->switchToTopNavModule(5);
        return controller;
    }

    // Matches on both the type and the object name and gives null when either differs, so a
    // renamed control shows up as a failed assertion where the caller tests the pointer.
    template <class T>
    static T *control(AFMainWindowController *controller, const char *name)
    {
        return controller->window()->findChild<T *>(QString::fromUtf8(name));
    }

    // One entry for each notification, oldest first. The observer only appends.
    QList<QVariantMap> posted;

private:
    QString m_version;
    quint64 m_token = 0;
};

TEST_F(MainWindowSettingsTest, TheStoredCountsAndFolderAreShown)
{
    struct Case {
        QVariant stored; // invalid: none stored
        const char *shown;
    };
    // The values 1 to 5 are accepted and the rest fall back to 3: 0 and -1 lie below the range, 6
    // just above it, while 1 and 5 are its two ends.
    const Case cases[] = {{QVariant(), "3"}, {0, "3"}, {6, "3"}, {-1, "3"}, {3, "3"}, {1, "1"}, {5, "5"}};
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // Written in every round, also when invalid, so that the value of the round before does
        // not stay behind.
        defaults.setObject(c.stored, AFMaxUploadTasks);
        defaults.setObject(c.stored, AFMaxDownloadTasks);
        AFMainWindowController *controller = withSettingsPage();
        QWidget *page = child(controller, "settingsPageContainer");
        ASSERT_TRUE(page && page->isVisibleTo(controller->window()));
        EXPECT_FALSE(child(controller, "splitView")->isVisibleTo(controller->window()));
        EXPECT_EQ(control<QComboBox>(controller, "uploadTasksPopUp")->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(control<QComboBox>(controller, "downloadTasksPopUp")->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(control<QComboBox>(controller, "uploadTasksPopUp")->count(), 5);
        EXPECT_EQ(control<QLineEdit>(controller, "downloadPathField")->text(), AFDataCenter::sharedDataCenter()->downloadPath())
            << "the folder the downloads go to";
        EXPECT_TRUE(posted.isEmpty()) << "nothing is written until the user picks";
        // Drops the window so that the next round builds a new page, which then reads the newly
        // stored counts.
        controllers.clear();
    }
}

TEST_F(MainWindowSettingsTest, ChoosingAFolderStoresAndPostsIt)
{
    const QString chosen = QDir(tests::TempHome::path()).filePath(QStringLiteral("下载到这里"));
    QDir().mkpath(chosen);
    QString startedIn = QStringLiteral("unset");
    AFMainWindowController::Options options;
    bool cancel = true;
    // Stands in for the folder panel and answers before it returns; an empty string means
    // cancelled. It refers to the locals of this test, so changing "cancel" between clicks changes
    // the next answer.
    options.chooseFolder = [&](QWidget *, const QString &start, std::function<void(const QString &)> done) {
        startedIn = start;
        done(cancel ? QString() : chosen);
    };
    AFMainWindowController *controller = withSettingsPage(std::move(options));
    auto *button = control<QPushButton>(controller, "selectFolderButton");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_TRUE(posted.isEmpty()) << "a cancelled panel posts nothing";
    cancel = false;
    button->click();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("AFDefaultDownloadPath")), chosen);
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->downloadPath(), chosen) << "the downloads go there from now on";
    EXPECT_EQ(control<QLineEdit>(controller, "downloadPathField")->text(), chosen);
    // Choosing a folder posts the full set of settings. No counts were stored, so both appear as
    // the default 3.
    const QVariantMap expected{{QStringLiteral("downloadPath"), chosen},
                               {QStringLiteral("useDefaultLocation"), false},
                               {QStringLiteral("maxUploadTasks"), 3},
                               {QStringLiteral("maxDownloadTasks"), 3}};
    EXPECT_EQ(posted.first(), expected);
    button->click();
    EXPECT_EQ(startedIn, chosen) << "the panel starts in the folder shown";
}

TEST_F(MainWindowSettingsTest, ChangingTheCountsStoresAndPosts)
{
    AFMainWindowController *controller = withSettingsPage();
    auto *upload = control<QComboBox>(controller, "uploadTasksPopUp");
    auto *download = control<QComboBox>(controller, "downloadTasksPopUp");
    ASSERT_TRUE(upload && download);
    auto &defaults = platform::UserDefaults::standardUserDefaults();

    upload->setCurrentText(QStringLiteral("2"));
    // Qt sends activated() for a choice made by the user and not for setCurrentText(), so the test
    // has to send it by hand.
    emit upload->activated(upload->currentIndex());
    EXPECT_EQ(defaults.integerForKey(AFMaxUploadTasks), 2);
    // The upload count posts twice: first the full set, then a record with the new count alone.
    // The download count below posts just once.
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.at(0), (QVariantMap{{QStringLiteral("downloadPath"), QStringLiteral("")},
                                         {QStringLiteral("useDefaultLocation"), false},
                                         {QStringLiteral("maxUploadTasks"), 2},
                                         {QStringLiteral("maxDownloadTasks"), 3}}));
    EXPECT_EQ(posted.at(1), (QVariantMap{{QStringLiteral("maxUploadTasks"), 2}}));

    posted.clear();
    download->setCurrentText(QStringLiteral("4"));
    emit download->activated(download->currentIndex());
    EXPECT_EQ(defaults.integerForKey(AFMaxDownloadTasks), 4);
    ASSERT_EQ(posted.size(), 1);
    // The upload count chosen earlier is still 2 here, so the record is built from the current
    // state of both settings.
    EXPECT_EQ(posted.first().value(QStringLiteral("maxUploadTasks")).toLongLong(), 2);
    EXPECT_EQ(posted.first().value(QStringLiteral("maxDownloadTasks")).toLongLong(), 4);
}

TEST_F(MainWindowSettingsTest, TheVersionStatusReachesTheButton)
{
    // A fixed version makes the cases predictable: 2.1.0 is newer than 2.0.9, and the version text
    // at the end starts with it.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.9"));
    struct Case {
        const char *name;
        QByteArray reply; // empty: no version record
        const char *title;
        bool dot;
        bool hasNewVersion;
    };
    const Case cases[] = {
        {"a newer release", R"({"state":true,"data":{"version_code":"2.1.0"}})", "有新版本", true, true},
        {"no record", QByteArray(), "检测升级", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFSettingsTestSeams::resetSharedState();
        // Hands the reply straight to the manager, without the network. With an empty reply the
        // step is left out and the manager stays as the reset left it.
        if (!c.reply.isEmpty())
            AFUpgradeManager::sharedManager()->handleCheckReply(c.reply, std::nullopt, {});
        AFMainWindowController *controller = withSettingsPage();
        auto *button = control<QPushButton>(controller, "checkUpdateButton");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QStringLiteral("检查更新")) << "the status waits for its turn";
        QWidget *dot = button->findChild<QWidget *>(QStringLiteral("redDot"));
        ASSERT_TRUE(dot);
        EXPECT_FALSE(dot->isVisibleTo(button));
        // Called directly so that the test need not wait for the page's own turn; the old title
        // and the hidden dot were verified just before.
        controller->page<AFSettingsPage>().loadVersionStatusFromCache();
        EXPECT_EQ(button->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(dot->isVisibleTo(button), c.dot);
        EXPECT_EQ(controller->page<AFSettingsPage>().hasNewVersion(), c.hasNewVersion);
        controllers.clear();
    }
    // The version text carries the bundle's build number ("1" without a version record).
    QTemporaryDir bundle;
    ASSERT_TRUE(QDir().mkpath(bundle.path() + "/Resources"));
    platform::test_seams::setMainBundlePath(bundle.path());
    // The order matters: the empty case has to run while the bundle has no Info.plist, because the
    // second case writes one.
    for (const char *build : {"", "417"}) {
        SCOPED_TRACE(build);
        if (*build) {
            // The file object ends with this block and is closed by that, so the record is
            // complete on disk before the controller below reads it.
            QFile record(bundle.path() + "/Resources/Info.plist");
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            record.write(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                           "<key>CFBundleVersion</key><string>") + build + "</string></dict></plist>");
        }
        AFMainWindowController *controller = withSettingsPage();
        const auto *version = controller->window()->findChild<QLabel *>(QStringLiteral("versionText"));
        ASSERT_TRUE(version);
        EXPECT_EQ(version->text(), QStringLiteral("v2.0.9 (%1)").arg(*build ? QString::fromUtf8(build) : QStringLiteral("1")));
        controllers.clear();
    }
    // The temporary folder is deleted when the test ends, so the path must not stay set for later
    // tests.
    platform::test_seams::setMainBundlePath({});
}

TEST_F(MainWindowSettingsTest, TheOpenersReuseTheirWindowsAndLeaveThePage)
{
    // Nobody is signed in: the chat opener's "未登录" alert is answered each time.
    tests::AlertAnswerer answerer;
    AFMainWindowController *controller = withSettingsPage();
    controller->showSettingsPage();
    controller->showSettingsPage();
    controller->showChatPage();
    controller->showChatPage();
    // The button handler and the direct call must lead to the same help window, so one of each is
    // used.
    controller->helpButtonClicked(nullptr);
    controller->showHelpPage();
    for (const char *name : {"SettingsWindow", "ChatWindow", "HelpWindow"}) {
        SCOPED_TRACE(name);
        int made = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            made += w->objectName() == QLatin1String(name) ? 1 : 0;
        EXPECT_EQ(made, 1);
    }
    EXPECT_TRUE(child(controller, "settingsPageContainer")->isVisibleTo(controller->window()))
        << "the settings window leaves the page as it was";
    // One alert for each of the two showChatPage() calls: the second call asks for the session
    // again although the window exists.
    EXPECT_EQ(answerer.shown.filter(QStringLiteral("未登录")).size(), 2);
}

// "偏好设置..." (the application menu and the transfer page's gear) shows the same settings window
// as the sidebar's item, without touching the sidebar's selection.
TEST_F(MainWindowSettingsTest, PreferencesOpenTheOneSettingsWindow)
{
    AFMainWindowController *controller = make();
    show(controller);
    // Searches afresh on each call, so a second window made by a later call would be found.
    auto settingsWindows = [] {
        QList<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("SettingsWindow"))
                found << w;
        return found;
    };
    ASSERT_TRUE(settingsWindows().isEmpty());
    controller->showPreferences();
    ASSERT_EQ(settingsWindows().size(), 1);
    QWidget *window = settingsWindows().first();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("偏好设置"));
    // Closing must leave the widget alive, since the next call is expected to bring back this very
    // pointer.
    window->close();
    controller->showPreferences();
    controller->showSettingsPage();
    // Comparing the whole list proves two things at once: there is one window, and it is the first
    // one.
    EXPECT_EQ(settingsWindows(), QList<QWidget *>{window});
    EXPECT_TRUE(window->isVisible());
}

} // namespace
