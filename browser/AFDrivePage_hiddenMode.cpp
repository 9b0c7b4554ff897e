// Hidden mode from the drive page: the more menu's entry switches it, after the security key has
// been checked when entering; the state is mirrored from the service after login and on refresh.
//
// hiddenMode:  on  → switch(show 0) → store mode 0, refresh
//              off, no key → notice (立即设置 opens the site's safety settings)
//              off, key    → key window → check key → switch(show 1, token) → store mode 1, refresh
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "account/windows/AFSecurityVerifyWindowController.h"
#include "app/AFDataCenter.h"
#include "files/AFFileOperationManager.h"
#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"

#include <QDesktopServices>
#include <QLoggingCategory>

// Switches the account's hidden mode through the file operation manager and keeps the data
// center's stored key flag and mode in line with the answer. The stored mode changes after the
// service reports success, and the file list is reloaded after that. Service callbacks move to the
// main thread before they touch the store or the page, and they hold the page weakly because it
// may close while a request is running.
Q_LOGGING_CATEGORY(lcHiddenMode, "halvern.mainwindow.hiddenmode")

namespace {

const QString kDriveRootFolderID = QStringLiteral("0");

// Uses the fallback both when there is no error object and when its description is empty, so the
// alert does not come up blank.
QString errorText(const platform::OptionalError &error, const QString &fallback)
{
    return error && !error->localizedDescription.isEmpty() ? error->localizedDescription : fallback;
}

// An empty flag and "0" both mean that no key is set; any other text counts as a key.
bool hasSecurityKey(const QString &flag)
{
    return !flag.isEmpty() && flag != QLatin1String("0");
}

} // namespace

void AFDrivePage::toggleHiddenMode(QObject *) {}

void AFDrivePage::hiddenMode(QObject *)
{
    // The starting values read as mode off and no key, so a getter that left them untouched would
    // lead to the notice below.
    QString flag;
    qint64 shown = 0;
    AFDataCenter::sharedDataCenter()->getHiddenModeSetting(&flag, &shown);
    const auto manager = AFFileOperationManager::sharedManager();

    if (shown == 1) {
        // Leaving needs no key; the window stays until the answer has been applied.
        QPointer<AFDrivePage> self(this);
        // The flag travels with the callback so that it can be stored back unchanged while the
        // mode goes from 1 to 0.
        manager->switchHiddenMode(false, QString(), [self, flag](bool success, const platform::OptionalError &error) {
            platform::runOnMain([self, flag, success, error] {
                if (!self)
                    return;
                // On failure the stored mode stays 1, so choosing the menu entry again makes
                // another attempt to leave.
                if (!success) {
                    self->m_context.showErrorAlert(errorText(error, QStringLiteral("退出隐藏模式失败")));
                    return;
                }
                // Stored before the refresh, so the list reloads with the new mode already in
                // place.
                AFDataCenter::sharedDataCenter()->setHiddenModeSetting(flag, 0);
                self->refreshFileList(nullptr);
                qCInfo(lcHiddenMode).noquote() << QStringLiteral("[隐藏模式] 成功退出隐藏模式");
            });
        });
        return;
    }

    if (!hasSecurityKey(flag)) {
        platform::ui::Alert alert;
        alert.setMessageText(QStringLiteral("信息提示"));
        alert.setInformativeText(QStringLiteral("您还没有设置安全密钥\n\n安全密钥是账号Pelmar币支出、回收站、空间卡等关键操作的重要操作凭证。"));
        alert.addButtonWithTitle(QStringLiteral("立即设置"));
        alert.addButtonWithTitle(QStringLiteral("取消"));
        // The first button is 立即设置; any other answer ends here. Opening the settings page does not
        // enter hidden mode, so the user has to choose the menu entry again afterwards.
        if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
            return;
        const QUrl url = AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/setting/safe"));
        m_context.openURL(url);
        return;
    }

    bool confirmed = false;
    QString key;
    // The completion writes to local variables by reference and they are read straight after the
    // call, so it has to run before the call returns. A completion that ran later would write to
    // variables that no longer exist.
    AFSecurityVerifyWindowController::showVerifyWindowWithCompletion([&confirmed, &key](bool success, const QString &typed) {
        confirmed = success;
        key = typed;
    });
    if (!confirmed || key.isEmpty())
        return;
    // Entering holds the window weakly: a closed window still gets the setting stored.
    QPointer<AFDrivePage> weakSelf(this);
    manager->verifySecurityPassword(key, [weakSelf, manager, flag](const QString &token, const platform::OptionalError &error) {
        // An empty token counts as a failed check even without an error, since the switch below
        // needs the token. In that case the alert shows the fallback text.
        if (error || token.isEmpty()) {
            platform::runOnMain([weakSelf, error] {
                if (weakSelf)
                    weakSelf->m_context.showErrorAlert(errorText(error, QStringLiteral("安全密钥验证失败")));
            });
            return;
        }
        manager->switchHiddenMode(true, token, [weakSelf, flag](bool success, const platform::OptionalError &switchError) {
            platform::runOnMain([weakSelf, flag, success, switchError] {
                if (!success) {
                    if (weakSelf)
                        weakSelf->m_context.showErrorAlert(errorText(switchError, QStringLiteral("进入隐藏模式失败")));
                    return;
                }
                AFDataCenter::sharedDataCenter()->setHiddenModeSetting(flag, 1);
                if (!weakSelf)
                    return;
                weakSelf->refreshFileList(nullptr);
                qCInfo(lcHiddenMode).noquote() << QStringLiteral("[隐藏模式] 成功进入隐藏模式");
            });
        });
    });
}

void AFDrivePage::updateHiddenModeSetting()
{
    qCInfo(lcHiddenMode).noquote() << QStringLiteral("[隐藏模式] 更新用户隐藏模式设置");
    QPointer<AFDrivePage> weakSelf(this);
    AFFileOperationManager::sharedManager()->getUserSetting(
        [weakSelf](const QString &validType, qint64 show, const platform::OptionalError &error) {
            // A failed fetch leaves the stored setting as it was.
            if (error) {
                qCInfo(lcHiddenMode).noquote()
                    << QStringLiteral("[隐藏模式] 获取用户设置失败: %1").arg(error->localizedDescription);
                return;
            }
            platform::runOnMain([weakSelf, validType, show] {
                const auto store = AFDataCenter::sharedDataCenter();
                // The old mode has to be read before it is overwritten, or the comparison below
                // would find no change. With the mode stored as on and show arriving as 0, the two
                // sides are false and true, so the folder is reloaded; with show as 1 they agree
                // and nothing is reloaded.
                const bool wasShown = store->isHiddenModeEnabled();
                store->setHiddenModeSetting(validType, show);
                if (!weakSelf || (show == 1) == wasShown)
                    return;
                // An empty directory ID stands for the drive's root, which is loaded under the ID
                // "0".
                const QString folder = weakSelf->currentCloudDirectoryID().isEmpty() ? kDriveRootFolderID
                                                                                      : weakSelf->currentCloudDirectoryID();
                weakSelf->loadCloudDirectoryWithoutHistory(folder);
            });
        });
}
