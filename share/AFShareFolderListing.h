#pragma once

#include "platform/error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Lists one shared folder page by page with GET requests through the service client, and hands
// over every entry at once:
//
//   page(offset 0) ─ entries ─→ more? ─ yes ─→ page(offset + page length) …
//        │                           └ no ──→ completion(Listed, all entries)
//        └ transport error, not JSON, state false (any page) ─→ completion(failure)
//
// Paging ends at a short, empty or repeated page, at the total the first reply announces
// ("count"), at a reply that holds no list, or at the ceiling of entries (what lies beyond is not
// asked for). Used by the family share page (another member's folder) and by the shared-folder
// list and the main window (every family-shared folder they show).
class AFShareFolderListing : public std::enable_shared_from_this<AFShareFolderListing> {
public:
    struct Options {
        // The full address of the page at `offset` with `limit` entries (query values escaped).
        std::function<QString(qint64 offset, qint64 limit)> address;
        qint64 pageSize = 30;
        qint64 ceiling = 10000;
        // The entries of one reply; by default entriesOf().
        std::function<std::optional<QJsonArray>(const QJsonObject &reply)> entries;
    };

    struct Result {
        enum class Kind { Listed, TransportError, NotJSON, Refused };
        Kind kind = Kind::Listed;
        platform::OptionalError error; // TransportError
        QString body;                  // NotJSON: the body as text, for the log
        QJsonObject refusal;           // Refused: the reply ("error" is its text)
        QJsonObject firstReply;        // Listed: the first page's reply, as it came
        QJsonArray entries;            // Listed: every page's entries, in order
        qint64 requests = 0;
    };
    using Completion = std::function<void(const Result &result)>;

    // Starts at offset 0; the completion runs once, on the main queue, unless cancel() came first.
    static std::shared_ptr<AFShareFolderListing> start(Options options, Completion completion);
    // No request follows and the completion does not run.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // A reply's entries: "data" as an array, or the array "list" of a "data" object; nullopt when
    // the reply holds neither.
    static std::optional<QJsonArray> entriesOf(const QJsonObject &reply);
    // The total a reply announces: its top-level "count", else the "count" of a "data" object.
    static std::optional<qint64> announcedTotal(const QJsonObject &reply);
    // Whether another page is asked for after one of `pageLength` entries, `received` in all so
    // far, with `limit` asked per page.
    static bool wantsNextPage(qint64 pageLength, qint64 limit, bool repeated, qint64 received,
                              std::optional<qint64> total, qint64 ceiling);

private:
    AFShareFolderListing(Options options, Completion completion);
    void requestPage();
    void handlePage(const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void finish(const Result &result);

    Options m_options;
    Completion m_completion;
    Result m_result;
    QJsonArray m_previousPage;
    qint64 m_offset = 0;
    qint64 m_limit = 0; // asked of the page under way
    bool m_cancelled = false;
};
