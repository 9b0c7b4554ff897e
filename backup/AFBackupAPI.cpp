// The backup's requests to the contacts host and the thumbnail host (see AFBackupAPI.h).
//
//   request → sendRequest (main queue) → client error as it came | envelope → fields or refusal
#include "backup/AFBackupAPI.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

// Client errors and refusals are logged under this category in send() and readEnvelope(), so the
// answer handlers further down only pass them on.
Q_LOGGING_CATEGORY(lcBackupAPI, "halvern.backup.api")

namespace {

using Role = AFServiceHosts::Role;

const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");

// Selects how readEnvelope() judges a reply. Contacts wants "state" to equal 1 and reads "code"
// and "message". Photo takes "state" as a boolean and reads "errno" and "error". The style belongs
// to the operation, not the host: the backup record calls go to the contacts host but use Photo.
enum class Envelope { Contacts, Photo };

// What a reply made of: the "data" object on success, the refusal otherwise.
struct Answer {
    // Empty both on a refusal and on a success without a "data" object, so callers have to test
    // the error to tell the two apart.
    QJsonObject data;
    platform::OptionalError error;
};

// A Contacts reply of {"state": 0, "code": 7, "message": "busy"} becomes an error with code 7 and
// the text "busy". If the text is empty, the operation's default text takes its place. Bytes that
// are not a JSON object are read as an empty object, so each lookup below finds an undefined
// value.
Answer readEnvelope(const QByteArray &bytes, Envelope style, const QString &defaultText)
{
    const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
    const QJsonValue state = reply.value(QStringLiteral("state"));
    const bool success = style == Envelope::Contacts ? AFReplyValue::integerValue(state) == 1
                                                     : AFReplyValue::boolValue(state, AFReplyValue::BoolRule::AfterSignAndZeros);
    if (success) {
        const QJsonValue data = reply.value(QStringLiteral("data"));
        // A "data" of another type, such as an array, does not turn a success into a failure. The
        // caller gets an empty object and finds its fields missing.
        return {data.isObject() ? data.toObject() : QJsonObject(), std::nullopt};
    }
    const QString codeKey = style == Envelope::Contacts ? QStringLiteral("code") : QStringLiteral("errno");
    const QString textKey = style == Envelope::Contacts ? QStringLiteral("message") : QStringLiteral("error");
    QString text = AFReplyValue::stringValue(reply.value(textKey));
    if (text.isEmpty())
        text = defaultText;
    qCWarning(lcBackupAPI).noquote() << text;
    return {{}, platform::Error(AFBackupAPIErrorDomain, int(AFReplyValue::integerValue(reply.value(codeKey))), text)};
}

// A missing or mistyped list becomes an empty one. Callers therefore see an empty list for a
// success without entries and std::nullopt for a failure.
QVariantList listOf(const QJsonObject &data, const QString &key)
{
    const QJsonValue value = data.value(key);
    return value.isArray() ? value.toArray().toVariantList() : QVariantList();
}

// The question mark is added only when there are parameters, so the path passed in must not
// already carry a query.
QString getAddress(Role role, const QString &path, const AFBackupAPI::Params &params)
{
    const QString address = AFServiceHosts::address(role, path);
    const std::optional<QByteArray> query = AFBackupAPI::buildQueryStringWithParams(params);
    return query ? address + QLatin1Char('?') + QString::fromLatin1(*query) : address;
}

// Sends one request; `handle` gets the reply bytes, or the client's error as it came.
void send(Role role, const QString &path, const QString &method, const AFNetworkManager::Headers &headers,
          const std::optional<QByteArray> &body, const AFBackupAPI::Params &query,
          std::function<void(const QByteArray &, const platform::OptionalError &)> handle)
{
    // The query parameters count for GET only. For other methods they are ignored, and the
    // parameters have to be in the body.
    const QString url = method == QLatin1String("GET") ? getAddress(role, path, query) : AFServiceHosts::address(role, path);
    AFNetworkManager::sharedManager()->sendRequest(
        url, method, headers, body,
        [handle = std::move(handle)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (error)
                qCWarning(lcBackupAPI).noquote() << error->localizedDescription;
            // A missing body arrives as empty bytes, and the handler runs on failure too. It must
            // look at the error before it reads the bytes.
            handle(data.value_or(QByteArray()), error);
        });
}

using Handler = std::function<void(const QByteArray &data, const platform::OptionalError &error)>;

// The answers of the operations that hand over a list (and its count): the list under `key` of
// the reply's "data", the count under "count".
Handler listAnswer(Envelope style, const QString &defaultText, const QString &key, AFBackupAPI::ListCompletion completion)
{
    // Everything is captured by copy because the reply arrives after this function has returned.
    // The client's error is passed on unchanged, ahead of any attempt to read the envelope.
    return [=](const QByteArray &reply, const platform::OptionalError &error) {
        if (!completion)
            return;
        if (error)
            return completion(std::nullopt, error);
        const Answer answer = readEnvelope(reply, style, defaultText);
        if (answer.error)
            return completion(std::nullopt, answer.error);
        completion(listOf(answer.data, key), std::nullopt);
    };
}

Handler listCountAnswer(Envelope style, const QString &defaultText, const QString &key, AFBackupAPI::ListCountCompletion completion)
{
    return [=](const QByteArray &reply, const platform::OptionalError &error) {
        if (!completion)
            return;
        if (error)
            return completion(std::nullopt, 0, error);
        const Answer answer = readEnvelope(reply, style, defaultText);
        if (answer.error)
            return completion(std::nullopt, 0, answer.error);
        // The count is the number the server reports, not the length of the list: a page of 2
        // entries with "count" 50 gives 50.
        completion(listOf(answer.data, key), AFReplyValue::integerValue(answer.data.value(QStringLiteral("count"))), std::nullopt);
    };
}

// The answers of the operations that only say whether they succeeded.
Handler boolAnswer(Envelope style, const QString &defaultText, AFBackupAPI::BoolCompletion completion)
{
    return [=](const QByteArray &reply, const platform::OptionalError &error) {
        if (!completion)
            return;
        if (error)
            return completion(false, error);
        // Only the verdict is used here. Whatever the reply carries under "data" is dropped.
        const Answer answer = readEnvelope(reply, style, defaultText);
        completion(!answer.error, answer.error);
    };
}

// AFReplyValue decides the text form of a value, and QVariant's own conversion steps in only where
// it gives none.
QString valueText(const QVariant &value)
{
    return AFReplyValue::textValue(value).value_or(value.toString());
}

// QJsonDocument takes maps and lists. A plain string or number gives a null document and so empty
// bytes.
QByteArray compactJSON(const QVariant &value) { return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact); }

} // namespace

// ---- contacts host -------------------------------------------------------------------------------

void AFBackupAPI::fetchContactsWithKeyword(const QString &keyword, qint64 start, qint64 limit, ListCountCompletion completion)
{
    // Params is a list of pairs, so the parameters keep the order in which they are added. Keyword
    // "li" with start 0 and limit 20 makes kw=li&start=0&limit=20, and an empty keyword leaves
    // "kw" out altogether.
    Params params;
    if (!keyword.isEmpty())
        params << qMakePair(QStringLiteral("kw"), QVariant(keyword));
    params << qMakePair(QStringLiteral("start"), QVariant(start)) << qMakePair(QStringLiteral("limit"), QVariant(limit));
    send(Role::Contacts, QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts"), QStringLiteral("GET"), {},
         std::nullopt, params,
         listCountAnswer(Envelope::Contacts, QStringLiteral("请求失败"), QStringLiteral("contact"), std::move(completion)));
}

void AFBackupAPI::updateContactsWithAction(const QString &action, const QVariant &data, const QString &groupID,
                                           const QString &deleteIDs, BoolCompletion completion)
{
    // Only the action is sent in each case. The other fields are left out when they are not given,
    // so the server does not receive them as empty values.
    Params form{qMakePair(QStringLiteral("action"), QVariant(action))};
    // The test is for an invalid variant, not an empty one: an empty list is still sent, as the
    // JSON text []. The JSON travels as the value of one form field and is escaped with the rest
    // of the form.
    if (data.isValid())
        form << qMakePair(QStringLiteral("data"), QVariant(QString::fromUtf8(compactJSON(data))));
    if (!groupID.isEmpty())
        form << qMakePair(QStringLiteral("group_id"), QVariant(groupID));
    if (!deleteIDs.isEmpty())
        form << qMakePair(QStringLiteral("del"), QVariant(deleteIDs));
    send(Role::Contacts, QStringLiteral("/app/1.1/web/1.2/upload/web_add_contact"), QStringLiteral("POST"),
         {{QStringLiteral("Content-Type"), kFormContentType}}, buildFormBodyWithParams(form).toUtf8(), {},
         boolAnswer(Envelope::Contacts, QStringLiteral("操作失败"), std::move(completion)));
}

void AFBackupAPI::exportContactsWithFormat(const QString &format, DataCompletion completion)
{
    const Params params{qMakePair(QStringLiteral("format"), QVariant(format.isEmpty() ? QStringLiteral("vcf") : format))};
    send(Role::Contacts, QStringLiteral("/app/1.1/web/1.2/contact/export"), QStringLiteral("GET"), {}, std::nullopt, params,
         [completion = std::move(completion)](const QByteArray &data, const platform::OptionalError &error) {
             if (!completion)
                 return;
             if (error)
                 return completion(std::nullopt, error);
             // A successful export is the file itself, so the bytes go to the caller as they came
             // and do not pass through readEnvelope().
             completion(data, std::nullopt);
         });
}

void AFBackupAPI::importContactsWithData(const QByteArray &data, const QString &format, ImportCompletion completion)
{
    // The same boundary must appear in the header and in the body, or the server cannot find the
    // parts. A fresh UUID makes it very unlikely to occur inside the contact data. The result has
    // 9 + 36 = 45 characters, within the 70 that multipart allows.
    const QString boundary = QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    send(Role::Contacts, QStringLiteral("/app/1.1/web/1.2/contact/import"), QStringLiteral("POST"),
         {{QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=") + boundary}},
         buildImportBody(data, format, boundary), {},
         [completion = std::move(completion)](const QByteArray &reply, const platform::OptionalError &error) {
             if (!completion)
                 return;
             if (error)
                 return completion(false, 0, error);
             const Answer answer = readEnvelope(reply, Envelope::Contacts, QStringLiteral("导入失败"));
             if (answer.error)
                 return completion(false, 0, answer.error);
             // The number of imported contacts is the one the server reports in "data"; nothing is
             // counted on this side.
             completion(true, AFReplyValue::integerValue(answer.data.value(QStringLiteral("count"))), std::nullopt);
         });
}

void AFBackupAPI::fetchBackupRecordsWithDeviceId(const QString &deviceID, ListCompletion completion)
{
    // With an empty device identifier the list stays empty, and getAddress() then returns the
    // plain address without a query.
    Params params;
    if (!deviceID.isEmpty())
        params << qMakePair(QStringLiteral("device_id"), QVariant(deviceID));
    send(Role::Contacts, QStringLiteral("/app/1.0/backup/folder/records"), QStringLiteral("GET"), {}, std::nullopt, params,
         listAnswer(Envelope::Photo, QStringLiteral("获取备份记录失败"), QStringLiteral("records"), std::move(completion)));
}

void AFBackupAPI::addBackupRecord(const QVariantMap &record, RecordCompletion completion)
{
    // The record is sent as a JSON body, unlike the form bodies of the other POST calls, and the
    // content type has to say so.
    send(Role::Contacts, QStringLiteral("/app/1.0/backup/folder/add_record"), QStringLiteral("POST"),
         {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, compactJSON(record), {},
         [completion = std::move(completion)](const QByteArray &reply, const platform::OptionalError &error) {
             if (!completion)
                 return;
             if (error)
                 return completion(false, QString(), error);
             const Answer answer = readEnvelope(reply, Envelope::Photo, QStringLiteral("添加备份记录失败"));
             if (answer.error)
                 return completion(false, QString(), answer.error);
             // The identifier is converted to text, so the caller receives a string whichever JSON
             // type the server used.
             completion(true, AFReplyValue::stringValue(answer.data.value(QStringLiteral("record_id"))), std::nullopt);
         });
}

// ---- thumbnail host ------------------------------------------------------------------------------

void AFBackupAPI::fetchPhotosWithStart(qint64 start, qint64 limit, ListCountCompletion completion)
{
    // This host takes the start position as "offset", where the contacts host takes "start".
    const Params params{qMakePair(QStringLiteral("offset"), QVariant(start)), qMakePair(QStringLiteral("limit"), QVariant(limit))};
    send(Role::Thumb, QStringLiteral("/app/photo/list"), QStringLiteral("GET"), {}, std::nullopt, params,
         listCountAnswer(Envelope::Photo, QStringLiteral("获取照片失败"), QStringLiteral("list"), std::move(completion)));
}

void AFBackupAPI::fetchAlbumsWithCompletion(ListCompletion completion)
{
    send(Role::Thumb, QStringLiteral("/app/photo/album/list"), QStringLiteral("GET"), {}, std::nullopt, {},
         listAnswer(Envelope::Photo, QStringLiteral("获取相册失败"), QStringLiteral("list"), std::move(completion)));
}

void AFBackupAPI::savePhotosToAlbum(const QString &albumID, const QStringList &photoIDs, BoolCompletion completion)
{
    // Each identifier is escaped on its own, so the commas between them stay as they are.
    QByteArrayList ids;
    for (const QString &id : photoIDs)
        ids << platform::percentEncode(id);
    // The identifier list is appended by hand because buildFormBodyWithParams() would escape the
    // commas that separate the entries. The album identifier still goes through it. An empty list
    // leaves "photo_ids" present with no value.
    const QByteArray body = buildFormBodyWithParams({qMakePair(QStringLiteral("album_id"), QVariant(albumID))}).toUtf8()
                            + "&photo_ids=" + ids.join(',');
    send(Role::Thumb, QStringLiteral("/app/photo/album/add_photo"), QStringLiteral("POST"),
         {{QStringLiteral("Content-Type"), kFormContentType}}, body, {},
         boolAnswer(Envelope::Photo, QStringLiteral("保存照片失败"), std::move(completion)));
}

// ---- encoding ------------------------------------------------------------------------------------

std::optional<QByteArray> AFBackupAPI::buildQueryStringWithParams(const Params &params)
{
    // No parameters gives std::nullopt rather than empty bytes, which is how getAddress() knows to
    // leave out the question mark.
    if (params.isEmpty())
        return std::nullopt;
    platform::QueryItems items;
    for (const auto &[key, value] : params)
        items << qMakePair(key, valueText(value));
    return platform::formEncode(items);
}

// Uses the same encoding as the query string, but an empty parameter list gives an empty string,
// since a form body has no separator to leave out.
QString AFBackupAPI::buildFormBodyWithParams(const Params &params)
{
    return QString::fromLatin1(buildQueryStringWithParams(params).value_or(QByteArray()));
}

// Builds two parts, first the file named "contacts." plus the format, then the format as a plain
// field. Multipart needs CRLF line ends and an exact delimiter, so each "\r\n" and "--" here
// matters. The boundary must be the one announced in the Content-Type header.
QByteArray AFBackupAPI::buildImportBody(const QByteArray &data, const QString &format, const QString &boundary)
{
    const QByteArray b = boundary.toUtf8();
    const QByteArray f = format.toUtf8();
    QByteArray body;
    // Only a capacity hint to save reallocations. The buffer grows as needed, and its size comes
    // from the appends.
    body.reserve(data.size() + 256);
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"contacts." + f + "\"\r\n";
    // The empty line ends the part's headers. What follows is content, so the data goes in as raw
    // bytes without any escaping.
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += data;
    // This line break belongs to the delimiter that follows, not to the file, so the server gets
    // the data back without an extra line end.
    body += "\r\n";
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"format\"\r\n\r\n";
    body += f;
    body += "\r\n";
    // The two trailing dashes mark the last delimiter. Without them the body would count as
    // unfinished.
    body += "--" + b + "--\r\n";
    return body;
}
