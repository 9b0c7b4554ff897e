/*
 * Holds what a picker window shows and what the user has chosen in it. A load is a pair of calls:
 * beginLoad() empties the rows and hands out a number, and applyListing() brings the answer back
 * under that number and turns its nodes into display maps. The choosing methods take row indexes
 * into those maps, fetch the record through nodeAt() and keep accepted records in m_selectedItems,
 * from which the selection text and the confirm button's state follow.
 */
#include "fileactions/core/AFFilePickerModel.h"

#include <QSet>

#include <algorithm>

// The start folder is read from m_config, not from the parameter, which has already been moved
// from; this relies on m_config being declared before m_currentDirectoryID.
AFFilePickerModel::AFFilePickerModel(AFFilePickerConfig config)
    : m_config(std::move(config)), m_currentDirectoryID(m_config.startDirectory())
{
}

QString AFFilePickerModel::windowTitle() const
{
    return m_config.windowTitle();
}

QString AFFilePickerModel::confirmButtonTitle() const
{
    return m_config.confirmButtonTitle.value_or(QStringLiteral("选择"));
}

bool AFFilePickerModel::showsNewFolderButton() const
{
    return m_config.showsNewFolderButton();
}

qint64 AFFilePickerModel::beginLoad(const QString &directoryID, qint64 page)
{
    m_rows.clear();
    m_currentDirectoryID = directoryID;
    m_currentPage = page;
    return ++m_latestLoad;
}

bool AFFilePickerModel::applyListing(qint64 loadNumber, const AFFileNodeList &nodes, const AFFileNodeList &path,
                                     qint64 totalCount, bool failed)
{
    ++m_answersReceived;
    // With loads 1 and 2 started, an answer to 1 is dropped even if it comes last. When the latest
    // load fails, the rows stay empty and the totals and path of the last applied answer remain.
    if (loadNumber != m_latestLoad || failed)
        return false;
    m_totalFileCount = totalCount;
    m_totalPages = pageCount(totalCount);
    m_pathNodes = path;
    m_rows.clear();
    for (const AFFileNodePtr &node : nodes) {
        // displayDictForFileNode() dereferences its node, so nulls are left out; row indexes
        // therefore follow m_rows, not the answer's list.
        if (node)
            m_rows << displayDictForFileNode(node);
    }
    return true;
}

AFFileNodePtr AFFilePickerModel::nodeAt(qint64 row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return m_rows.at(row).value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
}

qint64 AFFilePickerModel::pageCount(qint64 totalCount, qint64 pageSize)
{
    if (pageSize < 1)
        return 1;
    // Rounds up: 250 files at 100 a page give 349 / 100 = 3. No files give 99 / 100 = 0, raised to
    // 1, and a negative count is taken as 0.
    return std::max<qint64>(1, (std::max<qint64>(0, totalCount) + pageSize - 1) / pageSize);
}

QString AFFilePickerModel::pageLabelText() const
{
    return QStringLiteral("第 %1 / %2 页").arg(m_currentPage).arg(m_totalPages);
}

QString AFFilePickerModel::crumbTitle(const AFFileNodePtr &node)
{
    return node && !node->fileName().isEmpty() ? node->fileName() : QStringLiteral("根目录");
}

bool AFFilePickerModel::shouldIncludeNode(const AFFileNodePtr &node) const
{
    if (!node)
        return false;
    return node->isDirectory() ? m_config.allowsChoosingFolders() : m_config.allowsChoosingFiles();
}

bool AFFilePickerModel::shouldSelectRow(qint64 row) const
{
    return shouldIncludeNode(nodeAt(row));
}

void AFFilePickerModel::highlightChanged(QList<qint64> rows)
{
    // Sorting the by-value list gives row order whatever order the view reports, and seen drops
    // repeats: 3, 1, 3 becomes 1, 3.
    std::sort(rows.begin(), rows.end());
    m_selectedItems.clear();
    QSet<qint64> seen;
    for (const qint64 row : rows) {
        if (seen.contains(row))
            continue;
        seen.insert(row);
        if (const AFFileNodePtr node = nodeAt(row); shouldIncludeNode(node))
            m_selectedItems << node;
    }
}

bool AFFilePickerModel::checkboxClicked(qint64 row, bool checked)
{
    const AFFileNodePtr node = nodeAt(row);
    if (!node)
        return false;
    m_rows[row][QStringLiteral("selected")] = checked;
    bool othersCleared = false;
    if (checked && shouldIncludeNode(node)) {
        // Single choice: this row replaces the earlier choice, and the true answer comes even when
        // no other row was ticked. With multiple selection the records collect in click order
        // instead.
        if (!m_config.allowsMultipleSelection) {
            for (qsizetype i = 0; i < m_rows.size(); ++i) {
                if (i != row)
                    m_rows[i][QStringLiteral("selected")] = false;
            }
            m_selectedItems.clear();
            othersCleared = true;
        }
        m_selectedItems << node;
    } else {
        m_selectedItems.removeAll(node);
    }
    return othersCleared;
}

AFFilePickerModel::DoubleClick AFFilePickerModel::doubleClicked(qint64 row)
{
    const AFFileNodePtr node = nodeAt(row);
    if (!node)
        return DoubleClick::Nothing;
    // Entering a folder only reports EnterFolder; the rows change when the caller starts a
    // beginLoad() for it.
    if (node->isDirectory()) {
        m_navigationHistory << m_currentDirectoryID;
        return DoubleClick::EnterFolder;
    }
    // Passes only for modes 1 and 2, which both allow files, so no shouldIncludeNode() test is
    // needed before the choice is set.
    if (!m_config.doubleClickOnFileConfirms())
        return DoubleClick::Nothing;
    m_selectedItems = {node};
    return DoubleClick::ConfirmItem;
}

QString AFFilePickerModel::selectionText() const
{
    if (m_selectedItems.isEmpty())
        return QStringLiteral("请选择目标文件夹");
    if (m_selectedItems.size() == 1)
        return QStringLiteral("已选择: %1").arg(m_selectedItems.first()->fileName());
    return QStringLiteral("已选择 %1 个项目").arg(m_selectedItems.size());
}

QString AFFilePickerModel::formatFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024LL * 1024)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    if (bytes < 1024LL * 1024 * 1024)
        return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
    return QString::asprintf("%.1f GB", double(bytes) / 1073741824.0);
}

QVariantMap AFFilePickerModel::displayDictForFileNode(const AFFileNodePtr &node)
{
    const bool folder = node->isDirectory();
    const QString extension = node->fileExtension();
    QVariantMap row{
        {QStringLiteral("fileNode"), QVariant::fromValue(node)},
        {QStringLiteral("name"), node->fileName()},
        {QStringLiteral("size"), folder ? QString() : formatFileSize(node->fileSize())},
        {QStringLiteral("type"), folder ? QStringLiteral("文件夹")
                                        : extension.isEmpty() ? QStringLiteral("文件") : extension.toUpper()},
        {QStringLiteral("modifiedTime"), node->modifyTime().isValid()
                                             ? node->modifyTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                             : QString()},
        {QStringLiteral("selected"), false},
        {QStringLiteral("icon"), folder ? QStringLiteral("folder") : extension.isEmpty() ? QStringLiteral("file") : extension},
    };
    // The key is absent, not empty, when no URL can be made.
    if (!node->thumbnailURL().isEmpty() && !node->sha1().isEmpty()) {
        if (const QString url = node->generateImageURLWithSize(100); !url.isEmpty())
            row.insert(QStringLiteral("thumbnailURL"), url);
    }
    if (node->isVideo() && node->duration() > 0) {
        row.insert(QStringLiteral("videoInfo"), QVariantMap{{QStringLiteral("duration"), node->duration()},
                                                            {QStringLiteral("width"), node->imageWidth()},
                                                            {QStringLiteral("height"), node->imageHeight()}});
    }
    return row;
}
