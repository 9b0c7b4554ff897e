#pragma once

#include "social/core/AFZadididLegend.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The community feed page's state without its widgets: the tabs, which load is current, and what
// a like answer and a follow answer change.
//
// load:  loadDataForCurrentTab → beginLoad (nothing while the current tab's load runs) → request
//        → reply → acceptReply(ticket): false for a reply of a tab the user has left (dropped)
class AFZadididFeedState {
public:
    struct Tab {
        QString type;
        QString title;
    };
    static const QList<Tab> &tabs(); // 江湖首页, 最近浏览, 星标传说, 我发起的

    // A started load: its number and the tab it was started for.
    struct Ticket {
        quint64 number = 0;
        qint64 tabIndex = 0;
    };

    qint64 selectedTabIndex() const { return m_selectedTabIndex; }
    QString selectedType() const { return tabs().at(m_selectedTabIndex).type; }
    bool isLoading() const { return m_outstanding.has_value(); }

    // Selects a tab; false (nothing changes) for the selected tab or an index out of range.
    bool selectTab(qint64 index);

    // A new load of the selected tab, or nothing when a load of that tab is already outstanding.
    // A load of another tab still outstanding is superseded: its reply will be dropped.
    std::optional<Ticket> beginLoad();
    // Ends the load; true when its reply is still wanted (the current load of the selected tab).
    bool acceptReply(const Ticket &ticket);

    // What an accepted like answer does to the post: the new state, the count one up or down and
    // the toast; a refusal changes nothing ("操作失败").
    struct LikeOutcome {
        bool changed = false;
        QString toast;
    };
    static LikeOutcome applyLikeAnswer(AFZadididLegend &legend, bool newState, bool success);

    // Whether a follow of `userId` refreshes the panel: the first post's author only.
    static bool followRefreshesPanel(const QList<AFZadididLegendPtr> &legends, const QString &userId);

private:
    qint64 m_selectedTabIndex = 0;
    quint64 m_nextTicket = 0;
    std::optional<Ticket> m_outstanding;
};
