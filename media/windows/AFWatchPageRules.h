#pragma once

// The "我看" page's plain parts: the four tabs and their request addresses, the two reply readers
// (the three video lists and the collection list), what a card shows of its entry, and whether an
// entry opens as a video or goes to the delegate as a collection.

#include "model/AFFileNode.h"
#include "platform/percent_encoding.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

struct AFWatchTab {
    QString title;
    QString path;                // on the webapi host
    platform::QueryItems query;  // sent in this order
};

namespace AFWatchTabs {

inline constexpr qint64 kTabCount = 4;
inline constexpr qint64 kCollectionTab = 1;

bool isTab(qint64 index);
// The tab of an index (tab 0 for an index outside 0 to 3).
const AFWatchTab &tab(qint64 index);
// `base` with the parameters after "?" (or "&" when it has a query already), every key and value
// through the strict escaper; `base` unchanged without parameters.
QString buildURLWithBase(const QString &base, const platform::QueryItems &params);
QString addressForTab(qint64 index);

} // namespace AFWatchTabs

// What a tab's reply gives the page.
struct AFWatchListReply {
    enum class Outcome {
        Failed,  // transport error, no body, not a JSON object, a refused state: the empty label
        Empty,   // the collection list without entries: the empty label, the cards kept
        List,    // `entries` replace the tab's list (for the video tabs, possibly with none)
    };
    Outcome outcome = Outcome::Failed;
    QVariantList entries; // each a QVariantMap, as the service sent it
};

namespace AFWatchReplies {

// Tabs 0, 2 and 3: "state" true, then the array at "data"."list" (none: an empty list).
AFWatchListReply readVideoList(const std::optional<QByteArray> &body);
// Tab 1: "state" 1, then "data"."list" or "data" itself; a missing or empty array is Empty.
AFWatchListReply readCollectionList(const std::optional<QByteArray> &body);
AFWatchListReply read(qint64 tab, const std::optional<QByteArray> &body);

} // namespace AFWatchReplies

namespace AFWatchCardRules {

QString titleText(const QVariantMap &entry);    // "title", "file_name", "未知视频"
QString durationText(const QVariantMap &entry); // "62:05" for 3725 seconds; "--:--" without one
QString dateText(const QVariantMap &entry);     // "MM-dd" of "updated_time", then "created_time"
// "cover_url", then "thumb" (only when "cover_url" is absent); nothing for an empty address.
std::optional<QString> coverAddress(const QVariantMap &entry);
// The video an entry names ("file_id"/"fid" and "pick_code"/"pc", both non-empty): its record,
// named by "file_name", else "title"; nullptr for a collection.
AFFileNodePtr videoNode(const QVariantMap &entry);

} // namespace AFWatchCardRules
