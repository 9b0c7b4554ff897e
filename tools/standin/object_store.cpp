// The stand-in object store: buckets under one endpoint host, requests signed with the version 1
// header signature by temporary credentials, multipart uploads (initiate, parts, list, abort,
// complete with or without the upload callback) and whole-object PUTs. Bodies are streamed into
// files of the store's folder as they arrive; a test can slow them, cut them, stall them, delay
// their answers and script refusals. The body transfers are in object_store_bodies.cpp.
#include "tools/standin/http_server.h"
#include "tools/standin/object_store_p.h"

#include "tools/standin/object_digest_p.h"
#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace standin::upload {

namespace store {

// Upper-case form of the shared helper. The `standin::` qualifier matters: inside this namespace
// the plain name finds this function first and would call itself without end.
QString randomHex(int bytes)
{
    return standin::randomHex(bytes).toUpper();
}

QString header(const httplib::Request &request, const char *name)
{
    return QString::fromStdString(request.get_header_value(name));
}

// Works on its own copy of the text. The ampersand has to be replaced first, or the ampersands
// brought in by the other two entities would be escaped again. "a<b&c" becomes "a&lt;b&amp;c".
// Quotes stay as they are, so the result fits element text and not attribute values.
QString xmlEscaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

// Turns a scripted refusal into an answer. Any status from 200 to 299 goes out bare, which lets a
// test play a success that lacks the data the client needs; other statuses take the usual error
// document.
void replyInjected(httplib::Response &response, const InjectedError &injected)
{
    if (injected.status >= 200 && injected.status < 300) {
        // An answer that carries nothing: no ETag, no UploadId, no body.
        response.status = injected.status;
        return;
    }
    replyError(response, injected.status, injected.code, injected.message);
}

// An empty code leaves the whole Code element out instead of writing an empty one. `extra` goes in
// as it stands, so the caller must escape its content and bring the indentation and the line end,
// as authorized does with StringToSign.
void replyError(httplib::Response &response, int status, const QString &code, const QString &message,
                const QString &extra)
{
    const QString codeElement = code.isEmpty() ? QString() : QStringLiteral("  <Code>%1</Code>\n").arg(xmlEscaped(code));
    // The four values go through one arg call, which fills the placeholders in a single pass. With
    // chained calls, a message containing text such as "%3" would have that text replaced by a
    // later value.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n%1"
                                       "  <Message>%2</Message>\n  <RequestId>%3</RequestId>\n%4</Error>\n")
                            .arg(codeElement, xmlEscaped(message), randomHex(12), extra);
    response.status = status;
    response.set_content(xml.toStdString(), "application/xml");
}

// Reads the body to its end and throws it away, so that leftover bytes are not taken for the next
// request on the same connection. Returning true asks the reader for more. An empty reader is
// accepted, which the GET and DELETE routes rely on.
void drain(const BodyReader &reader)
{
    if (reader)
        reader([](const char *, size_t) { return true; });
}

// Sleeps in slices of at most 20 ms, so a raised stop flag is noticed within about one slice
// instead of after the whole duration. False means the wait was cut short or the store is
// stopping. Callers in these files run it with state.mutex released, as a wait under the lock
// would hold up the other requests.
bool pause(const std::atomic<bool> &stopping, std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping.load())
            return false;
        // The minimum trims the last slice: a 50 ms pause sleeps about 20, 20 and 10 ms. The type
        // is spelled out because the two durations have different types. Should the deadline pass
        // after the loop test, the difference is negative and sleep_for returns at once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    }
    return !stopping.load();
}

// Finds the first scripted refusal, in list order, that fits the request and uses up one of its
// turns. An entry with part number 0 fits any part. It takes state.mutex itself, so callers use it
// outside their own locked blocks.
std::optional<InjectedError> takeInjected(UploadState &state, StoreOperation operation, int partNumber)
{
    std::lock_guard lock(state.mutex);
    for (auto it = state.injected.begin(); it != state.injected.end(); ++it) {
        if (it->operation != operation || (it->partNumber != 0 && it->partNumber != partNumber))
            continue;
        // Copied before the erase below, which would leave a reference dangling. An entry with
        // remaining 2 answers two requests: the first takes it to 1, the second to 0 and out of
        // the list. A starting value of 0 or less still answers one request.
        InjectedError error = *it;
        if (--it->remaining <= 0)
            state.injected.erase(it);
        return error;
    }
    return std::nullopt;
}

// True means the response is already filled and the caller must return without touching it. The
// two PUT handlers call takeInjected directly, because they still have a body to drain once a
// refusal is found.
bool answerInjected(UploadState &state, StoreOperation operation, int partNumber, httplib::Response &response)
{
    const std::optional<InjectedError> injected = takeInjected(state, operation, partNumber);
    if (!injected)
        return false;
    replyInjected(response, *injected);
    return true;
}

// ---- bodies into files ------------------------------------------------------------------------------
bool forbidsOverwrite(const httplib::Request &request, const UploadState &state)
{
    // Either source is enough: the store-wide switch, or the request header with the text "true"
    // in any letter case. The switch is read here without locking, so the caller must hold
    // state.mutex, as putObject and complete do.
    return state.forbidOverwrite || header(request, "x-oss-forbid-overwrite").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void replyExists(httplib::Response &response)
{
    replyError(response, 409, QStringLiteral("FileAlreadyExists"),
               QStringLiteral("The object you specified already exists and can not be overwritten."));
}

// ---- requests ---------------------------------------------------------------------------------------
} // namespace store

namespace {

using namespace store;

// Applies in both directions: a Date 900 seconds behind or ahead of this machine's clock still
// passes, 901 seconds is refused.
constexpr qint64 kAllowedClockSkewSeconds = 900;
// Serves listParts both as default and as upper limit: a missing max-parts, 0, "abc" and 5000 all
// become 1000.
constexpr int kDefaultMaxParts = 1000;

// The query names that enter the string to sign, matched with their letter case. Other parameters,
// such as the max-parts and part-number-marker that listParts reads, stay out of the signature.
// The set is built once, on the first call.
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

// Splits a request into bucket, key and query; nothing when the host is not a name under the
// endpoint. With endpoint "oss.test", host "photos.oss.test:8443" and target "/a%20b?uploads" give
// bucket "photos", key "a b" and a query holding "uploads" without a value.
std::optional<Addressed> address(const httplib::Request &request, const QString &endpointHost)
{
    QString host = header(request, "Host").toLower();
    // Cuts the port off. A host that ends in "]" is a bare IPv6 literal, whose last colon belongs
    // to the address; in "[::1]:8443" the last colon does start the port.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !host.endsWith(QLatin1Char(']')))
        host.truncate(colon);
    const QString suffix = QLatin1Char('.') + endpointHost.toLower();
    // The length test refuses a host that is just ".oss.test", which ends with the suffix but
    // leaves no bucket name.
    if (!host.endsWith(suffix) || host.size() == suffix.size())
        return std::nullopt;
    Addressed a;
    a.bucket = host.left(host.size() - suffix.size());
    const QByteArray target = QByteArray::fromStdString(request.target);
    const qsizetype question = target.indexOf('?');
    // The raw target is split at the question mark before anything is decoded, so an encoded "%3F"
    // stays part of the key. Dropping the first character then removes the leading slash.
    const QByteArray path = question < 0 ? target : target.left(question);
    a.key = QString::fromUtf8(QByteArray::fromPercentEncoding(path)).mid(1);
    if (question >= 0) {
        // As with the path, the pairs are separated first and decoded afterwards, so an encoded
        // "%26" or "%3D" inside a value does not split it.
        for (const QByteArray &item : target.mid(question + 1).split('&')) {
            if (item.isEmpty())
                continue;
            const qsizetype eq = item.indexOf('=');
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? item : item.left(eq)));
            const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(eq + 1)));
            // The first occurrence wins: "partNumber=1&partNumber=2" counts as 1. Signature check
            // and handlers read this same map, so they agree on the value.
            if (!a.query.contains(name))
                a.query.insert(name, value);
        }
    }
    return a;
}

// Rebuilds the text the client must have signed: method, Content-MD5, Content-Type and Date, each
// closed by a line end, then the x-oss- headers and the resource. A header the request lacks
// leaves an empty line, so the positions of the others stay fixed.
QString stringToSign(const httplib::Request &request, const Addressed &a)
{
    // The map puts the lower-cased names in order, so the order in which the client sent its
    // headers has no influence on the signature.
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
        // A parameter without a value is signed by its name alone: "uploads", not "uploads=". "a"
        // and "a=" therefore count as the same.
        if (signedSubresources().contains(it.key()))
            items << (it.value().isEmpty() ? it.key() : it.key() + QLatin1Char('=') + it.value());
    }
    std::sort(items.begin(), items.end());
    // The key is the decoded one, so a client has to sign "/photos/a b" even though it sends
    // "a%20b" on the wire.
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
    // A fixed English locale, because the Date header has English day and month names whatever the
    // language of the machine.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString dateText = header(request, "Date");
    QDateTime date = english.toDateTime(dateText, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // The format matches "GMT" as plain text, so the parsed value carries no zone. This relabels
    // it as UTC without moving the clock: 12:00:00 stays 12:00:00. Without it the time would be
    // taken as local and be wrong by the machine's offset.
    date.setTimeSpec(Qt::UTC);
    if (!date.isValid() || qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) > kAllowedClockSkewSeconds) {
        replyError(response, 403, QStringLiteral("RequestTimeTooSkewed"), QStringLiteral("The difference between the request time and the current time is too large."));
        return false;
    }
    const QString authorization = header(request, "Authorization");
    // The key id runs up to the first colon and the rest is the signature, whose base64 text has
    // no colon of its own.
    static const QRegularExpression scheme(QStringLiteral("^OSS ([^:]+):(.+)$"));
    const QRegularExpressionMatch match = scheme.match(authorization);
    if (!match.hasMatch()) {
        replyError(response, 403, QStringLiteral("AccessDenied"), QStringLiteral("Authorization header is invalid."));
        return false;
    }
    const QString keyId = match.captured(1);
    Credential credential;
    {
        // The credential is copied out, so the lock is not held while the signature is computed.
        std::lock_guard lock(state.mutex);
        const auto it = state.credentials.constFind(keyId);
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
    // HMAC-SHA1 over the UTF-8 text with the credential's secret as key, compared in base64 form.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(text.toUtf8(), credential.secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
    if (match.captured(2).toLatin1() != expected) {
        {
            // Only a wrong signature is counted. The refusals for skewed time, unknown key id or
            // security token leave this counter alone.
            std::lock_guard lock(state.mutex);
            ++state.rejectedSignatures;
        }
        // The text computed here goes back with the refusal, so a client's author can compare it
        // with the text the client signed.
        replyError(response, 403, QStringLiteral("SignatureDoesNotMatch"),
                   QStringLiteral("The request signature we calculated does not match the signature you provided."),
                   QStringLiteral("  <StringToSign>%1</StringToSign>\n").arg(xmlEscaped(text)));
        return false;
    }
    // Credentials that last a set number of requests.
    std::lock_guard lock(state.mutex);
    // Looked up again because the lock was released in between and `credential` is a copy; the
    // count has to land in the stored entry.
    auto it = state.credentials.find(keyId);
    if (it == state.credentials.end())
        return false;
    ++it->requestsUsed;
    // Counting comes before the comparison: with a limit of 3, three requests pass and the fourth
    // is answered as if the token had expired. A limit of 0 or less means no limit. Requests
    // refused earlier do not use up the allowance.
    if (state.credentialRequestLimit > 0 && it->requestsUsed > state.credentialRequestLimit) {
        replyError(response, 403, QStringLiteral("SecurityTokenExpired"), QStringLiteral("The security token you provided has expired."));
        return false;
    }
    return true;
}

// Opens an upload under a fresh id. Bucket and key are stored with it, because listing, part
// upload, abort and completion compare them with their own request. The scripted refusal comes
// first, so a refused initiate leaves no upload behind.
void initiate(const Addressed &a, UploadState &state, httplib::Response &response)
{
    if (answerInjected(state, StoreOperation::Initiate, 0, response))
        return;
    const QString uploadId = randomHex(16);
    {
        std::lock_guard lock(state.mutex);
        // The upload is registered before its id is sent, so a part may follow at once.
        // saveOpenUploads runs under the same lock as the change, here and wherever else these
        // files alter the open uploads.
        state.uploads.insert(uploadId, MultipartUpload{a.bucket, a.key, {}, {}});
        state.saveOpenUploads();
    }
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult>\n"
                                       "  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n  <UploadId>%3</UploadId>\n"
                                       "</InitiateMultipartUploadResult>\n")
                            .arg(a.bucket, xmlEscaped(a.key), uploadId);
    response.set_content(xml.toStdString(), "application/xml");
}

// Lists one page of parts in ascending number. With parts 1, 2, 3 and 5 and max-parts 2, the first
// page has 1 and 2, a next marker of 2 and is truncated; asking again with marker 2 gives 3 and 5,
// not truncated.
void listParts(const Addressed &a, UploadState &state, httplib::Response &response)
{
    if (answerInjected(state, StoreOperation::ListParts, 0, response))
        return;
    const QString uploadId = a.query.value(QStringLiteral("uploadId"));
    bool ok = false;
    int maxParts = a.query.value(QStringLiteral("max-parts")).toInt(&ok);
    if (!ok || maxParts < 1 || maxParts > kDefaultMaxParts)
        maxParts = kDefaultMaxParts;
    // A missing or unreadable marker converts to 0, which lies before the first possible part.
    const int marker = a.query.value(QStringLiteral("part-number-marker")).toInt();
    QString items;
    bool truncated = false;
    // A page without parts sends the marker back unchanged.
    int next = marker;
    {
        std::lock_guard lock(state.mutex);
        const auto it = state.uploads.constFind(uploadId);
        if (it == state.uploads.constEnd() || it->bucket != a.bucket || it->key != a.key)
            return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
        int count = 0;
        // upperBound starts strictly after the marker, so the last part of the previous page is
        // not repeated.
        for (auto part = it->parts.upperBound(marker); part != it->parts.cend(); ++part) {
            // Tested before a part is added, so the page is marked truncated only when a further
            // part exists. Exactly two parts with max-parts 2 give false.
            if (count == maxParts) {
                truncated = true;
                break;
            }
            items += QStringLiteral("  <Part>\n    <PartNumber>%1</PartNumber>\n    <LastModified>%2</LastModified>\n"
                                    "    <ETag>\"%3\"</ETag>\n    <Size>%4</Size>\n  </Part>\n")
                         .arg(part.key())
                         .arg(part->lastModified.toString(Qt::ISODateWithMs), part->eTag)
                         .arg(part->size);
            next = part.key();
            ++count;
        }
    }
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListPartsResult>\n"
                                       "  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n  <UploadId>%3</UploadId>\n"
                                       "  <PartNumberMarker>%4</PartNumberMarker>\n  <NextPartNumberMarker>%5</NextPartNumberMarker>\n"
                                       "  <MaxParts>%6</MaxParts>\n  <IsTruncated>%7</IsTruncated>\n%8</ListPartsResult>\n")
                            .arg(a.bucket, xmlEscaped(a.key), uploadId)
                            .arg(marker)
                            .arg(next)
                            .arg(maxParts)
                            .arg(truncated ? QStringLiteral("true") : QStringLiteral("false"), items);
    response.set_content(xml.toStdString(), "application/xml");
}

// Drops an upload with its part files. A second abort with the same id finds no entry and gets
// 404.
void abortUpload(const Addressed &a, UploadState &state, httplib::Response &response)
{
    if (answerInjected(state, StoreOperation::Abort, 0, response))
        return;
    std::lock_guard lock(state.mutex);
    auto it = state.uploads.find(a.query.value(QStringLiteral("uploadId")));
    if (it == state.uploads.end() || it->bucket != a.bucket || it->key != a.key)
        return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
    // The files go before the entry, which holds the only paths to them here. as_const keeps the
    // loop from detaching the shared container.
    for (const StoredPart &part : std::as_const(it->parts))
        QFile::remove(part.path);
    state.uploads.erase(it);
    state.saveOpenUploads();
    response.status = 204;
}

// What every request of the store passes: its bucket and object, then its signature.
std::optional<Addressed> admitted(const httplib::Request &request, UploadState &state, httplib::Response &response,
                                  const BodyReader &reader)
{
    // Both values are copied in a short locked block, since authorized takes state.mutex itself
    // further down. A returned value means the caller may go on; nothing means the refusal is
    // already written.
    QString endpointHost;
    QString bucket;
    {
        std::lock_guard lock(state.mutex);
        endpointHost = state.endpointHost;
        bucket = state.bucket;
    }
    const std::optional<Addressed> a = address(request, endpointHost);
    bool admittedRequest = false;
    // Bucket and key are checked ahead of the signature, so a wrong host gets 404 however it was
    // signed. address lower-cases the host, so state.bucket must be lower-case to match.
    if (!a || a->bucket != bucket)
        replyError(response, 404, QStringLiteral("NoSuchBucket"), QStringLiteral("The specified bucket does not exist."));
    else if (a->key.isEmpty())
        replyError(response, 400, QStringLiteral("InvalidObjectName"), QStringLiteral("The object name is empty."));
    else
        admittedRequest = authorized(request, *a, state, response);
    if (admittedRequest)
        return a;
    // The connection stays usable for the next request.
    drain(reader);
    return std::nullopt;
}
} // namespace

// Visits the content in order, file by file, in pieces of at most 1 MiB; a multipart object has
// one file per part. False can come after some pieces were already visited, so a caller must then
// discard what it gathered.
bool UploadState::readObject(const StoredObject &object, const std::function<void(const QByteArray &piece)> &visit)
{
    for (const QString &path : object.files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        while (!file.atEnd()) {
            const QByteArray piece = file.read(1 << 20);
            // Tells a failed read from an empty one. Without it a file that keeps failing before
            // its end could hold the loop forever.
            if (piece.isEmpty() && file.error() != QFile::NoError)
                return false;
            visit(piece);
        }
    }
    return true;
}

void UploadState::removeFiles(const QStringList &files)
{
    for (const QString &path : files)
        QFile::remove(path);
}

// contentFile is filled only when a completion took over a finished digest, hence the test. For a
// name not stored yet, callers pass a default object, which has nothing to remove.
void UploadState::removeObject(const StoredObject &object)
{
    removeFiles(object.files);
    if (!object.contentFile.isEmpty())
        QFile::remove(object.contentFile);
}

// Registers the store's routes. The handlers keep only a weak pointer, so the routes do not keep
// the state alive: once it is gone they answer 503, and while a request runs, its locked pointer
// holds the state.
void installObjectStore(HttpServer &server, const std::shared_ptr<UploadState> &state, ObjectCompleted completed)
{
    std::weak_ptr<UploadState> weak = state;
    auto withBody = [weak, completed](const httplib::Request &request, httplib::Response &response, const BodyReader &reader) {
        const std::shared_ptr<UploadState> s = weak.lock();
        if (!s) {
            drain(reader);
            response.status = 503;
            return;
        }
        const std::optional<Addressed> a = admitted(request, *s, response, reader);
        if (!a)
            return;
        // Method and query choose the operation. A PUT with both uploadId and partNumber is a
        // part, with neither a whole object, and with just one of them it ends at the 501 below.
        // The handlers that take a reader deal with the body themselves; initiate does not, so its
        // body is drained here.
        const bool hasUploadId = a->query.contains(QStringLiteral("uploadId"));
        if (request.method == "POST" && a->query.contains(QStringLiteral("uploads"))) {
            drain(reader);
            return initiate(*a, *s, response);
        }
        if (request.method == "PUT" && hasUploadId && a->query.contains(QStringLiteral("partNumber")))
            return putPart(request, reader, *a, *s, response);
        if (request.method == "POST" && hasUploadId)
            return complete(request, reader, *a, *s, completed, response);
        if (request.method == "PUT" && !hasUploadId && !a->query.contains(QStringLiteral("partNumber")))
            return putObject(request, reader, *a, *s, completed, response);
        drain(reader);
        replyError(response, 501, QStringLiteral("NotImplemented"), QStringLiteral("The stand-in does not serve this request."));
    };
    auto withoutBody = [weak](const httplib::Request &request, httplib::Response &response) {
        const std::shared_ptr<UploadState> s = weak.lock();
        if (!s) {
            response.status = 503;
            return;
        }
        // These routes get no body reader, so there is nothing to drain after a refusal.
        const std::optional<Addressed> a = admitted(request, *s, response, nullptr);
        if (!a)
            return;
        const bool hasUploadId = a->query.contains(QStringLiteral("uploadId"));
        if (request.method == "GET" && hasUploadId)
            return listParts(*a, *s, response);
        if (request.method == "DELETE" && hasUploadId)
            return abortUpload(*a, *s, response);
        replyError(response, 501, QStringLiteral("NotImplemented"), QStringLiteral("The stand-in does not serve this request."));
    };
    // POST and PUT are streamed so that the handlers pull the body themselves, which slowing,
    // cutting and stalling it depend on. The pattern takes any path, since the path is the
    // object's key.
    server.routeStreaming(QStringLiteral("POST"), QStringLiteral("/.*"), withBody);
    server.routeStreaming(QStringLiteral("PUT"), QStringLiteral("/.*"), withBody);
    server.route(QStringLiteral("GET"), QStringLiteral("/.*"), withoutBody);
    server.route(QStringLiteral("DELETE"), QStringLiteral("/.*"), withoutBody);
}

} // namespace standin::upload
