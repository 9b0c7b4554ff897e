// The backup window's run: starting and cancelling, the manager's messages, and placing the
// window beside a rectangle.
#include "backup/windows/AFBackupWindowController.h"

#include "backup/windows/AFBackupWindowController_p.h"
#include "backup/windows/AFBackupWindowRules.h"
#include "backup/windows/AFBackupWindowViews_p.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "platform/ui/table_view.h"
#include "ui/AFMainQueueScheduler.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

using namespace platform::ui;

namespace {

// A modal warning with one "确定".
void showWarning(const QString &message, const QString &informative)
{
    // The caller's next lines wait until the warning has been answered.
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

} // namespace

void AFBackupWindowController::startSelectedBackup() { startBackupAction(); }

// The ticks decide whether a run may start and supply the number in the status text; the manager
// is given the chosen item alone. Without a tick the warning appears and nothing has been changed
// yet.
void AFBackupWindowController::startBackupAction()
{
    if (!m_selectedBackupItem)
        return;
    const QString title = m_selectedBackupItem->title();
    if (m_selectedContentIndexes.isEmpty()) {
        showWarning(QStringLiteral("请选择要备份的内容"), AFBackupWindowRules::noSelectionInformativeText(title));
        return;
    }
    // The controls, the flag and the first text are set before the manager starts. Its messages
    // are queued, so the first progress text replaces the starting text and not the other way
    // round.
    setBackingUpControls(true);
    // An earlier run may have left this set, and its failure must not colour the end of this one.
    m_runHadFailure = false;
    m_statusLabel->setText(AFBackupWindowRules::startingStatusText(m_selectedContentIndexes.size(), title));

    m_selectedBackupItem->setSelected(true);
    m_backupManager->startBackupWithItems({m_selectedBackupItem});
    // The delegate is held weakly; one that no longer exists is skipped.
    if (const auto delegate = m_delegate.lock())
        delegate->backupWindowControllerDidStartBackup(*this);
}

// Serves two purposes by the manager's state: with no run going it closes the window, which merely
// hides it, and during a run it asks before stopping.
void AFBackupWindowController::cancelAction()
{
    if (!m_backupManager->isBackingUp()) {
        m_backupWindow->close();
        return;
    }
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("确定要取消备份吗？"));
    alert.setInformativeText(QStringLiteral("正在进行的备份将被中断"));
    alert.addButtonWithTitle(QStringLiteral("继续备份"));
    alert.addButtonWithTitle(QStringLiteral("取消备份"));
    // The result goes by the order in which the buttons were added, so the second one, "取消备份",
    // confirms. Any other answer lets the run go on. Swapping the two addButtonWithTitle calls
    // would reverse the meaning.
    if (alert.runModal() != AlertSecondButtonReturn)
        return;
    m_backupManager->cancelBackup();
    resetUIAfterBackup();
    if (const auto delegate = m_delegate.lock())
        delegate->backupWindowControllerDidCancelBackup(*this);
}

// The cancel button is left out on purpose of the switch here: it stays usable during a run, as
// the way to stop it. The table is enabled or disabled before the reload, because rowCell reads
// that state for each checkbox.
void AFBackupWindowController::setBackingUpControls(bool backingUp)
{
    m_startBackupButton->setEnabled(!backingUp);
    m_selectAllButton->setEnabled(!backingUp);
    m_contentTableView->setEnabled(!backingUp);
    m_typeCollectionView->setSelectable(!backingUp);
    m_progressIndicator->setVisible(backingUp);
    m_statusLabel->setVisible(backingUp);
    reloadContent(); // the rows' checkboxes follow the table
}

void AFBackupWindowController::resetUIAfterBackup()
{
    setBackingUpControls(false);
    // Back to empty, so the next run does not show the old bar when it becomes visible.
    m_progressIndicator->setValue(0);
}

void AFBackupWindowController::backupManagerDidUpdateProgress(double progress, const AFBackupItemPtr &item)
{
    // Values outside 0 to 1 are pulled to the nearer end, then rounded to a step: 0.4567 gives
    // 457, and 1.3 gives 1000.
    m_progressIndicator->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * kProgressSteps)));
    m_statusLabel->setText(AFBackupWindowRules::progressStatusText(item->title(), progress));
}

void AFBackupWindowController::backupManagerDidCompleteBackupForItem(const AFBackupItemPtr &item)
{
    m_statusLabel->setText(AFBackupWindowRules::completedStatusText(item->title()));
}

void AFBackupWindowController::backupManagerDidFailBackupForItem(const AFBackupItemPtr &item, const QString &description)
{
    // Set before the warning, which waits for its answer, so an end message handled in the
    // meantime would already find the failure noted. The flag then holds until the next start.
    m_runHadFailure = true;
    showWarning(AFBackupWindowRules::failureMessageText(item->title()), description);
}

void AFBackupWindowController::backupManagerDidCompleteAllBackups()
{
    // A run whose item failed ends as failed: the bar stays where the item stopped.
    if (!m_runHadFailure)
        m_progressIndicator->setValue(kProgressSteps);
    m_statusLabel->setText(AFBackupWindowRules::allCompletedStatusText(m_runHadFailure));
    const QPointer<AFBackupWindowController> self = this;
    // The outcome stays readable for two seconds, since the reset hides both the bar and the text.
    // Until then the start button and the rows remain disabled, and the delegate hears of the end
    // after the reset. The controller may be deleted during the wait, hence the weak pointer.
    AFMainQueueScheduler::after(std::chrono::seconds(2), [self] {
        if (!self)
            return;
        self->resetUIAfterBackup();
        if (const auto delegate = self->m_delegate.lock())
            delegate->backupWindowControllerDidCompleteBackup(*self);
    });
}

// The rectangle is turned from window into screen coordinates before the placing rule sees it, so
// that it shares one system with the screen's visible frame. No view, or a window that is not
// showing, gives no origin.
std::optional<AFBackupWindowRules::Origin> AFBackupWindowController::originBesideRect(const Rect &rect, QWidget *view) const
{
    QWidget *window = view ? view->window() : nullptr;
    if (!window || !window->isVisible())
        return std::nullopt;
    return AFBackupWindowRules::windowOriginBesideRect(convertRectToScreen(window, rect),
                                                       QSizeF(m_backupWindow->width(), m_backupWindow->height()),
                                                       visibleFrameOfScreen(window));
}

void AFBackupWindowController::showBackupWindowRelativeToRect(const Rect &rect, QWidget *view)
{
    // The window is moved before it is shown, so it appears in its place and does not jump there.
    if (const auto origin = originBesideRect(rect, view)) {
        setFrameOrigin(m_backupWindow, origin->x, origin->y);
    } else {
        // A view in no window on screen gives no place to stand beside: the window goes to the
        // middle of the main screen.
        centerWindow(m_backupWindow);
    }
    showBackupWindow();
}
