#pragma once

#include <QString>

#include <functional>

// Access to the user's own data that the backup reads: whether it may be read, in the manner of
// a desktop that asks the user once. On Linux nothing asks: a source is authorised when its
// folder can be read, and denied otherwise (also when it does not exist).
namespace platform {

enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

// Authorized when `folder` is an existing folder this user may list and enter; Denied otherwise.
AuthorizationStatus folderAuthorizationStatus(const QString &folder);

// The photo library: the user's Pictures folder.
class PhotoLibrary {
public:
    static QString libraryFolder();
    static AuthorizationStatus authorizationStatus();
    // The decision is known before anyone asks, so `handler` runs at once, on the calling thread.
    static void requestAuthorization(const std::function<void(AuthorizationStatus status)> &handler);
};

} // namespace platform
