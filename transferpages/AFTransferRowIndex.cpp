/*
 * Finds a task's row through a remembered position that is checked against the row itself, and
 * rebuilds all positions in one walk when that check fails.
 */
#include "transferpages/AFTransferRowIndex.h"

#include <QVariantMap>

namespace {

QString taskIDOfRow(const QVariant &row)
{
    return row.toMap().value(QStringLiteral("taskID")).toString();
}

} // namespace

qint64 AFTransferRowIndex::verified(const QVariantList &rows, const QString &taskID) const
{
    const auto it = m_positions.constFind(taskID);
    // The array may have shrunk since the last walk, so the bound is tested before at().
    if (it == m_positions.constEnd() || *it >= rows.size() || taskIDOfRow(rows.at(*it)) != taskID)
        return -1;
    return *it;
}

qint64 AFTransferRowIndex::find(const QVariantList &rows, const QString &taskID)
{
    if (const qint64 position = verified(rows, taskID); position >= 0)
        return position;
    // An identifier that no row holds costs a full walk on each call.
    ++m_walks;
    m_positions.clear();
    m_positions.reserve(rows.size());
    for (qint64 i = 0; i < rows.size(); ++i) {
        const QString id = taskIDOfRow(rows.at(i));
        if (!m_positions.contains(id))
            m_positions.insert(id, i);
    }
    return verified(rows, taskID);
}
