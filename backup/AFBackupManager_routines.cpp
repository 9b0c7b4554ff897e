// The backup manager's routines per kind: the address book (really sent), the photo library
// (after its permission) and the simulated backup of the other kinds.
#include "backup/AFBackupManager.h"

#include "platform/contacts_store.h"
#include "platform/dispatch.h"
#include "platform/privacy_access.h"

#include <QRandomGenerator>

namespace {

// The steps run from 0 to this value inclusive, so a simulated backup reports progress eleven
// times and completes on step 11.
constexpr int kSimulatedSteps = 10; // 0.0, 0.1, … 1.0
constexpr quint32 kSimulatedSizeLimit = 104857600; // sizes below 100 MiB
// The recorded size is an estimate, not a measurement: 250 contacts count as 256000 bytes.
constexpr qint64 kBytesPerContact = 1024;

platform::Error permissionError(const QString &text)
{
    return platform::Error(AFBackupManagerErrorDomain, AFBackupManagerErrorFailed, text);
}

} // namespace

// The requests of one contacts backup and their answers so far (main thread only).
struct AFBackupManager::UploadBatch {
    AFBackupItemPtr item;
    // The manager's run number when the records were sent. Answers can come back after another run
    // has started, and comparing the two numbers tells the cases apart.
    quint64 runGeneration = 0;
    qint64 total = 0;
    // Counts failed requests as well as successful ones, so it reaches the total even when some
    // records were refused.
    qint64 answered = 0;
    platform::OptionalError firstError;
};

// An empty name part is left out rather than written as an empty string, so a contact without
// names gets an empty "name" map. "tel" and "email" are present in each record, as empty lists if
// there is nothing to put in them.
QVariantMap AFBackupManager::contactRecord(const platform::VCardContact &contact)
{
    QVariantMap name;
    if (!contact.givenName.isEmpty())
        name.insert(QStringLiteral("first"), contact.givenName);
    if (!contact.familyName.isEmpty())
        name.insert(QStringLiteral("last"), contact.familyName);
    // A list of label and value pairs, not a map keyed by label, so two numbers with the same
    // label both survive.
    const auto labelled = [](const QList<platform::LabeledValue> &values) {
        QVariantList list;
        for (const platform::LabeledValue &v : values)
            list << QVariantMap{{QStringLiteral("label"), platform::ContactStore::localizedStringForLabel(v.label)},
                                {QStringLiteral("value"), v.value}};
        return list;
    };
    return {{QStringLiteral("name"), name},
            {QStringLiteral("property"), QVariantMap{{QStringLiteral("tel"), labelled(contact.phoneNumbers)},
                                                     {QStringLiteral("email"), labelled(contact.emailAddresses)}}}};
}

// ---- contacts --------------------------------------------------------------------------------

void AFBackupManager::backupAddressBookForItem(const AFBackupItemPtr &item, quint64 attempt)
{
    updateProgress(0.1, item, attempt);
    switch (platform::ContactStore::authorizationStatusForContacts()) {
    case platform::AuthorizationStatus::Authorized:
        return performAddressBookBackup(item, attempt);
    case platform::AuthorizationStatus::NotDetermined:
        // The answer to the permission request continues with the same attempt number, so the
        // later steps can still tell whether this attempt is the current one.
        return platform::ContactStore::requestAccessForContacts(
            [this, item, attempt](bool granted, const platform::OptionalError &error) {
                if (granted)
                    performAddressBookBackup(item, attempt);
                else
                    failBackupForItem(item, error, attempt);
            });
    // Neither state leads to a new request for access; both leave the switch and fail below with
    // the permission error.
    case platform::AuthorizationStatus::Restricted:
    case platform::AuthorizationStatus::Denied:
        break;
    }
    failBackupForItem(item, permissionError(QStringLiteral("通讯录访问权限被拒绝")), attempt);
}

void AFBackupManager::performAddressBookBackup(const AFBackupItemPtr &item, quint64 attempt)
{
    updateProgress(0.3, item, attempt);
    platform::OptionalError error;
    const std::optional<QList<platform::VCardContact>> contacts = platform::ContactStore::unifiedContacts(&error);
    // Only a missing list is a failure. An empty address book goes on and is completed by
    // sendContactRecords.
    if (!contacts)
        return failBackupForItem(item, error, attempt);
    updateProgress(0.5, item, attempt);
    QVariantList records;
    records.reserve(contacts->size());
    for (const platform::VCardContact &contact : *contacts)
        records << contactRecord(contact);
    updateProgress(0.7, item, attempt);
    postToMain([item, attempt, records = std::move(records)](AFBackupManager &self) {
        // A pause or cancel before this point stops the backup before anything was sent.
        if (self.isCurrentAttempt(attempt))
            self.sendContactRecords(item, records);
    });
}

// Sends one request per record without waiting for the earlier answers. From here on the attempt
// number no longer counts: the answers are judged by the run generation kept in the batch.
void AFBackupManager::sendContactRecords(const AFBackupItemPtr &item, const QVariantList &records)
{
    if (records.isEmpty()) // nothing to send: the last backup's date and size stay
        return applyCompletion(item, true);
    // Marked before the loop, so the manager already knows that requests are out when the first
    // answer arrives.
    if (item == m_currentBackupItem)
        m_currentRoutine = Routine::Sent;
    auto batch = std::make_shared<UploadBatch>();
    batch->item = item;
    batch->runGeneration = m_runGeneration;
    // Fixed before the first request; a total that grew inside the loop could match the answers
    // too early and finish the batch before its time.
    batch->total = records.size();
    // Pending requests do not keep the manager alive; an answer that arrives after it is gone is
    // dropped.
    std::weak_ptr<AFBackupManager> weak = weak_from_this();
    for (const QVariant &record : records) {
        AFBackupAPI::updateContactsWithAction(
            QStringLiteral("add"), record, QString(), QString(), [weak, batch](bool, const platform::OptionalError &error) {
                auto self = weak.lock();
                if (!self)
                    return;
                ++batch->answered;
                if (error && !batch->firstError)
                    batch->firstError = error;
                // A newer run that has taken the item in owns its progress.
                const bool owned = batch->runGeneration == self->m_runGeneration || !self->m_isBackingUp.load()
                                   || !self->m_runItems.contains(batch->item);
                // With 4 records the first answer moves progress to 0.775 and the fourth to 1.0.
                if (owned)
                    self->applyProgress(0.7 + 0.3 * double(batch->answered) / double(batch->total), batch->item);
                if (batch->answered == batch->total)
                    self->finishUploadBatch(batch);
            });
    }
}

// Settles the item once the last answer is in. The result goes through applyCompletion or
// applyFailure unless a newer run has the item in hand, because that run reports its state.
void AFBackupManager::finishUploadBatch(const std::shared_ptr<UploadBatch> &batch)
{
    const AFBackupItemPtr &item = batch->item;
    const bool sameRun = batch->runGeneration == m_runGeneration && item == m_currentBackupItem;
    const bool takenByNewerRun = !sameRun && m_isBackingUp.load() && m_runItems.contains(item);
    // One failed record fails the whole batch, and the item keeps its previous date and size. If a
    // newer run holds the item, the error is dropped so that it does not disturb that run.
    if (batch->firstError) {
        if (!takenByNewerRun)
            applyFailure(item, batch->firstError, sameRun);
        return;
    }
    // Date and size must be set before the status is saved, since saving reads them from the
    // items.
    item->setLastBackupDate(QDateTime::currentDateTimeUtc());
    item->setTotalSize(batch->total * kBytesPerContact);
    if (takenByNewerRun) // record what was achieved; the newer run reports the item itself
        return saveBackupStatus();
    applyCompletion(item, sameRun);
}

// ---- photos ----------------------------------------------------------------------------------

void AFBackupManager::backupPhotosForItem(const AFBackupItemPtr &item, quint64 attempt)
{
    updateProgress(0.1, item, attempt);
    // Any status other than Authorized ends the attempt as a failure.
    platform::PhotoLibrary::requestAuthorization([this, item, attempt](platform::AuthorizationStatus status) {
        if (status == platform::AuthorizationStatus::Authorized)
            performPhotoBackup(item, attempt);
        else
            failBackupForItem(item, permissionError(QStringLiteral("相册访问权限被拒绝")), attempt);
    });
}

void AFBackupManager::performPhotoBackup(const AFBackupItemPtr &item, quint64 attempt) { simulateBackupForItem(item, attempt); }

// ---- simulated kinds -------------------------------------------------------------------------

void AFBackupManager::simulateBackupForItem(const AFBackupItemPtr &item, quint64 attempt)
{
    std::weak_ptr<AFBackupManager> weak = weak_from_this();
    platform::DispatchQueue::global()->async([weak, item, attempt] {
        if (auto self = weak.lock())
            self->simulateStep(item, attempt, 0);
    });
}

// One link of a chain: each call reports its progress and schedules the next. It runs on the
// global queue, so changes to the item are posted to the main thread.
void AFBackupManager::simulateStep(const AFBackupItemPtr &item, quint64 attempt, int step)
{
    // Returning without scheduling ends the chain, so a pause, a cancel or a newer attempt stops
    // it at the next step.
    if (m_isPaused.load() || !m_isBackingUp.load() || !isCurrentAttempt(attempt))
        return;
    if (step > kSimulatedSteps) {
        // The upper bound is exclusive: the result lies between 0 and 104857599.
        const qint64 size = QRandomGenerator::global()->bounded(kSimulatedSizeLimit);
        postToMain([item, attempt, size](AFBackupManager &self) {
            // Checked again because the attempt may have been replaced between the post and this
            // moment.
            if (!self.isCurrentAttempt(attempt))
                return;
            item->setLastBackupDate(QDateTime::currentDateTimeUtc());
            item->setTotalSize(size);
            self.applyCompletion(item, true);
        });
        return;
    }
    // The cast keeps the fraction: step 3 gives 0.3, where integer division would give 0.
    updateProgress(double(step) / kSimulatedSteps, item, attempt);
    std::weak_ptr<AFBackupManager> weak = weak_from_this();
    platform::DispatchQueue::global()->after(m_options.simulatedStepInterval, [weak, item, attempt, step] {
        if (auto self = weak.lock())
            self->simulateStep(item, attempt, step + 1);
    });
}
