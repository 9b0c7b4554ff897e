/*
 * Runs a cpp-httplib server on its own thread and keeps a log of the requests it receives, making
 * a throwaway certificate first when HTTPS is asked for without one. The constructor sets the
 * server up, start() binds the port and begins to listen, and stop() or the destructor joins the
 * thread. A request passes the pre-routing hook, then a route wrapper that records it and calls
 * the handler, then the logger, which records it if no wrapper did. A per-thread flag carries that
 * fact from wrapper to logger, while one mutex guards the log, the observer and the raw-route
 * patterns.
 */
#include "tools/standin/http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

namespace standin {

namespace {

// `write` must return 1 on success, as OpenSSL's PEM writers do. The PEM text is built in memory
// first, and true is returned only when all its bytes reached the file.
bool writePem(const QString &path, const std::function<int(BIO *)> &write)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return false;
    const bool ok = write(bio) == 1;
    BUF_MEM *mem = nullptr;
    BIO_get_mem_ptr(bio, &mem);
    QFile file(path);
    const bool written = ok && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                         && file.write(mem->data, qint64(mem->length)) == qint64(mem->length);
    // The memory behind `mem` belongs to the BIO, so it can be freed only after the file write.
    BIO_free(bio);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return written;
}

} // namespace

// Writes the certificate and its key into `folder`, replacing an earlier pair there because the
// file names are fixed. Returns nullopt when key generation, signing, writing or reading back
// fails.
std::optional<Certificate> makeSelfSignedCertificate(const QString &folder)
{
    QDir().mkpath(folder);
    EVP_PKEY *key = EVP_EC_gen("prime256v1");
    if (!key)
        return std::nullopt;
    X509 *cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the one that allows the extensions
    // added below.
    X509_set_version(cert, 2);
    // The serial comes from the clock, masked to 31 bits so that it stays positive and fits a
    // 32-bit long.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QDateTime::currentSecsSinceEpoch() & 0x7fffffff));
    // Validity starts an hour in the past, so a clock slightly behind does not find the
    // certificate not yet valid. It ends seven days (604800 seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which is what makes the certificate self-signed.
    X509_set_issuer_name(cert, name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients that connect by address check the IP entry of subjectAltName, so the common name
    // alone would not do. The CA flag and keyCertSign let a client that is given this certificate
    // use it as its own trust root.
    const char *extensions[][2] = {{"subjectAltName", "IP:127.0.0.1,DNS:localhost"},
                                   {"basicConstraints", "critical,CA:TRUE"},
                                   {"keyUsage", "critical,digitalSignature,keyCertSign"}};
    for (const auto &e : extensions) {
        if (X509_EXTENSION *ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1])) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    // Signing comes last because the signature covers the key, names, dates and extensions set
    // above; a later change would invalidate it.
    const bool signedOk = X509_sign(cert, key, EVP_sha256()) > 0;

    Certificate result;
    result.certificateFile = folder + QStringLiteral("/standin-cert.pem");
    result.privateKeyFile = folder + QStringLiteral("/standin-key.pem");
    const bool ok = signedOk
                    && writePem(result.certificateFile, [&](BIO *bio) { return PEM_write_bio_X509(bio, cert); })
                    && writePem(result.privateKeyFile, [&](BIO *bio) {
                           return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
                       });
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        return std::nullopt;
    QFile pem(result.certificateFile);
    if (!pem.open(QIODevice::ReadOnly))
        return std::nullopt;
    result.certificatePem = pem.readAll();
    return result;
}

// Turns a request into plain Qt values that outlive the httplib objects.
RecordedRequest recordRequest(const httplib::Request &request, const QString &role)
{
    RecordedRequest recorded;
    recorded.role = role;
    recorded.method = QString::fromStdString(request.method);
    recorded.path = QString::fromStdString(request.path);
    // The query is cut from the raw target, so its percent-encoding survives until queryValue()
    // decodes it: "/a?x=1%2B2" stores "x=1%2B2" and gives "1+2" for x. Without a "?" the query
    // stays empty.
    const auto queryStart = request.target.find('?');
    if (queryStart != std::string::npos)
        recorded.query = QUrlQuery(QString::fromStdString(request.target.substr(queryStart + 1)));
    // httplib keeps repeated headers as separate entries. They are merged under the lower-case
    // name, so "X-A: 1" and "x-a: 2" become "x-a" with "1, 2".
    for (const auto &[name, value] : request.headers) {
        const QString key = QString::fromStdString(name).toLower();
        const QString v = QString::fromStdString(value);
        if (recorded.headers.contains(key))
            recorded.headers[key] += QStringLiteral(", ") + v;
        else
            recorded.headers.insert(key, v);
    }
    recorded.body = QByteArray::fromStdString(request.body);
    return recorded;
}

void replyJson(httplib::Response &response, const QByteArray &json, int status)
{
    response.status = status;
    response.set_content(json.toStdString(), "application/json; charset=utf-8");
}

namespace {
// Tells the logger whether a route wrapper has already recorded the current request. It can be
// thread-local because httplib runs the pre-routing hook, handler and logger of a request on the
// same worker thread.
bool &recordedByRoute()
{
    thread_local bool recorded = false;
    return recorded;
}

// cpp-httplib (0.11) parses a multipart body whichever form of content reader a handler uses, so a
// raw route's request has its content type put aside before routing and given back to the
// handler's copy of the request.
const char *const kContentType = "Content-Type";
const char *const kPutAsideContentType = "X-Standin-Raw-Content-Type";

// Afterwards a "multipart/form-data; boundary=x" request reads as "application/octet-stream", with
// the original value under the put-aside name. A request without a content type is left as it is.
void putContentTypeAside(httplib::Request &request)
{
    const auto it = request.headers.find(kContentType);
    if (it == request.headers.end())
        return;
    const std::string value = it->second;
    // The headers are a multimap, so the old entry has to go first or the request would carry two
    // content types. The value was copied above because erasing invalidates the iterator.
    request.headers.erase(kContentType);
    request.headers.emplace(kPutAsideContentType, value);
    request.headers.emplace(kContentType, "application/octet-stream");
}

// Undoes putContentTypeAside() and removes the helper header, so neither the log nor the handler
// sees it. Does nothing when no value was put aside.
void restoreContentType(httplib::Request &request)
{
    const auto it = request.headers.find(kPutAsideContentType);
    if (it == request.headers.end())
        return;
    const std::string value = it->second;
    request.headers.erase(kPutAsideContentType);
    request.headers.erase(kContentType);
    request.headers.emplace(kContentType, value);
}
} // namespace

struct HttpServer::Private {
    Options options;
    // Held for the server's lifetime, since destroying it deletes the generated certificate files
    // that certificate() names.
    std::unique_ptr<QTemporaryDir> certificateDir;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    // Guards `requests`, `observer` and `rawPostPatterns`, which worker threads and callers both
    // use.
    mutable std::mutex mutex;
    QList<RecordedRequest> requests;
    std::function<void(const RecordedRequest &)> observer;
    std::vector<std::regex> rawPostPatterns; // guarded by mutex

    // The pattern has to match the whole path, without the query: "/up" does not cover "/up/1".
    // Locked because routes may be added while requests are being served.
    bool isRawPost(const httplib::Request &request) const
    {
        if (request.method != "POST")
            return false;
        std::lock_guard lock(mutex);
        return std::any_of(rawPostPatterns.begin(), rawPostPatterns.end(),
                           [&](const std::regex &pattern) { return std::regex_match(request.path, pattern); });
    }
};

HttpServer::HttpServer() : HttpServer(Options{}) {}

HttpServer::HttpServer(Options options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    if (d->options.https) {
        if (!d->options.certificate) {
            d->certificateDir = std::make_unique<QTemporaryDir>();
            d->options.certificate = makeSelfSignedCertificate(d->certificateDir->path());
        }
        if (d->options.certificate)
            d->server = std::make_unique<httplib::SSLServer>(d->options.certificate->certificateFile.toLocal8Bit().constData(),
                                                             d->options.certificate->privateKeyFile.toLocal8Bit().constData());
    }
    if (!d->server)
        d->server = std::make_unique<httplib::Server>();

    // At least one worker, even for an option of 0 or less, as a pool without threads would never
    // serve a connection. httplib takes ownership of the pool returned here.
    const int workers = std::max(1, d->options.workerThreads);
    d->server->new_task_queue = [workers] { return new httplib::ThreadPool(size_t(workers)); };
    d->server->set_tcp_nodelay(d->options.tcpNoDelay);
    d->server->set_keep_alive_max_count(1000);
    // Answers leave at once: without this a reply written in pieces waits for the client's delayed
    // acknowledgement, some 40 ms per request on a reused connection.
    d->server->set_tcp_nodelay(true);
    d->server->set_keep_alive_timeout(d->options.keepAliveSeconds);
    d->server->set_read_timeout(30, 0);
    d->server->set_write_timeout(30, 0);
    // 8 shifted left by 30 bits is 8 GiB, the largest body accepted.
    d->server->set_payload_max_length(size_t(8) << 30);
    // Routed requests are recorded by the route's wrapper before its handler runs (the body is
    // read by then); the logger, which runs after every request, records the unrouted ones.
    d->server->set_logger([this](const httplib::Request &request, const httplib::Response &) {
        if (!recordedByRoute())
            record(request);
        // Cleared for the next request that this worker thread handles.
        recordedByRoute() = false;
    });
    d->server->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        recordedByRoute() = false;
        // The server's own request object, handed over as const: changing it is sound.
        if (d->isRawPost(request))
            putContentTypeAside(const_cast<httplib::Request &>(request));
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

HttpServer::~HttpServer() { stop(); }

// The observer is copied under the lock and called outside it, so it may itself call requests() or
// clearRequests() without deadlock. It can run on several worker threads at once, and a replaced
// observer may still get a request already under way.
void HttpServer::record(const httplib::Request &request)
{
    RecordedRequest recorded = recordRequest(request, d->options.role);
    std::function<void(const RecordedRequest &)> observer;
    {
        std::lock_guard lock(d->mutex);
        d->requests.append(recorded);
        observer = d->observer;
    }
    if (observer)
        observer(recorded);
}

// Binding happens on the calling thread, so port() is known and a bind failure can be reported
// before the listening thread exists. Calling it on a running server changes nothing.
bool HttpServer::start()
{
    if (isRunning())
        return true;
    // An HTTPS server is invalid when its certificate or key could not be loaded.
    if (!d->server->is_valid())
        return false;
    const std::string host = d->options.bindAddress.toStdString();
    // Both branches leave -1 on failure, which the check below catches and port() reports as 0.
    if (d->options.port == 0)
        d->port = d->server->bind_to_any_port(host);
    else
        d->port = d->server->bind_to_port(host, d->options.port) ? d->options.port : -1;
    if (d->port <= 0)
        return false;
    d->thread = std::thread([server = d->server.get()] { server->listen_after_bind(); });
    // cpp-httplib's stop() does nothing until the accept loop runs, so a stop right after start
    // would leave the loop running for ever: wait for it (connections queue in the backlog).
    for (int i = 0; i < 5000 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Not to be called from a handler or the observer: the join waits for the listening thread, which
// waits for the workers, the caller's own among them. A second call finds nothing to join and
// returns.
void HttpServer::stop()
{
    if (d->thread.joinable()) {
        d->server->stop();
        d->thread.join();
    }
}

// True from a successful start() until stop() has joined the thread.
bool HttpServer::isRunning() const { return d->thread.joinable(); }

quint16 HttpServer::port() const { return quint16(d->port > 0 ? d->port : 0); }

QUrl HttpServer::baseUrl() const
{
    const QString host = d->options.bindAddress.isEmpty() || d->options.bindAddress == QLatin1String("0.0.0.0")
                             ? QStringLiteral("127.0.0.1")
                             : d->options.bindAddress;
    return QUrl(QStringLiteral("%1://%2:%3").arg(d->options.https ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port()));
}

QString HttpServer::role() const { return d->options.role; }

const std::optional<Certificate> &HttpServer::certificate() const { return d->options.certificate; }

// The method name may be in any case. The wrapper records first and sets the flag before calling
// the handler, so the logger does not add the request a second time.
void HttpServer::route(const QString &method, const QString &pattern, Handler handler)
{
    const std::string p = pattern.toStdString();
    const QString m = method.toUpper();
    handler = [this, inner = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
        record(request);
        recordedByRoute() = true;
        inner(request, response);
    };
    if (m == QLatin1String("GET"))
        d->server->Get(p, std::move(handler));
    else if (m == QLatin1String("POST"))
        d->server->Post(p, std::move(handler));
    else if (m == QLatin1String("PUT"))
        d->server->Put(p, std::move(handler));
    else if (m == QLatin1String("DELETE"))
        d->server->Delete(p, std::move(handler));
    else if (m == QLatin1String("PATCH"))
        d->server->Patch(p, std::move(handler));
    else if (m == QLatin1String("OPTIONS"))
        d->server->Options(p, std::move(handler));
}

// httplib tries content-reader routes before ordinary ones, so this wins over a POST route() for
// the same path.
void HttpServer::routeRawPost(const QString &pattern, Handler handler)
{
    const std::string p = pattern.toStdString();
    {
        // The pattern is listed before the route is added, so the pre-routing hook already knows
        // it when the first request arrives.
        std::lock_guard lock(d->mutex);
        d->rawPostPatterns.emplace_back(p);
    }
    d->server->Post(p, [this, inner = std::move(handler)](const httplib::Request &request, httplib::Response &response,
                                                          const httplib::ContentReader &reader) {
        // The incoming request is const and carries the substituted content type, so body and
        // original header are put together in a copy, which is then both recorded and handed to
        // the handler.
        httplib::Request copy = request;
        copy.body.clear();
        const bool read = reader([&copy](const char *data, size_t length) {
            copy.body.append(data, length);
            return true;
        });
        restoreContentType(copy);
        record(copy);
        recordedByRoute() = true;
        // A body that broke off is still on the log with the part that came, but the handler is
        // not called.
        if (!read) {
            response.status = 400;
            return;
        }
        inner(copy, response);
    });
}

// Small bodies are buffered, recorded and replayed; others go straight from the connection to the
// handler. Either way the reader refers to locals of the wrapper, so a handler must not keep it
// after returning.
void HttpServer::routeStreaming(const QString &method, const QString &pattern, StreamingHandler handler, qint64 recordLimit)
{
    const std::string p = pattern.toStdString();
    auto wrapped = [this, recordLimit, inner = std::move(handler)](const httplib::Request &request, httplib::Response &response,
                                                                  const httplib::ContentReader &reader) {
        const std::string lengthText = request.get_header_value("Content-Length");
        // A missing length, as with a chunked body, becomes -1 and takes the live path. With the
        // default limit, 65536 bytes are buffered and 65537 are not.
        const qint64 length = lengthText.empty() ? -1 : qint64(std::strtoll(lengthText.c_str(), nullptr, 10));
        recordedByRoute() = true;
        if (length >= 0 && length <= recordLimit) {
            httplib::Request copy = request;
            copy.body.clear();
            const bool read = reader([&copy](const char *data, size_t size) {
                copy.body.append(data, size);
                return true;
            });
            record(copy);
            if (!read) {
                response.status = 400;
                return;
            }
            // Hands over the buffered body in one piece. An empty body counts as read whole
            // without calling the receiver.
            const BodyReader replay = [&copy](const std::function<bool(const char *, size_t)> &receiver) {
                return copy.body.empty() || receiver(copy.body.data(), copy.body.size());
            };
            inner(copy, response, replay);
            return;
        }
        // Recorded before any of the body is read, so the entry has headers but no body, and is
        // there even if the handler stalls.
        record(request);
        const BodyReader live = [&reader](const std::function<bool(const char *, size_t)> &receiver) {
            return reader([&receiver](const char *data, size_t size) { return receiver(data, size); });
        };
        inner(request, response, live);
    };
    if (method.toUpper() == QLatin1String("POST"))
        d->server->Post(p, std::move(wrapped));
    else
        d->server->Put(p, std::move(wrapped));
}

QList<RecordedRequest> HttpServer::requests() const
{
    // A list of the caller's own, filled under the lock: a copy sharing the recorder's buffer
    // would be detached later, outside the lock, while server threads grow the recorder.
    std::lock_guard lock(d->mutex);
    QList<RecordedRequest> copy;
    copy.reserve(d->requests.size());
    // as_const keeps the loop from detaching the shared list, since `d` gives non-const access
    // even in a const method.
    for (const RecordedRequest &request : std::as_const(d->requests))
        copy.append(request);
    return copy;
}

void HttpServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

// An empty function turns observation off.
void HttpServer::setRequestObserver(std::function<void(const RecordedRequest &)> observer)
{
    std::lock_guard lock(d->mutex);
    d->observer = std::move(observer);
}

// Handlers added through this reference bypass the wrappers, so the logger records their requests
// only after they have run. Setting another logger or pre-routing handler here would replace the
// ones that the recording and raw routes depend on.
httplib::Server &HttpServer::raw() { return *d->server; }

} // namespace standin
