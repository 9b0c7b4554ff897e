/*
 * Splits remembered credentials between two places: the account name and the remember choice go to
 * the preferences, the password to a secret store under the account name. The saved name is
 * therefore the only way back to the password, and methods that replace or remove it must deal
 * with the old secret as well. The shared instance takes its store from a mutex-guarded slot,
 * which resetCredentialManager fills before dropping the current instance.
 */
#include "account/AFCredentialManager.h"
#include "account/AFAccountSharedInstances_p.h"

#include "account/AFKeychainSecretStore.h"
#include "model/AFConstants.h"
#include "model/AFSharedInstance.h"
#include "platform/user_defaults.h"

#include <QLoggingCategory>

AFSharedInstance<AFCredentialManager> &account_detail::credentialManagerHolder()
{
    static auto *holder = new AFSharedInstance<AFCredentialManager>();
    return *holder;
}

namespace {
Q_LOGGING_CATEGORY(lcCredential, "halvern.account.credentials")

std::shared_ptr<AFSecretStore> &storeForNextInstance()
{
    // Allocated once and never deleted, so the slot stays usable while other static objects are
    // destroyed at exit.
    static auto *store = new std::shared_ptr<AFSecretStore>();
    return *store;
}

std::mutex &storeMutex()
{
    static auto *mutex = new std::mutex();
    return *mutex;
}

using account_detail::defaults;
} // namespace

std::shared_ptr<AFCredentialManager> AFCredentialManager::sharedManager()
{
    return account_detail::credentialManagerHolder().get([] {
        std::shared_ptr<AFSecretStore> store;
        {
            // The lock covers only the copy of the pointer; the constructor, which touches the
            // preferences, runs after it is released.
            std::lock_guard<std::mutex> lock(storeMutex());
            store = storeForNextInstance();
        }
        return std::make_shared<AFCredentialManager>(store);
    });
}

void account_detail::resetCredentialManager(std::shared_ptr<AFSecretStore> store)
{
    {
        // The slot is filled before the holder is reset. In the other order, a sharedManager()
        // call in between could build an instance on the old store.
        std::lock_guard<std::mutex> lock(storeMutex());
        storeForNextInstance() = std::move(store);
    }
    account_detail::credentialManagerHolder().reset();
}

AFCredentialManager::AFCredentialManager(std::shared_ptr<AFSecretStore> store)
    : m_store(store ? std::move(store) : std::make_shared<AFKeychainSecretStore>())
{
    removeLegacyPassword();
}

void AFCredentialManager::removeLegacyPassword()
{
    auto &prefs = defaults();
    // The key is tested first, so a start with nothing to remove neither writes the preferences
    // nor logs.
    if (prefs.hasKey(AFCredentialKeyPassword)) {
        prefs.removeObject(AFCredentialKeyPassword);
        prefs.synchronize();
        qCInfo(lcCredential).noquote() << "removed a remembered password left in the preferences";
    }
}

void AFCredentialManager::saveCredentialsWithAccount(const QString &account, const QString &password)
{
    if (account.isNull() || password.isNull())
        return;
    auto &prefs = defaults();
    // Read before the name is overwritten: when "a" is replaced by "b", the secret under "a" has
    // to go now, because its key is lost afterwards. Saving the same account again skips the
    // deletion and just writes the new password.
    const QString previousAccount = prefs.stringForKey(AFCredentialKeyAccount);
    if (!previousAccount.isNull() && previousAccount != account)
        m_store->deleteSecret(previousAccount);
    prefs.setString(account, AFCredentialKeyAccount);
    prefs.removeObject(AFCredentialKeyPassword);
    prefs.synchronize();
    if (!m_store->writeSecret(account, password)) {
        // No secret service: the password is not remembered, and no older one may stand in for it.
        m_store->deleteSecret(account);
        qCWarning(lcCredential).noquote() << "no secret service available; the password is not remembered";
    }
}

QString AFCredentialManager::getSavedAccount() const
{
    return defaults().stringForKey(AFCredentialKeyAccount);
}

std::optional<QString> AFCredentialManager::getSavedPassword() const
{
    const QString account = getSavedAccount();
    // Tests for null, not for empty: an empty but non-null name still leads to a lookup in the
    // store.
    if (account.isNull())
        return std::nullopt;
    return m_store->readSecret(account);
}

void AFCredentialManager::clearCredentials()
{
    auto &prefs = defaults();
    // The name must be fetched before its key is removed, as it is needed below to delete the
    // secret.
    const QString account = prefs.stringForKey(AFCredentialKeyAccount);
    prefs.removeObject(AFCredentialKeyAccount);
    prefs.removeObject(AFCredentialKeyPassword);
    prefs.synchronize();
    if (!account.isNull())
        m_store->deleteSecret(account);
}

bool AFCredentialManager::hasStoredCredentials() const
{
    // Reads the actual secret on each call, so a saved name whose password could not be stored
    // gives false.
    return !getSavedAccount().isNull() && getSavedPassword().has_value();
}

void AFCredentialManager::setRememberPassword(bool remember)
{
    auto &prefs = defaults();
    prefs.setBool(remember, AFCredentialKeyRemember);
    prefs.synchronize();
    // Switching the choice off also forgets the account name and password; switching it on stores
    // nothing but the choice. clearCredentials() leaves the choice key alone, so the value just
    // written survives.
    if (!remember)
        clearCredentials();
}

bool AFCredentialManager::shouldRememberPassword() const
{
    return defaults().boolForKey(AFCredentialKeyRemember);
}
