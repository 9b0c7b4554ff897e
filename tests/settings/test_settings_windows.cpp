// The small settings windows: the preferences window, the advanced settings window, the About
// window and the rules they read the preferences by.
#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"
#include "platform/user_defaults.h"
#include "settings/AFTransferSettings.h"
#include "settings/windows/AFAboutWindowController.h"
#include "settings/windows/AFAdvancedSettingsWindowController.h"
#include "settings/windows/AFSettingsWindowController.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_home.h"
#include "transfer/AFTransferManager.h"
#include "upload/AFUploadManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The tests prepare and inspect the same shared store that the windows and the data center read,
// so a value left by one table row is seen by the next unless it is removed.
platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }

// The folder the downloads go to (the data center's), stored anew for a test.
QString usedDownloadFolder()
{
    // The folder is never created; only its path is compared. It goes under
    // AFUserDefaultsKeyDownloadPath, not AFDefaultDownloadPath, because the settings fall back to
    // the first key when the second is not stored.
    const QString folder = QStringLiteral("/data/where/downloads/go");
    defaults().setString(folder, AFUserDefaultsKeyDownloadPath);
    return folder;
}

// Every AFSettingsDidChangeNotification and AFFilesPerPageDidChangeNotification posted while it
// lives, with what the preferences held at that moment.
struct PostRecorder {
    struct Post {
        QString name;
        // Kept for comparing identity only; it is never dereferenced.
        const void *object = nullptr;
        QVariantMap userInfo;
        QVariantMap storedThen;
    };
    QList<Post> posts;
    // The observers capture this, so they must not outlive the recorder. Holding their guards as
    // members ties the two lifetimes together, and for the same reason a recorder must not be
    // copied.
    platform::ObserverGuard settings;
    platform::ObserverGuard pageSize;

    PostRecorder()
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        auto record = [this](const platform::Notification &n) {
            // The preferences are copied inside the observer, at the moment of posting. A window
            // that posted first and wrote afterwards would leave the old values in storedThen.
            posts << Post{n.name, n.object, n.userInfo, defaults().dictionaryRepresentation()};
        };
        // No sender filter is set: the preferences window posts with itself as the object, the
        // advanced window with none, and both have to reach the recorder.
        settings = platform::ObserverGuard(center, center.addObserver(AFSettingsDidChangeNotification, nullptr, nullptr, record));
        pageSize = platform::ObserverGuard(center, center.addObserver(AFFilesPerPageDidChangeNotification, nullptr, nullptr, record));
    }
};

// Answers the next open panel as the user would, and remembers what it was asked.
struct PanelAnswer {
    // Cancel is the starting answer, so a test that sets nothing leaves the preferences as they
    // are.
    int response = platform::ui::ModalResponseCancel;
    QString folder;
    int shown = 0;
    platform::ui::OpenPanel::Options options;
    QWidget *sheetParent = nullptr;

    PanelAnswer()
    {
        // The panel is finished inside the presenter, so the answer is given while the browse
        // action is still running. A test must therefore set response and folder before it
        // triggers the chooser, and can check the results right after.
        platform::ui::open_panel_seam::setPresenter([this](platform::ui::OpenPanel *panel) {
            ++shown;
            options = panel->options();
            sheetParent = panel->sheetParent();
            // A URL is handed over only with OK; a cancelled panel returns an empty list whatever
            // folder holds.
            panel->finish(response, response == platform::ui::ModalResponseOK ? QList<QUrl>{QUrl::fromLocalFile(folder)}
                                                                               : QList<QUrl>{});
        });
    }
    // The presenter captures this and is installed globally, so it has to be taken out before the
    // object goes away.
    ~PanelAnswer() { platform::ui::open_panel_seam::setPresenter({}); }
};

// Creates the folder under the test's temporary home. A folder that is already there is no error
// for mkpath.
QString makeFolder(const QString &name)
{
    const QString path = QDir(tests::TempHome::path()).filePath(name);
    QDir().mkpath(path);
    return path;
}

// Finds a widget at any depth by its object name and type, which makes those names something the
// windows must keep. A miss is logged with the name, and null is returned, since EXPECT does not
// end the test.
template <typename T> T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Chooses a pop-up item as the user would (the activation runs the action).
void choose(QComboBox *popUp, const QString &text)
{
    const int index = popUp->findText(text);
    // findText gives -1 for a text that is not in the list. ASSERT leaves only this function, so
    // the caller goes on, with the failure recorded and no action run.
    ASSERT_GE(index, 0);
    popUp->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt keeps for choices made by the user.
    // Without this line the item would change but the window's action would not run.
    emit popUp->activated(index);
}

} // namespace

// ---- The preference rules ------------------------------------------------------------------------

TEST(TransferSettingsRules, LoadTable)
{
    // One set of stored preferences and the settings that load must make of it.
    struct Row {
        const char *label;
        QVariantMap stored;
        QString path; // empty: the folder the downloads go to
        bool useDefault;
        qint64 upload;
        qint64 download;
    };
    const QString kept = QStringLiteral("/data/elsewhere");
    const QString used = usedDownloadFolder();
    // A count outside the range is replaced by 3, not moved to the nearest limit: 9, 0 and -1 all
    // load as 3, while 1 and 5 are kept. The flag counts as false when stored as false or as the
    // number 0, but the text "NO" is not taken as a flag and leaves the default, true. A stored
    // folder is returned even when it does not exist.
    const Row rows[] = {
        {"nothing stored", {}, {}, true, 3, 3},
        {"flag false", {{AFUseDefaultDownloadLocation, false}}, {}, false, 3, 3},
        {"flag 0 as a number", {{AFUseDefaultDownloadLocation, 0}}, {}, false, 3, 3},
        {"flag a text", {{AFUseDefaultDownloadLocation, QStringLiteral("NO")}}, {}, true, 3, 3},
        {"counts in range", {{AFMaxUploadTasks, 1}, {AFMaxDownloadTasks, 5}}, {}, true, 1, 5},
        {"download 9", {{AFMaxDownloadTasks, 9}}, {}, true, 3, 3},
        {"upload 0", {{AFMaxUploadTasks, 0}}, {}, true, 3, 3},
        {"download -1", {{AFMaxDownloadTasks, -1}}, {}, true, 3, 3},
        {"a folder that does not exist", {{AFDefaultDownloadPath, kept}}, kept, true, 3, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // The four keys are cleared first because setObjects adds to what is stored; otherwise the
        // count of one row would still be there in the next.
        for (const QString &key : {AFUseDefaultDownloadLocation, AFMaxUploadTasks, AFMaxDownloadTasks, AFDefaultDownloadPath})
            defaults().removeObject(key);
        defaults().setObjects(row.stored);
        // Taken after the row is stored and before load runs, so any difference later comes from
        // load itself.
        const QVariantMap before = defaults().dictionaryRepresentation();
        const AFTransferSettings loaded = AFTransferSettings::load(defaults());
        EXPECT_EQ(loaded.downloadPath, row.path.isEmpty() ? used : row.path);
        EXPECT_EQ(loaded.useDefaultLocation, row.useDefault);
        EXPECT_EQ(loaded.maxUploadTasks, row.upload);
        EXPECT_EQ(loaded.maxDownloadTasks, row.download);
        EXPECT_EQ(defaults().dictionaryRepresentation(), before); // nothing corrected is written back
    }
    // Nothing stored anywhere: the data center's default folder.
    defaults().removeObject(AFDefaultDownloadPath);
    // Both keys have to go. With this one still stored, load would return the folder the downloads
    // go to and never reach the default.
    defaults().removeObject(AFUserDefaultsKeyDownloadPath);
    EXPECT_EQ(AFTransferSettings::load(defaults()).downloadPath, AFDataCenter::defaultDownloadPath());
    // The expected path is built from the platform's downloads folder, so it holds under whatever
    // home the test runs in.
    EXPECT_EQ(AFDataCenter::defaultDownloadPath(), QDir(platform::downloadsDirectory()).filePath(QStringLiteral("Halvern下载")));
}

TEST(TransferSettingsRules, PayloadHoldsExactlyTheFourValues)
{
    AFTransferSettings values;
    // A null path is used on purpose: the payload has to turn it into an empty text that is not
    // null.
    values.downloadPath = QString();
    values.useDefaultLocation = false;
    values.maxUploadTasks = 5;
    values.maxDownloadTasks = 2;
    const QVariantMap info = values.changeUserInfo();
    // A QVariantMap lists its keys in sorted order, so the expected names are alphabetical.
    // Comparing the full list also catches a key too many.
    EXPECT_EQ(info.keys(), (QStringList{QStringLiteral("downloadPath"), QStringLiteral("maxDownloadTasks"),
                                        QStringLiteral("maxUploadTasks"), QStringLiteral("useDefaultLocation")}));
    EXPECT_EQ(info.value(QStringLiteral("downloadPath")).toString(), QString(""));
    // Needed next to the comparison above, because Qt treats a null and an empty QString as equal.
    EXPECT_FALSE(info.value(QStringLiteral("downloadPath")).toString().isNull());
    EXPECT_EQ(info.value(QStringLiteral("useDefaultLocation")).toBool(), false);
    EXPECT_EQ(info.value(QStringLiteral("maxUploadTasks")).toLongLong(), 5);
    EXPECT_EQ(info.value(QStringLiteral("maxDownloadTasks")).toLongLong(), 2);
}

// The two maps undo each other for the four offered sizes: 100 gives segment 2, and segment 2
// gives 100. Anything else falls to the second choice, so 77 gives segment 1, which maps back to
// 50 and not to 77.
TEST(TransferSettingsRules, PageSizeMap)
{
    struct Row {
        qint64 stored;
        int segment;
    };
    // Zero and negative sizes are treated like any other unknown size.
    for (const Row &row : {Row{30, 0}, Row{50, 1}, Row{100, 2}, Row{1000, 3}, Row{77, 1}, Row{0, 1}, Row{-30, 1}}) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(AFPageSizeChoices::segmentForPageSize(row.stored), row.segment);
    }
    struct Back {
        int segment;
        qint64 size;
    };
    // -1 is what a control without a selection reports, and 4 is one past the last segment; both
    // give 50.
    for (const Back &row : {Back{0, 30}, Back{1, 50}, Back{2, 100}, Back{3, 1000}, Back{-1, 50}, Back{4, 50}}) {
        SCOPED_TRACE(row.segment);
        EXPECT_EQ(AFPageSizeChoices::pageSizeForSegment(row.segment), row.size);
    }
}

// ---- The preferences window ----------------------------------------------------------------------

TEST(SettingsWindow, LoadTableShowsTheRulesAndWritesNothing)
{
    struct Row {
        const char *label;
        QVariantMap stored;
        bool boxOn;
        QString upload;
        QString download;
    };
    // The last two rows but one show that each count is judged on its own: with download 0 and
    // upload 5, the upload count keeps its 5 while download shows 3.
    const Row rows[] = {
        {"empty preferences", {}, true, QStringLiteral("3"), QStringLiteral("3")},
        {"flag stored false", {{AFUseDefaultDownloadLocation, false}}, false, QStringLiteral("3"), QStringLiteral("3")},
        {"download 9", {{AFMaxDownloadTasks, 9}}, true, QStringLiteral("3"), QStringLiteral("3")},
        {"download 0, upload 5", {{AFMaxDownloadTasks, 0}, {AFMaxUploadTasks, 5}}, true, QStringLiteral("5"), QStringLiteral("3")},
        {"download -1", {{AFMaxDownloadTasks, -1}}, true, QStringLiteral("3"), QStringLiteral("3")},
    };
    const QString used = usedDownloadFolder();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        for (const QString &key : {AFUseDefaultDownloadLocation, AFMaxUploadTasks, AFMaxDownloadTasks, AFDefaultDownloadPath})
            defaults().removeObject(key);
        defaults().setObjects(row.stored);
        defaults().synchronize();
        // The snapshot and the recorder both come before the controller is made, so a write or a
        // posting from its constructor is noticed as well as one from showWindow.
        const QVariantMap before = defaults().dictionaryRepresentation();
        PostRecorder recorder;
        AFSettingsWindowController controller;
        controller.showWindow(nullptr);
        QWidget *window = controller.window();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("偏好设置"));
        EXPECT_EQ(window->size(), QSize(500, 320));
        auto *field = child<QLineEdit>(window, "downloadLocationTextField");
        auto *browse = child<QPushButton>(window, "browseButton");
        auto *box = child<QCheckBox>(window, "useDefaultLocationCheckBox");
        EXPECT_EQ(field->text(), used) << "the folder the downloads go to";
        EXPECT_EQ(box->isChecked(), row.boxOn);
        // While the default location is in use, neither the field nor the browse button may be
        // used; both become available only with the box off.
        EXPECT_EQ(field->isEnabled(), !row.boxOn);
        EXPECT_EQ(browse->isEnabled(), !row.boxOn);
        EXPECT_EQ(child<QComboBox>(window, "maxUploadTasksPopUpButton")->currentText(), row.upload);
        EXPECT_EQ(child<QComboBox>(window, "maxDownloadTasksPopUpButton")->currentText(), row.download);
        // The controller's own value has to agree with the pop-up, so a stored 9 must read as 3
        // here too and not only on screen.
        EXPECT_EQ(controller.maxDownloadTasks(), row.download.toLongLong());
        // The window shows corrected values but leaves the stored ones alone: after showing 3 for
        // a stored 9, the preferences still hold 9.
        EXPECT_EQ(defaults().dictionaryRepresentation(), before);
        EXPECT_TRUE(recorder.posts.isEmpty());
    }
}

TEST(SettingsWindow, ControlsSitWhereTheLayoutPutsThem)
{
    AFSettingsWindowController controller;
    controller.showWindow(nullptr);
    QWidget *window = controller.window();
    tests::screenshot(window, QStringLiteral("settings_window"));
    QLabel *title = nullptr;
    QLabel *hint = nullptr;
    // These two labels are found by their text, as the test has no object name to look them up by.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("下载设置"))
            title = label;
        if (label->text() == QStringLiteral("提示：增加同时传输数可能会影响传输速度"))
            hint = label;
    }
    // Stops here if either label is missing, since the lines below read through both pointers.
    ASSERT_TRUE(title && hint);
    EXPECT_EQ(title->geometry().topLeft(), QPoint(20, 20));
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    auto *field = child<QLineEdit>(window, "downloadLocationTextField");
    auto *browse = child<QPushButton>(window, "browseButton");
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge. The
    // button ends at 480, which leaves a margin of 20 in the 500 wide window.
    EXPECT_EQ(browse->geometry().right() + 1, 500 - 20);
    EXPECT_EQ(browse->width(), 100);
    // With the button 100 wide and ending at 480, it starts at 380 and the field ends at 370, a
    // gap of 10.
    EXPECT_EQ(field->geometry().right() + 1, browse->x() - 10);
    // A margin of 20, a caption column of 80 and a gap of 10 put the field at 110; the check box
    // below lines up with it.
    EXPECT_EQ(field->x(), 20 + 80 + 10);
    EXPECT_EQ(child<QCheckBox>(window, "useDefaultLocationCheckBox")->x(), field->x());
    EXPECT_EQ(child<QComboBox>(window, "maxUploadTasksPopUpButton")->width(), 80);
    // The hint is only held inside the window and its margin, because its width depends on the
    // font in use.
    EXPECT_LE(hint->geometry().right() + 1, 500 - 20);
    EXPECT_LE(hint->geometry().bottom(), 320);
}

// Each row stores preferences, opens the window, performs one user action and then checks three
// things: what reached the file, what was posted, and what an observer could already read at that
// moment. Rows with no posting must leave the preferences exactly as they were.
TEST(SettingsWindow, ActionTableWritesThenPostsTheFourValues)
{
    // This folder has to exist, because the chooser's answer is accepted only when a file can be
    // written in it.
    const QString chosen = makeFolder(QStringLiteral("Chosen"));
    const QString defaultFolder = AFDataCenter::defaultDownloadPath();
    const QString used = usedDownloadFolder();
    struct Row {
        const char *label;
        QVariantMap stored;
        std::function<void(AFSettingsWindowController &, QWidget *, PanelAnswer &)> act;
        int posts;
        // Only the keys named here are compared, so a row lists what its action is about and may
        // leave the others out.
        QVariantMap written;   // keys and values expected in the preferences afterwards
        QVariantMap payload;   // the one posting's user information
    };
    // In the first row the box starts off, with both folder keys holding the chosen folder. The
    // click turns it on, so both keys must change to the default folder. The payload still carries
    // all four values: the stored download count 4, and 3 for the upload count that was never
    // stored.
    const Row rows[] = {
        {"box on replaces the folder by the default one, where the downloads go again",
         {{AFUseDefaultDownloadLocation, false}, {AFDefaultDownloadPath, chosen}, {AFUserDefaultsKeyDownloadPath, chosen},
          {AFMaxDownloadTasks, 4}},
         [](AFSettingsWindowController &, QWidget *w, PanelAnswer &) { child<QCheckBox>(w, "useDefaultLocationCheckBox")->click(); },
         1,
         {{AFDefaultDownloadPath, defaultFolder}, {AFUseDefaultDownloadLocation, true}, {AFUserDefaultsKeyDownloadPath, defaultFolder}},
         {{QStringLiteral("downloadPath"), defaultFolder}, {QStringLiteral("useDefaultLocation"), true},
          {QStringLiteral("maxUploadTasks"), 3}, {QStringLiteral("maxDownloadTasks"), 4}}},
        {"box off keeps the folder",
         {{AFDefaultDownloadPath, chosen}},
         [](AFSettingsWindowController &, QWidget *w, PanelAnswer &) { child<QCheckBox>(w, "useDefaultLocationCheckBox")->click(); },
         1,
         {{AFDefaultDownloadPath, chosen}, {AFUseDefaultDownloadLocation, false}, {AFUserDefaultsKeyDownloadPath, chosen}},
         {{QStringLiteral("downloadPath"), chosen}, {QStringLiteral("useDefaultLocation"), false},
          {QStringLiteral("maxUploadTasks"), 3}, {QStringLiteral("maxDownloadTasks"), 3}}},
        {"upload 5 carries the download count",
         {{AFMaxDownloadTasks, 2}},
         [](AFSettingsWindowController &, QWidget *w, PanelAnswer &) {
             // Only the upload count is chosen, yet the download count 2 must come through
             // unchanged in the preferences and the payload.
             choose(child<QComboBox>(w, "maxUploadTasksPopUpButton"), QStringLiteral("5"));
         },
         1,
         {{AFMaxUploadTasks, 5}, {AFMaxDownloadTasks, 2}},
         {{QStringLiteral("downloadPath"), used}, {QStringLiteral("useDefaultLocation"), true},
          {QStringLiteral("maxUploadTasks"), 5}, {QStringLiteral("maxDownloadTasks"), 2}}},
        {"download 1",
         {},
         [](AFSettingsWindowController &, QWidget *w, PanelAnswer &) {
             choose(child<QComboBox>(w, "maxDownloadTasksPopUpButton"), QStringLiteral("1"));
         },
         1,
         {{AFMaxDownloadTasks, 1}},
         {{QStringLiteral("downloadPath"), used}, {QStringLiteral("useDefaultLocation"), true},
          {QStringLiteral("maxUploadTasks"), 3}, {QStringLiteral("maxDownloadTasks"), 1}}},
        {"chooser OK writes the folder, where the downloads go from then on",
         {{AFUseDefaultDownloadLocation, false}},
         [chosen](AFSettingsWindowController &c, QWidget *, PanelAnswer &panel) {
             // The answer is set before the call because the presenter gives it during
             // browseButtonClicked.
             panel.response = platform::ui::ModalResponseOK;
             panel.folder = chosen;
             c.browseButtonClicked();
             // The check that the folder takes files leaves nothing in it.
             EXPECT_TRUE(QDir(chosen).entryList({QStringLiteral(".halvern-write-check-*")}, QDir::Files | QDir::Hidden).isEmpty());
         },
         1,
         {{AFDefaultDownloadPath, chosen}, {AFUseDefaultDownloadLocation, false}, {AFUserDefaultsKeyDownloadPath, chosen}},
         {{QStringLiteral("downloadPath"), chosen}, {QStringLiteral("useDefaultLocation"), false},
          {QStringLiteral("maxUploadTasks"), 3}, {QStringLiteral("maxDownloadTasks"), 3}}},
        {"chooser OK on a folder that takes no file, or on a file, says so and changes nothing",
         {{AFUseDefaultDownloadLocation, false}},
         [chosen](AFSettingsWindowController &c, QWidget *, PanelAnswer &panel) {
             // The file serves as the second refused path: it exists but is not a folder.
             QFile file(chosen + QStringLiteral("/note.txt"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             // /proc is a folder in which Linux lets nobody create files, not even root, so the
             // refusal does not depend on the account running the test.
             for (const QString &refused : {QStringLiteral("/proc"), file.fileName()}) {
                 // A new answerer for each path keeps the list to one alert. Its entry joins the
                 // title and the text with a bar.
                 tests::AlertAnswerer alerts;
                 panel.response = platform::ui::ModalResponseOK;
                 panel.folder = refused;
                 c.browseButtonClicked();
                 EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("无法使用此文件夹|“%1”中不能写入文件，请选择其他文件夹。").arg(refused)});
             }
         },
         0,
         {{AFUseDefaultDownloadLocation, false}},
         {}},
        {"chooser cancelled changes nothing",
         {{AFUseDefaultDownloadLocation, false}},
         [](AFSettingsWindowController &c, QWidget *, PanelAnswer &panel) {
             panel.response = platform::ui::ModalResponseCancel;
             c.browseButtonClicked();
         },
         0,
         {{AFUseDefaultDownloadLocation, false}},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Clears what the previous row or test left, so that a key missing from the row really is
        // missing from the store.
        for (const QString &key : {AFUseDefaultDownloadLocation, AFMaxUploadTasks, AFMaxDownloadTasks, AFDefaultDownloadPath})
            defaults().removeObject(key);
        // Has to come before the row's own values: the first row stores a different folder under
        // this same key, and the other order would overwrite it.
        usedDownloadFolder();
        defaults().setObjects(row.stored);
        defaults().synchronize();
        AFSettingsWindowController controller;
        controller.showWindow(nullptr);
        // Taken after the window is shown, so the comparison for rows without a posting covers the
        // action alone. The recorder starts here for the same reason.
        const QVariantMap before = defaults().dictionaryRepresentation();
        PostRecorder recorder;
        PanelAnswer panel;
        row.act(controller, controller.window(), panel);
        // The count has to be exact and is asserted, because first() below needs an element and a
        // second posting for one action would be wrong.
        ASSERT_EQ(recorder.posts.size(), row.posts);
        // What the preferences file holds after the action, read back from disk.
        platform::UserDefaults reread(defaults().filePath());
        for (auto it = row.written.begin(); it != row.written.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // Read through a separate object opened on the same file, so a value held only in
            // memory does not pass.
            EXPECT_EQ(reread.objectForKey(it.key()), it.value());
        }
        // These rows have no posting to examine, so the whole store is compared instead and the
        // rest is skipped.
        if (row.posts == 0) {
            EXPECT_EQ(defaults().dictionaryRepresentation(), before);
            continue;
        }
        const PostRecorder::Post &post = recorder.posts.first();
        EXPECT_EQ(post.name, AFSettingsDidChangeNotification);
        // The posting names the window controller as its object.
        EXPECT_EQ(post.object, &controller);
        // Together with the loop below, this proves that the payload holds the four expected
        // values and nothing more.
        EXPECT_EQ(post.userInfo.size(), 4);
        for (auto it = row.payload.begin(); it != row.payload.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // Compared as text so that the integer type does not matter: 3 in the table and a
            // 64-bit 3 in the payload both read as "3".
            EXPECT_EQ(post.userInfo.value(it.key()).toString(), it.value().toString());
        }
        // An observer reading the preferences at the posting already sees the new values.
        for (auto it = row.written.begin(); it != row.written.end(); ++it)
            EXPECT_EQ(post.storedThen.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(SettingsWindow, ChooserIsASheetThatOpensAtTheStoredFolderWhenItExists)
{
    const QString existing = makeFolder(QStringLiteral("Existing"));
    // Only the path is built here; the folder is never created.
    const QString gone = QDir(tests::TempHome::path()).filePath(QStringLiteral("Gone"));
    struct Row {
        QString stored;
        QString startsAt;
    };
    // An existing folder becomes the chooser's starting point. For a missing one no directory is
    // set, so the option stays empty although the field still shows the stored path.
    for (const Row &row : {Row{existing, existing}, Row{gone, QString()}}) {
        SCOPED_TRACE(row.stored.toStdString());
        // The flag has to be false, since a disabled browse button ignores click() and the panel
        // would never appear.
        defaults().setObjects({{AFDefaultDownloadPath, row.stored}, {AFUseDefaultDownloadLocation, false}});
        AFSettingsWindowController controller;
        controller.showWindow(nullptr);
        // A folder that no longer exists is still shown.
        EXPECT_EQ(child<QLineEdit>(controller.window(), "downloadLocationTextField")->text(), row.stored);
        PanelAnswer panel;
        child<QPushButton>(controller.window(), "browseButton")->click();
        // Asserted because the options below mean something only if a panel was shown.
        ASSERT_EQ(panel.shown, 1);
        // A sheet parent is what makes the chooser a sheet on this window and not a panel of its
        // own.
        EXPECT_EQ(panel.sheetParent, controller.window());
        EXPECT_EQ(panel.options.prompt, QStringLiteral("选择"));
        EXPECT_EQ(panel.options.message, QStringLiteral("请选择默认下载位置"));
        EXPECT_TRUE(panel.options.canChooseDirectories);
        // Folders only, and one at a time, as the result becomes a single download location.
        EXPECT_FALSE(panel.options.canChooseFiles);
        EXPECT_FALSE(panel.options.allowsMultipleSelection);
        EXPECT_TRUE(panel.options.canCreateDirectories);
        EXPECT_EQ(panel.options.directory, row.startsAt);
    }
}

// Closing hides the window but keeps it, so the controls would still show the old values unless
// showWindow loaded the preferences again.
TEST(SettingsWindow, ShowingAgainReloadsWhatChangedMeanwhile)
{
    AFSettingsWindowController controller;
    controller.showWindow(nullptr);
    QWidget *window = controller.window();
    window->close();
    // Written straight to the store while the window is closed; the window can learn of it only by
    // reading again.
    defaults().setInteger(5, AFMaxDownloadTasks);
    defaults().setBool(false, AFUseDefaultDownloadLocation);
    controller.showWindow(nullptr);
    // The same widget comes back, so pointers taken before the close stay valid.
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(child<QComboBox>(window, "maxDownloadTasksPopUpButton")->currentText(), QStringLiteral("5"));
    EXPECT_TRUE(child<QPushButton>(window, "browseButton")->isEnabled());
}

TEST(SettingsWindow, SaveSettingsWritesAllFourAndPostsOnce)
{
    // With no folder stored under this key, the field shows the fallback folder. Saving must then
    // write that shown folder under the key, as the check below expects.
    defaults().removeObject(AFDefaultDownloadPath);
    const QString used = usedDownloadFolder();
    AFSettingsWindowController controller;
    controller.showWindow(nullptr);
    // The pop-ups are changed without the activated signal, so nothing has been stored yet. The
    // new counts can reach the preferences only if saveSettings reads all the controls.
    child<QComboBox>(controller.window(), "maxUploadTasksPopUpButton")->setCurrentIndex(1);   // 2, no action
    child<QComboBox>(controller.window(), "maxDownloadTasksPopUpButton")->setCurrentIndex(3); // 4, no action
    PostRecorder recorder;
    controller.saveSettings();
    // One save gives one posting, though four values are written.
    ASSERT_EQ(recorder.posts.size(), 1);
    EXPECT_EQ(defaults().objectForKey(AFDefaultDownloadPath).toString(), used);
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->downloadPath(), used);
    EXPECT_EQ(defaults().objectForKey(AFUseDefaultDownloadLocation), QVariant(true));
    EXPECT_EQ(defaults().integerForKey(AFMaxUploadTasks), 2);
    EXPECT_EQ(defaults().integerForKey(AFMaxDownloadTasks), 4);
    EXPECT_EQ(recorder.posts.first().userInfo.value(QStringLiteral("maxUploadTasks")).toLongLong(), 2);
    EXPECT_EQ(recorder.posts.first().userInfo.value(QStringLiteral("maxDownloadTasks")).toLongLong(), 4);
}

// The transfer engines take their counts from the window's posting through their own observers.
TEST(SettingsWindow, EnginesPickUpTheNewCounts)
{
    // Both managers are fetched before the window posts anything; an engine created later would
    // have no observer in place to hear the change.
    auto downloads = AFTransferManager::sharedManager();
    auto uploads = AFUploadManager::sharedManager();
    // Makes sure the width starts at 3, so that reaching 1 below is a real change.
    ASSERT_EQ(downloads->operationQueueWidth(), 3);
    AFSettingsWindowController controller;
    controller.showWindow(nullptr);
    choose(child<QComboBox>(controller.window(), "maxDownloadTasksPopUpButton"), QStringLiteral("1"));
    choose(child<QComboBox>(controller.window(), "maxUploadTasksPopUpButton"), QStringLiteral("5"));
    // The test runs the main loop until the width changes instead of checking at once, so it does
    // not depend on how soon the engines act on the posting.
    EXPECT_TRUE(tests::spinUntil([&] { return downloads->operationQueueWidth() == 1; }));
    EXPECT_TRUE(tests::spinUntil([&] { return uploads->maxConcurrentUploads() == 5; }));
}

// ---- The advanced settings window ----------------------------------------------------------------

TEST(AdvancedSettingsWindow, StoredSizeSelectsItsSegment)
{
    struct Row {
        qint64 stored; // 0: nothing stored
        int segment;
    };
    for (const Row &row : {Row{30, 0}, Row{50, 1}, Row{100, 2}, Row{1000, 3}, Row{77, 1}, Row{0, 1}}) {
        SCOPED_TRACE(row.stored);
        defaults().removeObject(AFUserDefaultsKeyFilesPerPage);
        // For 0 the key stays removed, which tests a store without any size and not a stored zero.
        if (row.stored)
            AFDataCenter::sharedDataCenter()->setFilesPerPage(row.stored);
        AFAdvancedSettingsWindowController controller;
        // The segment is already chosen when the constructor returns, before the window is ever
        // shown.
        EXPECT_EQ(controller.selectedSegment(), row.segment);
        EXPECT_FALSE(controller.window()->isVisible()); // not on screen before showWindow
        // All four buttons are looked at, so a second one left checked would be caught.
        for (int segment = 0; segment < 4; ++segment)
            EXPECT_EQ(child<QPushButton>(controller.window(), qPrintable(QStringLiteral("segment%1").arg(segment)))->isChecked(),
                      segment == row.segment);
    }
}

// Confirming stores the size and posts it even when nothing changed; Escape, the cancel button and
// closing the window do neither. In each case the window must be gone afterwards.
TEST(AdvancedSettingsWindow, ConfirmStoresAndPostsCancelDoesNot)
{
    struct Row {
        const char *label;
        qint64 stored;
        std::function<void(AFAdvancedSettingsWindowController &)> act;
        qint64 size; // 0: nothing stored or posted
    };
    // Shortcut keys work only in the active window, and a window shown by a test need not become
    // active by itself, so it is activated before the key is sent.
    auto press = [](AFAdvancedSettingsWindowController &c, Qt::Key key) {
        QApplication::setActiveWindow(c.window());
        QTest::keyClick(c.window(), key);
    };
    const Row rows[] = {
        {"segment 3 and Return", 50,
         [press](AFAdvancedSettingsWindowController &c) {
             child<QPushButton>(c.window(), "segment3")->click();
             press(c, Qt::Key_Return);
         },
         1000},
        {"confirm without a change still posts", 30,
         [](AFAdvancedSettingsWindowController &c) { child<QPushButton>(c.window(), "confirmButton")->click(); }, 30},
        {"an unknown stored size confirms as 50", 77,
         [](AFAdvancedSettingsWindowController &c) { child<QPushButton>(c.window(), "confirmButton")->click(); }, 50},
        {"no segment selected confirms as 50", 1000,
         [](AFAdvancedSettingsWindowController &c) {
             // With no segment selected the size falls back to 50, although 1000 was stored and
             // its segment was selected when the window opened.
             c.setSelectedSegment(-1);
             c.confirmAction();
         },
         50},
        {"Escape", 30,
         [press](AFAdvancedSettingsWindowController &c) {
             // Another segment is picked first, so that a wrong store would leave 100 in the
             // preferences and be told apart from the original 30.
             child<QPushButton>(c.window(), "segment2")->click();
             press(c, Qt::Key_Escape);
         },
         0},
        {"取消", 30,
         [](AFAdvancedSettingsWindowController &c) {
             child<QPushButton>(c.window(), "segment2")->click();
             child<QPushButton>(c.window(), "cancelButton")->click();
         },
         0},
        {"the title bar's close", 30,
         [](AFAdvancedSettingsWindowController &c) {
             // Closing from the title bar has to count as cancelling, even with a different
             // segment picked.
             child<QPushButton>(c.window(), "segment3")->click();
             c.window()->close();
         },
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // The size must be stored before the controller is made, because the controller reads it
        // in its constructor and not when shown.
        AFDataCenter::sharedDataCenter()->setFilesPerPage(row.stored);
        AFAdvancedSettingsWindowController controller;
        controller.showWindow();
        ASSERT_TRUE(controller.window()->isVisible());
        // Started after the size is stored and the window is shown, so that only the row's action
        // is recorded.
        PostRecorder recorder;
        row.act(controller);
        EXPECT_FALSE(controller.window()->isVisible());
        if (row.size == 0) {
            EXPECT_TRUE(recorder.posts.isEmpty());
            // The stored size must still be the one set at the start of the row, not merely some
            // valid size.
            EXPECT_EQ(defaults().integerForKey(AFUserDefaultsKeyFilesPerPage), row.stored);
            continue;
        }
        // Asserted because the lines below take the first posting.
        ASSERT_EQ(recorder.posts.size(), 1);
        EXPECT_EQ(recorder.posts.first().name, AFFilesPerPageDidChangeNotification);
        // Unlike the preferences window, this one posts without an object, so an observer that
        // filters by sender would not hear it.
        EXPECT_EQ(recorder.posts.first().object, nullptr);
        EXPECT_EQ(recorder.posts.first().userInfo, (QVariantMap{{QStringLiteral("filesPerPage"), row.size}}));
        // The size is stored before it is posted, so an observer may read it from the preferences
        // instead of the payload.
        EXPECT_EQ(recorder.posts.first().storedThen.value(AFUserDefaultsKeyFilesPerPage).toLongLong(), row.size);
        EXPECT_EQ(AFDataCenter::sharedDataCenter()->filesPerPage(), row.size);
    }
}

// The controller is made while 100 is stored, which selects segment 2. The size then changes to
// 30, yet showing the window keeps segment 2: it does not read again, unlike the preferences
// window. A caller that wants the present size has to make a new controller.
TEST(AdvancedSettingsWindow, ShowingNeitherRereadsNorLaysOutAgain)
{
    AFDataCenter::sharedDataCenter()->setFilesPerPage(100);
    AFAdvancedSettingsWindowController controller;
    AFDataCenter::sharedDataCenter()->setFilesPerPage(30);
    controller.showWindow();
    EXPECT_EQ(controller.selectedSegment(), 2);
    QWidget *window = controller.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("高级功能"));
    EXPECT_EQ(window->size(), QSize(500, 150));
    auto *confirm = child<QPushButton>(window, "confirmButton");
    auto *cancel = child<QPushButton>(window, "cancelButton");
    auto *control = child<QWidget>(window, "pageSizeControl");
    // Confirm ends 20 from the right and bottom edges, at 480 and 130 in the 500 by 150 window,
    // and cancel ends 10 before it.
    EXPECT_EQ(confirm->geometry().right() + 1, 500 - 20);
    EXPECT_EQ(confirm->geometry().bottom() + 1, 150 - 20);
    EXPECT_EQ(cancel->geometry().right() + 1, confirm->x() - 10);
    EXPECT_EQ(control->size(), QSize(300, 32));
    EXPECT_EQ(child<QLabel>(window, "pageSizeLabel")->geometry().topLeft(), QPoint(20, 30));
    tests::screenshot(window, QStringLiteral("advanced_settings_window"));
}

// ---- The About window ----------------------------------------------------------------------------

TEST(AboutWindow, OneWindowPlacedByFramesAndKeptWhereItWasLeft)
{
    AFAboutWindowController *about = AFAboutWindowController::sharedController();
    // Repeated calls return one and the same controller, so the window it owns lives on from one
    // showing to the next.
    EXPECT_EQ(AFAboutWindowController::sharedController(), about);
    about->showAboutWindow();
    QWidget *window = about->window();
    ASSERT_TRUE(window->isVisible());
    tests::screenshot(window, QStringLiteral("about_window"));
    EXPECT_EQ(window->size(), QSize(330, 230));
    struct Row {
        const char *name;
        platform::ui::Rect frame;
    };
    // The icon sits in the middle of the 330 wide window, as 130 + 70 + 130 = 330, while both
    // labels span the full width.
    for (const Row &row : {Row{"iconImageView", {130, 130, 70, 70}}, Row{"appNameLabel", {0, 90, 330, 30}},
                           Row{"versionLabel", {0, 60, 330, 20}}}) {
        SCOPED_TRACE(row.name);
        QWidget *view = child<QWidget>(window, row.name);
        // The position is checked twice: as the frame the layout is written in, and as the Qt
        // geometry it converts to with the window height of 230.
        EXPECT_EQ(platform::ui::frame(view), row.frame);
        EXPECT_EQ(view->geometry(), platform::ui::toQtGeometry(row.frame, 230));
    }
    EXPECT_EQ(child<QLabel>(window, "appNameLabel")->text(), QStringLiteral("Halvern"));
    // Only the start is fixed, because the version itself changes from build to build.
    EXPECT_TRUE(child<QLabel>(window, "versionLabel")->text().startsWith(QStringLiteral("版本 ")));
    // The label has to exist even though it shows no text.
    EXPECT_TRUE(child<QLabel>(window, "copyrightLabel")->text().isEmpty());
    EXPECT_FALSE(child<QLabel>(window, "iconImageView")->pixmap().isNull());

    // An uneven offset makes it unlikely that the new place matches where the window would be put
    // by default.
    window->move(window->pos() + QPoint(37, 23));
    // The position is read back after the move and not calculated, as the window system may adjust
    // where a window ends up.
    const QPoint leftAt = window->pos();
    window->close();
    EXPECT_FALSE(window->isVisible());
    about->showAboutWindow();
    // Showing again must bring back the same widget at the place it was left, so the window may
    // not be centred a second time.
    EXPECT_EQ(about->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), leftAt);
    // The shared controller outlives this test, so its window is closed here and not left on
    // screen for the tests that follow.
    window->close();
}
