#pragma once

// The sectioned watch page's plain parts: its four strips and their requests, a strip's reply,
// what a card shows and whether a clicked entry is a video.

#include "model/AFFileNode.h"
#include "platform/percent_encoding.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

struct AFMyWatchStrip {
    QString title;
    QString path;
    platform::QueryItems query; // with "limit" the page size
};

namespace AFMyWatchSectionRules {

inline constexpr qint64 kStripCount = 4;
inline constexpr qint64 kPageSize = 15;

// 0 "还未看过", 1 "自建合集", 2 "最近观看", 3 "最近添加".
const AFMyWatchStrip &strip(qint64 index);
QString addressForStrip(qint64 index);

struct StripReply {
    enum class Outcome { NetworkError, Unsuccessful, List };
    Outcome outcome = Outcome::NetworkError;
    QVariantList entries; // List: "data"."list" (maybe none)
};
StripReply readStripReply(const std::optional<QByteArray> &body);

QString titleText(const QVariantMap &entry); // "title", "file_name", "n", "未知视频"
QString dateText(const QVariantMap &entry);  // "yyyy-MM-dd HH:mm" of the first date key present
// "cover_url" when present (even empty), else "thumb"; nothing for an empty address.
std::optional<QString> coverAddress(const QVariantMap &entry);
// A video (non-empty "file_id"/"fid" and "pick_code"/"pc", whatever "is_collection" says), else nullptr.
AFFileNodePtr videoNode(const QVariantMap &entry);

} // namespace AFMyWatchSectionRules
