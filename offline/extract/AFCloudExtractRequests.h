#pragma once

#include "offline/extract/AFExtractFileInfo.h"
#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The error domain of cloud extraction and its codes.
inline const QString AFCloudExtractErrorDomain = QStringLiteral("AFCloudExtract");
enum AFCloudExtractErrorCode : int {
    AFCloudExtractRefused = -1,        // the service answered with "state" false
    AFCloudExtractUnreadableReply = -2, // the body was not a JSON object: no verdict of the service
};

// True when the error is the service's own refusal (not a transport, HTTP or unreadable reply).
bool AFCloudExtractIsRefusal(const platform::OptionalError &error);

// What the readers make of a reply body. Every reader is total: any bytes give a value.
namespace AFExtractReplies {

struct Status {
    int status = 2;
    qint64 progress = 0;
    platform::OptionalError error;
};
struct Listing {
    QList<AFExtractFileInfoPtr> entries;
    platform::OptionalError error;
};
struct Verdict {
    bool success = false;
    QString extractID;
    platform::OptionalError error;
};

// GET /files/push_extract: data.extract_status.{unzip_status, progress}.
Status readStatus(const QByteArray &body);
// POST /files/push_extract: data.unzip_status.
Status readPush(const QByteArray &body);
// GET /files/extract_info: data.list with the folder trail data.paths.
Listing readListing(const QByteArray &body);
// POST /files/add_extract_file: state, data.extract_id.
Verdict readSubmit(const QByteArray &body);

struct DownloadAddress {
    QString url;
    platform::OptionalError error;
};
// GET /files/extract_down_file: data.url; "响应中没有下载地址" when a granted reply has none.
DownloadAddress readDownloadURL(const QByteArray &body);

} // namespace AFExtractReplies

namespace AFExtractSubmitBody {

// The form of an extraction into the drive: pick_code, then one extract_file[i] or extract_dir[i]
// per entry (files and folders counted apart, brackets written %5B and %5D), then to_pid (trimmed)
// and paths ("/" when empty). Every name and value goes through the strict escaper.
QByteArray build(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries, const QString &destinationPid,
                 const QString &paths);

} // namespace AFExtractSubmitBody

// The four extraction requests of the webapi host, with the signed-in user's login cookie. Every
// completion runs once, on the main queue.
//
//   checkExtractStatus     GET  /files/push_extract   pick_code               → status, progress
//   pushExtractTask        POST /files/push_extract   pick_code[, secret]     → status
//   getExtractFileList     GET  /files/extract_info   pick_code, page_count   → entries
//   addExtractFilesToDisk  POST /files/add_extract_file  (AFExtractSubmitBody) → success
//   getExtractFileDownloadURL  GET /files/extract_down_file  pick_code, full_name, format → url
namespace AFCloudExtractRequests {

using StatusCompletion = std::function<void(int status, qint64 progress, const platform::OptionalError &error)>;
using PushCompletion = std::function<void(int status, const platform::OptionalError &error)>;
using ListCompletion = std::function<void(const std::optional<QList<AFExtractFileInfoPtr>> &entries,
                                          const platform::OptionalError &error)>;
using SubmitCompletion = std::function<void(bool success, const platform::OptionalError &error)>;

void checkExtractStatus(const QString &pickCode, StatusCompletion completion);
void pushExtractTask(const QString &pickCode, const std::optional<QString> &password, PushCompletion completion);
void getExtractFileList(const QString &pickCode, ListCompletion completion);
// The same listing with another page size (the contents window asks for 20).
void getExtractFileList(const QString &pickCode, int pageCount, ListCompletion completion);
void addExtractFilesToDisk(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries,
                           const QString &destinationPid, const QString &paths, SubmitCompletion completion);

using AddressCompletion = std::function<void(const std::optional<QString> &url, const platform::OptionalError &error)>;
// The address of one entry's bytes; `fullName` is its path inside the archive.
void getExtractFileDownloadURL(const QString &pickCode, const QString &fullName, AddressCompletion completion);

} // namespace AFCloudExtractRequests
