// Drag-and-drop upload on the cloud file table (offscreen): synthesized drag events, the
// highlight, the tasks a drop makes and its toast.
#include "upload/windows/AFDragUploadDropTarget.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/ui/layer.h"
#include "tests/support/main_loop.h"
#include "ui/AFToastView.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Sends nothing: these tests look at what the drop hands to the manager.
class QuietOperation : public AFSingleThreadUploadOperation {
public:
    using AFSingleThreadUploadOperation::AFSingleThreadUploadOperation;

protected:
    // Completing at once lets the operation leave its queue without any network traffic.
    void main() override { completeOperation(); }
};

// Each case gets a visible window with a table set up as a drop target, a signed-in user and the
// current folder "42". The cases send drag events straight to a widget and then look at the
// highlight, the shared manager's tasks, the toasts and the switches counter.
class DragUploadDropTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        AFUploadManager::Options options;
        options.operationFactory = [](const AFTransferTaskPtr &task) { return std::make_shared<QuietOperation>(task); };
        // Installed before the drop target is set up, so that drops in these cases reach a manager
        // whose operations send nothing.
        AFUploadManager::installSharedOptions(options);
        window.resize(600, 400);
        auto *layout = new QVBoxLayout(&window);
        table = new QTableView(&window);
        table->setObjectName(QStringLiteral("cloudFileTable"));
        table->setModel(&model);
        layout->addWidget(table);
        window.show();
        signIn(true);
        // Both callbacks work on the fixture's members when called, not on copies: a case can
        // clear directory after the setup and the target sees it, and switches counts the runs of
        // the second callback.
        AFDragUploadDropTarget::sharedTarget()->setupDragSupportForTableView(
            table, [this] { return directory; }, [this] { ++switches; });
    }

    void TearDown() override
    {
        // Ends any drag the case left open: the application keeps the widget that accepted it.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport(), &leave);
    }

    void signIn(bool signedIn)
    {
        // A null user is what signed out means to the data center, so signIn(false) passes the
        // empty pointer on.
        std::shared_ptr<AFUserInfo> user;
        if (signedIn) {
            user = std::make_shared<AFUserInfo>();
            user->setUserID(QStringLiteral("1001"));
        }
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    }
    QString writeFile(const QString &name, qint64 size = 3)
    {
        const QString path = QDir(files.path()).filePath(name);
        // Creates the parent folders, so that names such as "Photos/p0.jpg" work.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    }
    // Strings that contain "://" are taken as full URLs and the others become file URLs, so one
    // list can hold both web links and local paths.
    std::unique_ptr<QMimeData> mime(const QStringList &paths) const
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    QWidget *viewport() const { return table->viewport(); }
    // Null when the viewport has no child of that name, which is how the cases tell that the
    // highlight is gone.
    QWidget *highlight() const { return viewport()->findChild<QWidget *>(QStringLiteral("dragHighlightView")); }
    // Returns whether the target accepted the drag and, on request, the drop action it chose. The
    // event offers both copy and move, so getting CopyAction back is the target's choice and not
    // the sole option.
    bool enter(QWidget *target, const QMimeData *data, Qt::DropAction *action = nullptr)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        if (action)
            *action = event.dropAction();
        return event.isAccepted();
    }
    bool dropOn(QWidget *target, const QMimeData *data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    QStringList toasts() const
    {
        // Collects the messages of the toasts found anywhere under the window; an empty list means
        // none has been shown yet.
        QStringList texts;
        for (const AFToastView *toast : window.findChildren<AFToastView *>())
            texts.append(toast->message());
        return texts;
    }

    QTemporaryDir files;
    QWidget window;
    QStandardItemModel model;
    QTableView *table = nullptr;
    QString directory = QStringLiteral("42");
    int switches = 0;
};

} // namespace

TEST_F(DragUploadDropTargetTest, HoveringFilesShowsTheHighlightAndLeavingHidesIt)
{
    // Table and viewport both carry the mark: drag events go to the viewport, while the table is
    // the view that was set up.
    EXPECT_EQ(viewport()->property("TableViewIdentifier").toString(), QStringLiteral("NetworkFilesList"));
    EXPECT_EQ(table->property("TableViewIdentifier").toString(), QStringLiteral("NetworkFilesList"));
    EXPECT_TRUE(viewport()->acceptDrops());
    const auto data = mime({writeFile(QStringLiteral("a.txt"))});
    Qt::DropAction action = Qt::IgnoreAction;
    EXPECT_TRUE(enter(viewport(), data.get(), &action));
    EXPECT_EQ(action, Qt::CopyAction);
    QWidget *shown = highlight();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->geometry(), viewport()->rect());
    // The static cast relies on the highlight being a LayerView; if its class changes, this line
    // has to change with it.
    auto *layer = static_cast<platform::ui::LayerView *>(shown)->layer();
    const QColor accent = table->palette().color(QPalette::Highlight);
    EXPECT_EQ(layer->backgroundColor(), accent);
    EXPECT_EQ(layer->borderColor(), accent);
    // Opacity applies to the layer as a whole, which is why background and border can share the
    // plain accent colour.
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.1);
    EXPECT_DOUBLE_EQ(layer->borderWidth(), 2.0);
    EXPECT_DOUBLE_EQ(layer->cornerRadius(), 4.0);
    // It follows the table's size while shown.
    window.resize(700, 500);
    // Lets the layout pass the new window size on to the table and its viewport before the
    // geometries are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->geometry(), viewport()->rect());
    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport(), &leave);
    // The highlight is no longer found under the viewport after the leave, yet the check at the
    // end expects the same pointer again. The target must therefore detach and keep the widget,
    // not delete it.
    EXPECT_FALSE(highlight());
    // The same highlight comes back for the next drag.
    EXPECT_TRUE(enter(viewport(), data.get()));
    EXPECT_EQ(highlight(), shown);
}

TEST_F(DragUploadDropTargetTest, RefusedDragsShowNothingAndDropNothing)
{
    const QString file = writeFile(QStringLiteral("a.txt"));
    // Each row breaks one condition for a drag; arrange applies it on top of a state that would
    // otherwise be accepted.
    struct Row {
        const char *label;
        std::function<void()> arrange;
        QStringList paths;
    };
    const Row rows[] = {
        {"signed out", [this] { signIn(false); }, {file}},
        {"no file URL", [] {}, {QStringLiteral("https://example.com/a.txt")}},
        {"no current folder", [this] { directory.clear(); }, {file}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // User and folder are restored before arrange runs, so a row cannot be refused because of
        // what the row before it left behind.
        signIn(true);
        directory = QStringLiteral("42");
        row.arrange();
        const auto data = mime(row.paths);
        EXPECT_FALSE(enter(viewport(), data.get()));
        EXPECT_FALSE(highlight());
    }
    // A folder that goes away between the drag and the drop refuses the drop.
    directory = QStringLiteral("42");
    signIn(true);
    const auto data = mime({file});
    // The drag has to be accepted first, so that the refusal below comes from the folder check at
    // drop time and not from a drag that never started.
    ASSERT_TRUE(enter(viewport(), data.get()));
    directory.clear();
    EXPECT_FALSE(dropOn(viewport(), data.get()));
    EXPECT_FALSE(highlight());
    EXPECT_TRUE(AFUploadManager::sharedManager()->allTasks().isEmpty());
}

TEST_F(DragUploadDropTargetTest, ViewsWithoutTheMarksAcceptNoFileDrop)
{
    QTableView other(&window);
    QStandardItemModel otherModel;
    other.setModel(&otherModel);
    // With drops enabled on the plain viewport, Qt's own flag is not what causes the refusal.
    other.viewport()->setAcceptDrops(true);
    const auto data = mime({writeFile(QStringLiteral("a.txt"))});
    EXPECT_FALSE(enter(other.viewport(), data.get()));
    // The attached view with its mark taken away refuses too.
    viewport()->setProperty("TableViewIdentifier", QVariant());
    // The enter and the drop are checked separately, because the drop event is sent even though
    // the enter was refused.
    EXPECT_FALSE(enter(viewport(), data.get()));
    EXPECT_FALSE(dropOn(viewport(), data.get()));
    EXPECT_FALSE(highlight());
    EXPECT_TRUE(AFUploadManager::sharedManager()->allTasks().isEmpty());
}

TEST_F(DragUploadDropTargetTest, ADropMakesTheTasksTheToastAndTheSwitch)
{
    // Sets up two folders of four files each. The drop takes three of the four from Photos and one
    // of the four from loose, which gives a folder task for Photos but a plain file task for
    // notes.txt.
    for (int i = 0; i < 4; ++i)
        writeFile(QStringLiteral("Photos/p%1.jpg").arg(i));
    const QString loose = writeFile(QStringLiteral("loose/notes.txt"));
    writeFile(QStringLiteral("loose/a.txt"));
    writeFile(QStringLiteral("loose/b.txt"));
    writeFile(QStringLiteral("loose/c.txt"));
    const QString dir = QDir(files.path()).filePath(QStringLiteral("Photos"));
    const auto data = mime({dir + QStringLiteral("/p0.jpg"), dir + QStringLiteral("/p1.jpg"), dir + QStringLiteral("/p2.jpg"), loose});
    ASSERT_TRUE(enter(viewport(), data.get()));
    EXPECT_TRUE(dropOn(viewport(), data.get()));
    EXPECT_FALSE(highlight());
    const auto manager = AFUploadManager::sharedManager();
    // Tasks and toast may appear after the drop event has returned, so the test waits for both
    // before it reads either.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->allTasks().size() == 2 && !toasts().isEmpty(); }));
    QStringList tasks;
    // Each task becomes name, item type and target folder: "Photos 1 42" is a folder going to
    // folder 42, "notes.txt 0 42" a file going there.
    for (const AFTransferTaskPtr &task : manager->allTasks())
        tasks.append(QStringLiteral("%1 %2 %3").arg(task->taskName()).arg(task->itemType()).arg(task->remoteURL()));
    // Sorting makes the comparison independent of the order the tasks were added in; the capital P
    // sorts before the small n.
    tasks.sort();
    EXPECT_EQ(tasks, (QStringList{QStringLiteral("Photos 1 42"), QStringLiteral("notes.txt 0 42")}));
    // The toast has a count of its own: 3 here, for four dropped paths and two tasks.
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("开始上传 3 个项目")});
    EXPECT_EQ(switches, 1);
}

TEST_F(DragUploadDropTargetTest, ADropOfNothingUsableShowsTheErrorToast)
{
    // The only file is a .DS_Store, which the drop leaves out, so nothing remains to upload.
    const auto data = mime({writeFile(QStringLiteral("d/.DS_Store"))});
    ASSERT_TRUE(enter(viewport(), data.get())); // a file URL: the drag itself is welcome
    EXPECT_TRUE(dropOn(viewport(), data.get()));
    // Waiting for the toast first means the drop has been handled by the time the checks below
    // look for no switch and no tasks.
    ASSERT_TRUE(tests::spinUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("没有有效的文件可以上传")});
    EXPECT_EQ(switches, 0);
    EXPECT_TRUE(AFUploadManager::sharedManager()->allTasks().isEmpty());
}
