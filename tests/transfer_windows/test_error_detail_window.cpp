// The error details window offscreen: what it shows, what is enabled and what a retry sends,
// with every alert answered by the test.
#include "transfer/windows/AFTransferErrorDetailController.h"

#include "platform/ui/alert.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "transfer/AFFolderDownloadScheduler.h"
#include "transfer/AFTransferManager.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers every alert that opens while it lives with the next button title of its script,
// and records "message|informative" of each.
class AlertAnswers {
public:
    // An alert blocks its caller in a nested event loop, so the test cannot answer it from the
    // next statement. A timer still fires in that loop, and every 10 ms it looks for an open alert
    // to answer.
    explicit AlertAnswers(QStringList buttons) : m_buttons(std::move(buttons))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QMessageBox *box = platform::ui::currentAlertDialog();
            // A box can still be visible at the next tick, so one already answered is skipped and
            // does not use up a second title. The list holds QPointers, which turn null when a box
            // is deleted, so a new box at the same address is not mistaken for an old one.
            if (!box || !box->isVisible() || m_answered.contains(box))
                return;
            m_answered.append(box);
            shown << box->text() + QLatin1Char('|') + box->informativeText();
            const QString title = m_buttons.isEmpty() ? QString() : m_buttons.takeFirst();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == title) {
                    button->click();
                    return;
                }
            }
            // With the script used up, or no button of that title, the box is rejected. The test
            // then fails on its comparisons and does not hang in the alert.
            box->reject();
        });
        m_timer.start(10);
    }
    QStringList shown;

private:
    QStringList m_buttons;
    QList<QPointer<QMessageBox>> m_answered;
    QTimer m_timer;
};

AFFileNodePtr windowChild(const QString &id, const QString &name, qint64 size)
{
    auto node = AFFileNode::create(id, QStringLiteral("root"), name);
    node->setFileSize(size);
    node->setPickCode(QStringLiteral("pc") + id);
    return node;
}

class ErrorDetailWindowTest : public ::testing::Test {
protected:
    // Children 1 to 3 fail with reasons that end in their own identifier, so a test can tell an
    // old reason from a new one and one child's from another's. Child 4 is completed and must stay
    // out of the window and out of each retry.
    void SetUp() override
    {
        task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("旅行"), QStringLiteral("pcf"),
                                                          QStringLiteral("/tmp/travel"));
        task->setFolderStructureWithFiles({windowChild("1", "a.jpg", 1024), windowChild("2", "b.mov", 1048576), windowChild("3", "c.txt", 10),
                                           windowChild("4", "ok.txt", 5)},
                                          {}, QStringLiteral("root"));
        for (const QString id : {"1", "2", "3"})
            task->setErrorForChildFile(platform::Error("net", -1001, "请求超时 " + id), id);
        task->updateChildFileStatus(AFTransferTask::Completed, "4");
    }
    void TearDown() override
    {
        for (AFTransferErrorDetailController *controller : AFTransferErrorDetailController::activeControllers())
            controller->closeWindow();
        // Lets events posted while the windows closed run before the next test starts.
        tests::spinFor(std::chrono::milliseconds(5));
    }

    // Showing the window hands nothing back here, so the new controller is recognised by the list
    // having grown and is taken from its end. The result is null when no window was opened, which
    // is why the tests assert it first.
    static AFTransferErrorDetailController *open(const AFTransferTaskPtr &task)
    {
        const auto before = AFTransferErrorDetailController::activeControllers().size();
        AFTransferErrorDetailController::showErrorDetailForTask(task);
        const auto list = AFTransferErrorDetailController::activeControllers();
        return list.size() > before ? list.last() : nullptr;
    }
    // Gives null when no child of the window has both this type and this object name. Renaming a
    // widget in the window therefore breaks these tests.
    template <typename T>
    static T *find(AFTransferErrorDetailController *c, const char *name)
    {
        return c->window()->findChild<T *>(QString::fromLatin1(name));
    }
    // Reads through the model that the view really shows, so the column numbers are those of the
    // table: 0 name, 1 path, 2 size, 3 reason.
    static QString cell(AFTransferErrorDetailController *c, int row, int column)
    {
        auto *table = find<QTableView>(c, "errorTableView");
        return table->model()->index(row, column).data().toString();
    }
    static void selectRows(AFTransferErrorDetailController *c, const QList<int> &rows)
    {
        auto *table = find<QTableView>(c, "errorTableView");
        // The loop below adds row by row with Select, so the old selection has to go first. An
        // empty list thus simply clears the selection.
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    AFTransferTaskPtr task;
};

TEST_F(ErrorDetailWindowTest, ShowsTheFailedChildrenWithTheWindowsGeometryAndTexts)
{
    AFTransferErrorDetailController *c = open(task);
    ASSERT_TRUE(c);
    QWidget *window = c->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "错误详情 - 旅行 (3个错误文件)");
    EXPECT_EQ(window->size(), QSize(800, 500));
    EXPECT_EQ(window->minimumSize(), QSize(600, 400));
    // The window can be closed but offers no minimize button.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    auto *table = find<QTableView>(c, "errorTableView");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->model()->rowCount(), 3);
    QStringList titles;
    for (int i = 0; i < table->model()->columnCount(); ++i)
        titles << table->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"文件名", "文件路径", "文件大小", "错误原因"}));
    EXPECT_EQ(table->horizontalHeader()->sectionSize(0), 200);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(2), 100);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_EQ(cell(c, 0, 0), "a.jpg");
    EXPECT_EQ(cell(c, 0, 1), "a.jpg");
    EXPECT_EQ(cell(c, 0, 2), "1.0 KB");
    EXPECT_EQ(cell(c, 1, 2), "1.0 MB");
    EXPECT_EQ(cell(c, 2, 3), "请求超时 3");
    // The buttons: retry all enabled, retry selected follows the selection.
    auto *all = find<QPushButton>(c, "retryButton");
    auto *selected = find<QPushButton>(c, "retrySelectedButton");
    auto *close = find<QPushButton>(c, "closeButton");
    ASSERT_TRUE(all && selected && close);
    EXPECT_EQ(all->text(), "重试所有失败文件");
    EXPECT_EQ(selected->text(), "重试选中文件");
    EXPECT_EQ(close->text(), "关闭");
    EXPECT_TRUE(all->isEnabled());
    EXPECT_FALSE(selected->isEnabled());
    // Goes through one row, two separate rows and none, since the button has to be switched off
    // again when the selection empties.
    selectRows(c, {1});
    EXPECT_TRUE(selected->isEnabled());
    selectRows(c, {0, 2});
    EXPECT_TRUE(selected->isEnabled());
    selectRows(c, {});
    EXPECT_FALSE(selected->isEnabled());
    // The button bar spans the bottom 50 points; the buttons sit 20 points in from its edges.
    auto *bar = find<QWidget>(c, "buttonBar");
    EXPECT_EQ(bar->height(), 50);
    // QRect::bottom() is top + height - 1, so a bar flush with the end of a window 500 high has
    // its bottom at 499.
    EXPECT_EQ(bar->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(all->geometry().left(), 20);
    // The right edge follows the same rule: a margin of 20 in a bar 800 wide puts the last pixel
    // of the button at 779, which is width - 21.
    EXPECT_EQ(close->geometry().right(), bar->width() - 21);
    EXPECT_EQ(table->geometry().top(), 10);
}

TEST_F(ErrorDetailWindowTest, NoWindowForAFileTaskAndAnAlertForAFolderWithoutFailures)
{
    auto file = AFTransferTask::downloadTaskWithName("f", "http://127.0.0.1/f", "/tmp/f");
    {
        // An empty script still records what opens, so an unexpected alert shows up in the list
        // and is rejected.
        AlertAnswers answers({});
        AFTransferErrorDetailController::showErrorDetailForTask(file);
        AFTransferErrorDetailController::showErrorDetailForTask(nullptr);
        // Three timer periods, enough for an alert opened late to be noticed.
        tests::spinFor(std::chrono::milliseconds(30));
        EXPECT_TRUE(answers.shown.isEmpty());
        EXPECT_TRUE(AFTransferErrorDetailController::activeControllers().isEmpty());
    }
    auto clean = AFTransferTask::folderDownloadTaskWithName("干净", "p", "/tmp/clean");
    // This child has neither a state nor an error, which does not count as a failure.
    clean->setFolderStructureWithFiles({windowChild("9", "x", 1)}, {}, "root");
    AlertAnswers answers({"确定"});
    AFTransferErrorDetailController::showErrorDetailForTask(clean);
    // No waiting is needed here: the call above returns only after its alert has been answered.
    EXPECT_EQ(answers.shown, QStringList{"没有发现错误文件|该文件夹任务中没有失败的文件。"});
    EXPECT_TRUE(AFTransferErrorDetailController::activeControllers().isEmpty());
}

TEST_F(ErrorDetailWindowTest, TwoWindowsForOneTaskEachLeavesTheListWhenItCloses)
{
    // Asking twice for the same task opens a second window and does not bring the first one
    // forward.
    AFTransferErrorDetailController *first = open(task);
    AFTransferErrorDetailController *second = open(task);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(AFTransferErrorDetailController::activeControllers().size(), 2);
    find<QPushButton>(first, "closeButton")->click();
    // The controller leaves the list while the click is still being handled, so no event loop has
    // to run before this check.
    EXPECT_EQ(AFTransferErrorDetailController::activeControllers(), QList<AFTransferErrorDetailController *>{second});
    second->window()->close(); // the title bar's close button
    EXPECT_TRUE(AFTransferErrorDetailController::activeControllers().isEmpty());
}

TEST_F(ErrorDetailWindowTest, CancelInAConfirmationChangesNothing)
{
    AFTransferErrorDetailController *c = open(task);
    ASSERT_TRUE(c);
    const QVariantMap before = task->childFileStatus();
    // Two titles for two confirmations. A retry that went ahead would open a further alert and so
    // add an entry to the list compared below.
    AlertAnswers answers({"取消", "取消"});
    find<QPushButton>(c, "retryButton")->click();
    selectRows(c, {0, 2});
    find<QPushButton>(c, "retrySelectedButton")->click();
    EXPECT_EQ(answers.shown, (QStringList{"重试所有失败文件|确定要重试 3 个失败的文件吗？",
                                          "重试选中文件|确定要重试选中的 2 个文件吗？"}));
    // The whole state map is compared, so a change to a child that was not selected would show as
    // well.
    EXPECT_EQ(task->childFileStatus(), before);
    EXPECT_EQ(task->errorForChildFile("1")->localizedDescription, "请求超时 1");
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_EQ(AFTransferErrorDetailController::activeControllers().size(), 1);
}

TEST_F(ErrorDetailWindowTest, RetrySelectedRetriesOnlyThoseAndLeavesTheOthersFailed)
{
    // The folder stands in the shared manager's list; its scheduler takes the retry.
    auto manager = AFTransferManager::sharedManager();
    manager->addTask(task);
    AFTransferErrorDetailController *c = open(task);
    ASSERT_TRUE(c);
    // Rows 2 and 0 are children 3 and 1; child 2 between them is left out to show that a retry
    // does not take the range.
    selectRows(c, {2, 0});
    AlertAnswers answers({"重试", "确定"});
    // Both alerts are answered inside this click: the first confirms the retry, the second reports
    // that it has started. When it returns, the window has closed itself.
    find<QPushButton>(c, "retrySelectedButton")->click();
    EXPECT_EQ(answers.shown, (QStringList{"重试选中文件|确定要重试选中的 2 个文件吗？",
                                          "重试已开始|已开始重试 2 个文件，请返回传输列表查看进度。"}));
    EXPECT_TRUE(AFTransferErrorDetailController::activeControllers().isEmpty());
    // The scheduler works on after the click returns, so the states are read only once it has come
    // to rest.
    manager->folderScheduler()->waitUntilIdle();
    // The unselected child stays failed with its reason; the selected ones were sent again (they
    // left the failed state, or failed anew with a retry's reason).
    EXPECT_EQ(task->childFileStatus().value("2").toLongLong(), AFTransferTask::Failed);
    EXPECT_EQ(task->errorForChildFile("2")->localizedDescription, "请求超时 2");
    for (const QString id : {"1", "3"}) {
        SCOPED_TRACE(id.toStdString());
        // How the new attempt ends does not matter. It is enough that the reason stored by SetUp
        // is gone, whether there is no error now or a different one.
        const platform::OptionalError error = task->errorForChildFile(id);
        EXPECT_TRUE(!error || error->localizedDescription != "请求超时 " + id);
    }
    // The folder itself must have been taken up and not be left in the queue.
    EXPECT_NE(task->status(), AFTransferTask::Waiting);
}

TEST_F(ErrorDetailWindowTest, RetryAllSendsEveryListedChild)
{
    auto manager = AFTransferManager::sharedManager();
    manager->addTask(task);
    AFTransferErrorDetailController *c = open(task);
    ASSERT_TRUE(c);
    AlertAnswers answers({"重试", "确定"});
    find<QPushButton>(c, "retryButton")->click();
    EXPECT_EQ(answers.shown, (QStringList{"重试所有失败文件|确定要重试 3 个失败的文件吗？",
                                          "重试已开始|已开始重试 3 个文件，请返回传输列表查看进度。"}));
    // As above, the states settle only when the scheduler is idle.
    manager->folderScheduler()->waitUntilIdle();
    for (const QString id : {"1", "2", "3"}) {
        SCOPED_TRACE(id.toStdString());
        const platform::OptionalError error = task->errorForChildFile(id);
        EXPECT_TRUE(!error || error->localizedDescription != "请求超时 " + id);
    }
    // Retry all covers the listed failures, so the completed child is not downloaded again.
    EXPECT_EQ(task->childFileStatus().value("4").toLongLong(), AFTransferTask::Completed);
}

} // namespace
