#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>

// Where the row of a task stands in a transfer table's row array, found without walking the
// array: the positions by task identifier are kept from the last walk and each one is checked
// against the row before use. An array rebuilt, refilled or reordered makes the next miss walk
// it again. A walk keeps the first row of each identifier, as a walk from the top would find.
class AFTransferRowIndex {
public:
    // The position of the first row holding `taskID`, or -1 when no row does.
    qint64 find(const QVariantList &rows, const QString &taskID);
    // How many times the array was walked (a lookup that missed).
    qint64 walkCount() const { return m_walks; }

private:
    qint64 verified(const QVariantList &rows, const QString &taskID) const;
    QHash<QString, qint64> m_positions;
    qint64 m_walks = 0;
};
