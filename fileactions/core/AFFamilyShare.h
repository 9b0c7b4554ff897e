#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The family share of a cloud folder on the webapi host's user-share API: the requests and what
// their replies mean for the next step. Widget-free; the main window asks the questions and shows
// the results (fileactions/AFDriveFileActions_familyShare.cpp).
//
//   share ("/usershare/share", share_opt 1) ─ state true + share_id ─→ invite ("/usershare/invite")
//        │                                   ─ errno "99" ─→ safe key asked ─→ share with safe_pwd
//        └ otherwise: the error                                  (no second prompt)
//   lookup ("/usershare/shareinfo") ─ share_id ─→ invite ─ invite_url ─→ the link text
//   end ("/usershare/share", share_opt 2) ─ state true and errno 0 ─→ fvs 0, refresh
//
// Every form value and the lookup's file_id go through the strict escaper, so a safe key holding
// "&", "+" or "=" arrives as typed; the safe key never reaches a log.
namespace AFFamilyShare {

struct Request {
    QString method;
    QString url;
    QMap<QString, QString> headers;
    std::optional<QByteArray> body;
};

// POST "/usershare/share": file_id, share_opt 1, ignore_warn 0, and safe_pwd when given.
Request shareRequest(const QString &fileID, const std::optional<QString> &safePassword = std::nullopt);
// GET "/usershare/shareinfo?file_id=".
Request lookupRequest(const QString &fileID);
// POST "/usershare/invite": share_id.
Request inviteRequest(const QString &shareID);
// POST "/usershare/share": file_id, share_opt 2, ignore_warn 0 (the client's own form type).
Request endRequest(const QString &fileID);

// The form body of a dictionary: each key and value (its text form) strictly escaped, joined by
// "&" in the dictionary's order.
QByteArray formEncodedDataFromDictionary(const QVariantMap &fields);

// Sends a request through the service client; the completion runs on the main queue.
using Completion = std::function<void(const std::optional<QByteArray> &data, const platform::OptionalError &error)>;
void send(const Request &request, Completion completion);

// ---- replies -----------------------------------------------------------------------------------

struct ShareOutcome {
    enum class Next { FetchInviteLink, AskSafePassword, ShowError };
    Next next = Next::ShowError;
    QString shareID; // with FetchInviteLink
    QString message; // with ShowError
};
// The share reply. With `withSafePassword` a refusal never asks again and an unreadable reply
// shows the reply's error or "设置共享失败".
ShareOutcome shareReply(const std::optional<QByteArray> &data, const platform::OptionalError &error,
                        bool withSafePassword);

// The lookup reply: the share identifier when the reply is JSON with state true and a share_id.
std::optional<QString> lookupReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);

struct InviteOutcome {
    bool ok = false;
    QString inviteURL;
    QString inviteCode;
    QString message; // when not ok
};
InviteOutcome inviteReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);

struct EndOutcome {
    enum class Next { Ended, ShowFailure, Nothing };
    Next next = Next::Nothing;
    QString message; // with ShowFailure
};
// Success is state true and errno 0 (absent counts as 0); an unreadable reply shows nothing.
EndOutcome endReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);

// The invitation text: the address, "#", the user identifier and "邀请你加入共享文件夹".
QString linkText(const QString &inviteURL, const QString &userID);

} // namespace AFFamilyShare
