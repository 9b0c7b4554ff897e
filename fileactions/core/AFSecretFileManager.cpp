// The secret-space client: state, the request road, the key and token checks, hidden mode and the
// hiding of files. The diary and the credential vault live in _diary.
#include "fileactions/core/AFSecretFileManager.h"
#include "fileactions/core/AFSecretFileManager_p.h"

#include "account/AFCredentialManager.h"
#include "account/AFSecretStore.h"
#include "fileactions/core/AFFileActionsCoreSharedInstances_p.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSecretFile, "halvern.fileactions.secret")

namespace {

const QString kHiddenModeKey = QStringLiteral("AFSecretFileHiddenMode");
const QString kTokenKey = QStringLiteral("AFSecretFileToken");
const QString kTokenAccount = QStringLiteral("AFSecretFileToken");

std::shared_ptr<AFSecretStore> secretStore() { return AFCredentialManager::sharedManager()->secretStore(); }

} // namespace

// Only the call that creates the manager loads the saved state, and it does so after get() has
// returned. A directly constructed manager starts without the stored token and hidden mode until
// loadSavedState() is called.
std::shared_ptr<AFSecretFileManager> AFSecretFileManager::sharedManager()
{
    bool made = false;
    auto manager = affileactionscore::secretFileManagerInstance().get([&made] {
        made = true;
        return std::make_shared<AFSecretFileManager>();
    });
    if (made)
        manager->loadSavedState();
    return manager;
}

// Callbacks hold weak references to m_alive; they expire when the manager is destroyed, and expiry
// is the whole signal, the bool's value is not read.
AFSecretFileManager::AFSecretFileManager()
    : m_secretQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.secret.queue"))),
      m_alive(std::make_shared<bool>(true))
{
}

AFSecretFileManager::~AFSecretFileManager() = default;

void AFSecretFileManager::loadSavedState()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    m_hiddenModeEnabled = defaults.boolForKey(kHiddenModeKey);
    const auto store = secretStore();
    // A token an older build kept in the preferences moves into the secret store.
    const QString legacy = defaults.stringForKey(kTokenKey);
    if (defaults.hasKey(kTokenKey)) {
        if (!legacy.isEmpty() && !store->writeSecret(kTokenAccount, legacy))
            qCWarning(lcSecretFile).noquote() << QStringLiteral("[隐私空间] 安全令牌无法移入密钥存储");
        defaults.removeObject(kTokenKey);
        defaults.synchronize();
    }
    // A token just taken from the preferences is used directly, so this run has it even if the
    // store refused the write. It must be set before the check below, which sends it as a header.
    m_secretToken = legacy.isEmpty() ? store->readSecret(kTokenAccount).value_or(QString()) : legacy;
    if (!m_secretToken.isEmpty())
        checkSecretTokenWithCompletion(nullptr);
}

// Hidden mode goes to the preferences and the token to the secret store. An empty m_secretToken
// deletes the stored one, so calling this before loadSavedState() would lose a token kept from an
// earlier run.
void AFSecretFileManager::saveState()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(m_hiddenModeEnabled, kHiddenModeKey);
    defaults.removeObject(kTokenKey);
    defaults.synchronize();
    const auto store = secretStore();
    const bool kept = m_secretToken.isEmpty() ? store->deleteSecret(kTokenAccount) : store->writeSecret(kTokenAccount, m_secretToken);
    if (!kept)
        qCWarning(lcSecretFile).noquote() << QStringLiteral("[隐私空间] 密钥存储不可用，安全令牌未保存");
}

// Refusals made here before any request goes out share one domain and code; only the text tells
// them apart.
platform::Error AFSecretFileManager::refusal(const QString &text)
{
    return platform::Error(AFSecretFileManagerErrorDomain, AFSecretFileManagerErrorRefused, text);
}

// Runs the call on the main thread against the delegate set at the time of telling. Neither the
// manager nor the delegate is kept alive by the wait, so the call is dropped if either has gone.
void AFSecretFileManager::tellDelegate(std::function<void(AFSecretFileManagerDelegate &)> call)
{
    std::weak_ptr<AFSecretFileManagerDelegate> weakDelegate = m_delegate;
    std::weak_ptr<bool> alive = m_alive;
    platform::runOnMain([this, alive, weakDelegate, call = std::move(call)] {
        if (alive.expired())
            return;
        if (const auto delegate = weakDelegate.lock())
            call(*delegate);
    });
}

// Handlers may capture this as a raw pointer, so the reply is dropped once the manager is gone;
// the caller's completion then never runs either. Token::With adds the secret header, and only if
// a token is held.
void AFSecretFileManager::send(const QString &url, const QString &method, Token token, const std::optional<QVariantMap> &body,
                               const QString &failureText, std::function<void(const Reply &)> handler)
{
    QMap<QString, QString> headers = token == Token::With ? buildRequestHeaders() : QMap<QString, QString>();
    std::optional<QByteArray> bytes;
    if (body) {
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        bytes = QJsonDocument(QJsonObject::fromVariantMap(*body)).toJson(QJsonDocument::Compact);
    }
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->sendRequest(
        url, method, headers, bytes,
        [alive, failureText, handler = std::move(handler)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (alive.expired())
                return;
            handler(secretfile_detail::readReply(data, error, failureText));
        });
}

// ---- the security key and its token ----------------------------------------------------------

void AFSecretFileManager::verifySecurityKey(const QString &key, BoolCompletion completion)
{
    // An empty key is refused at once, leaving m_verified and the held token as they were.
    if (key.isEmpty()) {
        if (completion)
            completion(false, refusal(QStringLiteral("安全密钥不能为空")));
        return;
    }
    m_securityKey = key;
    const QVariantMap body{{QStringLiteral("security_key"), key}, {QStringLiteral("device_id"), currentDeviceIdentifier()}};
    send(AFServiceHosts::address(AFServiceHosts::Role::Passport, QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check")),
         QStringLiteral("POST"), Token::Without, body, QStringLiteral("验证失败"), [this, completion](const Reply &reply) {
             m_verified = reply.ok;
             // A transport failure reaches the completion alone; a key the server turns down also
             // goes to the delegate. In both cases the held token stays, since it is replaced only
             // on success.
             if (reply.transportFailure) {
                 if (completion)
                     completion(false, reply.error);
                 return;
             }
             if (!reply.ok) {
                 const platform::Error error = *reply.error;
                 tellDelegate([this, error](AFSecretFileManagerDelegate &d) { d.secretFileManagerDidFailVerifyWithError(this, error); });
                 if (completion)
                     completion(false, error);
                 return;
             }
             // Missing or misshapen levels turn into empty objects in Qt's JSON classes, so the
             // lookup cannot fail midway. The token has to be in place before saveState(), which
             // stores whatever m_secretToken holds.
             m_secretToken = AFReplyValue::stringValue(reply.object.value(QLatin1String("data")).toObject().value(QLatin1String("token")));
             saveState();
             tellDelegate([this](AFSecretFileManagerDelegate &d) { d.secretFileManagerDidVerifySuccess(this); });
             if (completion)
                 completion(true, std::nullopt);
         });
}

void AFSecretFileManager::checkSecretTokenWithCompletion(BoolCompletion completion)
{
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::My, QStringLiteral("/proapi/3.0/index.php?")
                                                                             + buildQueryString({{QStringLiteral("method"), QStringLiteral("check_secret_token")}}));
    send(url, QStringLiteral("GET"), Token::With, std::nullopt, QString(), [this, completion](const Reply &reply) {
        m_verified = reply.ok;
        // A transport failure says nothing about the token, so it is kept for a later check; any
        // other reply that is not ok clears it, and saveState() then deletes the stored copy too.
        if (reply.transportFailure) {
            if (completion)
                completion(false, reply.error);
            return;
        }
        if (!reply.ok) {
            m_secretToken.clear();
            saveState();
        }
        if (completion)
            completion(reply.ok, std::nullopt);
    });
}

// Hidden mode itself is left as it was. saveState() comes last because it deletes the stored token
// on seeing an empty m_secretToken.
void AFSecretFileManager::clearSecurityVerification()
{
    m_verified = false;
    m_securityKey.clear();
    m_secretToken.clear();
    m_hiddenFiles.clear();
    saveState();
}

QMap<QString, QString> AFSecretFileManager::buildRequestHeaders() const
{
    QMap<QString, QString> headers;
    if (!m_secretToken.isEmpty())
        headers.insert(QStringLiteral("X-Secret-Token"), m_secretToken);
    return headers;
}

// ---- hidden mode ------------------------------------------------------------------------------

void AFSecretFileManager::toggleHiddenMode(bool enabled, BoolCompletion completion)
{
    // m_verified is set by a key or token check, so one of them has to succeed first; the refusal
    // is immediate.
    if (!m_verified) {
        if (completion)
            completion(false, refusal(QStringLiteral("请先进行安全验证")));
        return;
    }
    send(AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/ufile/hiddenswitch")), QStringLiteral("POST"),
         Token::Without, QVariantMap{{QStringLiteral("hidden"), enabled ? 1 : 0}}, QStringLiteral("切换失败"),
         [this, enabled, completion](const Reply &reply) {
             // The flag follows the server: it changes, and is saved, only after an ok reply, so a
             // failed switch leaves the old mode in force.
             if (reply.ok) {
                 m_hiddenModeEnabled = enabled;
                 saveState();
                 tellDelegate([this, enabled](AFSecretFileManagerDelegate &d) { d.secretFileManagerDidUpdateHiddenMode(this, enabled); });
             }
             if (completion)
                 completion(reply.ok, reply.error);
         });
}

void AFSecretFileManager::fetchUserSettingsWithCompletion(MapCompletion completion)
{
    send(AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/user/setting")), QStringLiteral("GET"),
         Token::Without, std::nullopt, QStringLiteral("获取设置失败"), [completion](const Reply &reply) {
             // A failure and a reply without data both give an empty map, so callers must look at
             // the error to tell them apart.
             if (completion)
                 completion(reply.ok ? reply.object.value(QLatin1String("data")).toObject().toVariantMap() : QVariantMap(), reply.error);
         });
}

void AFSecretFileManager::checkHiddenModeStatusWithCompletion(std::function<void(bool, const platform::OptionalError &)> completion)
{
    std::weak_ptr<bool> alive = m_alive;
    fetchUserSettingsWithCompletion([this, alive, completion](const QVariantMap &data, const platform::OptionalError &error) {
        if (alive.expired())
            return;
        if (error) {
            if (completion)
                completion(false, error);
            return;
        }
        // The server's setting overwrites the local flag and is saved; unlike toggleHiddenMode()
        // this does not tell the delegate.
        m_hiddenModeEnabled = AFReplyValue::boolValue(data.value(QStringLiteral("hidden_mode")), AFReplyValue::BoolRule::FirstCharacter);
        saveState();
        if (completion)
            completion(m_hiddenModeEnabled, std::nullopt);
    });
}

// ---- hiding and showing files -----------------------------------------------------------------

void AFSecretFileManager::updateFileHiddenStatus(const QStringList &fileIDs, bool hidden, BoolCompletion completion)
{
    if (!m_verified) {
        if (completion)
            completion(false, refusal(QStringLiteral("请先进行安全验证")));
        return;
    }
    // The list becomes a JSON array: hiding 7 and 9 sends {"file_ids":["7","9"],"hidden":true}.
    const QVariantMap body{{QStringLiteral("file_ids"), fileIDs}, {QStringLiteral("hidden"), hidden}};
    send(AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/ufile/hiddenfiles")), QStringLiteral("POST"),
         Token::Without, body, QStringLiteral("操作失败"), [this, completion](const Reply &reply) {
             // The refresh is started but not waited for, so m_hiddenFiles may still be the old
             // list when completion runs; the delegate hears when the new one arrives.
             if (reply.ok)
                 fetchHiddenFilesWithCompletion(nullptr);
             if (completion)
                 completion(reply.ok, reply.error);
         });
}

void AFSecretFileManager::hideFiles(const QStringList &fileIDs, BoolCompletion completion)
{
    updateFileHiddenStatus(fileIDs, true, std::move(completion));
}

void AFSecretFileManager::showFiles(const QStringList &fileIDs, BoolCompletion completion)
{
    updateFileHiddenStatus(fileIDs, false, std::move(completion));
}

void AFSecretFileManager::batchUpdateFileHiddenStatus(const QList<QPair<QString, bool>> &changes, BoolCompletion completion)
{
    QStringList hide;
    QStringList show;
    // a hidden, b shown, c hidden gives hide = a, c and show = b: two requests, however many
    // files.
    for (const auto &change : changes)
        (change.second ? hide : show) << change.first;
    // Both halves report into one join; the last of them reports, once, on the main queue.
    struct Join {
        int pending = 0;
        platform::OptionalError error;
        BoolCompletion completion;
    };
    auto join = std::make_shared<Join>();
    // Counted before either request starts, because an unverified manager answers inside
    // hideFiles(); counting as they start would let the first half finish the join alone.
    join->pending = (hide.isEmpty() ? 0 : 1) + (show.isEmpty() ? 0 : 1);
    join->completion = std::move(completion);
    const auto finish = [join] {
        platform::runOnMain([join] {
            if (join->completion)
                join->completion(!join->error, join->error);
        });
    };
    // An empty list of changes sends nothing and reports success.
    if (join->pending == 0) {
        finish();
        return;
    }
    const BoolCompletion half = [join, finish](bool, const platform::OptionalError &error) {
        // Success needs both halves: one error is enough to fail the batch, and if both fail the
        // later one is reported. A half that succeeded is not undone.
        if (error)
            join->error = error;
        if (--join->pending == 0)
            finish();
    };
    if (!hide.isEmpty())
        hideFiles(hide, half);
    if (!show.isEmpty())
        showFiles(show, half);
}

void AFSecretFileManager::fetchHiddenFilesWithCompletion(ListCompletion completion)
{
    send(AFServiceHosts::address(AFServiceHosts::Role::Secret, QStringLiteral("/api/files/hidden")), QStringLiteral("GET"), Token::With,
         std::nullopt, QStringLiteral("获取失败"), [this, completion](const Reply &reply) {
             // On failure the earlier m_hiddenFiles is kept, though the completion gets an empty
             // list.
             if (!reply.ok) {
                 if (completion)
                     completion({}, reply.error);
                 return;
             }
             m_hiddenFiles = reply.object.value(QLatin1String("data")).toObject().value(QLatin1String("files")).toArray().toVariantList();
             // The copy ties the delegate's call to this reply, even if another fetch replaces
             // m_hiddenFiles before the main queue gets to it.
             const QVariantList files = m_hiddenFiles;
             tellDelegate([this, files](AFSecretFileManagerDelegate &d) { d.secretFileManagerDidUpdateFileList(this, files); });
             if (completion)
                 completion(files, std::nullopt);
         });
}
