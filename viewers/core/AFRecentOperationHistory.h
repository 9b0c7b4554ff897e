#pragma once

#include "viewers/core/AFRecentOperationGroups.h"

#include <QByteArray>

#include <optional>

// The history request on the life host. The filter is not sent: every request asks for the same
// history and the page filters what comes back.
namespace AFRecentOperationRequest {

inline constexpr qint64 kPageSize = 30;
// A reply of this many entries or fewer is the last page.
inline constexpr qint64 kLastPageMaxEntries = 19;
inline constexpr const char *kPath = "/api/1.0/web/1.0/life/life_list";

// The path and query of the page that starts at `start` (entries, not items).
QString historyPathAndQuery(qint64 start);
// The same on the life host.
QString historyAddress(qint64 start);

} // namespace AFRecentOperationRequest

// What one history reply says: a page (its entries and the records that pass the filter), or a
// reply the page cannot use and the text its alert shows.
struct AFRecentOperationReply {
    enum class Kind { Page, Unreadable, Refused };
    Kind kind = Kind::Unreadable;
    qint64 entryCount = 0;             // entries of data.list, those without items included
    QList<AFOperationRecord> records;  // in reply order, filtered
    QString alertText;                 // for Unreadable and Refused
    QString logDetail;                 // the parse error or the refusal's message

    // `filterType` 0 lets every record through, otherwise only records of that operation type.
    static AFRecentOperationReply read(const QByteArray &body, qint64 filterType);
};

// The page's history state: what has been loaded since the last refresh, its paging and filter,
// and the day groups and rows made from it.
//
//   refreshData ──> beginLoad (one request out) ──> finishLoad ──> rows regrouped
//        ^   a refresh while a request is out makes that request stale:   |
//        └── its reply is dropped and the refresh's own request is sent ──┘
class AFRecentOperationHistory {
public:
    // A request to send; `token` goes back with its reply.
    struct Request {
        QString address;
        quint64 token = 0;
        bool firstPage = false;
    };
    // What the page does with a reply.
    struct Outcome {
        enum class Kind {
            Stale,         // answered a request from before a refresh: dropped, nothing changes
            Failed,        // the request failed
            Unreadable,    // not JSON, or refused without a message
            Refused,       // refused with a message
            EmptyPage,     // no entries: the end of the history
            Page,          // records appended and regrouped
        };
        Kind kind = Kind::Stale;
        bool firstPage = false;
        QString alertText;
    };

    // Back to the start: no records, offset 0, more to load; a request out becomes stale.
    void refreshData();
    // Segment 0 "全部", 1 "图片", 2 "视频", 3 "音频", 4 "文档": 0 or the operation type 7 to 10.
    void setFilterSegment(int segment);
    qint64 filterType() const { return m_filterType; }

    // The next request, unless one is out.
    std::optional<Request> beginLoad();
    bool canLoadMore() const { return m_hasMoreData && !m_isLoading; }
    // A reply (`errorText` set for a failed request). `now` and `zone` place the day groups.
    Outcome finishLoad(quint64 token, const std::optional<QByteArray> &body, const std::optional<QString> &errorText,
                       const QDateTime &now, const QTimeZone &zone);

    qint64 currentOffset() const { return m_currentOffset; }
    bool hasMoreData() const { return m_hasMoreData; }
    bool isLoading() const { return m_isLoading; }
    const QList<AFOperationRecord> &allRecords() const { return m_allRecords; }
    const QList<AFRecentOperationGroup> &dataGroups() const { return m_dataGroups; }
    const AFRecentOperationRows &rows() const { return m_rows; }
    // The record shown on an operation row, or nullptr.
    const AFOperationRecord *recordAtRow(qint64 row) const;
    // Summaries by minute (kept until the next refresh).
    QHash<QString, QString> &operationSummaryCache() { return m_operationSummaryCache; }

private:
    QList<AFOperationRecord> m_allRecords;
    QList<AFRecentOperationGroup> m_dataGroups;
    AFRecentOperationRows m_rows;
    QHash<QString, QString> m_operationSummaryCache;
    qint64 m_currentOffset = 0;
    bool m_isLoading = false;
    bool m_hasMoreData = true;
    qint64 m_filterType = 0;
    quint64 m_token = 0; // of the request out, or of the last one
};
