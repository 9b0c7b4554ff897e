/*
 * Works out which children of a folder task count as failed and turns them into cell texts, titles
 * and questions. The list is taken once in the constructor and rows are indexes into it, while
 * paths and error texts are asked from the task on each call. For a retry, filesAtRows turns rows
 * into nodes, which resetChildrenForRetry and fileIDsOf then work on.
 */
#include "transfer/windows/AFTransferErrorDetailModel.h"

#include <algorithm>

// The position in this list is the table's column index. The identifiers must match the literals
// in cellText, or the column stays blank.
const QList<AFTransferErrorDetailModel::Column> &AFTransferErrorDetailModel::columns()
{
    static const QList<Column> list = {
        {QStringLiteral("fileName"), QStringLiteral("文件名"), 200, 100},
        {QStringLiteral("filePath"), QStringLiteral("文件路径"), 200, 150},
        {QStringLiteral("fileSize"), QStringLiteral("文件大小"), 100, 80},
        {QStringLiteral("errorReason"), QStringLiteral("错误原因"), 300, 200},
    };
    return list;
}

AFTransferErrorDetailModel::AFTransferErrorDetailModel(AFTransferTaskPtr task) : m_task(std::move(task))
{
    // A null task leaves the list empty, so the window would show no rows.
    if (m_task)
        m_files = errorFilesForTask(*m_task);
}

AFFileNodeList AFTransferErrorDetailModel::errorFilesForTask(const AFTransferTask &task)
{
    // The cast lets failedChildFiles be called through the const reference.
    AFFileNodeList files = const_cast<AFTransferTask &>(task).failedChildFiles();
    const AFChildErrorMap errors = task.childFileErrors();
    if (!files.isEmpty() || errors.isEmpty())
        return files;
    const AFFileNodeList children = task.childFiles().value_or(AFFileNodeList());
    // The fallback follows the order of the error map; an error whose ID matches no child is
    // dropped.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        const auto found = std::find_if(children.cbegin(), children.cend(),
                                        [&](const AFFileNodePtr &child) { return child && child->fileID() == it.key(); });
        if (found != children.cend())
            files.append(*found);
    }
    return files;
}

QString AFTransferErrorDetailModel::formatFileSize(qint64 size)
{
    // Units of 1024, with one decimal above bytes: 1023 gives "1023 B", and 1536 gives 1536 / 1024
    // = "1.5 KB". The unit is chosen before rounding, so 1048575 shows as "1024.0 KB".
    constexpr qint64 KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
    if (size < KB)
        return QStringLiteral("%1 B").arg(size);
    if (size < MB)
        return QString::asprintf("%.1f KB", double(size) / double(KB));
    if (size < GB)
        return QString::asprintf("%.1f MB", double(size) / double(MB));
    return QString::asprintf("%.1f GB", double(size) / double(GB));
}

QString AFTransferErrorDetailModel::windowTitle(const QString &taskName)
{
    return QStringLiteral("错误详情 - %1").arg(taskName);
}

QString AFTransferErrorDetailModel::loadedWindowTitle(const QString &taskName, qint64 count)
{
    return QStringLiteral("错误详情 - %1 (%2个错误文件)").arg(taskName).arg(count);
}

QString AFTransferErrorDetailModel::cellText(qint64 row, const QString &column) const
{
    if (row < 0 || row >= m_files.size() || !m_files.at(row))
        return QString();
    const AFFileNodePtr &file = m_files.at(row);
    if (column == QLatin1String("fileName")) {
        // The name comes first, then the pick code in brackets, then the file ID, so a row can be
        // told apart even without a name.
        if (!file->fileName().isEmpty())
            return file->fileName();
        if (!file->pickCode().isEmpty())
            return QStringLiteral("[%1]").arg(file->pickCode());
        return QStringLiteral("[文件ID: %1]").arg(file->fileID().isEmpty() ? QStringLiteral("未知") : file->fileID());
    }
    if (column == QLatin1String("filePath")) {
        // A missing task, no path and an empty path all show as the folder's root.
        const std::optional<QString> path = m_task ? m_task->relativePathForFile(file) : std::nullopt;
        return path && !path->isEmpty() ? *path : QStringLiteral("/");
    }
    if (column == QLatin1String("fileSize"))
        return formatFileSize(file->fileSize());
    if (column == QLatin1String("errorReason")) {
        const platform::OptionalError error = m_task ? m_task->errorForChildFile(file->fileID()) : std::nullopt;
        return error ? error->localizedDescription : QStringLiteral("(未知错误)");
    }
    return QString();
}

AFFileNodeList AFTransferErrorDetailModel::filesAtRows(QList<qint64> rows) const
{
    // Sorts its own copy of the rows. With five files, rows 4, 1 and 9 give the files at 1 and 4.
    std::sort(rows.begin(), rows.end());
    AFFileNodeList files;
    for (qint64 row : std::as_const(rows)) {
        if (row >= 0 && row < m_files.size())
            files.append(m_files.at(row));
    }
    return files;
}

QString AFTransferErrorDetailModel::retryAllQuestion(qint64 count)
{
    return QStringLiteral("确定要重试 %1 个失败的文件吗？").arg(count);
}

QString AFTransferErrorDetailModel::retrySelectedQuestion(qint64 count)
{
    return QStringLiteral("确定要重试选中的 %1 个文件吗？").arg(count);
}

QString AFTransferErrorDetailModel::retryStartedText(qint64 count)
{
    return QStringLiteral("已开始重试 %1 个文件，请返回传输列表查看进度。").arg(count);
}

void AFTransferErrorDetailModel::resetChildrenForRetry(AFTransferTask &task, const AFFileNodeList &files)
{
    for (const AFFileNodePtr &file : files) {
        if (!file)
            continue;
        // Both calls are needed: with its old error left behind, the child could be listed again
        // by the fallback in errorFilesForTask.
        task.updateChildFileStatus(AFTransferTask::Waiting, file->fileID());
        task.setErrorForChildFile(std::nullopt, file->fileID());
    }
}

QSet<QString> AFTransferErrorDetailModel::fileIDsOf(const AFFileNodeList &files)
{
    // A set, so a child given twice counts once; null nodes are skipped.
    QSet<QString> ids;
    for (const AFFileNodePtr &file : files) {
        if (file)
            ids.insert(file->fileID());
    }
    return ids;
}
