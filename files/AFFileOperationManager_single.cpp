// Single-file operations: rename, new folder, copy, move, delete, permanent delete.
#include "files/AFFileOperationManager_p.h"

#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"

using namespace affiles;

namespace {

const QString kInvalidArgument = QStringLiteral("参数无效");
const QString kCreateFolderFailed = QStringLiteral("创建文件夹失败");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8");

// The null test comes first, so a null record is refused instead of being dereferenced; the reply
// handlers below can then use the record without testing it again.
bool hasIdentifier(const AFFileNodePtr &file) { return file && !file->fileID().isEmpty(); }

} // namespace

// Renames on the service first and locally only once the reply's state is true, so a refused or
// failed request leaves the record's name as it was. An empty new name or a record without an
// identifier is answered at once, before any request is made.
void AFFileOperationManager::renameFile(const AFFileNodePtr &file, const QString &newName, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!hasIdentifier(file) || newName.isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    // For identifier 42 and the name "a" the body reads "file_id=42&file_name=a"; formBody escapes
    // the values, so a "&" typed in a name cannot start another field.
    const QByteArray body = formBody({{QStringLiteral("file_id"), file->fileID()}, {QStringLiteral("file_name"), newName}});
    AFNetworkManager::sharedManager()->sendRequest(
        AFVexoRenameFileURL(), QStringLiteral("POST"), {{QStringLiteral("Content-Type"), kFormContentType}}, body,
        stateReply(done, generalError(AFErrorServer, QStringLiteral("响应数据格式错误")), [file, newName] {
            // The record is changed before it is handed to the data center, which therefore
            // receives it under its new name. These steps run before the completion, so a caller
            // told of success finds the record already renamed.
            file->setFileName(newName);
            AFDataCenter::sharedDataCenter()->addFile(file);
            if (!file->parentID().isEmpty())
                postFileListDidUpdate(file->parentID());
        }));
}

// Checks the name, then the signed-in user, and posts a form whose reply is judged here instead of
// by stateReply, because an error text also counts as a refusal. Each early return calls the
// completion once with false and its own error.
void AFFileOperationManager::createFolderWithName(const QString &name, const QString &parentID, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (name.isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, QStringLiteral("文件夹名称不能为空")));
        return;
    }
    // Only a null parent becomes "0"; an empty string that is not null is sent as given. The
    // resolved value is also captured by the reply handler, so the update posted later names the
    // same folder as the request.
    const QString parent = parentID.isNull() ? QStringLiteral("0") : parentID;
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorNoCurrentUser, QStringLiteral("用户未登录")));
        return;
    }
    const QByteArray body = formBody({{QStringLiteral("user_id"), userIdentifier(user)},
                                      {QStringLiteral("aid"), QStringLiteral("1")},
                                      {QStringLiteral("pid"), parent},
                                      {QStringLiteral("name"), name}});
    AFNetworkManager::sharedManager()->sendRequest(
        AFVexoCreateFolderURL(), QStringLiteral("POST"), {{QStringLiteral("Content-Type"), kFormContentType}}, body,
        jsonObjectReply(failureOf(done), generalError(AFErrorCreateFolderFailed, kCreateFolderFailed), [parent, done](const QJsonObject &object) {
            const QJsonValue errorText = object.value(QLatin1String("error"));
            const bool hasErrorText = errorText.isString() && !errorText.toString().isEmpty();
            // Success needs both a true state and no error text. A reply with state true and error
            // "x" fails with "x"; one with state false and no error text fails with the general
            // folder message.
            if (!AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule) || hasErrorText) {
                done(false, generalError(AFErrorCreateFolderFailed, replyErrorText(object, kCreateFolderFailed)));
                return;
            }
            // The update is posted before the completion runs, the same order that finishByState
            // gives the other operations.
            postFileListDidUpdate(parent);
            done(true, std::nullopt);
        }));
}

// Changes no local record on success; it only posts an update for the target folder. The source
// folder gets none, as its content stays the same.
void AFFileOperationManager::copyFile(const AFFileNodePtr &file, const QString &targetDirectoryID, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    // The target is tested with isNull, so an empty string that is not null passes; a caller
    // without a target must pass a null string to be refused.
    if (!hasIdentifier(file) || targetDirectoryID.isNull()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/os_mac/files/copy"), AFHTTPMethodPOST,
        {{QStringLiteral("fid"), file->fileID()}, {QStringLiteral("pid"), targetDirectoryID}},
        stateResult(done, [targetDirectoryID] { postFileListDidUpdate(targetDirectoryID); }));
}

// On success the record is dropped from the data center and both folders are announced. It is not
// entered under the target here.
void AFFileOperationManager::moveFile(const AFFileNodePtr &file, const QString &targetDirectoryID, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!hasIdentifier(file) || targetDirectoryID.isNull()) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/files/move"), AFHTTPMethodPOST,
        {{QStringLiteral("fid"), file->fileID()}, {QStringLiteral("pid"), targetDirectoryID}},
        stateResult(done, [file, targetDirectoryID] {
            // This handler leaves the record's parent unchanged, so parentID() is read as the
            // folder being left. With a parent of 5 and a target of 9, updates go out for 5 and
            // then 9; without a parent, only for 9.
            AFDataCenter::sharedDataCenter()->removeFileWithID(file->fileID());
            if (!file->parentID().isEmpty())
                postFileListDidUpdate(file->parentID());
            postFileListDidUpdate(targetDirectoryID);
        }));
}

// Local removal waits for a reply with a true state, so after a refusal the record stays listed.
void AFFileOperationManager::deleteFile(const AFFileNodePtr &file, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!hasIdentifier(file)) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/rb/delete"), AFHTTPMethodPOST, {{QStringLiteral("fid"), file->fileID()}},
        stateResult(done, [file] {
            // The removal is requested before the parent folder's update is posted, so that
            // listeners are not told of a change that has yet to be asked for.
            AFDataCenter::sharedDataCenter()->removeFileWithID(file->fileID());
            if (!file->parentID().isEmpty())
                postFileListDidUpdate(file->parentID());
        }));
}

// Success here is the absence of a request error: the reply's value is not read, unlike in
// deleteFile, which goes by the state. No local record is removed and no folder update is posted,
// so a caller showing the file must refresh its own list.
void AFFileOperationManager::deleteFilePermanently(const AFFileNodePtr &file, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!hasIdentifier(file)) {
        done(false, generalError(AFErrorInvalidArgument, kInvalidArgument));
        return;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/rb/clean"), AFHTTPMethodPOST,
        {{QStringLiteral("fid"), file->fileID()}, {QStringLiteral("password"), QString(QLatin1String(""))}},
        [done](const QVariant &, const platform::OptionalError &error) { done(!error, error); });
}
