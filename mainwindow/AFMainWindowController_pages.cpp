#include "mainwindow/AFMainWindowController.h"

#include "mainwindow/AFMainWindowViews_p.h"
#include "platform/ui/colors.h"
#include "settings/windows/AFSettingsWindowController.h"
#include "social/AFChatWindowController.h"
#include "ui/AFSidebarNavigationButton.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

using mainwindow_detail::makePlaceholderPage;
using mainwindow_detail::pinToEdges;

namespace {
void deselectAll(const QList<QPointer<AFSidebarNavigationButton>> &buttons)
{
    for (const auto &button : buttons)
        if (button)
            button->setSelected(false);
}
} // namespace

void AFMainWindowController::showSettingsPage()
{
    if (!m_routing.settingsWindowController)
        m_routing.settingsWindowController = new AFSettingsWindowController(this);
    m_routing.settingsWindowController->showWindow(nullptr);
    deselectAll(m_shell.navigationButtons);
}

void AFMainWindowController::showChatPage()
{
    if (!m_routing.chatWindowController)
        m_routing.chatWindowController = new AFChatWindowController(this);
    m_routing.chatWindowController->showChatWindow();
    deselectAll(m_shell.navigationButtons);
}

void AFMainWindowController::showTransmissionPage()
{
    hideAllNavigationPages();
    setTopNavigationBarVisible(false);
    if (!m_routing.transmissionPageContainer)
        createTransmissionPage();
    if (m_routing.transmissionPageContainer)
        m_routing.transmissionPageContainer->show();
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("Halvern - 传输"));
    deselectAll(m_shell.navigationButtons);
    // The upload manager's delegate and list come with the upload manager.
    refreshUploadList();
    refreshDownloadList();
}

void AFMainWindowController::showSocialWebPage()
{
    hideAllNavigationPages();
    setTopNavigationBarVisible(false);
    if (!m_routing.socialPageContainer)
        createSocialWebPage();
    if (m_routing.socialPageContainer)
        m_routing.socialPageContainer->show();
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("Halvern - 社交"));
    deselectAll(m_shell.navigationButtons);
}

void AFMainWindowController::showHelpPage()
{
    qCInfo(lcMainWindow).noquote() << QStringLiteral("showHelpPage被调用 - 重定向到新的帮助窗口");
    helpButtonClicked(nullptr);
}

namespace {
// A page over the whole window right of the sidebar, hidden; the root view's layout places it.
QWidget *rootPage(QWidget *root, const QString &objectName, const QString &text, const QColor &background,
                  QFont::Weight weight)
{
    if (!root)
        return nullptr;
    QWidget *page = makePlaceholderPage(objectName, text, background, weight);
    page->setParent(root);
    page->hide();
    return page;
}
} // namespace

void AFMainWindowController::createHelpPage()
{
    m_routing.helpPageContainer = rootPage(m_shell.layoutRootView, QStringLiteral("helpPageContainer"),
                                           QStringLiteral("帮助功能正在开发中"), platform::ui::controlBackgroundColor(), QFont::Medium);
    layoutRootView();
}

void AFMainWindowController::createLifePage()
{
    m_routing.lifePageContainer = rootPage(m_shell.layoutRootView, QStringLiteral("lifePageContainer"),
                                           QStringLiteral("生活 功能正在开发中..."), platform::ui::windowBackgroundColor(), QFont::Normal);
    layoutRootView();
}

void AFMainWindowController::createSocialWebPage()
{
    if (m_routing.socialPageContainer)
        return;
    m_routing.socialPageContainer = rootPage(m_shell.layoutRootView, QStringLiteral("socialPageContainer"),
                                             QStringLiteral("社交 功能正在开发中..."), platform::ui::windowBackgroundColor(), QFont::Normal);
    layoutRootView();
}

namespace {
// The hosted web modules of the top bar, until their pages are built: a placeholder over the
// content area.
QWidget *webModulePlaceholder(QWidget *contentArea, const QString &objectName, const QString &title)
{
    if (!contentArea)
        return nullptr;
    QWidget *page = makePlaceholderPage(objectName, QStringLiteral("%1 功能正在开发中...").arg(title),
                                        platform::ui::windowBackgroundColor(), QFont::Normal);
    pinToEdges(page, contentArea);
    page->hide();
    return page;
}
} // namespace

void AFMainWindowController::createBackupPage()
{
    m_routing.backupPageContainer = webModulePlaceholder(m_shell.contentArea, QStringLiteral("backupPageContainer"), QStringLiteral("备份"));
}

void AFMainWindowController::createSecretPage()
{
    m_routing.secretPageContainer = webModulePlaceholder(m_shell.contentArea, QStringLiteral("secretPageContainer"), QStringLiteral("密档"));
}

void AFMainWindowController::createNotesPage()
{
    m_routing.notesPageContainer = webModulePlaceholder(m_shell.contentArea, QStringLiteral("notesPageContainer"), QStringLiteral("记事"));
}

// Pages of the drive area that later work builds; each shows its function's placeholder.
void AFMainWindowController::showRecentFilesPage() { showBlankPageForFunction(QStringLiteral("最近操作")); }
void AFMainWindowController::showRecentTransfersPage() { showBlankPageForFunction(QStringLiteral("近期传输")); }
void AFMainWindowController::showShareLinkPage() { showBlankPageForFunction(QStringLiteral("链接分享")); }
void AFMainWindowController::showFamilyShareWindow() { showBlankPageForFunction(QStringLiteral("家庭共享")); }
void AFMainWindowController::showRecycleBinPage() { showBlankPageForFunction(QStringLiteral("回收站")); }
void AFMainWindowController::showMyWatchPage() { showBlankPageForFunction(QStringLiteral("我看")); }
void AFMainWindowController::showMyListenPage() { showBlankPageForFunction(QStringLiteral("我听")); }
