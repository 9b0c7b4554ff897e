#pragma once

#include "platform/error.h"
#include "social/core/AFZadididLegend.h"

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// "AFZadididAPI": the community client's own failures (the message is the description).
inline const QString AFZadididAPIErrorDomain = QStringLiteral("AFZadididAPI");
inline constexpr int AFZadididAPIErrorCode = -1;

// The client of the community API on the community host. Stateless: every instance behaves the
// same. Every request goes through the request client's short send (user agent, login cookie,
// encoding, time-out, HTTP errors), so its errors and JSON parse errors arrive unchanged; the
// client's own errors are AFZadididAPIErrorDomain with the service's message or a fixed text.
//
// post list:  GET /api/1.0/web/1.0/topic/index?option=&tid=  → state test → data.list → records,
//             delivered on a later turn of the main queue
// publish:    POST /api/1.0/ios/1.0/topic/create {content, visible 1}   → data → record
// like, star: POST topic/like {tid, is_like}, my_star/star {tid, is_star} → boolean reading of state
// comments:   GET  topic/get_reply_list?tid=&offset=&limit=20             → data.list as sent
// reply:      POST topic/reply {tid, content}                             → boolean reading of state
// hot topics: GET  subject/sub_list                                       → data.list as sent
//
// Query values go through the strict escaper (an id "1&option=9" stays one value). A reply whose
// top level is not a JSON object counts as one that does not parse. Completions run on the main
// queue; nothing throws.
class AFZadididAPI {
public:
    using LegendList = QList<AFZadididLegendPtr>;
    using ListCompletion = std::function<void(const std::optional<LegendList> &legends, const platform::OptionalError &error)>;
    using LegendCompletion = std::function<void(const AFZadididLegendPtr &legend, const platform::OptionalError &error)>;
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    // Comment and topic objects, handed over as the reply holds them.
    using ObjectsCompletion = std::function<void(const std::optional<QJsonArray> &objects, const platform::OptionalError &error)>;
    using Parameters = QList<QPair<QString, QVariant>>;

    static constexpr qint64 kCommentPageSize = 20;

    // One page of posts: the newest with option 1 and no post id, older ones with option 0 and the
    // id the feed keeps. An empty id counts as none.
    void fetchLegendsWithTid(const QString &tid, qint64 option, ListCompletion completion) const;
    // The tabbed feed: "recent", "star" and "my" answer an empty list at once and send nothing;
    // every other type fetches the newest posts. The page is not used.
    void fetchLegendsWithPage(qint64 page, const QString &type, ListCompletion completion) const;
    void fetchLegendsFromURL(const QString &url, ListCompletion completion) const;

    // Sends the text with " #tag#" appended for each tag the text does not already hold as "#tag#".
    void publishLegendWithContent(const QString &content, const QStringList &tags, LegendCompletion completion) const;
    void toggleLikeLegend(const QString &tid, bool isLike, BoolCompletion completion) const;
    void toggleStarLegend(const QString &tid, bool isStar, BoolCompletion completion) const;
    // `page` counts from 1: offset (page − 1) × 20, limit 20.
    void fetchCommentsForLegend(const QString &tid, qint64 page, ObjectsCompletion completion) const;
    void postCommentToLegend(const QString &tid, const QString &content, BoolCompletion completion) const;
    void fetchHotTopicsWithCompletion(ObjectsCompletion completion) const;

    // What a post-list reply body reads as: the records, or the failure (the client's own, or the
    // parse error of a body that is no JSON object). Logs as the list request does.
    struct LegendListReply {
        std::optional<LegendList> legends;
        platform::OptionalError error;
    };
    static LegendListReply legendsFromReply(const QByteArray &data);

    // "name=value&..." in the given order, names and values strictly escaped (numbers in decimal).
    static QString queryStringFromParameters(const Parameters &parameters);
    // The post-list address for a post id (none or empty: `option` alone).
    static QString legendListAddress(const QString &tid, qint64 option);
    // The text a publish sends for `content` and `tags`.
    static QString publishedContent(const QString &content, const QStringList &tags);
};
