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

void AFMainWindowController::placeHostedPage(AFHostedPage page, QWidget *root, QPointer<QWidget> &container)
{
    container = root;
    if (!root)
        return;
    if (hostedPageClip(page).inContentArea) {
        if (m_shell.contentArea)
            pinToEdges(root, m_shell.contentArea);
        root->hide();
        return;
    }
    if (m_shell.layoutRootView)
        root->setParent(m_shell.layoutRootView);
    root->hide();
    layoutRootView();
}

void AFMainWindowController::createBackupPage()
{
    placeHostedPage(AFHostedPage::Album, page<AFHostedWebPages>().createHostedPage(AFHostedPage::Album),
                    m_routing.backupPageContainer);
}

void AFMainWindowController::createSecretPage()
{
    placeHostedPage(AFHostedPage::Credentials, page<AFHostedWebPages>().createHostedPage(AFHostedPage::Credentials),
                    m_routing.secretPageContainer);
}

void AFMainWindowController::createNotesPage()
{
    placeHostedPage(AFHostedPage::Notes, page<AFHostedWebPages>().createHostedPage(AFHostedPage::Notes),
                    m_routing.notesPageContainer);
}

void AFMainWindowController::createLifePage()
{
    placeHostedPage(AFHostedPage::LifeVIP, page<AFHostedWebPages>().createHostedPage(AFHostedPage::LifeVIP),
                    m_routing.lifePageContainer);
}

void AFMainWindowController::createSocialWebPage()
{
    // Every call builds the page anew; an earlier one stays in the window, hidden.
    placeHostedPage(AFHostedPage::SocialWeb, page<AFHostedWebPages>().createSocialWebPage(), m_routing.socialPageContainer);
}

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
    layoutRootView();
}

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
