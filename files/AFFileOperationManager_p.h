#pragma once

// The request frame shared by the file API's source files.

#include "files/AFFileOperationManager.h"
#include "model/AFLoginCookie.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPair>

#include <functional>

#include <optional>

class AFUserInfo;

Q_DECLARE_LOGGING_CATEGORY(lcFileList)
Q_DECLARE_LOGGING_CATEGORY(lcFileOperation)

namespace affiles {

using QueryItems = QList<QPair<QString, QString>>;

inline const QString kNotLoggedIn = QStringLiteral("用户未登录");

// An address on the file API's host.
inline QString proapi(const QString &path) { return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, path); }

platform::Error error(const QString &domain, int code, const QString &description);
inline platform::Error generalError(int code, const QString &description)
{
    return error(AFErrorDomain, code, description);
}

// The signed-in user with an identifier, or nullptr.
std::shared_ptr<AFUserInfo> signedInUser();
QString userIdentifier(const std::shared_ptr<AFUserInfo> &user);

// "name=value&..." with every value escaped by the strict escaper (identifiers and numbers come
// out unchanged; free text arrives as typed).
QString queryText(const QueryItems &items);
QByteArray formBody(const QueryItems &items);
QString withQuery(const QString &address, const QueryItems &items);

// A reply read as JSON: an object, or `notObject` for another JSON value, or the parse error.
struct JsonReply {
    QJsonObject object;
    bool isObject = false;
    platform::OptionalError error;
};
JsonReply parseJson(const QByteArray &data);
// The parse error of NSJSONSerialization's shape (NSCocoaErrorDomain 3840).
platform::Error parseError(const QString &detail);

// The text of a reply's "error" member, or `fallback` when it is absent or empty.
QString replyErrorText(const QJsonObject &reply, const QString &fallback);
QJsonObject toJsonObject(const QVariant &value);
// A listing reply's refusal: a non-zero "errno" gives 1002 with the reply's "error" text or
// `fallback`; nullopt when "errno" is 0 or absent.
platform::OptionalError errnoRefusal(const QJsonObject &reply, const QString &fallback);

// `completion`, or a completion that does nothing when it is empty, so that an operation can
// always call it.
template <typename Completion>
Completion guarded(Completion completion)
{
    if (!completion)
        completion = [](auto &&...) {};
    return completion;
}

// ---- large replies off the main thread -----------------------------------------------------------
// Replies up to this size are parsed where they arrive; larger ones on a background queue, so that
// a long listing does not stop the interface. Completions still run on the main thread.
inline constexpr qsizetype kOffMainParseThreshold = 64 * 1024;

// Runs `parse` off the main thread when `size` is above the threshold and the caller is on the
// main thread, then `deliver` with its result on the main thread; otherwise both in place.
template <typename Result>
void parseOffMain(qsizetype size, std::function<Result()> parse, std::function<void(Result)> deliver)
{
    if (size <= kOffMainParseThreshold || !platform::isMainThread()) {
        deliver(parse());
        return;
    }
    platform::DispatchQueue::global()->async([parse = std::move(parse), deliver = std::move(deliver)] {
        auto result = std::make_shared<Result>(parse());
        platform::runOnMain([deliver, result] { deliver(std::move(*result)); });
    });
}

// ---- reading a sendRequest reply -----------------------------------------------------------------
using FailureHandler = std::function<void(const platform::OptionalError &error)>;
using ObjectHandler = std::function<void(const QJsonObject &object)>;

// The reply read as a JSON object and handed to `handle`. A transport error, a parse error, or
// `notObject` for another JSON value (which may be no error at all) goes to `fail` instead.
AFNetworkManager::DataCompletion jsonObjectReply(FailureHandler fail, platform::OptionalError notObject,
                                                 ObjectHandler handle);
// The same, refusing an absent or empty reply with `emptyReply` before it is parsed.
AFNetworkManager::DataCompletion nonEmptyJsonObjectReply(FailureHandler fail, platform::Error emptyReply,
                                                         platform::OptionalError notObject, ObjectHandler handle);

// A listing reply: the object and, when its "data" member is an array, the records made from it.
// Both are made off the main thread for a large reply; `handle` runs on the main thread. An absent
// or empty reply fails with `emptyReply`, another JSON value than an object with nothing at all.
using ListingHandler = std::function<void(const QJsonObject &object, const std::optional<AFFileNodeList> &dataNodes)>;
AFNetworkManager::DataCompletion listingReply(FailureHandler fail, platform::Error emptyReply, ListingHandler handle);

// An operation's completion called with its empty result and the given error.
FailureHandler failureOf(AFFileOperationManager::BoolCompletion done);
FailureHandler failureOf(AFFileOperationManager::ListCompletion done);
FailureHandler failureOf(AFFileOperationManager::PathListCompletion done);

// ---- operations that answer with a success flag -------------------------------------------------
using BoolCompletion = AFFileOperationManager::BoolCompletion;
// The service's verdict by the boolean value of "state": when it is true `accepted` applies the
// operation's effects first; the completion then receives the state and no error (a refusal
// carries none).
void finishByState(const QJsonObject &reply, const BoolCompletion &done, const std::function<void()> &accepted);
// A sendRequest reply decided by "state"; another JSON value fails with `notObject`.
AFNetworkManager::DataCompletion stateReply(BoolCompletion done, platform::Error notObject,
                                            std::function<void()> accepted);
// A JSON-road result decided by "state"; the road's error fails the operation.
AFNetworkManager::ResultCompletion stateResult(BoolCompletion done, std::function<void()> accepted);

} // namespace affiles
