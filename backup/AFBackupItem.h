#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The kinds of data the backup knows (`type` of an item).
enum AFBackupType : qint64 {
    AFBackupTypeContacts = 0,
    AFBackupTypePhotos = 1,
    AFBackupTypeWechat = 2,
    AFBackupTypeQQ = 3,
    AFBackupTypeDocuments = 4,
    AFBackupTypeMusic = 5,
    AFBackupTypeVideo = 6,
    AFBackupTypeCustom = 7,
};

// Where an item's backup stands (`status` of an item).
enum AFBackupItemStatus : qint64 {
    AFBackupItemStatusIdle = 0,
    AFBackupItemStatusBackingUp = 1,
    AFBackupItemStatusCompleted = 2,
    AFBackupItemStatusFailed = 3,
    AFBackupItemStatusPaused = 4,
};

// One kind of data the backup can back up: its title and symbol, whether the user chose it for
// the next run, how its backup goes, and the size and moment of its last completed backup.
// Records are shared by identity; the backup manager changes them on the main thread only.
class AFBackupItem {
public:
    explicit AFBackupItem(qint64 type);
    static std::shared_ptr<AFBackupItem> initWithType(qint64 type) { return std::make_shared<AFBackupItem>(type); }

    // "通讯录", "相册", … ; "未知" outside 0 to 7 (negative codes included).
    static QString titleForType(qint64 type);
    // "person.2.circle.fill", … ; "questionmark.circle" outside 0 to 7.
    static QString iconNameForType(qint64 type);

    // "--" without a size; else "%.0f B", "%.1f KB", "%.1f MB" or "%.2f GB" (1024-based; a value
    // equal to a bound takes the next unit).
    QString formattedSize() const;
    // "从未备份", or the date as "yyyy-MM-dd HH:mm" in local time.
    QString formattedLastBackupDate() const;
    // True without a last backup, or when more than 7 days (604,800 s) lie between it and `now`.
    bool needsBackup() const;
    bool needsBackup(const QDateTime &now) const;

    QString itemID() const { return m_itemID; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &iconName) { m_iconName = iconName; }
    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle) { m_subtitle = subtitle; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    qint64 status() const { return m_status; }
    void setStatus(qint64 status) { m_status = status; }
    // Bytes recorded by the last completed backup; nothing when none was recorded.
    std::optional<qint64> totalSize() const { return m_totalSize; }
    void setTotalSize(std::optional<qint64> size) { m_totalSize = size; }
    std::optional<qint64> backedUpSize() const { return m_backedUpSize; }
    void setBackedUpSize(std::optional<qint64> size) { m_backedUpSize = size; }
    // A null date when the kind was never backed up.
    QDateTime lastBackupDate() const { return m_lastBackupDate; }
    void setLastBackupDate(const QDateTime &date) { m_lastBackupDate = date; }
    double progress() const { return m_progress; }
    void setProgress(double progress) { m_progress = progress; }
    QString backupPath() const { return m_backupPath; }
    void setBackupPath(const QString &path) { m_backupPath = path; }
    QVariantMap metadata() const { return m_metadata; }
    void setMetadata(const QVariantMap &metadata) { m_metadata = metadata; }

private:
    QString m_itemID;
    QString m_title;
    QString m_iconName;
    QString m_subtitle;
    bool m_selected = false;
    qint64 m_type = 0;
    qint64 m_status = AFBackupItemStatusIdle;
    std::optional<qint64> m_totalSize;
    std::optional<qint64> m_backedUpSize;
    QDateTime m_lastBackupDate;
    double m_progress = 0.0;
    QString m_backupPath;
    QVariantMap m_metadata;
};

using AFBackupItemPtr = std::shared_ptr<AFBackupItem>;
