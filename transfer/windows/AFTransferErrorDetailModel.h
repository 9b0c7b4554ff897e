#pragma once

#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What the error details window of a folder download shows and asks, without widgets: the
// failed children fixed when the window opens, the text of each cell, the size texts, the
// titles, the confirmations, and the retry of a set of children.
class AFTransferErrorDetailModel {
public:
    // The table's columns: identifier, title, width and minimum width in points.
    struct Column {
        QString identifier;
        QString title;
        int width = 0;
        int minimumWidth = 0;
    };
    static const QList<Column> &columns();

    explicit AFTransferErrorDetailModel(AFTransferTaskPtr task);

    // The failed children; when none is marked failed, the children that have an error stored.
    static AFFileNodeList errorFilesForTask(const AFTransferTask &task);
    static QString formatFileSize(qint64 size);
    static QString windowTitle(const QString &taskName);
    static QString loadedWindowTitle(const QString &taskName, qint64 count);

    const AFTransferTaskPtr &task() const { return m_task; }
    const AFFileNodeList &files() const { return m_files; }
    qint64 rowCount() const { return m_files.size(); }
    // The cell text; a null string for a row outside the list or an unknown column.
    QString cellText(qint64 row, const QString &columnIdentifier) const;
    // The listed children at the given rows, in row order; rows outside the list are skipped.
    AFFileNodeList filesAtRows(QList<qint64> rows) const;
    // The selected-files button is enabled exactly when a row is selected.
    static bool retrySelectedEnabled(qint64 selectedRowCount) { return selectedRowCount > 0; }

    // Texts of the confirmations and of the final message.
    static QString retryAllQuestion(qint64 count);
    static QString retrySelectedQuestion(qint64 count);
    static QString retryStartedText(qint64 count);

    // Puts the given children back to waiting with no error (the other failed children stay as
    // they are).
    static void resetChildrenForRetry(AFTransferTask &task, const AFFileNodeList &files);
    static QSet<QString> fileIDsOf(const AFFileNodeList &files);

private:
    AFTransferTaskPtr m_task;
    AFFileNodeList m_files;
};
