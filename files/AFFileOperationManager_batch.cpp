// Batch copy, move and delete; star and labels of one file; the label request.
#include "files/AFFileOperationManager_p.h"

#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QSet>

using namespace affiles;

namespace {

// Sends copy, move, delete, star and label requests to the service and, for those that change
// known records, brings the shared file cache in line afterwards. The requests follow one path:
// wrap the completion, check the arguments, find the signed-in user where one is needed, build the
// body, send, then judge the reply. Cached records and folder announcements change after an
// accepted reply and not before, so a refused request leaves local state as it was. Where progress
// is reported, it comes once, as the full total, just before completion.
const QString kInvalidArgument = QStringLiteral("参数无效");

// Identifiers joined by ",": each one escaped (an identifier never changes; a "&" or "=" in a
// malformed one cannot add a parameter), the separators kept.
QByteArray joinedIDs(const QStringList &ids)
{
    // The comma is added after escaping, so it stays a literal separator: "12" and "34" give
    // "12,34". Escaping the joined text instead would turn the separators into data.
    QByteArrayList parts;
    for (const QString &id : ids)
        parts << platform::percentEncode(id);
    return parts.join(',');
}

// The value must already be escaped, because it is appended as it stands; the name is written raw
// too, so it has to be a plain literal. pair("pid", "12") gives "pid=12".
QByteArray pair(const char *name, const QByteArray &encodedValue)
{
    return QByteArray(name) + '=' + encodedValue;
}


// Records with an identifier (the service needs one for each); the others are left out.
QStringList identifiers(const AFFileNodeList &files)
{
    QStringList ids;
    for (const AFFileNodePtr &file : files) {
        // Null records are tolerated here and in the two helpers below, so a list with gaps can be
        // passed in. Three records of which one is null and one has an empty identifier yield a
        // single identifier.
        if (file && !file->fileID().isEmpty())
            ids << file->fileID();
    }
    return ids;
}

// Distinct non-empty parent identifiers, in first-seen order.
QStringList distinctParents(const AFFileNodeList &files)
{
    QStringList parents;
    for (const AFFileNodePtr &file : files) {
        // Records from folders 7, 3 and 7 give the list 7, 3, so a folder that loses several files
        // is announced once.
        if (file && !file->parentID().isEmpty() && !parents.contains(file->parentID()))
            parents << file->parentID();
    }
    return parents;
}

// Moved or deleted records leave the file cache, in list order; then each folder they left is
// announced.
void forgetFiles(const AFFileNodeList &files, const QStringList &parents)
{
    // The cache is emptied of the records before the first announcement, so a listener that reads
    // the cache on being told finds them already gone. Records skipped by identifiers() are
    // skipped here too, since the service was never asked about them.
    auto store = AFDataCenter::sharedDataCenter();
    for (const AFFileNodePtr &file : files) {
        if (file && !file->fileID().isEmpty())
            store->removeFileWithID(file->fileID());
    }
    for (const QString &parent : parents)
        AFFileOperationManager::postFileListDidUpdate(parent);
}

// The signed-in user a batch copy or move is sent for, or nullptr once `done` has been told why
// not: 1004 without records, identifiers or target, then 1003 without a user.
std::shared_ptr<AFUserInfo> userForCopyOrMove(const AFFileNodeList &files, const QStringList &ids,
                                              const QString &targetDirectoryID, const BoolCompletion &done)
{
    // A null target is refused, but an empty string that is not null passes this test and is sent
    // as an empty value. After a nullptr result the caller must just return: `done` has already
    // been called, and calling it again would report twice.
    if (files.isEmpty() || ids.isEmpty() || targetDirectoryID.isNull()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return nullptr;
    }
    const auto user = signedInUser();
    if (!user)
        done(false, generalError(AFErrorNotLoggedIn, kNotLoggedIn));
    return user;
}

} // namespace

void AFFileOperationManager::copyFiles(const AFFileNodeList &files, const QString &targetDirectoryID, Progress progress,
                                       BoolCompletion completion)
{
    // `completion` is moved from here, so the code below has to go through `done`, which is also
    // what the reply handler captures by value.
    auto done = guarded(std::move(completion));
    const QStringList ids = identifiers(files);
    const auto user = userForCopyOrMove(files, ids, targetDirectoryID, done);
    if (!user)
        return;
    const QString url = proapi(QStringLiteral("/os_mac/ufile/copy"));
    // User 5 copying files 12 and 34 into folder 9 sends "user_id=5&fid=12,34&pid=9".
    const QByteArray body = pair("user_id", platform::percentEncode(userIdentifier(user))) + '&' + pair("fid", joinedIDs(ids))
                            + '&' + pair("pid", platform::percentEncode(targetDirectoryID));
    qCInfo(lcFileOperation).noquote() << QStringLiteral("[文件复制API] 请求URL: %1").arg(url);
    qCInfo(lcFileOperation).noquote() << QStringLiteral("[文件复制API] POST参数: %1").arg(QString::fromUtf8(body));
    // Counts the records passed in, not the identifiers sent, so a batch of three with one lacking
    // an identifier still ends at 3 of 3.
    const qint64 total = files.size();
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
         {QStringLiteral("Cookie"), AFLoginCookieHeader(user)}},
        body, [done, progress, total, targetDirectoryID](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The checks run from the outside in: transport error, empty body, unreadable JSON,
            // then the service's own refusal. Each one ends the handler, so `done` runs once per
            // reply.
            if (error) {
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[文件复制API] 请求失败: %1").arg(error->localizedDescription);
                done(false, error);
                return;
            }
            if (!data || data->isEmpty()) {
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[文件复制API] 响应数据为空");
                done(false, generalError(AFErrorServer, QStringLiteral("复制响应数据为空")));
                return;
            }
            const JsonReply reply = parseJson(*data);
            if (reply.error || !reply.isObject) {
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[文件复制API] JSON解析失败: %1")
                                                            .arg(reply.error ? reply.error->localizedDescription : QString());
                done(false, reply.error);
                return;
            }
            const QJsonObject &object = reply.object;
            qCInfo(lcFileOperation).noquote() << QStringLiteral("[文件复制API] 响应结果: %1")
                                                     .arg(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
            // An explicit "state" false is a refusal too, with or without an error number.
            const bool refusedByState = object.contains(QLatin1String("state"))
                                        && !AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule);
            // Either sign is enough to fail the copy. A reply with "errno" 0 and no "state" member
            // passes, while "errno" 0 with "state" false does not.
            if (AFReplyValue::integerValue(object.value(QLatin1String("errno"))) != 0 || refusedByState) {
                const QString text = replyErrorText(object, QStringLiteral("复制失败"));
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[文件复制API] 服务器错误: %1").arg(text);
                done(false, generalError(AFErrorServer, text));
                return;
            }
            qCInfo(lcFileOperation).noquote() << QStringLiteral("[文件复制API] 复制成功");
            // A copy leaves the originals where they are, so the target is the one folder whose
            // listing changes, and nothing is removed from the cache.
            postFileListDidUpdate(targetDirectoryID);
            if (progress)
                progress(total, total);
            done(true, std::nullopt);
        });
}

void AFFileOperationManager::moveFiles(const AFFileNodeList &files, const QString &targetDirectoryID, Progress progress,
                                       BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    const QStringList ids = identifiers(files);
    // Collected before sending, so the folders announced on success are those the records were in
    // when the move was asked for, even if a record is altered meanwhile.
    const QStringList parents = distinctParents(files);
    const auto user = userForCopyOrMove(files, ids, targetDirectoryID, done);
    if (!user)
        return;
    const AFFileNodePtr first = files.first();
    // The request has room for one source folder and takes it from the first record, with "0"
    // standing in when that record is null or has no parent. For files from folders 7 and 3, in
    // that order, "cid" is 7, yet both folders are announced afterwards.
    const QString sourceFolder = first && !first->parentID().isEmpty() ? first->parentID() : QStringLiteral("0");
    // User 5 moving files 12 and 34 from folder 7 to folder 9 sends
    // "user_id=5&aid=1&cid=7&ids=12,34&to_aid=1&to_cid=9&cp=0".
    const QByteArray body = pair("user_id", platform::percentEncode(userIdentifier(user))) + "&aid=1&"
                            + pair("cid", platform::percentEncode(sourceFolder)) + '&' + pair("ids", joinedIDs(ids))
                            + "&to_aid=1&" + pair("to_cid", platform::percentEncode(targetDirectoryID)) + "&cp=0";
    qCInfo(lcFileOperation).noquote() << QStringLiteral("[批量移动] 请求参数:");
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  user_id: %1").arg(userIdentifier(user));
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  cid: %1").arg(sourceFolder);
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  ids: %1").arg(ids.join(QLatin1Char(',')));
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  to_cid: %1").arg(targetDirectoryID);
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  完整body: %1").arg(QString::fromUtf8(body));
    const qint64 total = files.size();
    // Capturing `files` by value keeps the shared records alive until the reply arrives, since
    // their identifiers are needed again to clear the cache.
    auto onReply = [done, progress, total, files, parents, targetDirectoryID](const QJsonObject &object) {
        const bool state = AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule);
        const qint64 errorNumber = AFReplyValue::integerValue(object.value(QLatin1String("errno")));
        QString message = replyErrorText(object, QString());
        // "msg" is a second source of text, read when the usual error text is empty, and ignored
        // unless it is a string.
        if (message.isEmpty()) {
            const QJsonValue msg = object.value(QLatin1String("msg"));
            message = msg.isString() ? msg.toString() : QStringLiteral("");
        }
        qCInfo(lcFileOperation).noquote() << QStringLiteral("[批量移动] 响应结果: state=%1, errno=%2, error=%3")
                                                 .arg(state ? QStringLiteral("YES") : QStringLiteral("NO"))
                                                 .arg(errorNumber)
                                                 .arg(message);
        // Stricter than the copy check: "state" has to read as true and "errno" has to be zero.
        // The service's number becomes the error code handed to the caller.
        if (!state || errorNumber != 0) {
            done(false, generalError(int(errorNumber), message));
            return;
        }
        // Source folders are announced before the target. A target that is also among the source
        // folders is therefore announced twice.
        forgetFiles(files, parents);
        postFileListDidUpdate(targetDirectoryID);
        if (progress)
            progress(total, total);
        done(true, std::nullopt);
    };
    AFNetworkManager::sharedManager()->sendRequest(
        proapi(QStringLiteral("/os_mac/ufile/move")), QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8")},
         {QStringLiteral("Cookie"), AFLoginCookieHeader(user)}},
        body, jsonObjectReply(failureOf(done), generalError(AFErrorServer, QStringLiteral("处理响应失败")), onReply));
}

void AFFileOperationManager::deleteFiles(const AFFileNodeList &files, Progress progress, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (files.isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    const QStringList ids = identifiers(files);
    const QStringList parents = distinctParents(files);
    // Told apart from an empty list by its message: here there were records, but none carried an
    // identifier.
    if (ids.isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, QStringLiteral("没有有效的文件ID")));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorInvalidArgument, kNotLoggedIn));
        return;
    }
    const QByteArray body = pair("user_id", platform::percentEncode(userIdentifier(user))) + '&' + pair("file_ids", joinedIDs(ids));
    const qint64 total = files.size();
    AFNetworkManager::sharedManager()->sendRequest(
        proapi(QStringLiteral("/os_mac/rb/delete")), QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8")}}, body,
        stateReply(done, generalError(AFErrorServer, QStringLiteral("处理响应失败")), [progress, total, files, parents] {
            // Runs for an accepted reply. It does not call `done` itself, because `done` was
            // handed to stateReply along with it; calling it here as well would risk a second
            // report.
            forgetFiles(files, parents);
            if (progress)
                progress(total, total);
        }));
}

void AFFileOperationManager::setStarredForFileIDs(bool starred, const QStringList &fileIDs, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    QStringList ids;
    for (const QString &id : fileIDs) {
        // Filters bare identifiers, as identifiers() does for records; duplicates are kept and
        // sent as given.
        if (!id.isEmpty())
            ids << id;
    }
    if (ids.isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorNoCurrentUser, kNotLoggedIn));
        return;
    }
    // Bare identifiers come without a parent folder, so "cid" is fixed at 0. The list ends in a
    // comma: 12 and 34 are sent as "ids=12,34,". That comma is added after escaping, so it stays
    // literal.
    const QByteArray body = pair("user_id", platform::percentEncode(userIdentifier(user))) + "&aid=1&cid=0&"
                            + pair("ids", joinedIDs(ids) + ',') + '&' + pair("star", starred ? "1" : "0");
    AFNetworkManager::sharedManager()->sendRequest(
        proapi(QStringLiteral("/os_mac/ufile/star")), QStringLiteral("POST"),
        {{QStringLiteral("Cookie"), AFLoginCookieHeader(user)}}, body,
        jsonObjectReply(failureOf(done), generalError(AFErrorServer, QStringLiteral("处理响应失败")), [done](const QJsonObject &object) {
            // This handler calls `done` on both outcomes. It changes neither records nor the
            // cache, as it holds identifiers alone; a caller that shows the star has to update its
            // own records.
            if (!AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule)) {
                done(false, generalError(AFErrorServer, replyErrorText(object, QStringLiteral("星标失败"))));
                return;
            }
            done(true, std::nullopt);
        }));
}

void AFFileOperationManager::setStarred(bool starred, const AFFileNodePtr &file, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!file || file->fileID().isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorNoCurrentUser, kNotLoggedIn));
        return;
    }
    // With the record at hand its real parent can be sent, and "0" is used for a record without
    // one.
    const QString folder = file->parentID().isEmpty() ? QStringLiteral("0") : file->parentID();
    const QByteArray body = pair("user_id", platform::percentEncode(userIdentifier(user))) + "&aid=1&"
                            + pair("cid", platform::percentEncode(folder)) + '&'
                            + pair("ids", platform::percentEncode(file->fileID()) + ',') + '&'
                            + pair("star", starred ? "1" : "0");
    AFNetworkManager::sharedManager()->sendRequest(
        proapi(QStringLiteral("/os_mac/ufile/star")), QStringLiteral("POST"),
        {{QStringLiteral("Cookie"), AFLoginCookieHeader(user)}}, body,
        stateReply(done, generalError(AFErrorServer, QStringLiteral("处理响应失败")), [file, starred] {
            // The star is set on the caller's own shared record, after acceptance, and the record
            // is then put in the cache. Setting it earlier would show a star the service might
            // refuse.
            file->setIsStarred(starred);
            AFDataCenter::sharedDataCenter()->addFile(file);
        }));
}

void AFFileOperationManager::setLabels(const QList<qint64> &labelIDs, const AFFileNodePtr &file, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!file) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    // The same numbers are kept in two forms: text for the request, where 3 and 8 become "3,8",
    // and variants for the record. An empty list sends an empty text and, once accepted, leaves
    // the record without labels.
    QStringList texts;
    QVariantList labels;
    for (qint64 id : labelIDs) {
        texts << QString::number(id);
        labels << id;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/files/label"), AFHTTPMethodPOST,
        {{QStringLiteral("fid"), file->fileID()}, {QStringLiteral("label"), texts.join(QLatin1Char(','))}},
        [done, file, labels](const QVariant &result, const platform::OptionalError &error) {
            if (error) {
                done(false, error);
                return;
            }
            // The result arrives as a variant of unknown type, so it is checked to be a map before
            // it is turned into a JSON object.
            if (result.typeId() != QMetaType::QVariantMap) {
                done(false, generalError(AFErrorServer, QStringLiteral("处理响应失败")));
                return;
            }
            // The record and the cache change inside this step, which is passed along with `done`
            // and the reply, so the label list is replaced as a whole and not merged with the old
            // one.
            finishByState(toJsonObject(result), done, [file, labels] {
                file->setLabelIDs(labels);
                AFDataCenter::sharedDataCenter()->addFile(file);
            });
        });
}

