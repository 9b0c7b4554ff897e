/*
 * Turns network answers into completion calls for file operations and supplies the manager's
 * shared instance, paging arithmetic and record building. The reply builders wrap a completion in
 * a callback that sorts out transport errors, unreadable JSON and replies of the wrong shape, then
 * passes an object on to a handler. The failureOf overloads let one FailureHandler type serve
 * completions with different signatures. Listing replies also pass the entry ceiling before
 * records are built from them. State replies all end in finishByState, which runs the follow-up
 * work before the completion.
 */
#include "files/AFFileOperationManager_p.h"
#include "files/AFFilesSharedInstances_p.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "model/AFSharedInstance.h"
#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>

Q_LOGGING_CATEGORY(lcFileList, "halvern.files.list")
Q_LOGGING_CATEGORY(lcFileOperation, "halvern.files.operation")

namespace affiles {

platform::Error error(const QString &domain, int code, const QString &description)
{
    return platform::Error(domain, code, description);
}

// Null covers both nobody signed in and a user without an identifier, so callers need a single
// test.
std::shared_ptr<AFUserInfo> signedInUser()
{
    auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || !user->hasUserID())
        return nullptr;
    return user;
}

QString userIdentifier(const std::shared_ptr<AFUserInfo> &user)
{
    return user ? user->userIDString() : QString();
}

// The Latin-1 step is lossless only for ASCII. Values are percent-encoded by then, but keys are
// not, so keys have to be plain ASCII.
QString queryText(const QueryItems &items)
{
    return QString::fromLatin1(formBody(items));
}

// Only values are escaped: ("cid", "0") and ("q", "a&b") give cid=0&q=a%26b. A key holding & or =
// would break the pairs apart.
QByteArray formBody(const QueryItems &items)
{
    QByteArray out;
    for (const auto &item : items) {
        if (!out.isEmpty())
            out += '&';
        out += item.first.toUtf8();
        out += '=';
        out += platform::percentEncode(item.second);
    }
    return out;
}

// The question mark is added even for an empty item list, so the address must not carry a query of
// its own.
QString withQuery(const QString &address, const QueryItems &items)
{
    return address + QLatin1Char('?') + queryText(items);
}

// Takes the form of Foundation's own error for malformed JSON, with the parser's message kept
// under NSDebugDescription.
platform::Error parseError(const QString &detail)
{
    return platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                           QStringLiteral("The data couldn’t be read because it isn’t in the correct format."),
                           {{QStringLiteral("NSDebugDescription"), detail}});
}

// Has three outcomes: error set for malformed or empty bytes, isObject false without an error for
// valid JSON such as an array, and isObject true with the object filled in. Callers have to test
// error first, because isObject is false in the first case too.
JsonReply parseJson(const QByteArray &data)
{
    JsonReply reply;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        reply.error = parseError(parse.errorString());
        return reply;
    }
    reply.isObject = document.isObject();
    if (reply.isObject)
        reply.object = document.object();
    return reply;
}

// An error field that is a number, an empty string or absent gives the fallback, so the user is
// not shown a blank message.
QString replyErrorText(const QJsonObject &reply, const QString &fallback)
{
    const QJsonValue value = reply.value(QLatin1String("error"));
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return fallback;
}

// Any other type, a list or an invalid variant included, becomes an empty object, so callers can
// look up keys without checking first.
QJsonObject toJsonObject(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return QJsonObject::fromVariantMap(value.toMap());
    if (value.typeId() == QMetaType::QVariantHash)
        return QJsonObject::fromVariantHash(value.toHash());
    return QJsonObject();
}

platform::OptionalError errnoRefusal(const QJsonObject &reply, const QString &fallback)
{
    if (AFReplyValue::integerValue(reply.value(QLatin1String("errno"))) == 0)
        return std::nullopt;
    return generalError(AFErrorServer, replyErrorText(reply, fallback));
}

// Each reply ends in exactly one call, to fail or to handle. notObject is optional: with nullopt,
// a valid reply that is not an object reaches fail without an error.
AFNetworkManager::DataCompletion jsonObjectReply(FailureHandler fail, platform::OptionalError notObject,
                                                 ObjectHandler handle)
{
    return [fail = std::move(fail), notObject = std::move(notObject),
            handle = std::move(handle)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        if (error) {
            fail(error);
            return;
        }
        // Absent data is parsed as empty bytes, so it ends as a parse error and not as notObject.
        // Use nonEmptyJsonObjectReply where an empty body needs its own error.
        const QByteArray bytes = data.value_or(QByteArray());
        parseOffMain<JsonReply>(bytes.size(), [bytes] { return parseJson(bytes); },
                                [fail, notObject, handle](const JsonReply &reply) {
                                    if (reply.error) {
                                        fail(reply.error);
                                        return;
                                    }
                                    if (!reply.isObject) {
                                        fail(notObject);
                                        return;
                                    }
                                    handle(reply.object);
                                });
    };
}

// Like jsonObjectReply, but records are built in the parse step, so the result step only hands
// them over. The handler gets nodes as nullopt when "data" is not an array, which keeps that case
// apart from an empty folder.
AFNetworkManager::DataCompletion listingReply(FailureHandler fail, platform::Error emptyReply, ListingHandler handle)
{
    struct Parsed {
        JsonReply json;
        std::optional<AFFileNodeList> nodes;
    };
    return [fail = std::move(fail), emptyReply = std::move(emptyReply),
            handle = std::move(handle)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        if (error) {
            fail(error);
            return;
        }
        if (!data || data->isEmpty()) {
            fail(emptyReply);
            return;
        }
        const QByteArray bytes = *data;
        parseOffMain<Parsed>(
            bytes.size(),
            [bytes] {
                Parsed parsed{parseJson(bytes), std::nullopt};
                // After a failed parse the object is empty, so this lookup yields an undefined
                // value and no records are built.
                const QJsonValue entries = parsed.json.object.value(QLatin1String("data"));
                if (parsed.json.isObject && entries.isArray()) {
                    const QJsonArray list = entries.toArray();
                    // Tested on the array's length before any record exists: 200000 entries pass,
                    // 200001 do not. The error goes into json.error, so it leaves through the same
                    // branch as a parse error.
                    if (auto tooMany = AFFileOperationManager::listingCeilingError(list.size()))
                        parsed.json.error = std::move(tooMany);
                    else
                        parsed.nodes = AFFileOperationManager::fileNodesFromReply(bytes, list);
                }
                return parsed;
            },
            [fail, handle](const Parsed &parsed) {
                if (parsed.json.error) {
                    fail(parsed.json.error);
                    return;
                }
                if (!parsed.json.isObject) {
                    // Through failureOf a list completion then receives an empty list, a count of
                    // 0 and no error.
                    fail(std::nullopt);
                    return;
                }
                handle(parsed.json.object, parsed.nodes);
            });
    };
}

AFNetworkManager::DataCompletion nonEmptyJsonObjectReply(FailureHandler fail, platform::Error emptyReply,
                                                         platform::OptionalError notObject, ObjectHandler handle)
{
    // fail is copied here, not moved, because the callback below needs it as well for the empty
    // body.
    AFNetworkManager::DataCompletion read = jsonObjectReply(fail, std::move(notObject), std::move(handle));
    return [fail, emptyReply = std::move(emptyReply), read = std::move(read)](const std::optional<QByteArray> &data,
                                                                              const platform::OptionalError &error) {
        // Only an empty body without a transport error is handled here. With an error the call
        // goes on to read, which reports that error instead of emptyReply.
        if (!error && (!data || data->isEmpty())) {
            fail(emptyReply);
            return;
        }
        read(data, error);
    };
}

// The overloads fill a completion's other arguments with false, empty lists and 0, so a failure
// never carries partial results.
FailureHandler failureOf(AFFileOperationManager::BoolCompletion done)
{
    return [done = std::move(done)](const platform::OptionalError &error) { done(false, error); };
}

FailureHandler failureOf(AFFileOperationManager::ListCompletion done)
{
    return [done = std::move(done)](const platform::OptionalError &error) { done({}, 0, error); };
}

FailureHandler failureOf(AFFileOperationManager::PathListCompletion done)
{
    return [done = std::move(done)](const platform::OptionalError &error) { done({}, {}, 0, error); };
}

// accepted runs before done, so a completion already sees its effects. A false state skips
// accepted and reaches done as false without an error, which callers must tell from a transport
// failure.
void finishByState(const QJsonObject &reply, const BoolCompletion &done, const std::function<void()> &accepted)
{
    const bool state = AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFFileReplyBoolRule);
    if (state && accepted)
        accepted();
    done(state, std::nullopt);
}

// done is copied into both the failure and the success path; jsonObjectReply takes just one of
// them, so it is still called once.
AFNetworkManager::DataCompletion stateReply(BoolCompletion done, platform::Error notObject,
                                            std::function<void()> accepted)
{
    return jsonObjectReply(failureOf(done), std::move(notObject),
                           [done, accepted = std::move(accepted)](const QJsonObject &reply) {
                               finishByState(reply, done, accepted);
                           });
}

// The counterpart of stateReply for results that arrive already parsed. A result that is not a map
// is read as an empty object here, where stateReply would report notObject.
AFNetworkManager::ResultCompletion stateResult(BoolCompletion done, std::function<void()> accepted)
{
    return [done = std::move(done), accepted = std::move(accepted)](const QVariant &result,
                                                                    const platform::OptionalError &error) {
        if (error) {
            done(false, error);
            return;
        }
        finishByState(toJsonObject(result), done, accepted);
    };
}

} // namespace affiles

AFSharedInstance<AFFileOperationManager> &files_detail::fileOperationManagerHolder()
{
    // Allocated once and not deleted, so the holder stays valid for code that still runs during
    // static destruction at exit.
    static auto *h = new AFSharedInstance<AFFileOperationManager>();
    return *h;
}
std::shared_ptr<AFFileOperationManager> AFFileOperationManager::sharedManager()
{
    return files_detail::fileOperationManagerHolder().get([] { return std::make_shared<AFFileOperationManager>(); });
}

AFFileOperationManager::AFFileOperationManager()
    : m_operationQueue(std::make_shared<platform::OperationQueue>(QStringLiteral("com.halvern.fileOperation"), 3))
{
}

AFFileOperationManager::~AFFileOperationManager() = default;

platform::OperationQueue *AFFileOperationManager::operationQueue() const { return m_operationQueue.get(); }

qint64 AFFileOperationManager::effectivePageSize(qint64 stored)
{
    return AFDataCenter::effectiveFilesPerPage(stored);
}

qint64 AFFileOperationManager::pageSize()
{
    return effectivePageSize(AFDataCenter::sharedDataCenter()->filesPerPage());
}

// Rounds up: at 50 a page, 100 entries give (100 + 49) / 50 = 2 pages and 101 give 3. The size
// goes through effectivePageSize first, so the divisor is not zero.
qint64 AFFileOperationManager::totalPages(qint64 count, qint64 pageSize)
{
    const qint64 size = effectivePageSize(pageSize);
    if (count <= 0)
        return 1;
    return (count + size - 1) / size;
}

void AFFileOperationManager::postFileListDidUpdate(const QString &directoryID)
{
    // The sender is null, so observers can tell folders apart only by the directoryID entry.
    platform::NotificationCenter::defaultCenter().post(AFFileListDidUpdateNotification, nullptr,
                                                       {{QStringLiteral("directoryID"), directoryID}});
}

platform::OptionalError AFFileOperationManager::listingCeilingError(qsizetype entries)
{
    if (entries <= kMaxListingEntries)
        return std::nullopt;
    qCWarning(lcFileOperation).noquote() << QStringLiteral("[文件列表] %1项超过上限%2，停止读取").arg(entries).arg(kMaxListingEntries);
    return affiles::generalError(AFErrorServer, QStringLiteral("文件列表超过%1项，已停止读取").arg(kMaxListingEntries));
}

AFFileNodeList AFFileOperationManager::fileNodesFromArray(const QJsonArray &data)
{
    return AFFileNode::fileNodesWithArray(data);
}

AFFileNodeList AFFileOperationManager::fileNodesFromReply(const QByteArray &reply, const QJsonArray &data,
                                                         AFFileNode::ReplyArray where)
{
    // nullopt means the byte reader could not take this reply, and the parsed array is used
    // instead. An engaged but empty list is a valid result and does not fall back.
    if (std::optional<AFFileNodeList> nodes = AFFileNode::fileNodesWithReply(reply, data.size(), where))
        return std::move(*nodes);
    return AFFileNode::fileNodesWithArray(data);
}

AFFileNodeList AFFileOperationManager::breadcrumbFromArray(const QJsonArray &path)
{
    AFFileNodeList crumbs;
    for (const QJsonValue &value : path) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const QJsonValue cid = entry.value(QLatin1String("cid"));
        const QJsonValue name = entry.value(QLatin1String("name"));
        // An entry needs both fields as a string or a number; otherwise it is left out, so the
        // trail can be shorter than the array.
        if (!(cid.isString() || cid.isDouble()) || !(name.isString() || name.isDouble()))
            continue;
        const QString identifier = AFReplyValue::textValue(cid).value_or(QString());
        QString text = AFReplyValue::textValue(name).value_or(QString());
        // Both tests are needed: a user's own folder named 文件 has another identifier and keeps its
        // name.
        if (identifier == QLatin1String("0") && text == QStringLiteral("文件"))
            text = QStringLiteral("根目录");
        // Only the identifier, name and folder flag are set; parentID stays empty, so the order of
        // the list is what tells the nesting.
        auto node = std::make_shared<AFFileNode>();
        node->setFileID(identifier);
        node->setFileName(text);
        node->setIsDirectory(true);
        crumbs << node;
    }
    return crumbs;
}
