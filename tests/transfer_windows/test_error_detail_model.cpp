// The error details window's table and texts, without widgets.
#include "transfer/windows/AFTransferErrorDetailModel.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// Checks the model behind the error details window on folder tasks built in memory, with no event
// loop and no network. The two helpers make the children and the task; a test then marks failures,
// either as a state or as a stored error, and builds the model from the task afterwards. From
// there the tests read row counts, cell texts, titles and questions, and reset chosen children for
// a retry.
AFFileNodePtr child(const QString &id, const QString &name, qint64 size = 0, const QString &pickCode = QString())
{
    auto node = AFFileNode::create(id, QStringLiteral("root"), name);
    node->setFileSize(size);
    node->setPickCode(pickCode);
    return node;
}

// The children hang directly under the folder's root and start without any state, so a model made
// now has no rows until a test stores failures.
AFTransferTaskPtr folderWith(const AFFileNodeList &files)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("相册"), QStringLiteral("pc"), QStringLiteral("/tmp/x"));
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("root"));
    return task;
}

TEST(ErrorDetailModel, SizeTexts)
{
    // The unit follows from the byte count before rounding. 1048575 is still below 1024 * 1024, so
    // it is divided by 1024 and its 1023.999 rounds to "1024.0 KB"; one byte more gives "1.0 MB".
    // Plain bytes carry no decimal, and a negative size stays in bytes.
    const struct {
        qint64 size;
        const char *text;
    } rows[] = {
        {-5, "-5 B"},          {0, "0 B"},
        {1023, "1023 B"},      {1024, "1.0 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
        {5LL * 1073741824 + 536870912, "5.5 GB"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(AFTransferErrorDetailModel::formatFileSize(row.size), QString::fromUtf8(row.text));
    }
}

TEST(ErrorDetailModel, CellTextsWithFallbacks)
{
    const AFFileNodeList files = {child("1", "photo.jpg", 2048), child("2", "", 1023, "pk2"), child("3", ""),
                                  child("", ""), child("5", "a/b")};
    auto task = folderWith(files);
    // Storing an error also puts the child in the failed state, so child 1 needs no status update
    // of its own to be listed.
    task->setErrorForChildFile(platform::Error("d", 7, "连接超时"), "1");
    for (const QString id : {"2", "3", "", "5"})
        task->updateChildFileStatus(AFTransferTask::Failed, id);
    AFTransferErrorDetailModel model(task);
    // Five children go in and the rows keep their order: 1, 2, 3, 5.
    ASSERT_EQ(model.rowCount(), 4) << "the child without an identifier has no state";
    struct Row {
        qint64 row;
        const char *column;
        const char *text;
    };
    // A missing name falls back to the pick code in brackets, then to the identifier. The path
    // falls back to "/" for an empty name, and also for "a/b", a name with a slash in it.
    const Row rows[] = {
        {0, "fileName", "photo.jpg"},    {0, "filePath", "photo.jpg"},  {0, "fileSize", "2.0 KB"},
        {0, "errorReason", "连接超时"},  {1, "fileName", "[pk2]"},      {1, "fileSize", "1023 B"},
        {1, "errorReason", "(未知错误)"}, {1, "filePath", "/"},          {2, "fileName", "[文件ID: 3]"},
        {3, "filePath", "/"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.row << " " << r.column);
        EXPECT_EQ(model.cellText(r.row, QString::fromUtf8(r.column)), QString::fromUtf8(r.text));
    }
    // Row 4 is one past the last. A bad row or column gives a null string, which differs from an
    // empty cell.
    EXPECT_TRUE(model.cellText(4, "fileName").isNull());
    EXPECT_TRUE(model.cellText(-1, "fileName").isNull());
    EXPECT_TRUE(model.cellText(0, "other").isNull());

    AFTransferErrorDetailModel unknown(folderWith({child("", "")}));
    EXPECT_EQ(unknown.rowCount(), 0);
}

TEST(ErrorDetailModel, UnknownIdentifierAndErrorsWithoutFailedState)
{
    auto nameless = child("", "");
    auto task = folderWith({child("1", "a"), nameless, child("3", "c")});
    // Errors stored while no child is marked failed: the list is made from the errors.
    AFChildErrorMap errors;
    errors.insert("3", platform::Error("d", 1, "坏了"));
    // No child has the identifier 9, so this error adds no row and the count below stays at 1.
    errors.insert("9", platform::Error("d", 1, "不在列表"));
    task->setChildFileErrors(errors);
    AFTransferErrorDetailModel model(task);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.cellText(0, "fileName"), "c");
    EXPECT_EQ(model.cellText(0, "errorReason"), "坏了");

    auto lone = folderWith({nameless});
    AFChildErrorMap onlyNameless;
    // An error stored under the empty identifier does match the child without one. With no name,
    // pick code or identifier left to show, the cell ends at the last fallback.
    onlyNameless.insert("", platform::Error("d", 1, "x"));
    lone->setChildFileErrors(onlyNameless);
    AFTransferErrorDetailModel fallback(lone);
    ASSERT_EQ(fallback.rowCount(), 1);
    EXPECT_EQ(fallback.cellText(0, "fileName"), "[文件ID: 未知]");
}

TEST(ErrorDetailModel, SelectionTitlesAndRetryReset)
{
    const AFFileNodeList files = {child("1", "a"), child("2", "b"), child("3", "c")};
    auto task = folderWith(files);
    for (const QString id : {"1", "2", "3"})
        task->setErrorForChildFile(platform::Error("d", 1, "e" + id), id);
    AFTransferErrorDetailModel model(task);
    EXPECT_EQ(AFTransferErrorDetailModel::loadedWindowTitle(task->taskName(), model.rowCount()), "错误详情 - 相册 (3个错误文件)");
    EXPECT_EQ(AFTransferErrorDetailModel::windowTitle("相册"), "错误详情 - 相册");
    // Row 7 does not exist and is dropped, and the files come back in table order, not in the
    // order asked for: rows 2, 7, 0 give children 1 and 3.
    const AFFileNodeList chosen = model.filesAtRows({2, 7, 0});
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0]->fileID(), "1");
    EXPECT_EQ(chosen[1]->fileID(), "3");
    EXPECT_FALSE(AFTransferErrorDetailModel::retrySelectedEnabled(0));
    EXPECT_TRUE(AFTransferErrorDetailModel::retrySelectedEnabled(2));
    EXPECT_EQ(AFTransferErrorDetailModel::retryAllQuestion(3), "确定要重试 3 个失败的文件吗？");
    EXPECT_EQ(AFTransferErrorDetailModel::retrySelectedQuestion(2), "确定要重试选中的 2 个文件吗？");
    EXPECT_EQ(AFTransferErrorDetailModel::retryStartedText(2), "已开始重试 2 个文件，请返回传输列表查看进度。");

    // The reset moves the chosen children to waiting and drops their errors; child 2 was not
    // chosen and keeps both its state and its reason.
    AFTransferErrorDetailModel::resetChildrenForRetry(*task, chosen);
    EXPECT_EQ(task->childFileStatus().value("1").toLongLong(), AFTransferTask::Waiting);
    EXPECT_EQ(task->childFileStatus().value("3").toLongLong(), AFTransferTask::Waiting);
    EXPECT_EQ(task->childFileStatus().value("2").toLongLong(), AFTransferTask::Failed);
    EXPECT_FALSE(task->errorForChildFile("1"));
    EXPECT_EQ(task->errorForChildFile("2")->localizedDescription, "e2");
    EXPECT_EQ(AFTransferErrorDetailModel::fileIDsOf(chosen), (QSet<QString>{"1", "3"}));
}

} // namespace
