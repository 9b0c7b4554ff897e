#pragma once

#include "backup/AFBackupItem.h"

#include <QList>

#include <memory>

class AFBackupManager;
class AFBackupManagerDelegate;

// What the backup window asks of the backup manager, so that a test can stand in for it. The
// delegate messages are the manager's own (AFBackupManagerDelegate).
class AFBackupManaging {
public:
    virtual ~AFBackupManaging() = default;

    virtual void setDelegate(std::weak_ptr<AFBackupManagerDelegate> delegate) = 0;
    virtual QList<AFBackupItemPtr> fetchBackupItems() const = 0;
    virtual bool startBackupWithItems(const QList<AFBackupItemPtr> &items) = 0;
    virtual bool isBackingUp() const = 0;
    virtual void cancelBackup() = 0;

    // The shared manager.
    static std::shared_ptr<AFBackupManaging> shared();
    // A given manager (tests run their own).
    static std::shared_ptr<AFBackupManaging> forManager(std::shared_ptr<AFBackupManager> manager);
};
