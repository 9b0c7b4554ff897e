/*
 * Switches the main window between its content pages and the windows opened from the sidebar. The
 * transfer and social pages live inside the main window: showing one hides the other pages and the
 * top bar, builds the container if it is still null, then shows it, sets the title and clears the
 * sidebar selection. Settings and chat go through their own window controllers, created on first
 * use and kept in m_routing, so the page in the main window stays as it was.
 */
#include "mainwindow/AFMainWindowPages_p.h"

#include "mainwindow/AFMainWindowViews_p.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "settings/windows/AFSettingsWindowController.h"
#include "social/AFChatWindowController.h"
#include "transferpages/AFTransferPage.h"
#include "ui/AFSidebarNavigationButton.h"

#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

using mainwindow_detail::makePlaceholderPage;
using mainwindow_detail::pinToEdges;

namespace {
// The list holds QPointers, so a button that has been destroyed reads as null and is skipped.
void deselectAll(const QList<QPointer<AFSidebarNavigationButton>> &buttons)
{
    for (const auto &button : buttons)
        if (button)
            button->setSelected(false);
}
} // namespace

AFSettingsWindowController *AFMainWindowController::settingsWindowController()
{
    if (!m_routing.settingsWindowController)
        m_routing.settingsWindowController = new AFSettingsWindowController(this);
    return m_routing.settingsWindowController;
}

void AFMainWindowController::showPreferences()
{
    settingsWindowController()->showWindow(nullptr);
}

// Differs from showPreferences only in clearing the sidebar selection; both reach the same
// controller instance.
void AFMainWindowController::showSettingsPage()
{
    settingsWindowController()->showWindow(nullptr);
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
        placeTransferPage();
    // Tested again because placeTransferPage leaves the container null when there is no root view
    // yet; a later call then retries the placement.
    if (m_routing.transmissionPageContainer)
        m_routing.transmissionPageContainer->show();
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("Halvern - 传输"));
    deselectAll(m_shell.navigationButtons);
    // The first showing makes the window the upload manager's delegate.
    AFTransferPage &transfers = page<AFTransferPage>();
    transfers.bindUploadManagerOnFirstShowing();
    transfers.refreshUploadList();
    transfers.refreshDownloadList();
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

// Leaves helpPageContainer alone and passes the request to the help button's handler.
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
    // Returning before the page is made means nothing is left without a parent; the caller then
    // stores null.
    if (!root)
        return nullptr;
    QWidget *page = makePlaceholderPage(objectName, text, background, weight);
    page->setParent(root);
    // An explicit hide keeps Qt from showing this child along with its parent.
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

void AFMainWindowController::switchToTransferListWithDownloadTab()
{
    showTransmissionPage();
    // The block handed to runOnMain may outlive this controller, so it captures a QPointer and
    // does nothing once that reads null.
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->page<AFTransferPage>().switchTransferTabContent(1);
    });
}

void AFMainWindowController::switchToTransferListWithUploadTab()
{
    showTransmissionPage();
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        // Index 0 selects the upload tab, 1 the download tab.
        if (weakSelf)
            weakSelf->page<AFTransferPage>().switchTransferTabContent(0);
    });
}

void AFMainWindowController::placeTransferPage()
{
    if (!m_shell.layoutRootView)
        return;
    AFTransferPage &transfers = page<AFTransferPage>();
    transfers.createTransmissionPage();
    QWidget *view = transfers.view();
    view->setParent(m_shell.layoutRootView);
    view->hide();
    m_routing.transmissionPageContainer = view;
    // Runs last, once the view has its parent and is recorded in m_routing, so the layout pass can
    // find it.
    layoutRootView();
}
