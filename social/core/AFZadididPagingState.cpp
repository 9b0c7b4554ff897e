/*
 * Tracks which page request is current, where the next page starts and whether one may exist. A
 * begin call hands out a numbered ticket, the reply has to pass accept() with it, and an arrival
 * method then updates the cursor and the paging flag. The like and star helpers change a post
 * record after a successful answer.
 */
#include "social/core/AFZadididPagingState.h"

#include <QStringList>

std::optional<AFZadididPagingState::Ticket> AFZadididPagingState::begin(Kind kind)
{
    // Overwriting the current ticket supersedes a request in flight, since its number can no
    // longer match in accept().
    m_current = Ticket{++m_nextTicket, kind};
    return m_current;
}

std::optional<AFZadididPagingState::Ticket> AFZadididPagingState::beginFirstPage(bool force)
{
    if (m_current && (m_current->kind == Kind::FirstPage || !force))
        return std::nullopt;
    m_maxTid.clear();
    m_minTid.clear();
    return begin(Kind::FirstPage);
}

std::optional<AFZadididPagingState::Ticket> AFZadididPagingState::refresh()
{
    m_maxTid.clear();
    m_minTid.clear();
    m_hasMoreData = true;
    return begin(Kind::FirstPage);
}

bool AFZadididPagingState::shouldLoadMore(qsizetype rowCount, qsizetype row) const
{
    // The equality holds for one row per list length: with 20 rows it is row 17.
    return rowCount == row + kRowsFromEnd && m_hasMoreData;
}

std::optional<AFZadididPagingState::Ticket> AFZadididPagingState::beginMorePage()
{
    if (m_current || !m_hasMoreData || m_maxTid.isEmpty())
        return std::nullopt;
    return begin(Kind::MorePage);
}

bool AFZadididPagingState::accept(const Ticket &ticket)
{
    if (!m_current || m_current->number != ticket.number)
        return false;
    m_current.reset();
    return true;
}

void AFZadididPagingState::firstPageArrived(const QStringList &ids)
{
    if (!ids.isEmpty()) {
        m_minTid = ids.first();
        m_maxTid = ids.last();
    }
    m_hasMoreData = ids.size() >= kFirstPageSize;
}

void AFZadididPagingState::morePageArrived(const QStringList &ids)
{
    if (ids.isEmpty()) {
        m_hasMoreData = false;
        return;
    }
    // Only the far end moves; m_minTid keeps the first page's first id.
    m_maxTid = ids.last();
    m_hasMoreData = ids.size() >= kMorePageSize;
}

namespace AFZadididPostActions {

bool applyLike(AFZadididLegend &legend, bool requested, bool success)
{
    // A repeated answer stops here, so two successful likes on a count of 5 give 6, not 7.
    if (!success || legend.isLiked() == requested)
        return false;
    legend.setIsLiked(requested);
    legend.setLikeCount(legend.likeCount() + (requested ? 1 : -1));
    return true;
}

bool applyStar(AFZadididLegend &legend, bool requested, bool success)
{
    if (!success || legend.isStarred() == requested)
        return false;
    legend.setIsStarred(requested);
    return true;
}

} // namespace AFZadididPostActions
