// The stand-in object store's body transfers: part and whole-object bodies streamed into files of
// the store's folder (with the test's pace and faults), and completions that assemble the parts.
#include "tools/standin/http_server.h"
#include "tools/standin/object_store_p.h"

#include "tools/standin/object_digest_p.h"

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
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace standin::upload::store {

namespace {

// Parts go to disk, but the completion document is held in memory, hence a cap of 4194304 bytes. A
// list of 10000 parts at about 100 bytes each needs roughly 1 MB.
constexpr qint64 kMaxCompletionBody = 4LL * 1024 * 1024;

// What receiveBody needs from the shared state, copied out under the lock, so that a slow body can
// be received without holding state.mutex.
struct BodyFaults {
    // Bytes per second; 0 or less means no pacing.
    qint64 rateLimit = 0;
    bool reset = false;
    int stallSeconds = 0;
    // Must be set whenever a stall or a rate limit is, because receiveBody dereferences it without
    // a test.
    std::shared_ptr<std::atomic<bool>> stopping;
    // Borrowed from the request and usable only while that request runs. When null, the socket
    // steps are skipped.
    const SSL *ssl = nullptr;
};

// The file at `path` belongs to whoever receives this value: it must be renamed into place or
// removed. `md5` holds the 16 raw bytes, not hex text.
struct ReceivedBody {
    QString path;
    qint64 size = 0;
    QByteArray md5;
};

// Streams the body into a new file of `folder`; nothing (and no file) when it did not come whole.
std::optional<ReceivedBody> receiveBody(const BodyReader &reader, qint64 declaredLength, const QString &folder,
                                        const BodyFaults &faults)
{
    // The random file name keeps bodies that arrive at the same time apart. Writing, hashing and
    // counting happen piece by piece as data arrives, so the body is never whole in memory and
    // needs no second read for its MD5.
    QDir().mkpath(folder);
    ReceivedBody body;
    body.path = folder + QLatin1Char('/') + randomHex(12);
    QFile file(body.path);
    if (!file.open(QIODevice::WriteOnly)) {
        drain(reader);
        return std::nullopt;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    const auto started = std::chrono::steady_clock::now();
    // Limits a body to one fault. The halfway test stays true for the later pieces, so without
    // this flag a stall would repeat on every one of them.
    bool faultDone = false;
    bool writeFailed = false;
    const int socket = faults.ssl ? SSL_get_fd(faults.ssl) : -1;
    const bool read = reader([&](const char *data, size_t length) {
        // Acknowledge at once, as a busy store does: a client that leaves Nagle's algorithm on
        // would otherwise wait out the delayed acknowledgement at the end of every body.
        if (socket >= 0) {
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        // A short write, as on a full disk, ends the transfer; returning false makes the reader
        // stop.
        if (file.write(data, qint64(length)) != qint64(length)) {
            writeFailed = true;
            return false;
        }
        md5.addData(QByteArrayView(data, qsizetype(length)));
        body.size += qint64(length);
        // Halfway without a division: for 5 declared bytes it holds from the third on, as 6 >= 5
        // while 4 is not. The piece that crosses the middle is already written by then. A body of
        // unknown or zero length gets no fault.
        if (!faultDone && declaredLength > 0 && body.size * 2 >= declaredLength) {
            if (faults.reset) {
                faultDone = true;
                // The connection goes away halfway through the body.
                if (faults.ssl)
                    ::shutdown(SSL_get_fd(faults.ssl), SHUT_RDWR);
                return false;
            }
            // A stall only delays: the body goes on afterwards, unless the store is stopping.
            if (faults.stallSeconds > 0) {
                faultDone = true;
                if (!pause(*faults.stopping, std::chrono::seconds(faults.stallSeconds)))
                    return false;
            }
        }
        // Pacing follows the total, not the single piece, so small errors do not add up. At
        // 1000000 bytes per second, 250000 received bytes are due 250 ms after the start; if 100
        // ms have passed, it waits 150 ms. A stall counts as time passed. The product fits 64 bits
        // up to about 9 TB.
        if (faults.rateLimit > 0) {
            const auto due = started + std::chrono::microseconds(body.size * 1000000 / faults.rateLimit);
            const auto now = std::chrono::steady_clock::now();
            if (due > now && !pause(*faults.stopping, std::chrono::duration_cast<std::chrono::milliseconds>(due - now)))
                return false;
        }
        return true;
    });
    file.close();
    // A body without a declared length (-1) may have any size; otherwise it must match exactly. On
    // failure the file is removed here, so the caller has nothing to tidy up.
    if (!read || writeFailed || (declaredLength >= 0 && body.size != declaredLength)) {
        QFile::remove(body.path);
        return std::nullopt;
    }
    body.md5 = md5.result();
    return body;
}

// Upper-case hex, 32 characters. listedParts upper-cases the client's ETags too, so complete can
// compare the two directly.
QString md5Hex(const QByteArray &digest) { return QString::fromLatin1(digest.toHex().toUpper()); }

// Gives -1 when the request has no Content-Length, as with a chunked body. receiveBody then skips
// both the length check and the halfway faults.
qint64 declaredLength(const httplib::Request &request)
{
    const std::string text = request.get_header_value("Content-Length");
    return text.empty() ? -1 : qint64(std::strtoll(text.c_str(), nullptr, 10));
}

// The parts a completion lists, in order; nothing when its XML is not a completion document.
std::optional<QList<QPair<int, QString>>> listedParts(const QByteArray &body)
{
    // `element` holds the name of the element whose text is being read. A Part with number 2 and
    // ETag "ab", quotes included, becomes the pair 2 and AB.
    QList<QPair<int, QString>> parts;
    QXmlStreamReader reader(body);
    QString element;
    int number = 0;
    QString eTag;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            element = reader.name().toString();
            // Only the first element is tested as the root; any other root makes the document
            // invalid.
            if (!sawRoot) {
                if (element != QLatin1String("CompleteMultipartUpload"))
                    return std::nullopt;
                sawRoot = true;
            }
            // Cleared for each Part, so one that lacks a number or an ETag does not inherit them
            // from the Part before. A missing number stays 0, which complete refuses as being out
            // of order.
            if (element == QLatin1String("Part")) {
                number = 0;
                eTag.clear();
            }
            break;
        // The ETag is appended rather than assigned, because its text may come in several events,
        // for instance around a CDATA section.
        case QXmlStreamReader::Characters:
            if (element == QLatin1String("PartNumber"))
                number = reader.text().toString().trimmed().toInt();
            else if (element == QLatin1String("ETag"))
                eTag += reader.text().toString().trimmed();
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("Part"))
                parts.append({number, eTag.remove(QLatin1Char('"')).toUpper()});
            // Every closing tag clears the name, so the white space between elements is not taken
            // for a value.
            element.clear();
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so only this test tells a complete document from a
    // broken one.
    if (reader.hasError() || !sawRoot)
        return std::nullopt;
    return parts;
}

// Posts the callback; its reply, or nothing when it did not answer 200.
std::optional<std::pair<std::string, std::string>> postCallback(const QJsonObject &callback, const QJsonObject &vars,
                                                                const QMap<QString, QString> &values)
{
    // Fills the placeholders of the callback body and posts it. In a form body,
    // "name=${object}&size=${size}" with key "a b.txt" and size 5 becomes "name=a%20b.txt&size=5".
    const QUrl url(callback.value(QStringLiteral("callbackUrl")).toString());
    // The stand-in calls back only to 127.0.0.1.
    if (!url.isValid() || url.host() != QLatin1String("127.0.0.1"))
        return std::nullopt;
    QString body = callback.value(QStringLiteral("callbackBody")).toString();
    // Compared by its beginning, so a charset after the type does no harm. Only form bodies get
    // percent-encoded values; others, such as JSON, take them as they are.
    const bool form = callback.value(QStringLiteral("callbackBodyType")).toString().startsWith(QLatin1String("application/x-www-form-urlencoded"));
    auto put = [&](const QString &name, const QString &value) {
        body.replace(QStringLiteral("${%1}").arg(name), form ? QString::fromLatin1(QUrl::toPercentEncoding(value)) : value);
    };
    // The store's own values go in first, then the client's variables, whose names are used whole:
    // a variable "x:id" replaces "${x:id}".
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        put(it.key(), it.value());
    for (auto it = vars.begin(); it != vars.end(); ++it)
        put(it.key(), it.value().toString());
    // The host is written out here; only scheme and port come from the URL. The timeouts below
    // bound how long a silent receiver can hold up the completion.
    httplib::Client client(QStringLiteral("%1://127.0.0.1:%2").arg(url.scheme()).arg(url.port(80)).toStdString());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string path = url.path(QUrl::FullyEncoded).toStdString()
                             + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toStdString() : std::string());
    const std::string type = callback.value(QStringLiteral("callbackBodyType")).toString().toStdString();
    httplib::Result result = client.Post(path, body.toStdString(), type.empty() ? "application/x-www-form-urlencoded" : type);
    // A failed connection or a timeout gives an empty result and counts the same as any status
    // other than 200.
    if (!result || result->status != 200)
        return std::nullopt;
    return std::make_pair(result->body, result->get_header_value("Content-Type"));
}

} // namespace

// Locks the state twice: first to read the settings and use up scripted faults, then to record the
// part. The body arrives in between without the lock, so parts can be sent in parallel, and the
// upload has to be looked up again afterwards. Each refusal before the body is read drains it
// first.
void putPart(const httplib::Request &request, const BodyReader &reader, const Addressed &a, UploadState &state,
             httplib::Response &response)
{
    bool ok = false;
    const int partNumber = a.query.value(QStringLiteral("partNumber")).toInt(&ok);
    const QString uploadId = a.query.value(QStringLiteral("uploadId"));
    if (!ok || partNumber < 1 || partNumber > kMaxPartNumber) {
        drain(reader);
        return replyError(response, 400, QStringLiteral("InvalidArgument"), QStringLiteral("Part number must be an integer between 1 and 10000."));
    }
    BodyFaults faults;
    QString incoming;
    int delay = 0;
    bool known = false;
    {
        std::lock_guard lock(state.mutex);
        const auto it = state.uploads.constFind(uploadId);
        // The id alone is not enough; the upload must have been opened for this bucket and key.
        // The outcome is only noted here and answered after the lock is released, because draining
        // may take long.
        known = it != state.uploads.constEnd() && it->bucket == a.bucket && it->key == a.key;
        faults.rateLimit = state.uploadRateLimit;
        faults.stopping = state.stopping;
        faults.ssl = request.ssl;
        // Resets are used up before stalls, one per request: with one of each, the first part is
        // cut, the second stalls and the third goes through. The turn is spent even if the request
        // is refused further down.
        if (state.resetPartBodies > 0) {
            --state.resetPartBodies;
            faults.reset = true;
        } else if (state.stallPartBodies > 0) {
            --state.stallPartBodies;
            faults.stallSeconds = state.stallSeconds;
        }
        // Gives 0, so no delay, for a part that has no entry.
        delay = state.partReplyDelays.value(partNumber);
        incoming = state.storeFolder + QStringLiteral("/incoming");
    }
    if (!known) {
        drain(reader);
        return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
    }
    // Taken only after the upload is known, so requests with a wrong id do not use up a scripted
    // refusal.
    if (std::optional<InjectedError> injected = takeInjected(state, StoreOperation::UploadPart, partNumber)) {
        drain(reader);
        return replyInjected(response, *injected);
    }
    const std::optional<ReceivedBody> body = receiveBody(reader, declaredLength(request), incoming, faults);
    if (!body) {
        response.status = 400;
        return;
    }
    // The header carries the base64 of the raw digest, not the hex form used for the ETag.
    if (request.has_header("Content-MD5") && header(request, "Content-MD5").toLatin1() != body->md5.toBase64()) {
        QFile::remove(body->path);
        return replyError(response, 400, QStringLiteral("InvalidDigest"), QStringLiteral("The Content-MD5 you specified was invalid."));
    }
    const QString eTag = md5Hex(body->md5);
    {
        std::lock_guard lock(state.mutex);
        auto it = state.uploads.find(uploadId);
        // The upload may have been aborted or completed while the body was arriving. The file
        // belongs to no entry then and has to be removed here.
        if (it == state.uploads.end()) {
            QFile::remove(body->path);
            return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
        }
        // The random ending lets a part sent again lie next to its older file, as QFile::rename
        // does not replace an existing one. The old file is removed only once the new one is in
        // place.
        const QString kept = state.storeFolder + QStringLiteral("/parts/") + uploadId + QLatin1Char('_')
                             + QString::number(partNumber) + QLatin1Char('_') + randomHex(4);
        QDir().mkpath(state.storeFolder + QStringLiteral("/parts"));
        if (!QFile::rename(body->path, kept)) {
            QFile::remove(body->path);
            return replyError(response, 500, QStringLiteral("InternalError"), QStringLiteral("The part could not be stored."));
        }
        if (it->parts.contains(partNumber))
            QFile::remove(it->parts.value(partNumber).path);
        it->parts.insert(partNumber, StoredPart{kept, body->size, eTag, QDateTime::currentDateTimeUtc()});
        state.saveOpenUploads();
        // Only an object the drive files is hashed for it.
        if (!it->digest && state.issued.contains(UploadState::objectName(a.bucket, a.key)))
            it->digest = std::make_shared<ObjectDigest>(incoming + QLatin1Char('/') + randomHex(12) + QStringLiteral(".content"));
        if (it->digest) {
            // The worker is made on first need and then shared by the uploads of this state. The
            // closure copies the shared pointer, so it does not reach back into `state`.
            if (!state.digestWorker)
                state.digestWorker = std::make_shared<DigestWorker>();
            it->digest->offer(partNumber, eTag, kept, [worker = state.digestWorker](std::function<void()> work) {
                worker->post(std::move(work));
            }, it->digest);
        }
    }
    // Waits only after the part is recorded and the lock released. A client that gives up and
    // sends the part again just replaces it. Stopping the store ends the wait early.
    if (delay > 0)
        pause(*faults.stopping, std::chrono::milliseconds(delay));
    response.set_header("ETag", QStringLiteral("\"%1\"").arg(eTag).toStdString());
}

// The same path as putPart, but of the body faults only the rate limit applies. An object that
// must not be overwritten is refused before the body is stored, so its bytes are merely drained.
void putObject(const httplib::Request &request, const BodyReader &reader, const Addressed &a, UploadState &state,
               const ObjectCompleted &completed, httplib::Response &response)
{
    BodyFaults faults;
    QString incoming;
    bool exists = false;
    {
        std::lock_guard lock(state.mutex);
        exists = forbidsOverwrite(request, state) && state.objects.contains(UploadState::objectName(a.bucket, a.key));
        faults.rateLimit = state.uploadRateLimit;
        faults.stopping = state.stopping;
        faults.ssl = request.ssl;
        incoming = state.storeFolder + QStringLiteral("/incoming");
    }
    if (exists) {
        drain(reader);
        return replyExists(response);
    }
    if (std::optional<InjectedError> injected = takeInjected(state, StoreOperation::PutObject, 0)) {
        drain(reader);
        return replyInjected(response, *injected);
    }
    const std::optional<ReceivedBody> body = receiveBody(reader, declaredLength(request), incoming, faults);
    if (!body) {
        response.status = 400;
        return;
    }
    if (request.has_header("Content-MD5") && header(request, "Content-MD5").toLatin1() != body->md5.toBase64()) {
        QFile::remove(body->path);
        return replyError(response, 400, QStringLiteral("InvalidDigest"), QStringLiteral("The Content-MD5 you specified was invalid."));
    }
    const QString eTag = md5Hex(body->md5);
    {
        std::lock_guard lock(state.mutex);
        const QString name = UploadState::objectName(a.bucket, a.key);
        // The file name is random and not built from the key, so slashes or odd characters in a
        // key never reach the file system.
        const QString kept = state.storeFolder + QStringLiteral("/objects/") + randomHex(12);
        QDir().mkpath(state.storeFolder + QStringLiteral("/objects"));
        if (!QFile::rename(body->path, kept)) {
            QFile::remove(body->path);
            return replyError(response, 500, QStringLiteral("InternalError"), QStringLiteral("The object could not be stored."));
        }
        // The earlier object's files go only after the new file is in place, so a failed rename
        // leaves the old object as it was.
        UploadState::removeObject(state.objects.value(name));
        state.objects.insert(name, StoredObject{{kept}, body->size, eTag, {}, {}});
    }
    // Called with the lock released, so the receiver is free to take state.mutex itself.
    if (completed)
        completed(a.bucket, a.key);
    response.set_header("ETag", QStringLiteral("\"%1\"").arg(eTag).toStdString());
}

// Turns the listed parts into an object. The checks that refuse come before the first change to
// the upload, so a client can correct a refused completion and send it again with the same
// uploadId. The object is stored before the callback, the notification and the answer.
void complete(const httplib::Request &request, const BodyReader &reader, const Addressed &a, UploadState &state,
              const ObjectCompleted &completed, httplib::Response &response)
{
    QByteArray document;
    bool tooLarge = false;
    reader([&](const char *data, size_t length) {
        if (document.size() + qint64(length) > kMaxCompletionBody) {
            tooLarge = true;
            return true; // read on, keep nothing
        }
        document.append(data, qsizetype(length));
        return true;
    });
    if (tooLarge)
        return replyError(response, 400, QStringLiteral("MalformedXML"), QStringLiteral("The XML you provided was too large."));
    std::optional<QJsonObject> callback;
    QJsonObject vars;
    // The header holds base64 of a JSON object with at least a callbackUrl. It is parsed before
    // anything is stored, so a malformed one costs the client nothing but the request.
    if (request.has_header("x-oss-callback")) {
        const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromBase64(header(request, "x-oss-callback").toLatin1()));
        if (!parsed.isObject() || parsed.object().value(QStringLiteral("callbackUrl")).toString().isEmpty())
            return replyError(response, 400, QStringLiteral("InvalidArgument"), QStringLiteral("The callback configuration is not json format."));
        callback = parsed.object();
        if (request.has_header("x-oss-callback-var")) {
            const QJsonDocument v = QJsonDocument::fromJson(QByteArray::fromBase64(header(request, "x-oss-callback-var").toLatin1()));
            if (!v.isObject())
                return replyError(response, 400, QStringLiteral("InvalidArgument"), QStringLiteral("The callback var is not json format."));
            vars = v.object();
        }
    }
    if (answerInjected(state, StoreOperation::Complete, 0, response))
        return;
    const std::optional<QList<QPair<int, QString>>> parts = listedParts(document);
    if (!parts)
        return replyError(response, 400, QStringLiteral("MalformedXML"), QStringLiteral("The XML you provided was not well-formed."));
    StoredObject object;
    QByteArray digests;
    {
        std::lock_guard lock(state.mutex);
        const QString uploadId = a.query.value(QStringLiteral("uploadId"));
        auto it = state.uploads.find(uploadId);
        if (it == state.uploads.end() || it->bucket != a.bucket || it->key != a.key)
            return replyError(response, 404, QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."));
        const QString name = UploadState::objectName(a.bucket, a.key);
        if (forbidsOverwrite(request, state) && state.objects.contains(name))
            return replyExists(response);
        int previous = 0;
        for (const auto &[number, eTag] : *parts) {
            // Numbers must rise strictly, so duplicates are refused as well: 1, 3, 7 passes, while
            // 1, 3, 3 stops at the second 3.
            if (number <= previous)
                return replyError(response, 400, QStringLiteral("InvalidPartOrder"), QStringLiteral("The list of parts was not in ascending order."));
            // Comparing the ETag catches a part that was replaced by different content after the
            // client noted it.
            if (!it->parts.contains(number) || it->parts.value(number).eTag != eTag)
                return replyError(response, 400, QStringLiteral("InvalidPart"), QStringLiteral("One or more of the specified parts could not be found."));
            previous = number;
        }
        // Parts 1..n that were hashed as they came leave nothing to read for the drive.
        QStringList eTags;
        bool fromOne = true;
        for (const auto &[number, eTag] : *parts) {
            // take receives only ETags, so the place in the list must equal the part number. For
            // 1, 2, 4 the third number is compared with 3 and the flag falls. The object then goes
            // without the ready digest.
            fromOne = fromOne && number == eTags.size() + 1;
            eTags << eTag;
        }
        if (fromOne && it->digest) {
            if (const std::optional<ObjectDigest::Result> ready = it->digest->take(eTags)) {
                object.sha1 = ready->sha1;
                object.contentFile = ready->contentPath;
            }
        }
        QDir().mkpath(state.storeFolder + QStringLiteral("/objects"));
        for (const auto &[number, eTag] : *parts) {
            // take also removes the part from the upload, so whatever is left after this loop was
            // not listed and is deleted below.
            const StoredPart part = it->parts.take(number);
            const QString kept = state.storeFolder + QStringLiteral("/objects/") + randomHex(12);
            // If the rename fails, the object keeps the part under its old path. The parts are not
            // joined: the object is the ordered list of files that readObject walks through.
            object.files << (QFile::rename(part.path, kept) ? kept : part.path);
            object.size += part.size;
            digests += QByteArray::fromHex(eTag.toLatin1());
        }
        for (const StoredPart &unlisted : std::as_const(it->parts))
            QFile::remove(unlisted.path);
        state.uploads.erase(it);
        state.saveOpenUploads();
        // The ETag is the MD5 over the parts' raw digests, followed by the part count. Three parts
        // give 48 bytes to hash and an ending of "-3", so it is not the MD5 of the content.
        object.eTag = QStringLiteral("%1-%2")
                          .arg(QString::fromLatin1(QCryptographicHash::hash(digests, QCryptographicHash::Md5).toHex().toUpper()))
                          .arg(parts->size());
        UploadState::removeObject(state.objects.value(name));
        state.objects.insert(name, object);
    }
    std::optional<std::pair<std::string, std::string>> callbackReply;
    if (callback) {
        // Runs without the lock, as the receiver may take seconds to answer. The object is already
        // stored, so a receiver that asks for it at once finds it.
        callbackReply = postCallback(*callback, vars,
                                     {{QStringLiteral("bucket"), a.bucket}, {QStringLiteral("object"), a.key},
                                      {QStringLiteral("etag"), object.eTag}, {QStringLiteral("size"), QString::number(object.size)},
                                      {QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")}});
    }
    // The object is complete whatever the callback said.
    if (completed)
        completed(a.bucket, a.key);
    // Read now and not at the start, so a test can still set the delay while a completion is under
    // way. A client that gives up during the wait and completes again gets NoSuchUpload, because
    // the upload is already gone.
    int replyDelay = 0;
    std::shared_ptr<std::atomic<bool>> stopping;
    {
        std::lock_guard lock(state.mutex);
        replyDelay = state.completionReplyDelay;
        stopping = state.stopping;
    }
    if (replyDelay > 0)
        pause(*stopping, std::chrono::milliseconds(replyDelay));
    response.set_header("ETag", QStringLiteral("\"%1\"").arg(object.eTag).toStdString());
    // The status is 203 and the ETag header stays set, because the object exists and only the
    // callback failed.
    if (callback && !callbackReply)
        return replyError(response, 203, QStringLiteral("CallbackFailed"), QStringLiteral("Error status : -1 or the callback did not answer 200."));
    // The receiver's reply becomes the client's answer, with its own Content-Type, or JSON when it
    // names none.
    if (callbackReply) {
        response.set_content(callbackReply->first, callbackReply->second.empty() ? "application/json" : callbackReply->second);
        return;
    }
    // The key in Location is percent-encoded except for its slashes: "a b/c.txt" gives
    // "a%20b/c.txt". One arg call fills everything in a single pass; in a chain, the "%20" would
    // itself be read as a placeholder.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult>\n"
                                       "  <Location>https://%2/%3</Location>\n  <Bucket>%1</Bucket>\n  <Key>%4</Key>\n"
                                       "  <ETag>\"%5\"</ETag>\n</CompleteMultipartUploadResult>\n")
                            .arg(a.bucket, xmlEscaped(header(request, "Host")), xmlEscaped(QString::fromLatin1(QUrl::toPercentEncoding(a.key, "/"))),
                                 xmlEscaped(a.key), object.eTag);
    response.set_content(xml.toStdString(), "application/xml");
}

} // namespace standin::upload::store
