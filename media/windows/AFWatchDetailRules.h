#pragma once

// The watch detail page's plain parts: which identifier a record names, the header texts on each
// road, the three replies it reads (detail, related files, title search), the request addresses,
// the cover's address, the file list's cells, the detail sheet's rows and the file record a row
// plays. Records are dictionaries as the service sent them; a value that is null or of another
// kind than the one read counts as absent.

#include "model/AFFileNode.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace AFWatchDetailRules {

// ---- identifier and addresses -----------------------------------------------------------------

struct Identifier {
    QString key;   // the key it was found under
    QString value; // a number's decimal text, or the text as it stands
};
// The first of "id", "detail_id", "multimedia_id", "cid", "pick_code", "fid", "file_id" holding a
// number or a text other than "" and "(null)".
std::optional<Identifier> identifier(const QVariantMap &record);

// Request addresses on the webapi host; every value through the strict escaper.
QString detailAddress(const QString &identifier);
QString relatedFilesAddress(const QString &identifier);
QString searchAddress(const QString &title);

// ---- header texts -----------------------------------------------------------------------------

// The title on the opening with an identifier: "title", else "未知标题".
QString openingTitle(const QVariantMap &info);
// The title of the record alone: "title", then "n", else "未知标题".
QString recordTitle(const QVariantMap &info);
// The text a title search looks for: "title", then "n" (empty when neither holds a text).
QString searchTitle(const QVariantMap &info);
// The meta line before the detail reply: "添加时间: <date>" for "created_time" (0 included), then
// "  |  文件数: <files_count>" whenever that is present.
QString openingMetaLine(const QVariantMap &info);
// The meta line of the record alone: the date of "created_time" (or "time" when that is 0) above
// 0, then "  |  文件数: " with "files_count", then "fc".
QString recordMetaLine(const QVariantMap &info);
// "description" (the opening), else the placeholder "点击封面即可播放".
QString openingDescription(const QVariantMap &info);
// "description", then "desc"; a null "description" gives the placeholder at once.
QString recordDescription(const QVariantMap &info);
// The header from a detail record: its meta line and description; the title only when it holds one.
struct DetailHeader {
    std::optional<QString> title;
    QString metaLine;
    QString description;
};
DetailHeader detailHeader(const QVariantMap &detail);
// "🎬 <n>个视频  |  ⭐ 总时长: <minutes>:<ss>" for the related files' total (minutes not carried
// into hours); nullopt when the total is 0.
std::optional<QString> relatedFilesMetaLine(qsizetype count, qint64 totalSeconds);

// ---- replies ----------------------------------------------------------------------------------

struct DetailReply {
    enum class Outcome { NotJSON, Refused, Accepted };
    Outcome outcome = Outcome::NotJSON;
    std::optional<QVariantMap> detail; // Accepted: the record, when "data" held one
    QString error;                     // Refused: "error", or "未知错误"
    qint64 errorCode = 0;              // Refused: "errno", or "errNo" when that is absent or 0
    QString parseError;                // NotJSON
};
DetailReply readDetailReply(const QByteArray &body);

struct RelatedFilesReply {
    enum class Outcome { NotJSON, Refused, Accepted };
    Outcome outcome = Outcome::NotJSON;
    QVariantList files;      // Accepted: the kept video entries, in order (maybe none)
    qsizetype rawCount = 0;  // Accepted: the entries the reply listed
    qint64 totalSeconds = 0; // Accepted: the sum of the kept entries' "play_long"
    QString error;           // Refused: "error", or "未知错误"
    QString parseError;
};
RelatedFilesReply readRelatedFilesReply(const QByteArray &body);

struct SearchReply {
    enum class Outcome { Unreadable, NoHits, Hits };
    Outcome outcome = Outcome::Unreadable;
    QVariantList files; // Hits: entries of the hits whose name is a video (maybe none)
};
SearchReply readSearchReply(const QByteArray &body);

// ---- cover ------------------------------------------------------------------------------------

struct CoverSource {
    QString key;     // where it came from
    QString address; // as found; empty: none
};
// "cover", then "cover_url" of the detail record when one of them is a non-empty text; else the
// first of "cover_url", "cover", "ico", "thumb", "poster" present in the record (even empty).
std::optional<CoverSource> coverSource(const std::optional<QVariantMap> &detail, const QVariantMap &info);
// The address fetched: "https:" before one that does not begin with "http".
QString coverFetchAddress(const QString &address);

// ---- file list --------------------------------------------------------------------------------

QString formatFileSize(qint64 bytes);
QString formatDuration(qint64 seconds);
QString formatTimestamp(qint64 seconds);

QString entryName(const QVariantMap &entry);      // "file_name", then "n"
QString entryPickCode(const QVariantMap &entry);  // "pick_code", then "pc"
qint64 entrySize(const QVariantMap &entry);       // "file_size"; when 0, "s"
QString durationCellText(const QVariantMap &entry); // "-" below 1 second
// The record a row plays (kind left unset: the dispatcher goes by the name); nullptr without a
// pick code.
AFFileNodePtr fileNodeForEntry(const QVariantMap &entry);

// ---- detail sheet -----------------------------------------------------------------------------

struct SheetRow {
    QString label;
    QString value;
    int y = 0;
    QString text() const { return QStringLiteral("%1: %2").arg(label, value); }
};
struct Sheet {
    QList<SheetRow> rows;
    int nextPosition = 0; // where a further row would stand
    int height() const { return std::max(300, nextPosition + 20); }
};
Sheet detailSheet(const std::optional<QVariantMap> &detail, qsizetype fileCount);

} // namespace AFWatchDetailRules
