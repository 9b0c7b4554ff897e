/*
 * Sends the cloud extraction requests and turns their JSON replies into results or errors. Each
 * function in AFCloudExtractRequests builds an address and the cookie headers, passes them through
 * send to the shared network manager, and hands the returned body to the matching reader in
 * AFExtractReplies. The readers start with judged, which separates unreadable bodies from refusals
 * before any data is read. A request error goes to the completion before the body is looked at.
 * The readers and the submit body builder keep no state and work on their arguments alone.
 */
#include "offline/extract/AFCloudExtractRequests.h"

#include "app/AFDataCenter.h"
#include "model/AFLoginCookie.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcExtractRequests, "halvern.offline.extract.requests")

bool AFCloudExtractIsRefusal(const platform::OptionalError &error)
{
    // True for a reply the service turned down, and also for a download reply that carries no
    // address. Request errors and unreadable bodies give false, so a caller can tell them apart.
    return error && error->is(AFCloudExtractErrorDomain, AFCloudExtractRefused);
}

namespace {

using Role = AFServiceHosts::Role;
using AFReplyValue::BoolRule;

// The reply as an object, or the error that tells why it is none: a body that is not a JSON
// object is unreadable, "state" other than true is the service's refusal.
std::optional<QJsonObject> judged(const QByteArray &body, const QString &fallback, platform::OptionalError &error)
{
    // The error is filled in exactly when nullopt is returned, which is why the readers can return
    // their result at once without setting an error themselves.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // fromJson also accepts a top-level array, so a successful parse is not enough; the readers
    // need an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = platform::Error(AFCloudExtractErrorDomain, AFCloudExtractUnreadableReply, fallback);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (!AFReplyValue::boolValue(object.value(QStringLiteral("state")), BoolRule::FirstCharacter)) {
        // The service's own message is preferred, and the caller's fallback is used when the
        // message is missing or empty.
        const QString message = AFReplyValue::stringValue(object.value(QStringLiteral("message")));
        error = platform::Error(AFCloudExtractErrorDomain, AFCloudExtractRefused, message.isEmpty() ? fallback : message);
        return std::nullopt;
    }
    return object;
}

QJsonObject dataOf(const QJsonObject &reply)
{
    // toObject gives an empty object when "data" is missing or of another type, so the readers can
    // go on looking up keys without a check at each level.
    return reply.value(QStringLiteral("data")).toObject();
}

AFNetworkManager::Headers cookieHeaders()
{
    AFNetworkManager::Headers headers;
    // Built from the current user for each request, so a change of login takes effect with the
    // next one. An empty cookie text leaves the header out altogether.
    const QString cookie = AFLoginCookieHeader(AFDataCenter::sharedDataCenter()->currentUser(),
                                               AFCookieHeaderForm::LoginCookiePairs);
    if (!cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    return headers;
}

AFNetworkManager::Headers formHeaders()
{
    AFNetworkManager::Headers headers = cookieHeaders();
    // Both POST requests send percent-encoded key=value pairs, and the header has to say so for
    // the body to be read as a form.
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    return headers;
}

QString address(const QString &path, const platform::QueryItems &query = {})
{
    // The address travels on as text, so it must stay fully encoded; QUrl's default form decodes
    // some characters for display and could alter a query value.
    return platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, path), query).toString(QUrl::FullyEncoded);
}

// The body of a reply, or its request's error.
using BodyHandler = std::function<void(const QByteArray &body, const platform::OptionalError &error)>;
// A missing body reaches the handler as an empty one, which judged would report as unreadable.
// Handlers therefore test the error first, or the real cause of a failed request would be lost.
void send(const QString &url, const QString &method, const AFNetworkManager::Headers &headers,
          const std::optional<QByteArray> &body, BodyHandler handler)
{
    AFNetworkManager::sharedManager()->sendRequest(
        url, method, headers, body,
        [handler = std::move(handler)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            handler(data.value_or(QByteArray()), error);
        });
}

} // namespace

namespace AFExtractReplies {

Status readStatus(const QByteArray &body)
{
    Status out;
    const auto reply = judged(body, QStringLiteral("获取状态失败"), out.error);
    if (!reply)
        return out;
    // The status sits one level deeper here than in a push reply: data, then "extract_status",
    // then "unzip_status".
    const QJsonObject state = dataOf(*reply).value(QStringLiteral("extract_status")).toObject();
    out.status = int(AFReplyValue::integerValue(state.value(QStringLiteral("unzip_status"))));
    out.progress = AFReplyValue::integerValue(state.value(QStringLiteral("progress")));
    return out;
}

Status readPush(const QByteArray &body)
{
    Status out;
    const auto reply = judged(body, QStringLiteral("解压失败"), out.error);
    if (!reply)
        return out;
    // Read directly from "data", without the "extract_status" object that readStatus goes through.
    // Progress is not read from this reply.
    out.status = int(AFReplyValue::integerValue(dataOf(*reply).value(QStringLiteral("unzip_status"))));
    return out;
}

Listing readListing(const QByteArray &body)
{
    Listing out;
    const auto reply = judged(body, QStringLiteral("获取文件列表失败"), out.error);
    if (!reply)
        return out;
    const QJsonObject data = dataOf(*reply);
    const QJsonArray paths = data.value(QStringLiteral("paths")).toArray();
    QStringList trail;
    // Starts at 1 because the first element of "paths" is not part of an entry's path. Three
    // elements whose last two are named "a" and "b" give the prefix "a/b", and an entry "x.txt"
    // then gets the full path "a/b/x.txt".
    for (qsizetype i = 1; i < paths.size(); ++i)
        trail << AFReplyValue::stringValue(paths.at(i).toObject().value(QStringLiteral("file_name")));
    const QString prefix = paths.size() >= 2 ? trail.join(QLatin1Char('/')) : QString();
    const QJsonArray list = data.value(QStringLiteral("list")).toArray();
    out.entries.reserve(list.size());
    // Latin-1 keys: the lookups compare them with the stored keys without a conversion.
    for (const QJsonValue &item : list) {
        // An item that is not an object is passed over, so the result can be shorter than the
        // reserved size.
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        auto info = std::make_shared<AFExtractFileInfo>();
        info->fileName = AFReplyValue::stringValue(entry.value(QLatin1StringView("file_name")));
        info->ico = AFReplyValue::stringValue(entry.value(QLatin1StringView("ico")));
        info->size = AFReplyValue::integerValue(entry.value(QLatin1StringView("size")));
        info->fileCategory = AFReplyValue::integerValue(entry.value(QLatin1StringView("file_category")));
        // With no prefix the name stands alone; joining regardless would put a slash in front of
        // it.
        info->fullPath = prefix.isEmpty() ? info->fileName : prefix + QLatin1Char('/') + info->fileName;
        out.entries.append(std::move(info));
    }
    return out;
}

Verdict readSubmit(const QByteArray &body)
{
    Verdict out;
    const auto reply = judged(body, QStringLiteral("添加文件失败"), out.error);
    if (!reply) {
        QString code = QStringLiteral("unknown");
        // judged passes on only an error, so the body is parsed again to get the code for the log.
        // A body that is not a JSON object gives an empty object here, and the code stays
        // "unknown".
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        if (object.contains(QStringLiteral("code")))
            code = AFReplyValue::stringValue(object.value(QStringLiteral("code")));
        qCInfo(lcExtractRequests).noquote() << QStringLiteral("AFCloudExtractManager: API错误 - message: %1, code: %2")
                                                   .arg(out.error->localizedDescription, code);
        return out;
    }
    out.success = true;
    out.extractID = AFReplyValue::stringValue(dataOf(*reply).value(QStringLiteral("extract_id")));
    return out;
}

DownloadAddress readDownloadURL(const QByteArray &body)
{
    DownloadAddress out;
    const auto reply = judged(body, QStringLiteral("获取下载地址失败"), out.error);
    if (!reply)
        return out;
    const QJsonValue url = dataOf(*reply).value(QStringLiteral("url"));
    // Only a JSON string counts as an address; any other type becomes an empty text and is caught
    // by the next check.
    out.url = url.isString() ? url.toString() : QString();
    // A reply can be accepted and still hold no address. Making that an error means a caller
    // without an error has a non-empty address.
    if (out.url.isEmpty())
        out.error = platform::Error(AFCloudExtractErrorDomain, AFCloudExtractRefused, QStringLiteral("响应中没有下载地址"));
    return out;
}

} // namespace AFExtractReplies

namespace AFExtractSubmitBody {

QByteArray build(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries, const QString &destinationPid,
                 const QString &paths)
{
    QByteArray body = "pick_code=" + platform::percentEncode(pickCode);
    qint64 files = 0;
    qint64 folders = 0;
    for (const AFExtractFileInfoPtr &entry : entries) {
        // Skipped before either counter moves, so a null entry leaves no gap in the numbering.
        if (!entry)
            continue;
        // Category 0 marks a folder; every other category is sent as a file.
        const bool folder = entry->fileCategory == 0;
        // Only the chosen branch is evaluated, so one counter advances per entry.
        body += folder ? "&extract_dir%5B" + QByteArray::number(folders++) : "&extract_file%5B" + QByteArray::number(files++);
        body += "%5D=" + platform::percentEncode(entry->fileName);
    }
    body += "&to_pid=" + platform::percentEncode(destinationPid.trimmed());
    // Entries are sent by file name alone, without fullPath, so the folder they lie in has to come
    // from this field; an empty one is sent as "/".
    body += "&paths=" + platform::percentEncode(paths.isEmpty() ? QStringLiteral("/") : paths);
    return body;
}

} // namespace AFExtractSubmitBody

namespace AFCloudExtractRequests {

void checkExtractStatus(const QString &pickCode, StatusCompletion completion)
{
    // The same path serves two requests: this GET asks how the extraction stands, and the POST in
    // pushExtractTask starts it.
    send(address(QStringLiteral("/files/push_extract"), {{QStringLiteral("pick_code"), pickCode}}), QStringLiteral("GET"),
         cookieHeaders(), std::nullopt, [completion](const QByteArray &body, const platform::OptionalError &error) {
             // Status 2 and progress 0 go with an error from the request and from the reply alike,
             // so a completion should look at the error before the numbers.
             if (error)
                 return completion(2, 0, error);
             const AFExtractReplies::Status status = AFExtractReplies::readStatus(body);
             completion(status.error ? 2 : status.status, status.error ? 0 : status.progress, status.error);
         });
}

void pushExtractTask(const QString &pickCode, const std::optional<QString> &password, PushCompletion completion)
{
    platform::QueryItems form{{QStringLiteral("pick_code"), pickCode}};
    // A password that is absent or empty sends no "secret" field at all, so the two cases look the
    // same to the service.
    if (password && !password->isEmpty())
        form.append({QStringLiteral("secret"), *password});
    send(address(QStringLiteral("/files/push_extract")), QStringLiteral("POST"), formHeaders(), platform::formEncode(form),
         [completion](const QByteArray &body, const platform::OptionalError &error) {
             if (error)
                 return completion(2, error);
             const AFExtractReplies::Status status = AFExtractReplies::readPush(body);
             completion(status.error ? 2 : status.status, status.error);
         });
}

void getExtractFileList(const QString &pickCode, ListCompletion completion)
{
    // For callers with no page size of their own; the other overload does the work.
    getExtractFileList(pickCode, 100, std::move(completion));
}

void getExtractFileList(const QString &pickCode, int pageCount, ListCompletion completion)
{
    send(address(QStringLiteral("/files/extract_info"),
                 {{QStringLiteral("pick_code"), pickCode}, {QStringLiteral("page_count"), QString::number(pageCount)}}),
         QStringLiteral("GET"), cookieHeaders(), std::nullopt,
         [completion](const QByteArray &body, const platform::OptionalError &error) {
             if (error)
                 return completion(std::nullopt, error);
             // Not const, unlike the results in the other handlers, so that the entries can be
             // moved into the completion instead of copied.
             AFExtractReplies::Listing listing = AFExtractReplies::readListing(body);
             if (listing.error)
                 return completion(std::nullopt, listing.error);
             completion(std::move(listing.entries), std::nullopt);
         });
}

void addExtractFilesToDisk(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries,
                           const QString &destinationPid, const QString &paths, SubmitCompletion completion)
{
    // Built once, so the text logged below comes from the same bytes that are sent.
    const QByteArray body = AFExtractSubmitBody::build(pickCode, entries, destinationPid, paths);
    // The form passes through AFLogRedaction::formText before it is logged, since it carries the
    // pick code and the chosen names. fromUtf8 loses nothing here because the values are already
    // percent-encoded.
    qCInfo(lcExtractRequests).noquote() << QStringLiteral("AFCloudExtractManager: 添加解压文件 - %1")
                                               .arg(AFLogRedaction::formText(QString::fromUtf8(body)));
    send(address(QStringLiteral("/files/add_extract_file")), QStringLiteral("POST"), formHeaders(), body,
         [completion](const QByteArray &reply, const platform::OptionalError &error) {
             if (error)
                 return completion(false, error);
             const AFExtractReplies::Verdict verdict = AFExtractReplies::readSubmit(reply);
             // Only success is logged here; readSubmit has already logged a refusal together with
             // its code.
             if (verdict.success)
                 qCInfo(lcExtractRequests).noquote()
                     << QStringLiteral("AFCloudExtractManager: 解压任务添加成功 - extract_id: %1").arg(verdict.extractID);
             completion(verdict.success, verdict.error);
         });
}

void getExtractFileDownloadURL(const QString &pickCode, const QString &fullName, AddressCompletion completion)
{
    // The format is asked for by name because readDownloadURL can only read a JSON object.
    send(address(QStringLiteral("/files/extract_down_file"), {{QStringLiteral("pick_code"), pickCode},
                                                              {QStringLiteral("full_name"), fullName},
                                                              {QStringLiteral("format"), QStringLiteral("json")}}),
         QStringLiteral("GET"), cookieHeaders(), std::nullopt,
         [completion](const QByteArray &body, const platform::OptionalError &error) {
             if (error)
                 return completion(std::nullopt, error);
             const AFExtractReplies::DownloadAddress reply = AFExtractReplies::readDownloadURL(body);
             if (reply.error)
                 return completion(std::nullopt, reply.error);
             completion(reply.url, std::nullopt);
         });
}

} // namespace AFCloudExtractRequests
