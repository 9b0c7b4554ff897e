#pragma once

#include <QString>

// Names, codes and addresses of the upload protocol.

// ---- Error domains -----------------------------------------------------------------------------
inline const QString AFVexoUploadAPIErrorDomain = QStringLiteral("AFVexoUploadAPIError");
inline const QString AFUploadErrorDomain = QStringLiteral("AFUploadError");
inline const QString AFUploadTargetManagerErrorDomain = QStringLiteral("AFUploadTargetManagerError");

// Codes of AFVexoUploadAPIErrorDomain. Refusals by the service carry the service's own code
// (`statuscode`, `errCode` or a callback's `code`) instead.
enum AFVexoUploadAPIErrorCode : int {
    // No signed-in user; also "构建上传URL失败" (no form without a user key) and an empty folder name.
    AFVexoUploadAPIErrorNotLoggedIn = 1001,
    // No signed-in user, as folder creation reports it.
    AFVexoUploadAPIErrorFolderNotLoggedIn = 1002,
    // A value the protocol needs is missing: user key, token address, bucket or object, folder id.
    AFVexoUploadAPIErrorMissingValue = 1003,
    // An unusable reply: empty user-key reply, refused token, initiation without UploadId.
    AFVexoUploadAPIErrorUnusableReply = 1004,
    AFVexoUploadAPIErrorIncompleteCredentials = 1005,
    AFVexoUploadAPIErrorNoETag = 1009,
    AFVexoUploadAPIErrorObjectStoreErrorReply = 1011,
    // The second check: no local file, or a byte range that cannot be hashed.
    AFVexoUploadAPIErrorNoLocalFile = 703,
    AFVexoUploadAPIErrorRangeNotHashable = 704,
};

// Outcomes the init-upload reply tells by `statuscode` and `status`.
inline constexpr qint64 AFInitUploadStatusCodeAccepted = 0;
inline constexpr qint64 AFInitUploadStatusCodeSecondCheck = 701;
inline constexpr qint64 AFInitUploadStatusNeedsContent = 1;
inline constexpr qint64 AFInitUploadStatusInstant = 2;

// AFUploadErrorDomain: the upload configuration answered nothing.
inline constexpr int AFUploadErrorEmptyReply = -1008;

// AFUploadTargetManagerErrorDomain.
enum AFUploadTargetManagerErrorCode : int {
    AFUploadTargetManagerErrorIncompleteArguments = 1001,
    AFUploadTargetManagerErrorNotLoggedIn = 1003,
};

// ---- Preferences -------------------------------------------------------------------------------
// The six-character constant that the upload host expects inside the init-upload signature.
inline const QString AFUploadSigConstantKey = QStringLiteral("AFUploadSigConstant");
inline const QString AFUploadSigConstantDefault = QStringLiteral("vx9u7k");

// ---- Service addresses (the host roles are configuration: model/AFServiceHosts.h) ---------------
QString AFVexoInitUploadURL();         // upload  /4.0/initupload.php
QString AFVexoGetUploadInfoURL();      // upload  /3.0/getuploadinfo.php
QString AFVexoGetUploadUserInfoURL();  // proapi  /os_mac/user/info
QString AFVexoUploadCreateFolderURL(); // proapi  /os_mac/ufile/add_path
// The object store's region endpoint host ("oss-cn-shenzhen.aliyuncs.com"), with ":port" when the
// configuration names one.
QString AFOSSDefaultEndpointHost();
// The service's home page over plain http, with a trailing slash (the Referer of upload requests).
QString AFVexoHomePageURL();

// ---- Notifications of the upload manager (user information: the task) -------------------------
inline const QString AFUploadManagerTaskAddedNotification = QStringLiteral("AFUploadManagerTaskAddedNotification");
inline const QString AFUploadManagerTaskUpdatedNotification = QStringLiteral("AFUploadManagerTaskUpdatedNotification");
inline const QString AFUploadManagerTaskCompletedNotification = QStringLiteral("AFUploadManagerTaskCompletedNotification");
inline const QString AFUploadManagerTaskFailedNotification = QStringLiteral("AFUploadManagerTaskFailedNotification");
inline const QString AFUploadManagerTaskRemovedNotification = QStringLiteral("AFUploadManagerTaskRemovedNotification");
