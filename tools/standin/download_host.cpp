/*
 * Serves the bytes of drive files over HTTP and can bend or cut replies on request, so that a
 * client's handling of ranges, expired addresses and broken transfers can be tried out. One host
 * exists per service; it keeps content on disk under the file's id, while names, sizes and hashes
 * live in the tree. Installing the endpoints connects the host to that tree and has to come before
 * files are added. A request is looked up, checked for an expired address and a login, and only
 * then takes the next queued fault and goes to the common reply code. Files of other members
 * arrive by a separate route that asks a lookup function.
 */
#include "tools/standin/download_host.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_upload.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <mutex>
#include <thread>

// Lets a QVariant hold the shared pointer, which is how the host is kept among the service's
// values.
Q_DECLARE_METATYPE(std::shared_ptr<standin::DownloadHost>)

namespace standin {

namespace {
const char kHostKey[] = "download.host";
constexpr size_t kChunk = 256 * 1024;
} // namespace

// Shared by the host and the reply callbacks, which may run after the route handler has returned.
// The mutex guards the faults, login marks, address generations and lookup; the byte counter is
// atomic because sending updates it without the lock. The tree is only referred to, so it has to
// be locked, and may be gone, on each use.
struct DownloadHost::Private {
    std::weak_ptr<RemoteTree> tree;
    QString folder;
    VexoService *service = nullptr; // owns the host
    std::mutex mutex;
    // A queue per file id; the front fault is the one in force.
    QMap<QString, QList<Fault>> faults;
    QSet<QString> loginRequired;
    QHash<QString, int> addressGenerations; // a file's current address; 1 when absent
    ShareLookup shareLookup; // under mutex
    std::atomic<qint64> served{0};

    QString uploadedFolder; // what uploads filed, kept by SHA-1 (the upload stand-in's content folder)

    QString pathOf(const QString &id) const { return folder + QLatin1Char('/') + id; }
    QString memberFolderOf(const QString &ownerID) const { return folder + QStringLiteral("/members/") + ownerID; }
    QString memberPathOf(const QString &ownerID, const QString &id) const
    {
        return memberFolderOf(ownerID) + QLatin1Char('/') + id;
    }
    // The bytes of a drive file: those given to this host, else those an upload filed under the
    // file's SHA-1 (only ever a 40-digit hex name: an instant upload's SHA-1 comes from the client).
    QString contentPathOf(const QString &id, const QString &sha1) const
    {
        // Content given to this host wins over an upload with the same hash. The pattern takes
        // upper-case digits only, the form in which this host writes its hashes; anything else
        // falls back to the host's own path.
        const QString own = pathOf(id);
        static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{40}$"));
        if (QFile::exists(own) || !hex.match(sha1).hasMatch())
            return own;
        return uploadedFolder + QLatin1Char('/') + sha1;
    }
    std::optional<Fault> takeFault(const QString &id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = faults.find(id);
        if (it == faults.end() || it->isEmpty())
            return std::nullopt;
        // A copy, because the entry may be removed below. With `remaining` at 2 the fault serves
        // two requests and then gives way to the next; at zero or below it is not counted down and
        // stays in front until cleared.
        Fault fault = it->first();
        if (it->first().remaining > 0 && --it->first().remaining == 0)
            it->removeFirst();
        return fault;
    }
};

std::shared_ptr<DownloadHost> DownloadHost::of(VexoService &service)
{
    ServiceState &state = service.state();
    // Held over the lookup and the creation, so that two first calls at once get the same host.
    // The constructor therefore runs under this lock, and nothing it calls may take it again.
    std::lock_guard<std::mutex> lock(state.mutex);
    QVariant &slot = state.values[QString::fromLatin1(kHostKey)];
    if (!slot.canConvert<std::shared_ptr<DownloadHost>>() || !slot.value<std::shared_ptr<DownloadHost>>())
        slot = QVariant::fromValue(std::make_shared<DownloadHost>(service));
    return slot.value<std::shared_ptr<DownloadHost>>();
}

DownloadHost::DownloadHost(VexoService &service) : d(std::make_shared<Private>())
{
    d->folder = service.state().dataFolder + QStringLiteral("/downloads");
    d->uploadedFolder = uploadContentFolder(service);
    d->service = &service;
    QDir().mkpath(d->folder);
}

QByteArray DownloadHost::contentFor(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The generator would stay at zero for ever from a zero state; the seed reaches only the low
    // 32 bits of this constant, so the start is never zero.
    quint64 state = 0x9E3779B97F4A7C15ULL ^ seed;
    for (qint64 i = 0; i < size; ++i) {
        // One new 64-bit state for every 8 bytes, handed out lowest byte first. The same seed
        // gives the same bytes, and a shorter size is a prefix of a longer one.
        if ((i & 7) == 0) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
        }
        bytes[i] = char((state >> ((i & 7) * 8)) & 0xFF);
    }
    return bytes;
}

QString DownloadHost::addFile(const QString &parentID, const QString &name, qint64 size, quint32 seed)
{
    const QByteArray content = contentFor(size, seed);
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().toUpper());
    // Set by installDownloadEndpoints(); until then, or once the tree is gone, the methods that
    // add files return an empty id.
    const auto tree = d->tree.lock();
    if (!tree)
        return QString();
    const QString id = tree->addFile(parentID, name, size, sha1);
    // The file on disk is named by the id, so its bytes can only be written after the tree has
    // handed one out.
    QFile file(d->pathOf(id));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return id;
}

QString DownloadHost::addFileWithContent(const QString &parentID, const QString &name, const QByteArray &content)
{
    const auto tree = d->tree.lock();
    if (!tree)
        return QString();
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().toUpper());
    const QString id = tree->addFile(parentID, name, content.size(), sha1);
    replaceContent(id, content);
    return id;
}

QByteArray DownloadHost::contentOf(const QString &id) const
{
    const auto tree = d->tree.lock();
    const auto entry = tree ? tree->entry(id) : std::nullopt;
    // An unknown id, a folder and an unreadable file all give empty bytes, so the result cannot be
    // told apart from that of an empty file.
    if (!entry || entry->isDirectory)
        return QByteArray();
    QFile file(d->contentPathOf(id, entry->sha1));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString DownloadHost::addSparseFile(const QString &parentID, const QString &name, qint64 size, quint32 seed)
{
    const auto tree = d->tree.lock();
    if (!tree)
        return QString();
    // Written under a name of its own first: the tree gets the file once its bytes are all there.
    const QString staging = d->folder + QStringLiteral("/.sparse-%1").arg(seed);
    QFile file(staging);
    // At most the first 64 KiB hold generated bytes; resize() extends the file with zeros. A 250
    // MiB file thus has 65536 written bytes, and the file system may leave the rest unallocated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contentFor(qMin<qint64>(size, 64 * 1024), seed)) < 0
        || !file.resize(size) || !file.flush()) {
        file.remove();
        return QString();
    }
    file.close();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Reads the file back through the device in blocks, so the SHA-1 covers the zeros as well
    // without the whole file in memory.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        file.remove();
        return QString();
    }
    file.close();
    const QString id = tree->addFile(parentID, name, size, QString::fromLatin1(hash.result().toHex().toUpper()));
    // QFile::rename() does not overwrite, so content left under the same id, say from an earlier
    // run, has to go first.
    QFile::remove(d->pathOf(id));
    if (!file.rename(d->pathOf(id))) {
        file.remove();
        return QString();
    }
    return id;
}

// Changes only the bytes on disk. The size and SHA-1 in the tree stay, and with them the ETag,
// while the length of a reply follows the new file.
void DownloadHost::replaceContent(const QString &id, const QByteArray &content)
{
    QFile file(d->pathOf(id));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void DownloadHost::addFault(const QString &id, const Fault &fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults[id].append(fault);
}

void DownloadHost::clearFaults(const QString &id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.remove(id);
}

QString DownloadHost::addressOf(const QString &id) const
{
    int generation = 1;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        generation = d->addressGenerations.value(id, 1);
    }
    // The generation in "t" is what makes an address expire: a new file has t=1, and after one
    // expireAddresses() the address reads t=2 while a request with t=1 is answered with 403.
    return d->service->baseUrl(QStringLiteral("download")).toString() + QStringLiteral("/file/%1?t=%2").arg(id).arg(generation);
}

void DownloadHost::expireAddresses(const QString &id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->addressGenerations.insert(id, d->addressGenerations.value(id, 1) + 1);
}

void DownloadHost::requireLoginCookie(const QString &id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->loginRequired.insert(id);
}

void DownloadHost::setShareLookup(ShareLookup lookup)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->shareLookup = std::move(lookup);
}

void DownloadHost::putMemberContent(const QString &ownerID, const QString &id, const QByteArray &content)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]+$"));
    // Both ids become parts of a path, so only letters and digits are accepted; with any other
    // character the call does nothing.
    if (!plain.match(ownerID).hasMatch() || !plain.match(id).hasMatch())
        return;
    QDir().mkpath(d->memberFolderOf(ownerID));
    QFile file(d->memberPathOf(ownerID, id));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QString DownloadHost::sharedAddressOf(const QString &shareID, const QString &id) const
{
    // The "t" is constant here: the route for shared files does not check it, so expireAddresses()
    // has no effect on these addresses.
    return d->service->baseUrl(QStringLiteral("download")).toString() + QStringLiteral("/file/s/%1/%2?t=1").arg(shareID, id);
}

qint64 DownloadHost::bytesServed() const
{
    return d->served.load();
}

namespace {

QString etagFor(const RemoteEntry &entry)
{
    // The quotes belong to the validator as HTTP defines it, and If-Range is compared with this
    // whole string.
    return QStringLiteral("\"%1-%2\"").arg(entry.sha1).arg(entry.size);
}

// Writes bytes [from, from + count) of the file to the sink; false when the connection went away.
bool sendRange(DownloadHost::Private &host, const QString &path, qint64 from, qint64 count, httplib::DataSink &sink)
{
    QFile file(path);
    // An unreadable file, like one that ends before `count` bytes, also gives false, so a caller
    // cannot take false to mean only a lost connection.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return false;
    QByteArray buffer(qint64(kChunk), Qt::Uninitialized);
    while (count > 0) {
        // Reads at most one buffer at a time: 600 KiB go out as 256, 256 and 88 KiB.
        const qint64 n = file.read(buffer.data(), qMin<qint64>(count, buffer.size()));
        if (n <= 0 || !sink.is_writable() || !sink.write(buffer.constData(), size_t(n)))
            return false;
        // Counted per piece the sink accepted, so replies that break off still add what they had
        // sent.
        host.served += n;
        count -= n;
    }
    return true;
}

// A sized body with the file's bytes [offset, offset + length), cut short as the fault says.
bool sendWithFault(DownloadHost::Private &host, const QString &path, qint64 offset, qint64 length,
                   const std::optional<DownloadHost::Fault> &fault, httplib::DataSink &sink)
{
    using Kind = DownloadHost::Fault::Kind;
    if (fault && (fault->kind == Kind::ResetAfter || fault->kind == Kind::StallAfter)) {
        // afterBytes counts from the start of the requested range, not of the file, and is capped
        // so that no byte beyond the range goes out.
        sendRange(host, path, offset, qMin(length, fault->afterBytes), sink);
        if (fault->kind == Kind::StallAfter)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->stallMs));
        return false; // drops the connection
    }
    if (fault && fault->kind == Kind::Trickle) {
        const qint64 head = qMin(length, fault->afterBytes);
        if (!sendRange(host, path, offset, head, sink))
            return false;
        // At least one byte, or the loop below would not advance. With 1000 bytes asked for, 400
        // of them at once and pieces of 250, the rest follows as 250, 250 and 100, each after a
        // pause.
        const qint64 piece = qMax<qint64>(1, fault->pieceBytes);
        for (qint64 at = offset + head; at < offset + length; at += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->stallMs));
            if (!sendRange(host, path, at, qMin<qint64>(piece, offset + length - at), sink))
                return false;
        }
        return true;
    }
    return sendRange(host, path, offset, length, sink);
}

// Bytes [from, from + count) of the file as a chunked body: cpp-httplib leaves it as it is, whatever
// Range the request asked for.
void chunkedReply(httplib::Response &response, const std::shared_ptr<DownloadHost::Private> &host, const QString &path,
                  qint64 from, qint64 count)
{
    // The provider runs after the handler has returned, so it holds its own copy of everything,
    // including a share in the host's data.
    response.set_chunked_content_provider("application/octet-stream", [host, path, from, count](size_t, httplib::DataSink &sink) {
        if (sendRange(*host, path, from, count, sink))
            sink.done();
        return true;
    });
}

// The whole file as a sized body: cpp-httplib applies a single Range itself (Content-Range,
// Content-Length); the fault, if any, cuts it short.
void sizedReply(httplib::Response &response, const std::shared_ptr<DownloadHost::Private> &host, const QString &path,
                qint64 size, const std::optional<DownloadHost::Fault> &fault)
{
    // Announces the full file size, but offset and length come from cpp-httplib and already
    // describe the part the request asked for.
    response.set_content_provider(size_t(size), "application/octet-stream",
                                  [host, path, fault](size_t offset, size_t length, httplib::DataSink &sink) {
        return sendWithFault(*host, path, qint64(offset), qint64(length), fault, sink);
    });
}

void htmlReply(httplib::Response &response, int status)
{
    response.status = status;
    const std::string page = "<html><body><h1>" + std::to_string(status) + "</h1></body></html>";
    // The page is captured by value because it is sent after this function has returned. A chunked
    // body also keeps a Range in the request from being applied to the error page.
    response.set_chunked_content_provider("text/html", [page](size_t, httplib::DataSink &sink) {
        sink.write(page.data(), page.size());
        sink.done();
        return true;
    });
}

// Bytes asked for by a single-range "bytes=a-b" / "bytes=a-" header, clamped to the file.
std::optional<std::pair<qint64, qint64>> askedRange(const httplib::Request &request, qint64 size)
{
    // No range, or more than one, means the whole file to the caller. For a file of 1000 bytes,
    // "bytes=200-" gives 200 to 999, "bytes=-300" gives 700 to 999, and "bytes=1000-" gives the
    // pair of -1 that leads to a 416.
    if (request.ranges.size() != 1)
        return std::nullopt;
    qint64 first = request.ranges[0].first;
    qint64 last = request.ranges[0].second;
    if (first < 0) { // suffix range
        // In a suffix range the second number is a length, not a position; asking for more than
        // the file holds starts at 0.
        first = qMax<qint64>(0, size - last);
        last = size - 1;
    }
    if (last < 0 || last >= size)
        last = size - 1;
    if (first >= size || first > last)
        return std::pair<qint64, qint64>{-1, -1};
    return std::pair<qint64, qint64>{first, last};
}

// The bytes of a drive file at `path`, as the request asks for them, cut short or bent as the
// fault says.
void serveFile(const std::shared_ptr<DownloadHost::Private> &d, const httplib::Request &request, httplib::Response &response,
               const RemoteEntry &entry, const QString &path, const std::optional<DownloadHost::Fault> &fault)
{
    // Taken from the disk and not from the tree, so ranges and lengths fit the bytes that are
    // really there.
    const qint64 size = QFileInfo(path).size();
    const std::string etag = etagFor(entry).toStdString();
    // Answered before the file's headers are set, so the error page carries no ETag of the file.
    if (fault && fault->kind == DownloadHost::Fault::Kind::Status) {
        htmlReply(response, fault->status);
        return;
    }
    response.set_header("ETag", etag);
    response.set_header("Accept-Ranges", "bytes");
    auto range = askedRange(request, size);
    // If-Range with another validator: the whole file, as if no range was asked.
    if (range && request.has_header("If-Range") && request.get_header_value("If-Range") != etag)
        range.reset();
    if (fault && fault->kind == DownloadHost::Fault::Kind::Overlong) {
        response.status = 200;
        const qint64 total = fault->afterBytes;
        response.set_chunked_content_provider("application/octet-stream", [d, path, size, total](size_t, httplib::DataSink &sink) {
            for (qint64 sent = 0; sent < total;) {
                // Repeats the file from its start until `total` bytes are out: a 1000-byte file
                // with a total of 2500 is sent as 1000, 1000 and 500.
                const qint64 count = qMin(size, total - sent);
                if (!sendRange(*d, path, 0, count, sink))
                    return false;
                sent += count;
            }
            sink.done();
            return true;
        });
        return;
    }
    if (fault && fault->kind == DownloadHost::Fault::Kind::Redirect) {
        response.status = fault->status;
        response.set_header("Location", fault->location.toStdString());
        return;
    }
    if (fault && fault->kind == DownloadHost::Fault::Kind::Encoded) {
        response.status = 200;
        // Only the header speaks of gzip; the body stays the file's plain bytes, so that a client
        // which trusts the header meets a mismatch.
        response.set_header("Content-Encoding", "gzip");
        sizedReply(response, d, path, size, std::nullopt);
        return;
    }
    const bool ignoreRange = fault && fault->kind == DownloadHost::Fault::Kind::IgnoreRange;
    if (ignoreRange || !range) {
        response.status = 200;
        // If the request still carries ranges, because they are ignored, failed If-Range or were
        // several, a sized body would be cut by cpp-httplib. The chunked body sends the whole file
        // in spite of them.
        if (request.ranges.empty())
            sizedReply(response, d, path, size, fault);
        else
            chunkedReply(response, d, path, 0, size);
        return;
    }
    if (range->first < 0) {
        // The form HTTP prescribes for a range that cannot be met: no positions, only the size, so
        // the client can ask again.
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        htmlReply(response, 416);
        return;
    }
    response.status = 206;
    const qint64 first = range->first;
    // Both ends are inclusive: 200 to 299 is 100 bytes.
    const qint64 count = range->second - range->first + 1;
    // These two faults need a Content-Range that differs from the body or from the truth, so the
    // header is written by hand and the body is chunked. With CloseEarly a request for 200 to 299
    // is announced in full, but with afterBytes at 40 the body ends in good order after 40 bytes.
    if (fault && (fault->kind == DownloadHost::Fault::Kind::CloseEarly || fault->kind == DownloadHost::Fault::Kind::ContentRange)) {
        const std::string contentRange = fault->kind == DownloadHost::Fault::Kind::ContentRange
                                             ? fault->contentRange.toStdString()
                                             : "bytes " + std::to_string(first) + "-" + std::to_string(range->second) + "/"
                                                   + std::to_string(size);
        response.set_header("Content-Range", contentRange);
        const qint64 send = fault->kind == DownloadHost::Fault::Kind::CloseEarly ? qMin(count, fault->afterBytes) : count;
        chunkedReply(response, d, path, first, send);
        return;
    }
    // Gets the size of the whole file, not `count`, since cpp-httplib cuts out the range and adds
    // the Content-Range itself.
    sizedReply(response, d, path, size, fault);
}

} // namespace

void installDownloadEndpoints(VexoService &service)
{
    const auto host = DownloadHost::of(service);
    host->d->tree = RemoteTree::of(service);
    // The routes hold only a weak pointer, so they do not keep the host's data alive once the
    // service lets go of it.
    std::weak_ptr<DownloadHost::Private> weak = host->d;
    service.route(QStringLiteral("download"), QStringLiteral("GET"), QStringLiteral("/file/([0-9A-Za-z]+)"),
                  [weak](const httplib::Request &request, httplib::Response &response) {
        const auto d = weak.lock();
        const auto tree = d ? d->tree.lock() : nullptr;
        if (!d || !tree)
            return;
        const QString id = QString::fromStdString(request.matches[1].str());
        const auto entry = tree->entry(id);
        const QString path = entry ? d->contentPathOf(id, entry->sha1) : QString();
        // The tree may list a file whose bytes were never stored; it is answered like an unknown
        // id.
        if (!entry || entry->isDirectory || !QFile::exists(path)) {
            htmlReply(response, 404);
            return;
        }
        bool needsLogin = false;
        bool expired = false;
        {
            // The lock ends with this block because takeFault() below takes the same mutex, which
            // is not recursive.
            std::lock_guard<std::mutex> lock(d->mutex);
            needsLogin = d->loginRequired.contains(id);
            // An address without "t" is not one the service handed out: it is taken as it comes.
            expired = request.has_param("t")
                      && QString::fromStdString(request.get_param_value("t")) != QString::number(d->addressGenerations.value(id, 1));
        }
        if (expired) {
            htmlReply(response, 403);
            return;
        }
        if (needsLogin && !authStandin(*d->service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")))) {
            htmlReply(response, 403);
            return;
        }
        // The fault is taken last, so a request refused with 403 or 404 does not use one up.
        serveFile(d, request, response, *entry, path, d->takeFault(id));
    });
    // A member's file through a share that holds it.
    service.route(QStringLiteral("download"), QStringLiteral("GET"), QStringLiteral("/file/s/([0-9A-Za-z_-]+)/([0-9A-Za-z]+)"),
                  [weak](const httplib::Request &request, httplib::Response &response) {
        const auto d = weak.lock();
        if (!d)
            return;
        // Copied under the lock and called outside it, so the lookup may itself use the host, and
        // replacing it meanwhile does no harm to the running call.
        const DownloadHost::ShareLookup lookup = [&] {
            std::lock_guard<std::mutex> lock(d->mutex);
            return d->shareLookup;
        }();
        const auto shared = lookup ? lookup(QString::fromStdString(request.matches[1].str()), QString::fromStdString(request.matches[2].str()))
                                   : std::nullopt;
        const QString path = shared ? d->memberPathOf(shared->ownerID, shared->entry.id) : QString();
        if (!shared || shared->entry.isDirectory || !QFile::exists(path)) {
            htmlReply(response, 404);
            return;
        }
        // Shared files have no fault queue: faults are kept by the ids of the drive's own files,
        // and a member's id could be the same as one of them.
        serveFile(d, request, response, shared->entry, path, std::nullopt);
    });
}

} // namespace standin
