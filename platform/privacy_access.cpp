/*
 * Answers whether a folder, the Pictures folder in particular, can be read, by asking the file
 * system anew on each call.
 */
#include "platform/privacy_access.h"

#include "platform/standard_paths.h"

#include <QFileInfo>

namespace platform {

AuthorizationStatus folderAuthorizationStatus(const QString &folder)
{
    if (folder.isEmpty())
        return AuthorizationStatus::Denied;
    const QFileInfo info(folder);
    // On a folder, execute permission is the right to enter it; without it the files inside cannot
    // be opened.
    return info.isDir() && info.isReadable() && info.isExecutable() ? AuthorizationStatus::Authorized
                                                                   : AuthorizationStatus::Denied;
}

QString PhotoLibrary::libraryFolder() { return picturesDirectory(); }

AuthorizationStatus PhotoLibrary::authorizationStatus() { return folderAuthorizationStatus(libraryFolder()); }

void PhotoLibrary::requestAuthorization(const std::function<void(AuthorizationStatus status)> &handler)
{
    if (handler)
        handler(authorizationStatus());
}

} // namespace platform
