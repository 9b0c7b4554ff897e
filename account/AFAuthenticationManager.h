#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The authentication manager. This is the small first part that the request client needs: the
// sign-out of a session the service no longer accepts, and the EC codec forwards the client
// encodes through. The logins, the session check, automatic login and relaunch join it later.
class AFAuthenticationManager {
public:
    static std::shared_ptr<AFAuthenticationManager> sharedManager();
    // Drops the shared instance; the next sharedManager() makes a new one. For tests.
    static void resetForTesting();

    AFAuthenticationManager() = default;
    AFAuthenticationManager(const AFAuthenticationManager &) = delete;
    AFAuthenticationManager &operator=(const AFAuthenticationManager &) = delete;

    // Clears the local login (the global store's user and the request client's cookies) and
    // posts AFUserDidLogoutNotification without user information.
    void logout();

    // The request client's EC codec goes through here (AFCryptoUtility's ecVexoEncode/Decode).
    std::optional<QByteArray> encryptWithEcVexo(const QByteArray &data, QString *token);
    std::optional<QByteArray> decryptWithEcVexo(const QByteArray &data);
};
