// The secret-space client's diary on the note host, its credential vault (not offered), the reply
// reader, the query strings and the device name.
#include "fileactions/core/AFSecretFileManager.h"
#include "fileactions/core/AFSecretFileManager_p.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

namespace secretfile_detail {

// Sorts a reply into three results: a request-layer error passed on untouched, a refusal with an
// error built here, or success. Every path with ok false sets error, which lets the diary handlers
// pass reply.error on without checking it.
Reply readReply(const std::optional<QByteArray> &data, const platform::OptionalError &error, const QString &failureText)
{
    Reply reply;
    // Returns before any parsing, so object stays empty and transportFailure marks that the
    // service itself gave no verdict.
    if (error) {
        reply.transportFailure = true;
        reply.error = error;
        return reply;
    }
    // Missing data is parsed as empty bytes. That yields a null document, which ends as a refusal
    // just as malformed JSON or a top-level array does.
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()));
    reply.object = document.object();
    reply.ok = document.isObject() && AFReplyValue::boolValue(reply.object.value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter);
    // The service's own text wins over failureText, which fills in only when "error" reads as
    // empty, for example when the body was not JSON.
    if (!reply.ok) {
        const QString message = AFReplyValue::stringValue(reply.object.value(QLatin1String("error")));
        reply.error = platform::Error(AFSecretFileManagerErrorDomain, int(AFReplyValue::integerValue(reply.object.value(QLatin1String("errno")))),
                                      message.isEmpty() ? failureText : message);
    }
    return reply;
}

} // namespace secretfile_detail

namespace {

// The "?" is added only when there are parameters, so the POST calls get a bare path.
QString noteAddress(const QString &path, const AFSecretFileManager::Query &query = {})
{
    return AFServiceHosts::address(AFServiceHosts::Role::Note,
                                   query.isEmpty() ? path : path + QLatin1Char('?') + AFSecretFileManager::buildQueryString(query));
}

// A missing or non-object "data" becomes an empty object, so the lookups below fall back to empty
// values instead of failing.
QJsonObject dataOf(const secretfile_detail::Reply &reply) { return reply.object.value(QLatin1String("data")).toObject(); }

} // namespace

// ---- diary ------------------------------------------------------------------------------------

void AFSecretFileManager::fetchDiaryListWithOffset(qint64 offset, qint64 limit, PageCompletion completion)
{
    // A Query is a list, not a map, so the order written here is the order sent: offset 20 and
    // limit 10 give "offset=20&limit=10".
    const Query query{{QStringLiteral("offset"), QString::number(offset)}, {QStringLiteral("limit"), QString::number(limit)}};
    send(noteAddress(QStringLiteral("/diary/list"), query), QStringLiteral("GET"), Token::With, std::nullopt,
         QStringLiteral("获取日记列表失败"), [completion](const Reply &reply) {
             if (!completion)
                 return;
             // A refused reply reports an empty list and a count of 0, even if it carried data.
             if (!reply.ok) {
                 completion({}, 0, reply.error);
                 return;
             }
             // Success rests on "state" alone: an accepted reply without "list" reports an empty
             // list and no error.
             const QJsonObject data = dataOf(reply);
             completion(data.value(QLatin1String("list")).toArray().toVariantList(),
                        AFReplyValue::integerValue(data.value(QLatin1String("count"))), std::nullopt);
         });
}

// The new identifier is read from "diary_id" inside the reply's data and is passed on only for an
// accepted reply. An empty completion drops just the report; the request is still sent.
void AFSecretFileManager::addDiary(const QVariantMap &diary, IdentifierCompletion completion)
{
    send(noteAddress(QStringLiteral("/diary/add")), QStringLiteral("POST"), Token::Without, diary, QStringLiteral("添加日记失败"),
         [completion](const Reply &reply) {
             if (completion)
                 completion(reply.ok, reply.ok ? AFReplyValue::stringValue(dataOf(reply).value(QLatin1String("diary_id"))) : QString(),
                            reply.error);
         });
}

void AFSecretFileManager::updateDiary(const QString &diaryID, const QVariantMap &data, BoolCompletion completion)
{
    // Works on a copy because data is const. The insert comes after the copy, so the diaryID
    // argument replaces a "diary_id" the caller left in data.
    QVariantMap body = data;
    body.insert(QStringLiteral("diary_id"), diaryID);
    send(noteAddress(QStringLiteral("/diary/update")), QStringLiteral("POST"), Token::Without, body, QStringLiteral("更新日记失败"),
         [completion](const Reply &reply) {
             if (completion)
                 completion(reply.ok, reply.error);
         });
}

// Only the reply's verdict is reported; its data is not read.
void AFSecretFileManager::deleteDiary(const QString &diaryID, BoolCompletion completion)
{
    send(noteAddress(QStringLiteral("/diary/delete")), QStringLiteral("POST"), Token::Without,
         QVariantMap{{QStringLiteral("diary_id"), diaryID}}, QStringLiteral("删除日记失败"), [completion](const Reply &reply) {
             if (completion)
                 completion(reply.ok, reply.error);
         });
}

// The identifier travels in the query string, not in a body, and so passes through the value
// escaping of buildQueryString. A refusal yields an empty map together with the error.
void AFSecretFileManager::fetchDiaryDetail(const QString &diaryID, MapCompletion completion)
{
    send(noteAddress(QStringLiteral("/diary/detail"), {{QStringLiteral("diary_id"), diaryID}}), QStringLiteral("GET"), Token::With,
         std::nullopt, QStringLiteral("获取日记详情失败"), [completion](const Reply &reply) {
             if (completion)
                 completion(reply.ok ? dataOf(reply).toVariantMap() : QVariantMap(), reply.error);
         });
}

// Reads the same "list" member as the diary list but reports no count. The keyword is sent as
// given, without trimming or a check for an empty one.
void AFSecretFileManager::searchDiariesWithKeyword(const QString &keyword, ListCompletion completion)
{
    send(noteAddress(QStringLiteral("/diary/search"), {{QStringLiteral("keyword"), keyword}}), QStringLiteral("GET"), Token::With,
         std::nullopt, QStringLiteral("搜索日记失败"), [completion](const Reply &reply) {
             if (completion)
                 completion(reply.ok ? dataOf(reply).value(QLatin1String("list")).toArray().toVariantList() : QVariantList(), reply.error);
         });
}

// ---- the credential vault: not offered --------------------------------------------------------

platform::Error AFSecretFileManager::unsupported()
{
    // Single source of the vault's error, so the six credential methods report the same code and
    // text.
    return platform::Error(AFSecretFileManagerErrorDomain, AFSecretFileManagerErrorUnsupported, QStringLiteral("证件功能暂不可用"));
}

// The completion runs before this method returns, unlike those of the diary calls, so a caller
// must set up whatever its completion uses before calling.
void AFSecretFileManager::fetchCredentialListWithCompletion(ListCompletion completion)
{
    if (completion)
        completion({}, unsupported());
}

void AFSecretFileManager::addCredential(const QVariantMap &, IdentifierCompletion completion)
{
    if (completion)
        completion(false, QString(), unsupported());
}

void AFSecretFileManager::updateCredential(const QString &, const QVariantMap &, BoolCompletion completion)
{
    if (completion)
        completion(false, unsupported());
}

void AFSecretFileManager::deleteCredential(const QString &, BoolCompletion completion)
{
    if (completion)
        completion(false, unsupported());
}

// The image is neither kept nor sent, so the caller still holds the only copy this call knows of.
void AFSecretFileManager::uploadCredentialImage(const QByteArray &, IdentifierCompletion completion)
{
    if (completion)
        completion(false, QString(), unsupported());
}

void AFSecretFileManager::fetchCredentialImageURL(const QString &, TextCompletion completion)
{
    if (completion)
        completion(QString(), unsupported());
}

// ---- helpers ----------------------------------------------------------------------------------

QString AFSecretFileManager::buildQueryString(const Query &query)
{
    // Values are escaped one by one before joining, so an "&" inside a value cannot start a new
    // pair. Keys go in unescaped and must already be fit for a URL. An empty value still gives
    // "key=", and an empty query gives an empty string.
    QStringList pairs;
    for (const auto &[key, value] : query)
        pairs << key + QLatin1Char('=') + QString::fromLatin1(platform::percentEncode(value));
    return pairs.join(QLatin1Char('&'));
}

QString AFSecretFileManager::deviceIdentifier(const QString &prettyHostName, const QString &hostName)
{
    // Trimming comes before the emptiness test, so a pretty name made only of blanks falls through
    // to the host name.
    QString name = prettyHostName.trimmed().isEmpty() ? hostName.trimmed() : prettyHostName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("macOS");
    // Only inner plain spaces are left to replace after the trim: " Work PC " becomes "Work_PC",
    // and two spaces in a row become two underscores.
    return name.replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString AFSecretFileManager::currentDeviceIdentifier()
{
    // The pretty host name the system keeps in /etc/machine-info (as hostnamectl sets it).
    QString pretty;
    // If the file is absent or unreadable, pretty stays empty and deviceIdentifier falls back to
    // the host name.
    QFile info(QStringLiteral("/etc/machine-info"));
    if (info.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // There is no break after a match, so the last PRETTY_HOSTNAME line in the file wins.
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_HOSTNAME="))
                continue;
            // Trimming first puts the quotes at the very ends for the next step:
            // PRETTY_HOSTNAME="Work PC" is cut to "Work PC" with its quotes, then to the bare
            // name.
            pretty = QString::fromUtf8(line.mid(int(qstrlen("PRETTY_HOSTNAME="))).trimmed());
            // The length test keeps a lone quote character from being cut. A quoted empty value
            // becomes empty and so leads to the host name.
            if (pretty.size() >= 2 && (pretty.startsWith(QLatin1Char('"')) || pretty.startsWith(QLatin1Char('\''))))
                pretty = pretty.mid(1, pretty.size() - 2);
        }
    }
    return deviceIdentifier(pretty, QSysInfo::machineHostName());
}
