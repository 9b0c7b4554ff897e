/*
 * Builds the file API's addresses from host roles and fixed paths. Nothing is cached here: every
 * call asks AFServiceHosts again, so a caller gets what the role resolves to at that moment. Two
 * of the functions return a base address without a path.
 */
#include "model/AFFileConstants.h"

#include "model/AFServiceHosts.h"

using Role = AFServiceHosts::Role;

QString AFVexoGetFileListURL() { return AFServiceHosts::address(Role::WebAPI, QStringLiteral("/files")); }
QString AFVexoNatSortFileListURL() { return AFServiceHosts::address(Role::Listing, QStringLiteral("/natsort/files.php")); }
QString AFVexoProAPIURL() { return AFServiceHosts::baseAddress(Role::ProAPI); }
QString AFVexoSearchURL() { return AFServiceHosts::address(Role::ProAPI, QStringLiteral("/os_mac/ufile/search")); }
QString AFVexoRenameFileURL() { return AFServiceHosts::address(Role::ProAPI, QStringLiteral("/os_mac/ufile/update")); }
QString AFVexoCreateFolderURL() { return AFServiceHosts::address(Role::ProAPI, QStringLiteral("/os_mac/folder/update")); }
QString AFVexoThumbnailBaseURL() { return AFServiceHosts::baseAddress(Role::Thumb); }
