#pragma once

#include "model/AFErrors.h"
#include "model/AFReplyValue.h"

#include <QString>

// Names and addresses of the cloud file model and its file API.

// Error domains and codes: model/AFErrors.h.

// ---- Reply values ------------------------------------------------------------------------------
// File entries and the file API's replies read a text as a boolean by its first character alone
// (" 1", "-1" and "007" are false).
inline constexpr auto AFFileReplyBoolRule = AFReplyValue::BoolRule::FirstCharacter;

// ---- Preferences -------------------------------------------------------------------------------
// The constant that signs thumbnail addresses, agreed with the thumbnail host (six digits).
inline const QString AFThumbnailSigningKey = QStringLiteral("AFThumbnailSigningKey");
inline const QString AFThumbnailSigningKeyDefault = QStringLiteral("061124");

// ---- Notifications -----------------------------------------------------------------------------
// AFFileListDidUpdateNotification is declared in model/AFConstants.h; user information
// {"directoryID": folder identifier}.
inline const QString AFFileStateDidUpdateNotification = QStringLiteral("AFFileStateDidUpdateNotification");

// ---- Listing -----------------------------------------------------------------------------------
// The error number with which the listing asks for the natural-sort listing instead.
inline constexpr qint64 AFNatSortRequiredErrno = 20130827;
inline constexpr qint64 AFFilterTypeStarred = 100;
inline constexpr qint64 AFDefaultListLimit = 100;

// ---- Service addresses (the host roles are configuration: model/AFServiceHosts.h) ---------------
QString AFVexoGetFileListURL();      // webapi  /files
QString AFVexoNatSortFileListURL();  // listing /natsort/files.php
QString AFVexoProAPIURL();           // proapi base address
QString AFVexoSearchURL();           // proapi  /os_mac/ufile/search
QString AFVexoRenameFileURL();       // proapi  /os_mac/ufile/update
QString AFVexoCreateFolderURL();     // proapi  /os_mac/folder/update
QString AFVexoThumbnailBaseURL();    // thumb host
