#pragma once

// The stand-in object store's shared pieces, between its request handling (object_store.cpp) and
// its body transfers (object_store_bodies.cpp). Private to the stand-in.

#include "tools/standin/http_server.h"
#include "tools/standin/upload_state_p.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin::upload::store {

using BodyReader = HttpServer::BodyReader;

inline constexpr int kMaxPartNumber = 10000;

// What a request names: bucket (from Host), object key (from the decoded path) and query.
struct Addressed {
    QString bucket;
    QString key;
    QMap<QString, QString> query; // decoded; a name without "=" has an empty value
};

QString randomHex(int bytes);
QString header(const httplib::Request &request, const char *name);
QString xmlEscaped(QString text);
// An <Error> reply; an empty code leaves the Code element out.
void replyError(httplib::Response &response, int status, const QString &code, const QString &message,
                const QString &extra = QString());
// The reply a test scripted: an <Error> reply, or for a 2xx status that status with nothing else.
void replyInjected(httplib::Response &response, const InjectedError &injected);
// Reads and drops the rest of a body, so that the connection stays usable.
void drain(const BodyReader &reader);
// Sleeps in short steps; false when the store is stopping.
bool pause(const std::atomic<bool> &stopping, std::chrono::milliseconds duration);
// A refusal scripted for this request, if any (taken).
std::optional<InjectedError> takeInjected(UploadState &state, StoreOperation operation, int partNumber);
bool answerInjected(UploadState &state, StoreOperation operation, int partNumber, httplib::Response &response);
bool forbidsOverwrite(const httplib::Request &request, const UploadState &state);
void replyExists(httplib::Response &response);

// Body transfers (object_store_bodies.cpp).
void putPart(const httplib::Request &request, const BodyReader &reader, const Addressed &a, UploadState &state,
             httplib::Response &response);
void putObject(const httplib::Request &request, const BodyReader &reader, const Addressed &a, UploadState &state,
               const ObjectCompleted &completed, httplib::Response &response);
void complete(const httplib::Request &request, const BodyReader &reader, const Addressed &a, UploadState &state,
              const ObjectCompleted &completed, httplib::Response &response);

} // namespace standin::upload::store
