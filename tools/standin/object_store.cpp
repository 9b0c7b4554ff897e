// The stand-in object store: buckets under one endpoint host, requests signed with the version 1
// header signature by temporary credentials, multipart uploads with the upload callback.
#include "tools/standin/http_server.h"
#include "tools/standin/upload_state_p.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace standin::upload {

namespace {

constexpr qint64 kAllowedClockSkewSeconds = 900;
constexpr int kMaxPartNumber = 10000;

const QSet<QString> &signedSubresources()
{
    static const QSet<QString> names = {
        "acl", "append", "qos", "cors", "uploadId", "uploads", "partNumber", "group", "link", "symlink", "delete",
        "logging", "website", "notification", "eventNotification", "tagging", "location", "objectInfo", "objectMeta",
        "bucketInfo", "lifecycle", "restore", "referer", "mime", "partData", "partInfo", "position",
        "commitTransition", "security-token", "callback", "callback-var", "replication", "replicationLocation",
        "replicationProgress", "comp", "response-expires", "response-content-type", "response-cache-control",
        "response-content-encoding", "response-content-language", "response-content-disposition", "cname", "style",
        "styleName", "img", "policy", "media", "chargeType", "live", "vod", "status", "startTime", "endTime",
        "playlistName", "processConfiguration", "cacheControl", "x-oss-process", "stat", "udf", "udfImage",
        "udfApplication", "udfApplicationLog", "udfAllInstanceType", "udfName", "udfId", "udfImageDesc",
        "virtualBucket", "vpcip", "vip", "sequential"};
    return names;
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex().toUpper());
}

QString header(const httplib::Request &request, const char *name)
{
    return QString::fromStdString(request.get_header_value(name));
}

QString xmlEscaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

void replyError(httplib::Response &response, int status, const QString &code, const QString &message,
                const QString &extra = QString())
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>%1</Code>\n"
                                       "  <Message>%2</Message>\n  <RequestId>%3</RequestId>\n%4</Error>\n")
                            .arg(code, xmlEscaped(message), randomHex(12), extra);
    response.status = status;
    response.set_content(xml.toStdString(), "application/xml");
}

// What a request names: bucket (from Host), object key (from the decoded path) and query.
struct Addressed {
    QString bucket;
    QString key;
    QMap<QString, QString> query; // decoded; a name without "=" has an empty value
};

std::optional<Addressed> address(const httplib::Request &request, const QString &endpointHost)
{
    QString host = header(request, "Host").toLower();
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !host.endsWith(QLatin1Char(']')))
        host.truncate(colon);
    const QString suffix = QLatin1Char('.') + endpointHost.toLower();
    if (!host.endsWith(suffix) || host.size() == suffix.size())
        return std::nullopt;
    Addressed a;
    a.bucket = host.left(host.size() - suffix.size());
    const QByteArray target = QByteArray::fromStdString(request.target);
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    a.key = QString::fromUtf8(QByteArray::fromPercentEncoding(path)).mid(1);
    if (question >= 0) {
        for (const QByteArray &item : target.mid(question + 1).split('&')) {
            if (item.isEmpty())
                continue;
            const qsizetype eq = item.indexOf('=');
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? item : item.left(eq)));
            const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(eq + 1)));
            if (!a.query.contains(name))
                a.query.insert(name, value);
        }
    }
    return a;
}

QString stringToSign(const httplib::Request &request, const Addressed &a)
{
    QMap<QString, QString> ossHeaders;
    for (const auto &[name, value] : request.headers) {
        const QString lower = QString::fromStdString(name).toLower();
        if (lower.startsWith(QLatin1String("x-oss-")))
            ossHeaders.insert(lower, QString::fromStdString(value));
    }
    QString canonicalHeaders;
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it)
        canonicalHeaders += it.key() + QLatin1Char(':') + it.value() + QLatin1Char('\n');
    QStringList items;
    for (auto it = a.query.cbegin(); it != a.query.cend(); ++it) {
        if (signedSubresources().contains(it.key()))
            items << (it.value().isEmpty() ? it.key() : it.key() + QLatin1Char('=') + it.value());
    }
    std::sort(items.begin(), items.end());
    QString resource = QLatin1Char('/') + a.bucket + QLatin1Char('/') + a.key;
    if (!items.isEmpty())
        resource += QLatin1Char('?') + items.join(QLatin1Char('&'));
    return QString::fromStdString(request.method) + QLatin1Char('\n') + header(request, "Content-MD5") + QLatin1Char('\n')
           + header(request, "Content-Type") + QLatin1Char('\n') + header(request, "Date") + QLatin1Char('\n')
           + canonicalHeaders + resource;
}

// Checks the Date, the credentials, the security token and the signature; answers the refusal.
bool authorized(const httplib::Request &request, const Addressed &a, UploadState &state, httplib::Response &response)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString dateText = header(request, "Date");
    QDateTime date = english.toDateTime(dateText, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    date.setTimeSpec(Qt::UTC);
    if (!date.isValid() || qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) > kAllowedClockSkewSeconds) {
        replyError(response, 403, QStringLiteral("RequestTimeTooSkewed"), QStringLiteral("The difference between the request time and the current time is too large."));
        return false;
    }
    const QString authorization = header(request, "Authorization");
    static const QRegularExpression scheme(QStringLiteral("^OSS ([^:]+):(.+)$"));
    const QRegularExpressionMatch match = scheme.match(authorization);
    if (!match.hasMatch()) {
        replyError(response, 403, QStringLiteral("AccessDenied"), QStringLiteral("Authorization header is invalid."));
        return false;
    }
    Credential credential;
    {
        std::lock_guard lock(state.mutex);
        const auto it = state.credentials.constFind(match.captured(1));
        if (it == state.credentials.constEnd()) {
            replyError(response, 403, QStringLiteral("InvalidAccessKeyId"), QStringLiteral("The OSS Access Key Id you provided does not exist in our records."));
            return false;
        }
        credential = *it;
    }
    if (credential.expires < QDateTime::currentDateTimeUtc()) {
        replyError(response, 403, QStringLiteral("SecurityTokenExpired"), QStringLiteral("The security token you provided has expired."));
        return false;
    }
    if (header(request, "x-oss-security-token") != credential.securityToken) {
        replyError(response, 403, QStringLiteral("InvalidSecurityToken"), QStringLiteral("The security token you provided is invalid."));
        return false;
    }
    const QString text = stringToSign(request, a);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(text.toUtf8(), credential.secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
    if (match.captured(2).toLatin1() != expected) {
        {
            std::lock_guard lock(state.mutex);
            ++state.rejectedSignatures;
        }
        replyError(response, 403, QStringLiteral("SignatureDoesNotMatch"),
                   QStringLiteral("The request signature we calculated does not match the signature you provided."),
                   QStringLiteral("  <StringToSign>%1</StringToSign>\n").arg(xmlEscaped(text)));
        return false;
    }
    return true;
}

void initiate(const Addressed &a, UploadState &state, httplib::Response &response)
{
    const QString uploadId = randomHex(16);
    {
        std::lock_guard lock(state.mutex);
        state.uploads.insert(uploadId, MultipartUpload{a.bucket, a.key, {}, {}});
    }
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult>\n"
                                       "  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n  <UploadId>%3</UploadId>\n"
                                       "</InitiateMultipartUploadResult>\n")
                            .arg(a.bucket, xmlEscaped(a.key), uploadId);
    response.set_content(xml.toStdString(), "application/xml");
}

void putPart(const httplib::Request &request, const Addressed &a, UploadState &state, httplib::Response &response)
{
    bool ok = false;
    const int partNumber = a.query.value(QStringLiteral("partNumber")).toInt(&ok);
    if (!ok || partNumber < 1 || partNumber > kMaxPartNumber)
        return replyError(response, 400, QStringLiteral("InvalidArgument"), QStringLiteral("Part number must be an integer between 1 and 10000."));
    const QByteArray body = QByteArray::fromStdString(request.body);
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    if (request.has_header("Content-MD5") && header(request, "Content-MD5").toLatin1() != md5.toBase64())
        return replyError(response, 400, QStringLiteral("InvalidDigest"), QStringLiteral("The Content-MD5 you specified was invalid."));
    const QString eTag = QString::fromLatin1(md5.toHex().toUpper());
    {
        std::lock_guard lock(state.mutex);
        auto it = state.uploads.find(a.query.value(QStringLiteral("uploadId")));
        if (it == state.uploads.end() || it->bucket != a.bucket || it->key != a.key)
            return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
        it->parts.insert(partNumber, body);
        it->eTags.insert(partNumber, eTag);
    }
    response.set_header("ETag", QStringLiteral("\"%1\"").arg(eTag).toStdString());
}

// The parts a completion lists, in order; nothing when its XML is not one.
std::optional<QList<QPair<int, QString>>> listedParts(const QByteArray &body)
{
    QList<QPair<int, QString>> parts;
    QXmlStreamReader reader(body);
    QString element;
    int number = 0;
    QString eTag;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            element = reader.name().toString();
            if (element == QLatin1String("Part")) {
                number = 0;
                eTag.clear();
            }
            break;
        case QXmlStreamReader::Characters:
            if (element == QLatin1String("PartNumber"))
                number = reader.text().toString().trimmed().toInt();
            else if (element == QLatin1String("ETag"))
                eTag += reader.text().toString().trimmed();
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("Part"))
                parts.append({number, eTag.remove(QLatin1Char('"')).toUpper()});
            element.clear();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || parts.isEmpty())
        return std::nullopt;
    return parts;
}

// Posts the callback; its reply, or nothing when it did not answer 200.
std::optional<std::pair<std::string, std::string>> postCallback(const QJsonObject &callback, const QJsonObject &vars,
                                                                const QMap<QString, QString> &values)
{
    const QUrl url(callback.value(QStringLiteral("callbackUrl")).toString());
    // The stand-in calls back only to 127.0.0.1.
    if (!url.isValid() || url.host() != QLatin1String("127.0.0.1"))
        return std::nullopt;
    QString body = callback.value(QStringLiteral("callbackBody")).toString();
    const bool form = callback.value(QStringLiteral("callbackBodyType")).toString().startsWith(QLatin1String("application/x-www-form-urlencoded"));
    auto put = [&](const QString &name, const QString &value) {
        body.replace(QStringLiteral("${%1}").arg(name), form ? QString::fromLatin1(QUrl::toPercentEncoding(value)) : value);
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        put(it.key(), it.value());
    for (auto it = vars.begin(); it != vars.end(); ++it)
        put(it.key(), it.value().toString());
    httplib::Client client(QStringLiteral("%1://127.0.0.1:%2").arg(url.scheme()).arg(url.port(80)).toStdString());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string path = url.path(QUrl::FullyEncoded).toStdString()
                             + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toStdString() : std::string());
    const std::string type = callback.value(QStringLiteral("callbackBodyType")).toString().toStdString();
    httplib::Result result = client.Post(path, body.toStdString(), type.empty() ? "application/x-www-form-urlencoded" : type);
    if (!result || result->status != 200)
        return std::nullopt;
    return std::make_pair(result->body, result->get_header_value("Content-Type"));
}

void complete(const httplib::Request &request, const Addressed &a, UploadState &state, const ObjectCompleted &completed,
              httplib::Response &response)
{
    std::optional<QJsonObject> callback;
    QJsonObject vars;
    if (request.has_header("x-oss-callback")) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromBase64(header(request, "x-oss-callback").toLatin1()));
        if (!document.isObject() || document.object().value(QStringLiteral("callbackUrl")).toString().isEmpty())
            return replyError(response, 400, QStringLiteral("InvalidArgument"), QStringLiteral("The callback configuration is not json format."));
        callback = document.object();
        if (request.has_header("x-oss-callback-var")) {
            const QJsonDocument v = QJsonDocument::fromJson(QByteArray::fromBase64(header(request, "x-oss-callback-var").toLatin1()));
            if (!v.isObject())
                return replyError(response, 400, QStringLiteral("InvalidArgument"), QStringLiteral("The callback var is not json format."));
            vars = v.object();
        }
    }
    const std::optional<QList<QPair<int, QString>>> parts = listedParts(QByteArray::fromStdString(request.body));
    if (!parts)
        return replyError(response, 400, QStringLiteral("MalformedXML"), QStringLiteral("The XML you provided was not well-formed."));
    QByteArray bytes;
    QByteArray digests;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.uploads.find(a.query.value(QStringLiteral("uploadId")));
        if (it == state.uploads.end() || it->bucket != a.bucket || it->key != a.key)
            return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
        int previous = 0;
        for (const auto &[number, eTag] : *parts) {
            if (number <= previous)
                return replyError(response, 400, QStringLiteral("InvalidPartOrder"), QStringLiteral("The list of parts was not in ascending order."));
            if (!it->eTags.contains(number) || it->eTags.value(number) != eTag)
                return replyError(response, 400, QStringLiteral("InvalidPart"), QStringLiteral("One or more of the specified parts could not be found."));
            previous = number;
            bytes += it->parts.value(number);
            digests += QByteArray::fromHex(eTag.toLatin1());
        }
        state.uploads.erase(it);
        state.objects.insert(UploadState::objectName(a.bucket, a.key), bytes);
    }
    const QString objectETag = QStringLiteral("%1-%2")
                                   .arg(QString::fromLatin1(QCryptographicHash::hash(digests, QCryptographicHash::Md5).toHex().toUpper()))
                                   .arg(parts->size());
    std::optional<std::pair<std::string, std::string>> callbackReply;
    if (callback) {
        callbackReply = postCallback(*callback, vars,
                                     {{QStringLiteral("bucket"), a.bucket}, {QStringLiteral("object"), a.key},
                                      {QStringLiteral("etag"), objectETag}, {QStringLiteral("size"), QString::number(bytes.size())},
                                      {QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")}});
    }
    // The object is complete whatever the callback said.
    if (completed)
        completed(a.bucket, a.key);
    response.set_header("ETag", QStringLiteral("\"%1\"").arg(objectETag).toStdString());
    if (callback && !callbackReply)
        return replyError(response, 203, QStringLiteral("CallbackFailed"), QStringLiteral("Error status : -1 or the callback did not answer 200."));
    if (callbackReply) {
        response.set_content(callbackReply->first, callbackReply->second.empty() ? "application/json" : callbackReply->second);
        return;
    }
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult>\n"
                                       "  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n  <ETag>\"%3\"</ETag>\n"
                                       "</CompleteMultipartUploadResult>\n")
                            .arg(a.bucket, xmlEscaped(a.key), objectETag);
    response.set_content(xml.toStdString(), "application/xml");
}

} // namespace

void installObjectStore(HttpServer &server, const std::shared_ptr<UploadState> &state, ObjectCompleted completed)
{
    std::weak_ptr<UploadState> weak = state;
    auto handler = [weak, completed](const httplib::Request &request, httplib::Response &response) {
        const std::shared_ptr<UploadState> s = weak.lock();
        if (!s) {
            response.status = 503;
            return;
        }
        QString endpointHost;
        QString bucket;
        {
            std::lock_guard lock(s->mutex);
            endpointHost = s->endpointHost;
            bucket = s->bucket;
        }
        const std::optional<Addressed> a = address(request, endpointHost);
        if (!a || a->bucket != bucket)
            return replyError(response, 404, QStringLiteral("NoSuchBucket"), QStringLiteral("The specified bucket does not exist."));
        if (a->key.isEmpty())
            return replyError(response, 400, QStringLiteral("InvalidObjectName"), QStringLiteral("The object name is empty."));
        if (!authorized(request, *a, *s, response))
            return;
        const bool hasUploadId = a->query.contains(QStringLiteral("uploadId"));
        if (request.method == "POST" && a->query.contains(QStringLiteral("uploads")))
            return initiate(*a, *s, response);
        if (request.method == "PUT" && hasUploadId && a->query.contains(QStringLiteral("partNumber")))
            return putPart(request, *a, *s, response);
        if (request.method == "POST" && hasUploadId)
            return complete(request, *a, *s, completed, response);
        replyError(response, 501, QStringLiteral("NotImplemented"), QStringLiteral("The stand-in does not serve this request."));
    };
    server.route(QStringLiteral("POST"), QStringLiteral("/.*"), handler);
    server.route(QStringLiteral("PUT"), QStringLiteral("/.*"), handler);
    server.route(QStringLiteral("GET"), QStringLiteral("/.*"), handler);
}

} // namespace standin::upload
