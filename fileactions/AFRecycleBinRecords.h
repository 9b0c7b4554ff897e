#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The plain parts of the recycle-bin page and the recycle-bin window: the row record of a list
// entry, the reading of a list reply, the page arithmetic of the paging bar, the size and
// deletion-time texts, the select-all state and the bodies of their requests.
namespace AFRecycleBinRecords {

// Items a page.
constexpr qint64 kPageSize = 40;

// The page's row record of one entry of a list reply's `data`: "id", "fileName", "fileSize",
// "type", "ico", "parentId", "parentName", "deleteTime", "pickCode", "sha1", and "playLong" and
// "thumbUrl" when the entry has them. An entry without `cid` gets `missingParentID`.
QVariantMap recordFromEntry(const QJsonObject &entry, const QString &missingParentID = QStringLiteral("0"));

// What a list reply says.
struct ListReply {
    enum class Outcome {
        Rows,         // a page of rows (possibly none)
        NotJSON,      // the body is not a JSON object; `message` holds the parse error
        ServiceError, // the reply carries `errno`; `message` holds its `error`
    };
    Outcome outcome = Outcome::NotJSON;
    QString message;
    qint64 totalCount = 0;
    qint64 rbPass = 0;
    QVariantList rows;
    // The first two entries of `data`, as text for the log.
    QStringList loggedEntries;
    // Set when `data` was not an array (the page is then empty) or held entries that are not
    // objects (they are skipped).
    bool dataNotArray = false;
    int skippedEntries = 0;
};
ListReply parseListReply(const QByteArray &body, const QString &missingParentID = QStringLiteral("0"));

// Pages for `count` items at `pageSize` a page; 0 items give 0 pages.
qint64 totalPages(qint64 count, qint64 pageSize = kPageSize);
// The page numbers the paging bar shows, ascending, for the current page and the page count:
// all of them up to 7 pages, else page 1, a window of five around the current page and the last.
QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages);
// Whether an ellipsis goes between two page numbers shown one after the other.
bool gapBetween(qint64 previousShown, qint64 page);
// The page a typed page number leads to: its leading integer (0 when it has none), kept between
// 1 and the last page.
qint64 jumpTarget(const QString &typed, qint64 totalPages);

// The deletion time's text: nothing or an empty text gives an empty text; a text whose numeric
// value is above 0, or such a number, is a Unix time in seconds written "yyyy-MM-dd HH:mm" in
// `zone`; any other text stays as it is.
QString formatDateTime(const QVariant &value, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The window's size text: up to 1,023 bytes "N B", then KB and MB with one decimal, GB with two.
QString formatFileSize(qint64 bytes);

// The select-all box over `rowCount` rows with `tickedCount` ticked: off with none, on with all,
// mixed otherwise.
enum class SelectAllState { Off, On, Mixed };
SelectAllState selectAllState(qsizetype tickedCount, qsizetype rowCount);

// The window's JSON bodies: {"rid": [...]} to restore, {"action": "remove", "rid": [...]} to delete
// for good, {"action": "clean"} to empty the bin.
QByteArray restoreBody(const QStringList &ids);
QByteArray removeBody(const QStringList &ids);
QByteArray cleanBody();

// The identifiers as the service takes them: each escaped, each followed by a comma.
QByteArray identifierList(const QStringList &ids);
// "user_id=<escaped id>&tid=<identifierList>"; no identifiers give an empty `tid`.
QByteArray formBody(const QString &userID, const QStringList &ids);

} // namespace AFRecycleBinRecords
