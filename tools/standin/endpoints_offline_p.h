#pragma once

// The cloud downloads of the stand-in service, shared by their source files: the store's records,
// the reply helpers and the implementation of OfflineStandin (endpoints_offline.h). Private to the
// stand-in.
//
//   endpoints_offline.cpp       construction, the test's controls, routes, the store's lookups and
//                               the finished task's item in the drive
//   endpoints_offline_site.cpp  the site's signature and its actions (add, list, count, delete,
//                               clear, a torrent's files)
//   endpoints_offline_host.cpp  the offline-task host: quota, task list, deletion and clearing

#include "tools/standin/endpoints_offline.h"
#include "tools/standin/http_server.h"

#include <QHash>
#include <QJsonDocument>
#include <QPair>
#include <QSet>

#include <mutex>
#include <optional>

namespace standin {

class VexoService;

namespace offlineside {

constexpr qint64 kPageSize = 30;
constexpr qint64 kHostPageSize = 20; // the offline-task host's task list
constexpr qint64 kDefaultQuota = 1500;
constexpr int kKeptSigns = 16;

// The service's error numbers.
constexpr qint64 kNeedsLogin = 99;
constexpr qint64 kUnsupportedLink = 911;
constexpr qint64 kBadParameters = 10001;
constexpr qint64 kBadTorrent = 10002;
constexpr qint64 kTaskExists = 10007;
constexpr qint64 kNoQuota = 10008;
constexpr qint64 kNoSuchTask = 10009;
constexpr qint64 kDownloadFailed = 10013;

// ---- the store --------------------------------------------------------------------------------

struct Task {
    QString hash;
    QString name;
    QString url;
    qint64 type = 0;
    qint64 status = 0;
    QString folderID = QStringLiteral("0");
    qint64 size = 0;
    qint64 addTime = 0;
    qint64 completeTime = 0;
    QList<QPair<QString, qint64>> files; // a torrent's files
    QString fileID;                      // the finished download's item in the drive
    std::optional<double> percentDone;   // set by a test; else from the status
    QSet<int> unwanted;                  // indices of files left out

    QJsonObject json() const
    {
        const bool running = status == 1;
        const qint64 done = status == 2 ? size : running ? size / 2 : 0;
        QJsonObject o{{QStringLiteral("hash"), hash},
                      {QStringLiteral("info_hash"), hash},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("url"), url},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("wp_path_id"), folderID},
                      {QStringLiteral("size"), size},
                      {QStringLiteral("file_size"), done},
                      {QStringLiteral("percent_done"), status == 2 ? 100 : running ? 50 : 0},
                      {QStringLiteral("rate_download"), running ? 1048576 : 0},
                      {QStringLiteral("peers"), running ? 3 : 0},
                      {QStringLiteral("left_time"), running ? 60 : 0},
                      {QStringLiteral("add_time"), addTime}};
        if (completeTime > 0)
            o.insert(QStringLiteral("complete_time"), completeTime);
        if (status == -1) {
            o.insert(QStringLiteral("errcode"), kDownloadFailed);
            o.insert(QStringLiteral("error_msg"), QStringLiteral("下载失败：资源无法获取"));
        }
        return o;
    }

    // The entry of the offline-task host's task list.
    QJsonObject hostJson() const
    {
        const double percent = percentDone ? *percentDone : status == 2 ? 100 : status == 1 ? 50 : 0;
        return QJsonObject{{QStringLiteral("name"), name},         {QStringLiteral("size"), size},
                           {QStringLiteral("add_time"), addTime},  {QStringLiteral("status"), status},
                           {QStringLiteral("percentDone"), percent}, {QStringLiteral("info_hash"), hash},
                           {QStringLiteral("url"), url},           {QStringLiteral("file_id"), fileID},
                           {QStringLiteral("wp_path_id"), folderID}};
    }
};

struct Account {
    QList<Task> tasks;   // newest first
    QList<Task> history; // deleted or cleared, newest first
    qint64 quota = kDefaultQuota;
    qint64 surplus = kDefaultQuota;
    QStringList signs;   // issued, newest last
};

struct Scripted {
    QByteArray body;
    QByteArray contentType;
};

inline QJsonObject offlineAccepted(QJsonObject o = {})
{
    o.insert(QStringLiteral("state"), true);
    o.insert(QStringLiteral("errno"), 0);
    return o;
}

inline QJsonObject offlineRefused(const QString &message, qint64 errorNumber)
{
    return QJsonObject{{QStringLiteral("state"), false},
                       {QStringLiteral("errno"), errorNumber},
                       {QStringLiteral("errtype"), QStringLiteral("war")},
                       {QStringLiteral("error_msg"), message}};
}

inline void answer(httplib::Response &response, const QJsonObject &body)
{
    replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

class OfflineImpl final : public OfflineStandin {
public:
    explicit OfflineImpl(VexoService &service) : m_service(service) { }

    void setQuota(const QString &userID, qint64 count, qint64 surplus) override;
    QString addTask(const QString &userID, const QString &url, const QString &folderID) override;
    QList<QJsonObject> tasks(const QString &userID) const override;
    bool setTaskStatus(const QString &userID, const QString &infoHash, qint64 status) override;
    bool setTaskProgress(const QString &userID, const QString &infoHash, double percentDone) override;
    void delayNext(const QString &action, int delayMs) override;
    void scriptNext(const QString &action, const QByteArray &body, const QByteArray &contentType) override;

    bool answerSite(const httplib::Request &request, httplib::Response &response);
    void install(VexoService &service);

private:
    std::optional<QString> userOf(const httplib::Request &request) const;
    static Task *find(Account &account, const QString &hash);
    static QString param(const httplib::Request &request, const char *name);
    bool answerScripted(const QString &action, httplib::Response &response);
    // The opening of an action route ("ct=lixian", "ac=<action>"): a 404 for another "ct", a
    // scripted answer when the test queued one, `refusal` when nobody is signed in. The signed-in
    // user when the route goes on, with the action in `action`.
    std::optional<QString> openAction(const httplib::Request &request, httplib::Response &response,
                                      const QJsonObject &refusal, QString *action);
    QString folderOf(const QString &id) const;
    static Task newLinkTask(const QString &url, const QString &folderID);
    QString putInDrive(const Task &task);

    // The site's actions.
    void lixian(const httplib::Request &request, httplib::Response &response);
    QJsonObject addLink(Account &account, const QString &userID, const httplib::Request &request);
    QJsonObject addTorrent(Account &account, const httplib::Request &request);
    static QJsonObject list(const QList<Task> &tasks, qint64 page, qint64 pageSize);
    static QJsonObject count(const Account &account);
    static QJsonObject remove(Account &account, const httplib::Request &request);
    static QJsonObject clear(Account &account);
    static QJsonObject torrentFiles(Account &account, const QString &hash);
    static QJsonObject selectFiles(Account &account, const httplib::Request &request);

    // The offline-task host.
    void quota(const httplib::Request &request, httplib::Response &response);
    void taskHost(const httplib::Request &request, httplib::Response &response);
    static QJsonObject hostRefused(const QString &message);

    VexoService &m_service;
    mutable std::mutex m_mutex;
    QHash<QString, Account> m_accounts;
    QHash<QString, QList<Scripted>> m_scripted;
    QHash<QString, QList<int>> m_delays;
};

} // namespace offlineside

} // namespace standin
