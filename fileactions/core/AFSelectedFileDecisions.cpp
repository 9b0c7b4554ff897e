/*
 * Turns selected rows into the records, identifiers, request plans and user texts that the file
 * actions need. Rows are variant maps, and nodeOfRow is the common way to the file node inside
 * them, while hiddenModeFileIDs reads the row's own key instead. The functions keep no state
 * between calls and send nothing; applyStarState alone changes what it is given, both the rows and
 * the nodes they share.
 */
#include "fileactions/core/AFSelectedFileDecisions.h"

namespace AFSelectedFileDecisions {

// A row that is not a map, or has no "fileNode", converts to a null pointer here rather than
// failing.
AFFileNodePtr nodeOfRow(const QVariant &row)
{
    return row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
}

AFFileNodePtr fileRecordOfRow(const QVariant &row, const QString &currentFolderID, bool *invalid)
{
    if (invalid)
        *invalid = false;
    const QVariantMap map = row.toMap();
    // A node settles the matter alone: if its identifier or name is empty the result is null, the
    // row's own keys are not tried, and invalid stays false.
    if (const AFFileNodePtr node = nodeOfRow(row))
        return !node->fileID().isEmpty() && !node->fileName().isEmpty() ? node : nullptr;
    const QString fileID = map.value(QStringLiteral("fileID")).toString();
    const QString name = map.value(QStringLiteral("name")).toString();
    if (fileID.isEmpty() || name.isEmpty()) {
        if (invalid)
            *invalid = true;
        return nullptr;
    }
    // Builds a new record on each call and does not store it in the row, so two calls for one row
    // give separate objects.
    return AFFileNode::create(fileID, currentFolderID, name, map.value(QStringLiteral("isDirectory")).toBool());
}

QString deleteQuestion(const AFFileNodeList &records)
{
    // The single record is dereferenced, so it must not be null. An empty list takes the count
    // text with 0.
    if (records.size() == 1)
        return QStringLiteral("确定要删除 \"%1\" 吗？").arg(records.first()->fileName());
    return QStringLiteral("确定要删除 %1 个项目吗？").arg(records.size());
}

PinPlan pinPlan(const AFFileNodeList &nodes)
{
    PinPlan plan;
    // The plan's default is to pin, so it must be cleared before the search. One unpinned node
    // then pins the whole selection: of three nodes with two pinned, all three are planned as
    // pins.
    plan.isTop = false;
    for (const AFFileNodePtr &node : nodes)
        if (!node->fileInfo() || !node->fileInfo()->isTop())
            plan.isTop = true;
    plan.operationName = plan.isTop ? QStringLiteral("置顶") : QStringLiteral("取消置顶");
    for (const AFFileNodePtr &node : nodes) {
        // The identifier comes from the file info, not from the node itself, so a node without
        // file info is skipped even when it has its own identifier.
        const QString fileID = node->fileInfo() ? node->fileInfo()->fileID() : QString();
        if (fileID.isEmpty())
            plan.skipped.append(node);
        else
            plan.sends.append({node, fileID});
    }
    return plan;
}

StarOperation starOperationForTitle(const QString &menuTitle)
{
    return menuTitle == QStringLiteral("星标") ? StarOperation::Star : StarOperation::Unstar;
}

QString starOperationName(StarOperation operation)
{
    return operation == StarOperation::Star ? QStringLiteral("加星标") : QStringLiteral("取消星标");
}

// Duplicates are kept, so two rows of one file give its identifier twice.
QStringList starFileIDs(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows)
        if (const AFFileNodePtr node = nodeOfRow(row); node && !node->fileID().isEmpty())
            ids << node->fileID();
    return ids;
}

qint64 applyStarState(QVariantList &rows, const QStringList &fileIDs, bool starred)
{
    qint64 changed = 0;
    for (QVariant &row : rows) {
        const AFFileNodePtr node = nodeOfRow(row);
        // The type test admits only rows stored as a variant map, since a changed row is written
        // back as one.
        if (!node || !fileIDs.contains(node->fileID()) || row.typeId() != QMetaType::QVariantMap)
            continue;
        node->setIsStarred(starred);
        // toMap returns a copy, so the changed map must be assigned back to the row; the node is
        // shared and needs no such step.
        QVariantMap map = row.toMap();
        map.insert(QStringLiteral("starred"), starred);
        row = map;
        ++changed;
    }
    return changed;
}

QStringList hiddenModeFileIDs(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows) {
        const QVariant value = row.toMap().value(QStringLiteral("fileID"));
        // The value must be stored as a string: a numeric "fileID" is left out, not converted.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            ids << value.toString();
    }
    return ids;
}

// The order matters: the empty and multiple cases are ruled out before the first row is read.
QString labelManagerRefusal(const QVariantList &rows)
{
    if (rows.isEmpty())
        return QStringLiteral("请先选择要管理标签的文件");
    if (rows.size() > 1)
        return QStringLiteral("暂不支持批量设置标签，请选择单个文件");
    if (!nodeOfRow(rows.first()))
        return QStringLiteral("无法获取文件信息");
    return QString();
}

QString insideItselfRefusal(const AFFileNodeList &records, const QString &targetID, const QStringList &targetAncestorIDs,
                            bool move)
{
    for (const AFFileNodePtr &record : records) {
        // Files cannot hold the target. A folder without an identifier is skipped too, as it could
        // otherwise match an empty targetID.
        if (!record || !record->isDirectory() || record->fileID().isEmpty())
            continue;
        // With target 30 lying below folders 10 and 20, a selected folder 10, 20 or 30 is refused.
        // The first such record is the one named.
        if (record->fileID() == targetID || targetAncestorIDs.contains(record->fileID())) {
            return move ? QStringLiteral("不能将文件夹“%1”移动到它自身或它的子文件夹中").arg(record->fileName())
                        : QStringLiteral("不能将文件夹“%1”复制到它自身或它的子文件夹中").arg(record->fileName());
        }
    }
    return {};
}

} // namespace AFSelectedFileDecisions
