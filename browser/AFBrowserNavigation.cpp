/*
 * Keeps the folder history as a list with a current index, and marks page loads with a rising
 * generation number. A visit stores a snapshot that undoLastVisit() can restore, until a step back
 * or forward discards it. A reply counts only while its ticket matches the latest load.
 */
#include "browser/AFBrowserNavigation.h"

#include <tuple>

void AFBrowserNavigation::addToHistory(const QString &folderID)
{
    // Taken before the cut, so an undo also brings back the forward entries: visiting D from A in
    // A, B, C gives A, D, and the undo restores A, B, C at A.
    m_beforeLastVisit = std::make_pair(m_history, m_index);
    if (m_index < m_history.size() - 1)
        m_history.erase(m_history.begin() + (m_index + 1), m_history.end());
    m_history.append(folderID);
    m_index = m_history.size() - 1;
}

void AFBrowserNavigation::undoLastVisit(const QString &folderID)
{
    if (!m_beforeLastVisit || m_index != m_history.size() - 1 || m_history.value(m_index) != folderID)
        return;
    std::tie(m_history, m_index) = *std::exchange(m_beforeLastVisit, std::nullopt);
}

std::optional<QString> AFBrowserNavigation::goBack()
{
    if (m_index <= 0)
        return std::nullopt;
    // After a step the snapshot no longer describes the state before the current entry, so it must
    // not be restored.
    m_beforeLastVisit.reset();
    --m_index;
    return m_history.at(m_index);
}

std::optional<QString> AFBrowserNavigation::goForward()
{
    if (m_index >= m_history.size() - 1)
        return std::nullopt;
    m_beforeLastVisit.reset();
    ++m_index;
    return m_history.at(m_index);
}

void AFBrowserNavigation::rememberPage(const QString &folderID, qint64 page)
{
    m_pageMemory.insert(folderID, page);
}

qint64 AFBrowserNavigation::rememberedPage(const QString &folderID) const
{
    return m_pageMemory.value(folderID, 1);
}

void AFBrowserNavigation::rememberScrollPosition(const QString &folderID, QPoint position)
{
    m_scrollMemory.insert(folderID, position);
}

std::optional<QPoint> AFBrowserNavigation::scrollPosition(const QString &folderID) const
{
    const auto it = m_scrollMemory.constFind(folderID);
    if (it == m_scrollMemory.constEnd())
        return std::nullopt;
    return *it;
}

AFBrowserNavigation::LoadTicket AFBrowserNavigation::beginLoad(const QString &folderID, qint64 page)
{
    m_current = LoadTicket{folderID, page, ++m_generation};
    m_loading = true;
    return m_current;
}

void AFBrowserNavigation::endLoad(const LoadTicket &ticket)
{
    // A late reply of an older load must not end the waiting for the newer one.
    if (isCurrent(ticket))
        m_loading = false;
}

bool AFBrowserNavigation::isCurrent(const LoadTicket &ticket) const
{
    return ticket.generation == m_generation && ticket.folderID == m_current.folderID && ticket.page == m_current.page;
}
