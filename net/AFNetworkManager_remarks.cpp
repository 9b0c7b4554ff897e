// The remark requests of the webapi host.
//
//   getFileRemarks   GET  /files/desc  file_id, format, compat, new_html  → stripHTMLTags(desc)
//   setFileRemarks   POST /files/edit  fid, file_desc = <p>escaped text</p> → YES
//
// Both need a signed-in user; without one the completion runs at once and nothing is sent. The
// user's cookie is logged only in its redacted form.
#include "net/AFNetworkManager_p.h"

#include "app/AFDataCenter.h"
#include "model/AFErrors.h"
#include "model/AFLoginCookie.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFFileActionReplies.h"
#include "net/AFLogRedaction.h"
#include "platform/percent_encoding.h"

#include <QUrl>

namespace {

using Role = AFServiceHosts::Role;

// Both remark requests hand this same error to their completion when remarkUser() gives nullptr,
// so a missing user looks alike whether reading or writing.
platform::Error notSignedIn()
{
    return platform::Error(AFNetworkManagerErrorDomain, AFNetworkManagerErrorRemarks, QStringLiteral("用户未登录"));
}

// The signed-in user with an identifier, or nullptr.
std::shared_ptr<AFUserInfo> remarkUser()
{
    // The pointer is fetched once and returned, so the check below and the later cookie lookup
    // work on the same user, even if the current user changes in between.
    auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // A user object with an empty identifier counts as not signed in, the same as no object at
    // all.
    if (!user || user->userIDString().isEmpty())
        return nullptr;
    return user;
}

// The user's cookie text as the Cookie header, logged redacted under `tag`.
AFNetworkManager::Headers cookieHeaders(const std::shared_ptr<AFUserInfo> &user, const QString &tag)
{
    AFNetworkManager::Headers headers;
    const QString cookie = AFLoginCookieHeader(user, AFCookieHeaderForm::CookieText);
    // With no cookie text the map stays empty rather than carrying a blank Cookie header; the
    // request still goes out.
    if (!cookie.isEmpty()) {
        headers.insert(QStringLiteral("Cookie"), cookie);
        afnet::log(QStringLiteral("%1 Cookie: %2").arg(tag, AFLogRedaction::cookieHeader(cookie)));
    }
    return headers;
}

} // namespace

QString AFNetworkManager::stripHTMLTags(const QString &html)
{
    return AFRemarkText::stripHTMLTags(html);
}

// The address is built and logged before the user check, so a call without a user still leaves its
// URL in the log. After the check, sendRequest takes over with default options.
AFNetworkManager::TaskPtr AFNetworkManager::getFileRemarks(const QString &fileID, RemarksCompletion completion)
{
    const QString tag = QStringLiteral("[获取备注]");
    const platform::QueryItems query{{QStringLiteral("file_id"), fileID},
                                     {QStringLiteral("format"), QStringLiteral("json")},
                                     {QStringLiteral("compat"), QStringLiteral("1")},
                                     {QStringLiteral("new_html"), QStringLiteral("1")}};
    const QString url = platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, QStringLiteral("/files/desc")), query)
                            .toString(QUrl::FullyEncoded);
    afnet::log(QStringLiteral("%1 URL: %2").arg(tag, AFLogRedaction::url(url)));
    const auto user = remarkUser();
    if (!user) {
        afnet::log(QStringLiteral("%1 用户未登录").arg(tag));
        if (completion)
            completion(std::nullopt, notSignedIn());
        return nullptr;
    }
    return sendRequest(url, QStringLiteral("GET"), cookieHeaders(user, tag), std::nullopt,
                       [completion, tag](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                           // An error from sendRequest is wrapped in an Outcome without touching
                           // the parser; otherwise the parser decides. From here on a single error
                           // field covers both kinds of failure.
                           const AFFileActionReplies::Outcome outcome =
                               error ? AFFileActionReplies::Outcome{QVariant(), error} : AFFileActionReplies::remarks(data);
                           // Logging comes before the completion check, so a call made without a
                           // completion still records its result. Success logs the text's length,
                           // not the text.
                           if (outcome.error)
                               afnet::log(QStringLiteral("%1 失败: %2").arg(tag, outcome.error->localizedDescription));
                           else
                               afnet::log(QStringLiteral("%1 成功, 长度: %2").arg(tag).arg(outcome.result.toString().size()));
                           if (!completion)
                               return;
                           if (outcome.error)
                               completion(std::nullopt, outcome.error);
                           else
                               completion(outcome.result.toString(), std::nullopt);
                       });
}

// Without a user the completion gets false at once on the calling thread and nullptr is returned;
// otherwise a reply reaches it on the main queue.
AFNetworkManager::TaskPtr AFNetworkManager::setFileRemarks(const QString &fileID, const QString &remarks,
                                                           BoolCompletion completion)
{
    const QString tag = QStringLiteral("[设置备注]");
    afnet::log(QStringLiteral("%1 fileID: %2, 长度: %3").arg(tag, fileID).arg(remarks.size()));
    const auto user = remarkUser();
    if (!user) {
        afnet::log(QStringLiteral("%1 用户未登录").arg(tag));
        if (completion)
            completion(false, notSignedIn());
        return nullptr;
    }
    // The remark is wrapped as a paragraph first and encoded second, so the paragraph tags are
    // encoded along with the text. The body is joined by hand since the description has an encoder
    // of its own, while the identifier uses the general percent encoder.
    const QByteArray body = "fid=" + platform::percentEncode(fileID) + "&file_desc="
                            + AFRemarkText::encodeDescription(AFRemarkText::paragraph(remarks));
    Headers headers = cookieHeaders(user, tag);
    // prepareRequest sets a form Content-Type for POST and then inserts the caller's headers over
    // it, so this value replaces the default one.
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    return sendRequest(AFServiceHosts::address(Role::WebAPI, QStringLiteral("/files/edit")), QStringLiteral("POST"), headers,
                       body, [completion, tag](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                           const AFFileActionReplies::Outcome outcome =
                               error ? AFFileActionReplies::Outcome{QVariant(), error} : AFFileActionReplies::remarksSet(data);
                           afnet::log(outcome.error ? QStringLiteral("%1 失败: %2").arg(tag, outcome.error->localizedDescription)
                                                    : QStringLiteral("%1 成功").arg(tag));
                           // Success is derived from the missing error, so the flag and the error
                           // cannot contradict each other.
                           if (completion)
                               completion(!outcome.error, outcome.error);
                       });
}
