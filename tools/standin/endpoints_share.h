#pragma once

// Share links on the stand-in service (webapi), per user, for a live session:
//
//   POST /share/send                user_id, file_ids ("11,22"), ignore_warn, is_asc, order
//                                   → data.share_code, share_url, receive_code, … of a new link;
//                                   with the confirmation switch on and ignore_warn not 1: state
//                                   true and data without share_code (the service wants the
//                                   user's agreement first); with the repeat switch on, even
//                                   with ignore_warn 1
//   GET  /share/shareinfo           share_code → data: the link's settings
//   GET  /share/access_user_list    share_code → data.list, data.count
//   POST /share/updateshare         share_code and any of receive_code, share_channel,
//                                   auto_renewal, auto_fill_recvcode, share_duration,
//                                   is_custom_code, action ("cancel"), receive_user_limit,
//                                   access_user_ids, skip_login_down_flow_limit (form or JSON);
//                                   a period change answers data keyed by the share code
//   POST /share/updateReceiveCode   share_code, receive_code, is_custom_code=1
//   POST /share/skip_login_down     share_code, skip_login 1 or 0 (VIP and flow checked; a link
//                                   that already allows it is refused with "已经是免登录下载")
//   (a JSON body to /share/updateshare may also switch is_no_password; the links page's list and
//   renewal are in endpoints_sharelinks.h)
//
// Links are also shares of the receive endpoints: a receiver needs the link's code in force, and
// a link that is no longer live (cancelled, or the old code of one renewed under a new code) is
// refused as one that does not exist. A link's size is that of its files, a folder's counted by
// the files below it; its share_url is "<site>/s/<code>?password=<system code>".
// Forms are read as a typical web server reads them ("+" is a space), so a client that does not
// escape "+", "&" or "=" in a value is caught. Scripted replies of these paths (RemoteTree::script)
// are answered first, so a test may delay or refuse any request.

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace standin {

class VexoService;

struct ShareLink {
    QString shareCode;
    QString ownerID;
    QStringList fileIDs;
    QString title;
    qint64 totalSize = 0;
    qint64 fileCount = 0;
    qint64 folderCount = 0;
    qint64 receiveCount = 0;
    int state = 1;                 // 1 live, 0 cancelled
    QString sysReceiveCode;
    QString customReceiveCode;     // empty: none
    QString receiveCode;           // the code in force
    bool autoFillCode = true;
    qint64 duration = 15;          // days, -1 without expiry
    qint64 expireTime = 0;         // seconds since 1970; 0 without expiry
    qint64 receiveUserLimit = 0;   // 0: no limit
    bool skipLogin = false;
    qint64 skipLoginFlowLimit = 0; // bytes; 0: no limit
    bool noPassword = false;
    QStringList accessUserIDs;
    QString shareChannel;
    bool autoRenewal = false;
    qint64 createTime = 0;
    QString shareURL;
    bool offending = false;        // holds a file the service found offending
    qint64 skipLoginFlow = 0;      // bytes downloaded without login
    qint64 updateTime = 0;         // seconds since 1970 of the last change; 0: as created
    int definition = 0;            // a single video's definition (1 standard … 5 4k, 100 original); 0: none
};

class ShareStandin {
public:
    virtual ~ShareStandin() = default;
    // While on, /share/send answers without a share_code until ignore_warn is 1.
    virtual void setConfirmationRequired(bool required) = 0;
    // While on, /share/send answers without a share_code even with ignore_warn 1 (a service that
    // keeps warning after the user agreed).
    virtual void setWarningRepeated(bool repeated) = 0;
    // VIP users may switch download without login on; others are told to upgrade.
    virtual void setVip(const QString &userID, bool vip) = 0;
    // With no flow left, switching download without login on is refused ("购买流量").
    virtual void setFlowExhausted(const QString &userID, bool exhausted) = 0;
    // Seeds a link directly, or replaces one of the same code (the code in force is the system code
    // when none is given; the URL is made when empty).
    virtual void addLink(const ShareLink &link) = 0;
    // The next request to `path` ("/share/updateshare", ...) is carried out at once, but its
    // reply is held back for `delay` (a slow network on the way back).
    virtual void delayNextReply(const QString &path, std::chrono::milliseconds delay) = 0;
    // How many held-back replies have been let go.
    virtual int delayedRepliesSent() const = 0;
    virtual std::optional<ShareLink> link(const QString &shareCode) const = 0;
    virtual QList<ShareLink> links(const QString &ownerID) const = 0;
    // Changes a link in place, under the store's lock; false when there is no such link.
    virtual bool changeLink(const QString &shareCode, const std::function<void(ShareLink &)> &change) = 0;
};

ShareStandin &shareStandin(VexoService &service);

} // namespace standin
