#pragma once

#include "social/core/AFZadididLegend.h"

#include <QString>

#include <optional>

// The older feed's paging without its widgets: the cursor, whether further pages may exist, and
// which request is the current one.
//
// first page: beginFirstPage → request (no id, option 1) → firstPageArrived
//             (≥ 20 records keep paging on; the cursor becomes the last record's id)
// further:    shouldLoadMore(rows, row) → beginMorePage → request (cursor, option 0) → morePageArrived
//             (≥ 10 keep it on; an empty or failed page ends paging)
// refresh:    clears the cursor and starts a first page at once; a reply still in flight is dropped
//             (its ticket is no longer current).
class AFZadididPagingState {
public:
    static constexpr qsizetype kFirstPageSize = 20;
    static constexpr qsizetype kMorePageSize = 10;
    // A further page is asked for when this row (counted from the end) is built.
    static constexpr qsizetype kRowsFromEnd = 3;

    enum class Kind { FirstPage, MorePage };
    struct Ticket {
        quint64 number = 0;
        Kind kind = Kind::FirstPage;
    };

    bool isLoading() const { return m_current.has_value(); }
    bool hasMoreData() const { return m_hasMoreData; }
    const QString &maxTid() const { return m_maxTid; }
    const QString &minTid() const { return m_minTid; }

    // A first page, or nothing while one is already in flight. A further page in flight is
    // superseded (refresh: `force`) or blocks it (the first appearance's load).
    std::optional<Ticket> beginFirstPage(bool force);
    // Clears the cursor, turns paging on again and starts a first page, superseding whatever is in
    // flight.
    std::optional<Ticket> refresh();
    // Whether building `row` of `rowCount` rows should ask for the next page.
    bool shouldLoadMore(qsizetype rowCount, qsizetype row) const;
    // A further page after the cursor, or nothing (loading, no more data, no cursor).
    std::optional<Ticket> beginMorePage();

    // Whether the reply of `ticket` is still wanted; ends the load when it is.
    bool accept(const Ticket &ticket);
    // After an accepted first page: `ids` of the records in order (none for a failed load, which
    // leaves the cursor and paging as they were).
    void firstPageArrived(const QStringList &ids);
    // After an accepted further page (empty or failed: paging ends).
    void morePageArrived(const QStringList &ids);

private:
    std::optional<Ticket> begin(Kind kind);

    std::optional<Ticket> m_current;
    quint64 m_nextTicket = 0;
    bool m_hasMoreData = true;
    QString m_maxTid;
    QString m_minTid;
};

// What an accepted like or star answer does: the record takes the state that was asked for, and a
// like's count moves by one only when the state really changed. A refusal changes nothing.
namespace AFZadididPostActions {
bool applyLike(AFZadididLegend &legend, bool requested, bool success);
bool applyStar(AFZadididLegend &legend, bool requested, bool success);
} // namespace AFZadididPostActions
