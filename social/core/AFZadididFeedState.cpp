/*
 * Tracks the selected tab and the one load whose reply still counts, and applies like answers to a
 * post. A ticket from beginLoad has to come back through acceptReply; until then, or until a load
 * of another tab replaces it, its tab cannot start a second load.
 */
#include "social/core/AFZadididFeedState.h"

const QList<AFZadididFeedState::Tab> &AFZadididFeedState::tabs()
{
    static const QList<Tab> list{{QStringLiteral("homepage"), QStringLiteral("江湖首页")},
                                 {QStringLiteral("recent"), QStringLiteral("最近浏览")},
                                 {QStringLiteral("star"), QStringLiteral("星标传说")},
                                 {QStringLiteral("my"), QStringLiteral("我发起的")}};
    return list;
}

bool AFZadididFeedState::selectTab(qint64 index)
{
    if (index == m_selectedTabIndex || index < 0 || index >= tabs().size())
        return false;
    m_selectedTabIndex = index;
    return true;
}

std::optional<AFZadididFeedState::Ticket> AFZadididFeedState::beginLoad()
{
    if (m_outstanding && m_outstanding->tabIndex == m_selectedTabIndex)
        return std::nullopt;
    m_outstanding = Ticket{++m_nextTicket, m_selectedTabIndex};
    return m_outstanding;
}

bool AFZadididFeedState::acceptReply(const Ticket &ticket)
{
    // Numbers are compared, not tabs: after loads of tabs 0, 1 and 0 again, the first reply holds
    // ticket 1 while 3 is outstanding, and is dropped.
    if (!m_outstanding || m_outstanding->number != ticket.number)
        return false;
    // Cleared before the tab test, so that isLoading ends even when the reply is no longer wanted.
    m_outstanding.reset();
    return ticket.tabIndex == m_selectedTabIndex;
}

AFZadididFeedState::LikeOutcome AFZadididFeedState::applyLikeAnswer(AFZadididLegend &legend, bool newState, bool success)
{
    if (!success)
        return {false, QStringLiteral("操作失败")};
    legend.setIsLiked(newState);
    legend.setLikeCount(legend.likeCount() + (newState ? 1 : -1));
    return {true, newState ? QStringLiteral("点赞成功") : QStringLiteral("取消点赞")};
}

bool AFZadididFeedState::followRefreshesPanel(const QList<AFZadididLegendPtr> &legends, const QString &userId)
{
    return !legends.isEmpty() && legends.first() && legends.first()->userId() == userId;
}
