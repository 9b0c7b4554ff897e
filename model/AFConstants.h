#pragma once

#include <QString>

// Notification names and preference keys shared across the application. Each value is the
// constant's own name.

// ---- Notifications -----------------------------------------------------------------------------
// Posted after a login; user information may carry "user" (a QVariant holding AFUserInfoPtr) and
// "loginMode".
inline const QString AFUserDidLoginNotification = QStringLiteral("AFUserDidLoginNotification");
// Posted after a logout; user information may carry "reason".
inline const QString AFUserDidLogoutNotification = QStringLiteral("AFUserDidLogoutNotification");
inline const QString AFUserSessionExpiredNotification = QStringLiteral("AFUserSessionExpiredNotification");
// Posted on the main queue by AFDataCenter; "directoryID" only from updateFiles().
inline const QString AFFileListDidUpdateNotification = QStringLiteral("AFFileListDidUpdateNotification");
// A file's record changed in a way the list shows (its remark); user info {"fileNode": the record}.
inline const QString AFNeedRefreshFileListNotification = QStringLiteral("AFNeedRefreshFileListNotification");

// ---- Preference keys of AFDataCenter ----------------------------------------------------------
inline const QString AFUserDefaultsKeyUserInfo = QStringLiteral("AFUserDefaultsKeyUserInfo");
inline const QString AFUserDefaultsKeyCookie = QStringLiteral("AFUserDefaultsKeyCookie");
inline const QString AFHiddenModeEnabled = QStringLiteral("AFHiddenModeEnabled");
inline const QString AFUserDefaultsKeyDownloadPath = QStringLiteral("AFUserDefaultsKeyDownloadPath");
inline const QString AFUserDefaultsKeyAutoLogin = QStringLiteral("AFUserDefaultsKeyAutoLogin");
inline const QString AFMaxConcurrentDownloads = QStringLiteral("AFMaxConcurrentDownloads");
inline const QString AFMaxConcurrentUploads = QStringLiteral("AFMaxConcurrentUploads");
inline const QString AFUserDefaultsKeyFilesPerPage = QStringLiteral("AFUserDefaultsKeyFilesPerPage");
inline const QString AFShowHiddenFiles = QStringLiteral("AFShowHiddenFiles");
inline const QString AFSecurityFlag = QStringLiteral("AFSecurityFlag");
inline const QString AFFileCacheData = QStringLiteral("AFFileCacheData");

// ---- Preference keys of the account stores -----------------------------------------------------
inline const QString AF_AUTO_LOGIN_INFO = QStringLiteral("AF_AUTO_LOGIN_INFO");
inline const QString AF_AUTO_LOGIN_TIME = QStringLiteral("AF_AUTO_LOGIN_TIME");
inline const QString AFCredentialKeyAccount = QStringLiteral("AFCredentialKeyAccount");
// Never written: the remembered password lives in the desktop secret service. A value left by
// an older build is removed when the credential store starts.
inline const QString AFCredentialKeyPassword = QStringLiteral("AFCredentialKeyPassword");
inline const QString AFCredentialKeyRemember = QStringLiteral("AFCredentialKeyRemember");
// The user service's own copy of the current user.
inline const QString AFUserServiceUserInfoKey = QStringLiteral("AFUserInfo");

// ---- Feature flag names ------------------------------------------------------------------------
inline const QString AFFeatureDependencyInjection = QStringLiteral("dependency_injection");
inline const QString AFFeatureContractTesting = QStringLiteral("contract_testing");
inline const QString AFFeatureNewAudioPlayer = QStringLiteral("new_audio_player");
inline const QString AFFeatureEnhancedUserService = QStringLiteral("enhanced_user_service");
inline const QString AFFeatureEnhancedFileIndexing = QStringLiteral("enhanced_file_indexing");

// ---- Settings shared by the settings pages and the transfer engines -----------------------------
// Posted by the settings pages after a change; user information names what changed (for example
// "maxDownloadTasks").
inline const QString AFSettingsDidChangeNotification = QStringLiteral("AFSettingsDidChangeNotification");
// Number of downloads and uploads that may run at once (1 to 5, otherwise 3).
inline const QString AFMaxDownloadTasks = QStringLiteral("AFMaxDownloadTasks");
inline const QString AFMaxUploadTasks = QStringLiteral("AFMaxUploadTasks");
// Posted after the drive's page size was stored; user information "filesPerPage" holds it.
inline const QString AFFilesPerPageDidChangeNotification = QStringLiteral("AFFilesPerPageDidChangeNotification");
