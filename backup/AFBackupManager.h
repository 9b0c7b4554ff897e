#pragma once

#include "backup/AFBackupAPI.h"
#include "backup/AFBackupItem.h"
#include "platform/error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DispatchQueue;
class DispatchTimer;
struct VCardContact;
} // namespace platform

class AFBackupManager;

// "AFBackupManager": code -1 for a refused permission, an unreadable import file and a start
// refused while a run goes on.
inline const QString AFBackupManagerErrorDomain = QStringLiteral("AFBackupManager");
enum AFBackupManagerErrorCode : int {
    AFBackupManagerErrorFailed = -1,
};

// What the manager reports, always on the main queue. Every message is optional.
class AFBackupManagerDelegate {
public:
    virtual ~AFBackupManagerDelegate() = default;
    virtual void backupManagerDidUpdateProgress(AFBackupManager &, double /*progress*/, const AFBackupItemPtr &) {}
    virtual void backupManagerDidCompleteBackupForItem(AFBackupManager &, const AFBackupItemPtr &) {}
    virtual void backupManagerDidFailBackupForItem(AFBackupManager &, const AFBackupItemPtr &, const platform::OptionalError &) {}
    virtual void backupManagerDidCompleteAllBackups(AFBackupManager &) {}
};

// The backup engine: one item per kind (contacts, photos, WeChat, QQ, documents, music, video),
// runs over the selected ones one after another, automatic runs on a timer, the date and size of
// each kind's last backup in the preferences, and a few operations of the backup service.
//
// Contacts are really sent: the address book's contacts, one "add" request each, all at once.
// Photos need the Pictures folder to be readable; then they, and every other kind, run a
// simulated backup of 11 steps (0.0 … 1.0) one interval apart that records a random size.
//
// A run:  startBackupWithItems → processNextBackupItem → performBackupForItem (backup queue)
//           contacts: 0.1 access → 0.3 read the folder → 0.5 records → 0.7 send (main) → answers
//           photos:   0.1 access → simulated steps (global queue, one interval apart)
//         → completeBackupForItem | failBackupForItem (main) → delegate → processNextBackupItem
//
// Threads: call it on the main thread. Items, the queue, the flags and the counters change on
// the main thread only; the routines off it post their steps there. Each start of an item's
// routine is an attempt: pausing or cancelling ends the attempt, and what an ended attempt posts
// afterwards is dropped (a simulated backup checks the flags atomically between its steps). Once
// a contacts backup has sent its requests, it counts their answers to the end whatever happens.
//
// Resuming runs the interrupted item again from its start, at the head of the queue; an item
// whose backup finished during the pause keeps its outcome, and one whose requests are still out
// waits for their answers.
class AFBackupManager : public std::enable_shared_from_this<AFBackupManager> {
public:
    struct Options {
        // Between two steps of a simulated backup.
        std::chrono::milliseconds simulatedStepInterval{500};
        // The computer's name for backupFolder; empty: the system's (AFDeviceIdentity::hostName).
        std::function<QString()> computerName;
    };

    using BoolCompletion = AFBackupAPI::BoolCompletion;
    using ImportCompletion = AFBackupAPI::ImportCompletion;
    using ListCompletion = AFBackupAPI::ListCompletion;
    using DictionaryCompletion = AFBackupAPI::DictionaryCompletion;
    using HistoryCompletion = std::function<void(const QVariantList &history, const platform::OptionalError &error)>;

    static std::shared_ptr<AFBackupManager> sharedManager();
    // A manager of its own (the shared one uses the default options), its items made and their
    // last backups loaded.
    static std::shared_ptr<AFBackupManager> create();
    static std::shared_ptr<AFBackupManager> create(Options options);

    explicit AFBackupManager(Options options);
    ~AFBackupManager();
    AFBackupManager(const AFBackupManager &) = delete;
    AFBackupManager &operator=(const AFBackupManager &) = delete;

    void setDelegate(std::weak_ptr<AFBackupManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AFBackupManagerDelegate> delegate() const { return m_delegate.lock(); }

    // ---- run control -------------------------------------------------------------------------
    // The managed items (the same records), types 0 to 6 in order.
    QList<AFBackupItemPtr> fetchBackupItems() const { return m_backupItems; }
    QList<AFBackupItemPtr> backupItems() const { return m_backupItems; }
    // Starts a run over the selected items of the list, in list order. False when nothing
    // started: a run goes on ("备份正在进行中"), or no item is selected ("没有选中任何备份项").
    bool startBackupWithItems(const QList<AFBackupItemPtr> &items);
    void pauseBackup();
    void resumeBackup();
    void cancelBackup();
    bool isBackingUp() const { return m_isBackingUp.load(); }
    bool isPaused() const { return m_isPaused.load(); }
    // The item started last; kept after the run ends.
    AFBackupItemPtr currentBackupItem() const { return m_currentBackupItem; }
    // The items of the run not started yet.
    QList<AFBackupItemPtr> activeBackupQueue() const { return m_activeBackupQueue; }
    // The current item's progress over (waiting items + 1); 0 without a current item.
    double overallProgress() const;

    // ---- automatic backup --------------------------------------------------------------------
    void setAutoBackupEnabled(bool enabled);
    bool isAutoBackupEnabled() const;
    void setAutoBackupInterval(double seconds);
    // Seconds; 86,400 when nothing usable is stored.
    double autoBackupInterval() const;
    void startAutoBackupTimer();
    void stopAutoBackupTimer();
    bool isAutoBackupTimerScheduled() const { return m_autoBackupTimer != nullptr; }
    // Starts a run over the managed items that need a backup (none within the last 7 days).
    void performAutoBackup();

    // ---- status ------------------------------------------------------------------------------
    qint64 statusForBackupType(qint64 type) const;
    QDateTime lastBackupDateForType(qint64 type) const;
    // The item's size (nothing when it has none); 0 when no managed item has the type.
    std::optional<qint64> backupSizeForType(qint64 type) const;
    // `AFBackupStatus`: {"backup_<type>": {"lastBackupDate" (when there is one), "totalSize"
    // (0 without one), "status"}} for every managed item.
    void saveBackupStatus();
    // Dates and sizes from `AFBackupStatus` (never the status: items start idle).
    void loadBackupStatus();
    // The older "backup_history_<type>" record: "lastDate" and "size".
    void loadHistoryForItem(const AFBackupItemPtr &item);
    // At once: {"type", "title", "date", "size"} for every managed item with a last backup.
    void fetchBackupHistoryWithCompletion(const HistoryCompletion &completion) const;

    // ---- one kind at once --------------------------------------------------------------------
    // A new item of the kind (not a managed one), run alone. YES once the run started; NO with
    // "备份正在进行中" (AFBackupManager, -1) when another run goes on. The outcome of the backup
    // itself reaches the delegate.
    void backupContactsWithCompletion(const BoolCompletion &completion);
    void backupPhotosWithCompletion(const BoolCompletion &completion);
    void backupWechatFilesWithCompletion(const BoolCompletion &completion);

    // ---- service operations ------------------------------------------------------------------
    // The service's contact book in `format` ("vcf" when empty), written to `path` atomically.
    void exportContactsToFile(const QString &path, const QString &format, const BoolCompletion &completion);
    // The file sent to the contact book, its extension (lower case) as the format.
    void importContactsFromFile(const QString &path, const ImportCompletion &completion);
    void fetchPhotoAlbumsWithCompletion(const ListCompletion &completion);
    void fetchWechatBackupStatisticsWithCompletion(const DictionaryCompletion &completion);
    void fetchBackupDevicesWithCompletion(const ListCompletion &completion);
    // Records a backup of the folder: {"path", "device_id", "timestamp"}.
    void backupFolder(const QString &path, const BoolCompletion &completion);

    // The computer's name with every space as "_"; "macOS" for an empty name.
    static QString deviceIdentifierForComputerName(const QString &name);
    // What the contacts backup sends for one contact: {"name": {"first", "last"} (each when not
    // empty), "property": {"tel": [{"label", "value"}…], "email": […]}}.
    static QVariantMap contactRecord(const platform::VCardContact &contact);

private:
    struct UploadBatch;

    void initializeBackupItems();
    void processNextBackupItem();
    void performBackupForItem(const AFBackupItemPtr &item, quint64 attempt);
    void backupAddressBookForItem(const AFBackupItemPtr &item, quint64 attempt);
    void performAddressBookBackup(const AFBackupItemPtr &item, quint64 attempt);
    void sendContactRecords(const AFBackupItemPtr &item, const QVariantList &records);
    void finishUploadBatch(const std::shared_ptr<UploadBatch> &batch);
    void backupPhotosForItem(const AFBackupItemPtr &item, quint64 attempt);
    void performPhotoBackup(const AFBackupItemPtr &item, quint64 attempt);
    void simulateBackupForItem(const AFBackupItemPtr &item, quint64 attempt);
    void simulateStep(const AFBackupItemPtr &item, quint64 attempt, int step);

    // From any thread: the step reaches the main queue, and is dropped there when its attempt
    // has ended.
    void updateProgress(double progress, const AFBackupItemPtr &item, quint64 attempt);
    void completeBackupForItem(const AFBackupItemPtr &item, quint64 attempt);
    void failBackupForItem(const AFBackupItemPtr &item, const platform::OptionalError &error, quint64 attempt);
    // On the main queue.
    void applyProgress(double progress, const AFBackupItemPtr &item);
    void applyCompletion(const AFBackupItemPtr &item, bool moveOn);
    void applyFailure(const AFBackupItemPtr &item, const platform::OptionalError &error, bool moveOn);
    bool isCurrentAttempt(quint64 attempt) const { return m_attempt.load() == attempt; }
    void endAttempt();
    void startSingleKind(qint64 type, const BoolCompletion &completion);
    void postToMain(std::function<void(AFBackupManager &)> work);
    QString computerName() const;

    Options m_options;
    std::weak_ptr<AFBackupManagerDelegate> m_delegate;
    QList<AFBackupItemPtr> m_backupItems;
    QList<AFBackupItemPtr> m_activeBackupQueue;
    QList<AFBackupItemPtr> m_runItems;   // every item of the current run
    AFBackupItemPtr m_currentBackupItem;
    std::shared_ptr<platform::DispatchQueue> m_backupQueue;
    std::shared_ptr<platform::DispatchTimer> m_autoBackupTimer;

    // Written on the main thread; read by the routines off it.
    std::atomic<bool> m_isPaused{false};
    std::atomic<bool> m_isBackingUp{false};
    std::atomic<quint64> m_attempt{0};

    // Main thread only.
    quint64 m_runGeneration = 0;
    enum class Routine { None, Running, Interrupted, Sent, Finished };
    Routine m_currentRoutine = Routine::None;
};
