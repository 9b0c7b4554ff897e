#pragma once

#include <QString>

#include <memory>
#include <optional>

class AFSecretStore;

// The login window's remember-password choice with the account name and the password.
//
// The preferences hold only the account (AFCredentialKeyAccount) and the choice
// (AFCredentialKeyRemember). The password goes to the secret store, keyed by account; when no
// secret store is reachable the password is simply not remembered. A password left in the
// preferences by an older build (AFCredentialKeyPassword) is removed when the manager starts.
class AFCredentialManager {
public:
    static std::shared_ptr<AFCredentialManager> sharedManager();

    // nullptr: the desktop secret service.
    explicit AFCredentialManager(std::shared_ptr<AFSecretStore> store = nullptr);

    // Does nothing unless both are given (null strings are "not given").
    void saveCredentialsWithAccount(const QString &account, const QString &password);
    QString getSavedAccount() const; // null when none
    std::optional<QString> getSavedPassword() const;
    void clearCredentials();
    bool hasStoredCredentials() const;
    void setRememberPassword(bool remember);
    bool shouldRememberPassword() const;

    std::shared_ptr<AFSecretStore> secretStore() const { return m_store; }

private:
    void removeLegacyPassword();
    std::shared_ptr<AFSecretStore> m_store;
};
