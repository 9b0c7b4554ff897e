#pragma once

#include <QString>

// Error domains and codes of the application. Every domain string is named once here and each
// code of a domain has a name; where a code is not listed it comes from outside (an HTTP status,
// the service's own error number or code). The strings and numbers are part of what callers,
// stored state and the service's clients compare against: they never change.
//
// Foundation's domains (NSCocoaErrorDomain, NSURLErrorDomain) and their codes live with the
// platform layer (platform/error.h).

// ---- "com.halvern.error": the general domain -----------------------------------------------------
inline const QString AFErrorDomain = QStringLiteral("com.halvern.error");
enum AFErrorCode : int {
    AFErrorCancelled = -999,          // "操作已取消": the file API went away during a paged request
    AFErrorServer = 1002,             // a service error or an unusable reply
    AFErrorNotLoggedIn = 1003,        // no signed-in user, or the login expired (HTTP 401)
    AFErrorInvalidArgument = 1004,    // an invalid address, parameter or argument
    AFErrorFileNotFound = 1005,       // "文件不存在": the file to send does not exist
    AFErrorNoCurrentUser = 1010,      // "用户未登录" of folder creation and star changes
    AFErrorCreateFolderFailed = 1011, // the service refused a folder creation
    AFErrorServiceRefused = 1011,     // the service refused the operation (its message, or a fixed text)
    AFErrorEmptyReply = 1012,         // an empty or malformed reply
    AFErrorServiceReported = 1013,    // the service reported an error
};

// ---- The request client ------------------------------------------------------------------------
// "AFNetworkManager": the client itself.
inline const QString AFNetworkManagerDomain = QStringLiteral("AFNetworkManager");
enum AFNetworkManagerCode : int {
    AFNetworkManagerRefused = -1,       // a reply whose "state" is false (file labels)
    AFNetworkManagerDeallocated = -999, // "Network manager deallocated"
};
// "AFNetworkManagerError": an object-storage or header-only reply of status 400 and above; the
// code is the HTTP status.
inline const QString AFNetworkManagerErrorDomain = QStringLiteral("AFNetworkManagerError");
enum AFNetworkManagerErrorCode : int {
    AFNetworkManagerErrorRemarks = -1, // the remark requests: no user, no reply, or a refusal
};

// "AFSHAUtilityError": file SHA-1.
inline const QString AFSHAUtilityErrorDomain = QStringLiteral("AFSHAUtilityError");
enum AFSHAUtilityErrorCode : int {
    AFSHAUtilityErrorFileNotFound = -1, // "文件不存在"
    AFSHAUtilityErrorCannotOpen = -3,   // "无法打开文件"
    AFSHAUtilityErrorReadFailed = -4,   // "读取文件时发生错误: %1"
};

// ---- Authentication ----------------------------------------------------------------------------
// Three domains with similar names and different strings: "AuthError" (the sign step),
// "AFAuthenticationError" (automatic login, verification, session check) and "AFAuthError" (full
// user information).

// "AuthError": the sign step of the signed logins.
inline const QString AFAuthErrorDomain = QStringLiteral("AuthError");
enum AFAuthErrorCode : int {
    AFAuthErrorSignMissing = 1000,     // "Failed to parse sign data from response."
    AFAuthErrorSignRefused = 1001,     // the reply's message, else "Failed to get login sign."
    AFAuthErrorSigVexoInit = 1002,     // "Failed to initialize sigvexo library."
    AFAuthErrorSignatureFailed = 1003, // "Failed to calculate signVexo."
};

// "LoginError" and "SMSError": a refused login or SMS code; the code is the reply's "code".
inline const QString AFLoginErrorDomain = QStringLiteral("LoginError");
inline const QString AFSMSErrorDomain = QStringLiteral("SMSError");

// "QRCodeError": the QR-code login.
inline const QString AFQRCodeErrorDomain = QStringLiteral("QRCodeError");
enum AFQRCodeErrorCode : int {
    AFQRCodeErrorTokenIncomplete = 1001, // "获取二维码参数失败"
    AFQRCodeErrorTokenRefused = 1002,    // the reply's message, else "获取二维码token失败"
    AFQRCodeErrorExpired = 1003,         // "二维码已过期，请重新获取"
    AFQRCodeErrorEnded = 1005,           // timed out, cancelled on the phone, or no longer valid
    AFQRCodeErrorStatusRefused = 1006,   // the reply's message, else "查询状态失败"
    AFQRCodeErrorMissingUID = 1007,      // "获取Cookie时缺少UID"
    AFQRCodeErrorCookieMissing = 1008,   // "登录成功但Cookie数据为空"
    AFQRCodeErrorLoginRefused = 1009,    // the reply's message, else "获取Cookie失败"
};

// "AFAuthenticationError": automatic login, its verification and the session check. A refused
// session check carries the reply's "code".
inline const QString AFAuthenticationErrorDomain = QStringLiteral("AFAuthenticationError");
enum AFAuthenticationErrorCode : int {
    AFAuthenticationErrorNoSavedLogin = 1001,        // "没有保存的自动登录信息"
    AFAuthenticationErrorInvalidSavedLogin = 1002,   // "保存的登录信息无效", "Cookie信息无效"
    AFAuthenticationErrorVerificationRefused = 1003, // "Cookie验证失败: %1"
    AFAuthenticationErrorMissingUserData = 1004,     // "响应中缺少用户数据"
    AFAuthenticationErrorUnreadableReply = 1005,     // "响应数据为空", "JSON解析失败"
    AFAuthenticationErrorNotLoggedIn = 1010,         // "未登录"
    AFAuthenticationErrorUnreadableStatus = 1012,    // "响应数据为空", "JSON解析失败" of the session check
};

// "AFAuthError": the full user information.
inline const QString AFAuthUserInfoErrorDomain = QStringLiteral("AFAuthError");
enum AFAuthUserInfoErrorCode : int {
    AFAuthUserInfoErrorEmptyCookie = 1001, // "Cookie为空"
    AFAuthUserInfoErrorRefused = 1002,     // the reply's message, else "获取用户信息失败"
    AFAuthUserInfoErrorNoData = 1003,      // "响应中没有用户数据"
};

// The authentication manager's request routine.
inline const QString AFNetworkErrorDomain = QStringLiteral("NetworkError");
enum AFNetworkErrorCode : int {
    AFNetworkErrorNoData = 1007, // "服务器返回空数据"
};
inline const QString AFImageErrorDomain = QStringLiteral("ImageError");
enum AFImageErrorCode : int {
    AFImageErrorInvalid = 1009, // "图片格式无效"
};
inline const QString AFECVexoErrorDomain = QStringLiteral("ECVexoError");
enum AFECVexoErrorCode : int {
    AFECVexoErrorEncodeFailed = 1001, // "ECVexo加密失败"
};

// "AFCountryCodeManager": the calling-code list.
inline const QString AFCountryCodeManagerErrorDomain = QStringLiteral("AFCountryCodeManager");
enum AFCountryCodeManagerErrorCode : int {
    AFCountryCodeManagerErrorBadReply = -1, // "服务器返回数据格式错误"
};

// ---- Cloud files -------------------------------------------------------------------------------
// "AFVexoAPIError": refusals by the service; the code is the reply's error number, except for a
// refused download.
inline const QString AFVexoAPIErrorDomain = QStringLiteral("AFVexoAPIError");
enum AFVexoAPIErrorCode : int {
    AFVexoAPIErrorDownloadRefused = -403, // forbidden content, or a file under review
};

// "AFFileOperationError": download addresses.
inline const QString AFFileOperationErrorDomain = QStringLiteral("AFFileOperationError");
enum AFFileOperationErrorCode : int {
    AFFileOperationErrorNoPickCode = -1,       // "文件信息无效或缺少pickCode"
    AFFileOperationErrorNoData = -2,           // "服务器返回空数据"
    AFFileOperationErrorBadData = -3,          // "服务器返回的data字段无效"
    AFFileOperationErrorDataNotText = -4,      // "无法转换加密数据"
    AFFileOperationErrorDecodeFailed = -5,     // "MVexo解密失败"
    AFFileOperationErrorNoAddress = -6,        // "无法获取有效的下载地址"
    AFFileOperationErrorNotLoggedIn = -401,    // "用户未登录，无法获取下载地址"
};

// "AFFileOperation": video play data.
inline const QString AFFileOperationDomain = QStringLiteral("AFFileOperation");
enum AFFileOperationCode : int {
    AFFileOperationNoPickCode = -1,      // "pickCode不能为空"
    AFFileOperationNotLoggedIn = -2,     // "用户未登录"
    AFFileOperationEncodeFailed = -3,    // "参数编码失败"
    AFFileOperationNoData = -4,          // "响应数据为空"
    AFFileOperationUnreadableReply = -5, // the failure's reason, or "处理响应失败"
    AFFileOperationDecodeFailed = -6,    // "解码播放数据失败"
};

// "AFFileStateManager": the file-state cache.
inline const QString AFFileStateManagerErrorDomain = QStringLiteral("AFFileStateManager");
enum AFFileStateManagerErrorCode : int {
    AFFileStateManagerErrorInvalidArgument = -1, // no file ID, no ID list, no change list, nothing cached
    AFFileStateManagerErrorChangesFailed = -2,   // "%1个文件状态变更失败"
};

// "AFSearchManagerErrorDomain": the search controller's keyword checks.
inline const QString AFSearchManagerErrorDomain = QStringLiteral("AFSearchManagerErrorDomain");
enum AFSearchManagerErrorCode : int {
    AFSearchManagerErrorInvalidKeyword = 400, // "搜索关键词不能为空", "搜索关键词至少需要%lu个字符"
    AFSearchManagerErrorNotPermitted = 403,   // "非VIP用户搜索关键词至少需要2个字符"
};

// ---- Application ---------------------------------------------------------------------------------
// "AFUpgradeManager": the version check and the update package.
inline const QString AFUpgradeManagerErrorDomain = QStringLiteral("AFUpgradeManager");
enum AFUpgradeManagerErrorCode : int {
    AFUpgradeManagerErrorUnreadableReply = -1, // "解析更新信息失败"
    AFUpgradeManagerErrorPackage = -1,         // "没有可用的更新信息", "更新包校验失败", ...
};

// "com.vexo.Halvern-MacOS": window restoration.
inline const QString AFWindowRestorationErrorDomain = QStringLiteral("com.vexo.Halvern-MacOS");
enum AFWindowRestorationErrorCode : int {
    AFWindowRestorationErrorUnknownIdentifier = 1000, // "Unknown window identifier"
    AFWindowRestorationErrorNoMainWindow = 1001,      // "Main window not available"
    AFWindowRestorationErrorNoLoginWindow = 1002,     // "Login window not available"
};
