#pragma once

// The stand-in service's cloud downloads, one task list and one quota per user (a live login
// session is needed for each request; without one the service answers errno 99):
//
//   site     GET  /?ct=offline&ac=space                  -> "sign", "time": a signature for the user
//   site     POST /web/lixian/?ct=lixian&ac=add_task_url  url, wp_path_id, savepath[, sign, time, uid]
//                 -> "info_hash", "name"; errno 911 (not a link it takes), 10007 (a live task of
//                    that link), 10008 (no quota left), 10001 (a sign it never issued); a failed
//                    task of the same link is restarted
//            POST ...&ac=add_task_bt    multipart: "wp_path_id", the file as "torrent"; the task's ID
//                                       is the SHA-1 of the torrent's bencoded info dictionary
//            POST ...&ac=task_lists     page (30 a page) -> tasks, count, page_count
//            GET  ...&ac=task_del_history  page, page_size -> the tasks deleted or cleared, newest first
//            POST ...&ac=task_count     -> total_count, failed_count, finished_count, downloading_count
//            GET  ...&ac=task_del       hash[0], hash[1], ... (or hash) -> state false when none matched
//            POST ...&ac=task_clear     removes the finished tasks
//            GET  ...&ac=torrent        info_hash -> torrent_filelist_web: {"path", "size", "wanted"}
//            GET  ...&ac=set_file_status  info_hash, wanted (indices joined by ",")
//   offline  GET  /lixian/?ct=lixian&ac=get_quota_package_info -> count, surplus, used
//            GET  /lixian/?ct=lixian&ac=task_lists   uid (the session's user), page (20 a page;
//                 0 is the first) -> count, page_row, tasks: {"name", "size", "add_time", "status",
//                 "percentDone", "info_hash", "url", "file_id" (a finished task's item in the
//                 drive), "wp_path_id"}
//            POST ...&ac=task_del    form hash[0], hash[1], ..., flag (1 also moves the tasks' items
//                                    in the drive to the recycle bin) -> "error" when none matched
//            POST ...&ac=task_clear  form flag: removes the finished tasks (their items with flag 1)
//
// Tasks are {"hash", "info_hash", "name", "url", "type", "status", "wp_path_id", "size",
// "file_size", "percent_done", "rate_download", "peers", "left_time", "add_time",
// "complete_time", "errcode", "error_msg"}. A test moves a task 0 → 1 → 2 or -1; a finished
// task's file (a folder of files for a torrent of several) appears in the drive under its folder.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin {

class VexoService;

class OfflineStandin {
public:
    virtual ~OfflineStandin() = default;

    // A user's quota (1500 of 1500 until set).
    virtual void setQuota(const QString &userID, qint64 count, qint64 surplus) = 0;
    // A new waiting task of the link in the folder (the root when it is not one), as an add would
    // make it; returns its info hash.
    virtual QString addTask(const QString &userID, const QString &url, const QString &folderID = QStringLiteral("0")) = 0;
    // The user's tasks, newest first, in the service's entry form.
    virtual QList<QJsonObject> tasks(const QString &userID) const = 0;
    // Moves a task (by info hash) to a status: 1 downloading, 2 finished, -1 failed. False when
    // the user has no such task.
    virtual bool setTaskStatus(const QString &userID, const QString &infoHash, qint64 status) = 0;
    // A task's progress as the offline-task host lists it ("percentDone").
    virtual bool setTaskProgress(const QString &userID, const QString &infoHash, double percentDone) = 0;
    // The next request of the action `ac` is answered from the state it finds, `delayMs` later.
    virtual void delayNext(const QString &action, int delayMs) = 0;
    // The next reply to the action `ac` (any user), answered as it stands.
    virtual void scriptNext(const QString &action, const QByteArray &body,
                            const QByteArray &contentType = "application/json") = 0;
};

// The cloud downloads of `service` (made when its endpoints are installed).
OfflineStandin &offlineStandin(VexoService &service);

// The site root's "/" with a "ct" of the cloud downloads: answers it and returns true.
bool answerOfflineSitePage(VexoService &service, const httplib::Request &request, httplib::Response &response);

} // namespace standin
