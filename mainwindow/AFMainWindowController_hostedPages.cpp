// The hosted pages' places in the window: the service's web pages (built by AFHostedWebPages), the
// native social page and the new-feature placeholder.
#include "mainwindow/AFMainWindowPages_p.h"

#include "mainwindow/AFHostedPageLayout.h"
#include "mainwindow/AFHostedWebPages.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "social/AFSocialMainViewController.h"

using mainwindow_detail::makePlaceholderPage;
using mainwindow_detail::pinToEdges;

// Builds one web page, records its root in the routing state, and places it hidden in one of two
// parents. The routes show it later.
void AFMainWindowController::createHostedPage(AFHostedPage which)
{
    // A pointer to member picks the routing slot for the page, so the code after the switch is the
    // same for each kind.
    QPointer<QWidget> AFRoutingState::*container = nullptr;
    switch (which) {
    case AFHostedPage::Album:
        container = &AFRoutingState::backupPageContainer;
        break;
    case AFHostedPage::Credentials:
        container = &AFRoutingState::secretPageContainer;
        break;
    case AFHostedPage::Notes:
        container = &AFRoutingState::notesPageContainer;
        break;
    case AFHostedPage::LifeVIP:
        container = &AFRoutingState::lifePageContainer;
        break;
    case AFHostedPage::SocialWeb:
        container = &AFRoutingState::socialPageContainer;
        break;
    }
    AFHostedWebPages &web = page<AFHostedWebPages>();
    // The social web page is built anew at every call; an earlier one stays in the window, hidden.
    QWidget *root = which == AFHostedPage::SocialWeb ? web.createSocialWebPage() : web.createHostedPage(which);
    // Stored before the null check, so a page that could not be built clears its slot and leaves
    // no older root there.
    m_routing.*container = root;
    if (!root)
        return;
    // Pages of the content area are pinned to its edges and need no further layout; the others
    // become children of the root view, where layoutRootView() sets their geometry.
    if (hostedPageClip(which).inContentArea) {
        if (m_shell.contentArea)
            pinToEdges(root, m_shell.contentArea);
        root->hide();
        return;
    }
    if (m_shell.layoutRootView)
        root->setParent(m_shell.layoutRootView);
    // An explicit hide keeps the page from appearing together with its parent when the window is
    // shown.
    root->hide();
    layoutRootView();
}

void AFMainWindowController::createBackupPage() { createHostedPage(AFHostedPage::Album); }
void AFMainWindowController::createSecretPage() { createHostedPage(AFHostedPage::Credentials); }
void AFMainWindowController::createNotesPage() { createHostedPage(AFHostedPage::Notes); }
void AFMainWindowController::createLifePage() { createHostedPage(AFHostedPage::LifeVIP); }
void AFMainWindowController::createSocialWebPage() { createHostedPage(AFHostedPage::SocialWeb); }

// Uses the same routing slot as the social web page, so whichever was created last is the one the
// routes and the layout find.
void AFMainWindowController::createSocialPage()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("socialPageContainer"));
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // The controller lives with its root view, as long as the page can show.
    auto *controller = new AFSocialMainViewController(root);
    pinToEdges(controller->view(), root);
    if (m_shell.layoutRootView)
        root->setParent(m_shell.layoutRootView);
    root->hide();
    m_routing.socialPageContainer = root;
    // Called after the slot is filled, because layoutRootView() reaches the page through the
    // routing state and skips it when its parent is not the root view.
    layoutRootView();
}

// Follows the same order as the social page: parent, hide, record, lay out. Without a root view it
// stays parentless and hidden.
void AFMainWindowController::createNewPage()
{
    QWidget *root = makePlaceholderPage(QStringLiteral("createPageContainer"), QStringLiteral("新建功能正在开发中"),
                                        platform::ui::controlBackgroundColor(), QFont::Medium);
    if (m_shell.layoutRootView)
        root->setParent(m_shell.layoutRootView);
    root->hide();
    m_routing.createPageContainer = root;
    layoutRootView();
}
