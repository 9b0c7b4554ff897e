/*
 * Both guards compare what was remembered earlier with what holds now, and refuse on a mismatch or
 * a repeat.
 */
#include "browser/AFRowResultGuard.h"

#include "browser/AFDriveRowRecord.h"

namespace AFRowResultGuard {

bool canStore(const AFRowResultTicket &ticket, const QVariantList &rows, quint64 currentGeneration)
{
    if (ticket.generation != currentGeneration || ticket.row < 0 || ticket.row >= rows.size())
        return false;
    // Reading the row is valid only after the range check above. ID and name are compared too,
    // since the index alone does not prove the same file is still there.
    const QVariant &row = rows.at(ticket.row);
    return AFDriveRowRecord::rowFileID(row) == ticket.fileID && AFDriveRowRecord::rowName(row) == ticket.name;
}

} // namespace AFRowResultGuard

void AFOpenOnceGuard::noteOpenedBySingleClick(const QString &fileID, qint64 atMsecs, bool replacesRows)
{
    m_fileID = fileID;
    m_atMsecs = atMsecs;
    m_replacesRows = replacesRows;
}

bool AFOpenOnceGuard::shouldOpenOnDoubleClick(const QString &fileID, qint64 atMsecs, qint64 intervalMsecs)
{
    const bool sameSequence = !m_fileID.isNull() && (m_fileID == fileID || m_replacesRows) &&
                              atMsecs - m_atMsecs <= intervalMsecs;
    // A null ID means nothing is remembered, so one noted opening holds back at most one double
    // click.
    m_fileID = QString();
    return !sameSequence;
}
