/*
 * Puts a thin adapter in front of a backup manager: every call is passed on unchanged, and the
 * adapter keeps nothing but the shared pointer that holds the manager alive.
 */
#include "backup/windows/AFBackupManaging.h"

#include "backup/AFBackupManager.h"

namespace {

class ManagerAdapter final : public AFBackupManaging {
public:
    // `manager` must not be null, since the methods dereference it unchecked.
    explicit ManagerAdapter(std::shared_ptr<AFBackupManager> manager) : m_manager(std::move(manager)) {}

    void setDelegate(std::weak_ptr<AFBackupManagerDelegate> delegate) override { m_manager->setDelegate(std::move(delegate)); }
    QList<AFBackupItemPtr> fetchBackupItems() const override { return m_manager->fetchBackupItems(); }
    bool startBackupWithItems(const QList<AFBackupItemPtr> &items) override { return m_manager->startBackupWithItems(items); }
    bool isBackingUp() const override { return m_manager->isBackingUp(); }
    void cancelBackup() override { m_manager->cancelBackup(); }

private:
    std::shared_ptr<AFBackupManager> m_manager;
};

} // namespace

// Each call makes a new adapter; the delegate and the running backup belong to the manager behind
// it.
std::shared_ptr<AFBackupManaging> AFBackupManaging::shared() { return forManager(AFBackupManager::sharedManager()); }

std::shared_ptr<AFBackupManaging> AFBackupManaging::forManager(std::shared_ptr<AFBackupManager> manager)
{
    return std::make_shared<ManagerAdapter>(std::move(manager));
}
