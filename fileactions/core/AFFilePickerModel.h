#pragma once

#include "fileactions/core/AFFilePickerConfig.h"
#include "model/AFFileNode.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The folder picker's state without its widgets: the folder and page on show, the rows of the
// latest load only, the breadcrumb, and the choice, made either by highlighting rows or by
// ticking their boxes.
//
// Loads are numbered; an answer is applied only when it belongs to the latest load, so an answer
// to a page left behind never mixes its rows into the page on show.
class AFFilePickerModel {
public:
    static constexpr qint64 kPageSize = 100;

    explicit AFFilePickerModel(AFFilePickerConfig config);

    const AFFilePickerConfig &config() const { return m_config; }
    QString windowTitle() const;
    QString confirmButtonTitle() const;
    bool showsNewFolderButton() const;

    // ---- loading --------------------------------------------------------------------------------
    // Empties the rows and starts a load of `page` (1-based) of `directoryID`; returns its number.
    qint64 beginLoad(const QString &directoryID, qint64 page);
    // An answer: applied (true) only for the latest load without error.
    bool applyListing(qint64 loadNumber, const AFFileNodeList &nodes, const AFFileNodeList &path, qint64 totalCount,
                      bool failed);
    // Answers handed to applyListing() so far, applied or dropped.
    qint64 answersReceived() const { return m_answersReceived; }
    QString currentDirectoryID() const { return m_currentDirectoryID; }
    qint64 currentPage() const { return m_currentPage; }
    qint64 totalPages() const { return m_totalPages; }
    qint64 totalFileCount() const { return m_totalFileCount; }
    const AFFileNodeList &pathNodes() const { return m_pathNodes; }
    const QList<QVariantMap> &rows() const { return m_rows; }
    AFFileNodePtr nodeAt(qint64 row) const;

    // ---- paging ---------------------------------------------------------------------------------
    static qint64 pageCount(qint64 totalCount, qint64 pageSize = kPageSize);
    bool canGoBack() const { return m_currentPage > 1; }
    bool canGoForward() const { return m_currentPage < m_totalPages; }
    QString pageLabelText() const;
    // The breadcrumb button's title.
    static QString crumbTitle(const AFFileNodePtr &node);

    // ---- choosing -------------------------------------------------------------------------------
    // Modes 0 and 3 choose folders, 1 and 4 files, any other both.
    bool shouldIncludeNode(const AFFileNodePtr &node) const;
    bool shouldSelectRow(qint64 row) const;
    // The highlighted rows changed: the choice becomes their records, in row order, leaving out
    // rows that may not be chosen.
    void highlightChanged(QList<qint64> rows);
    // A row's box was clicked into `checked`. Returns true when other rows' ticks were cleared.
    bool checkboxClicked(qint64 row, bool checked);
    enum class DoubleClick { Nothing, EnterFolder, ConfirmItem };
    // What a double click on `row` does; ConfirmItem has already made that item the choice.
    DoubleClick doubleClicked(qint64 row);
    const AFFileNodeList &selectedItems() const { return m_selectedItems; }
    QString selectionText() const;
    bool isConfirmEnabled() const { return !m_selectedItems.isEmpty(); }

    // ---- row texts ------------------------------------------------------------------------------
    static QString formatFileSize(qint64 bytes);
    static QVariantMap displayDictForFileNode(const AFFileNodePtr &node);

private:
    AFFilePickerConfig m_config;
    QString m_currentDirectoryID;
    qint64 m_currentPage = 1;
    qint64 m_totalPages = 1;
    qint64 m_totalFileCount = 0;
    qint64 m_latestLoad = 0;
    qint64 m_answersReceived = 0;
    AFFileNodeList m_pathNodes;
    QList<QVariantMap> m_rows;
    AFFileNodeList m_selectedItems;
    QStringList m_navigationHistory;
};
