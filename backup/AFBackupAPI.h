#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// "AFBackupAPI": a refusal by the contacts or photo service. The code is the reply's "code" or
// "errno" (0 for a reply that is not a JSON object), the description the reply's "message" or
// "error", else the operation's own text.
inline const QString AFBackupAPIErrorDomain = QStringLiteral("AFBackupAPI");

// The backup's service requests: the contact book and the folder-backup records of the contacts
// host, the photos of the thumbnail host, and the operations the service does not offer yet,
// which answer at once without a request. Every request goes through the request client's
// sendRequest (user agent, login cookie, encoding); completions run on the main queue, exactly
// once. Whenever an error is given, the results are empty (no list, 0, NO, no bytes).
//
// Two reply envelopes:
//   contacts style (contact list, contact update, import): "state" as an integer is 1; else
//       "code" and "message";
//   photo style (photos, albums, saving photos, backup records, adding a record): "state" as a
//       boolean; else "errno" and "error".
//
// Query and form values go through the strict escaper: "A&B+C" arrives as typed.
class AFBackupAPI {
public:
    AFBackupAPI() = delete;

    // Ordered parameters; values are written as text (numbers in decimal).
    using Params = QList<QPair<QString, QVariant>>;

    using ListCountCompletion =
        std::function<void(const std::optional<QVariantList> &list, qint64 count, const platform::OptionalError &error)>;
    using ListCompletion = std::function<void(const std::optional<QVariantList> &list, const platform::OptionalError &error)>;
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using DataCompletion = std::function<void(const std::optional<QByteArray> &data, const platform::OptionalError &error)>;
    using ImportCompletion = std::function<void(bool success, qint64 count, const platform::OptionalError &error)>;
    using RecordCompletion = std::function<void(bool success, const QString &recordID, const platform::OptionalError &error)>;
    using DictionaryCompletion = std::function<void(const QVariantMap &dictionary, const platform::OptionalError &error)>;
    using DateCompletion = std::function<void(const QDateTime &date, const platform::OptionalError &error)>;

    // ---- contacts host -----------------------------------------------------------------------
    // GET /app/1.1/web/1.2/snapshot/web_get_contacts: "kw" (only when not empty), "start", "limit";
    // data.contact and data.count.
    static void fetchContactsWithKeyword(const QString &keyword, qint64 start, qint64 limit, ListCountCompletion completion);
    // POST /app/1.1/web/1.2/upload/web_add_contact: "action"; "data" (compact JSON, when given);
    // "group_id" and "del" (when not empty).
    static void updateContactsWithAction(const QString &action, const QVariant &data, const QString &groupID,
                                         const QString &deleteIDs, BoolCompletion completion);
    // GET /app/1.1/web/1.2/contact/export: "format" ("vcf" when empty); the reply's bytes unread.
    static void exportContactsWithFormat(const QString &format, DataCompletion completion);
    // POST /app/1.1/web/1.2/contact/import: a multipart body with the file and the format;
    // data.count.
    static void importContactsWithData(const QByteArray &data, const QString &format, ImportCompletion completion);
    // GET /app/1.0/backup/folder/records: "device_id" (when not empty); data.records.
    static void fetchBackupRecordsWithDeviceId(const QString &deviceID, ListCompletion completion);
    // POST /app/1.0/backup/folder/add_record: the record as compact JSON; data.record_id.
    static void addBackupRecord(const QVariantMap &record, RecordCompletion completion);

    // ---- thumbnail host ----------------------------------------------------------------------
    // GET /app/photo/list: "offset", "limit"; data.list and data.count.
    static void fetchPhotosWithStart(qint64 start, qint64 limit, ListCountCompletion completion);
    // GET /app/photo/album/list; data.list.
    static void fetchAlbumsWithCompletion(ListCompletion completion);
    // POST /app/photo/album/add_photo: "album_id", "photo_ids" (escaped identifiers joined by ",").
    static void savePhotosToAlbum(const QString &albumID, const QStringList &photoIDs, BoolCompletion completion);

    // ---- answered at once, on the caller's thread, before returning ----------------------------
    static void clearBackupRecordsWithDeviceId(const QString &deviceID, BoolCompletion completion);
    static void fetchBackupDevicesWithCompletion(ListCompletion completion);
    static void saveBackupDevice(const QVariant &device, BoolCompletion completion);
    static void fetchWechatBackupFilesWithType(qint64 type, qint64 start, qint64 limit, ListCountCompletion completion);
    static void fetchWechatBackupStatisticsWithCompletion(DictionaryCompletion completion);
    static void fetchWechatBackupTimelineWithCompletion(ListCompletion completion);
    static void backupSMSWithData(const QVariant &data, BoolCompletion completion);
    static void fetchSMSListWithStart(qint64 start, qint64 limit, ListCountCompletion completion);
    static void restoreSMSWithIds(const QVariant &ids, BoolCompletion completion);
    static void fetchLastBackupTimeWithCompletion(DateCompletion completion);
    static void fetchBookmarksWithStart(qint64 start, qint64 limit, ListCountCompletion completion);

    // ---- encoding ----------------------------------------------------------------------------
    // "k=v&k2=v2" in the given order, values escaped; nothing for no parameters.
    static std::optional<QByteArray> buildQueryStringWithParams(const Params &params);
    // The same pairs as text; "" for no parameters.
    static QString buildFormBodyWithParams(const Params &params);
    // The import's multipart body for a boundary ("Boundary-<UUID>" when sent).
    static QByteArray buildImportBody(const QByteArray &data, const QString &format, const QString &boundary);
};
