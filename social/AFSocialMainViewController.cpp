#include "social/AFSocialMainViewController.h"

#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "social/AFCommunityViewController.h"
#include "social/AFSocialChatViewController.h"
#include "social/AFSocialGamesViewController.h"
#include "social/AFSocialPageViews.h"
#include "social/AFZadididWebViewController.h"
#include "ui/AFTopNavigationButton.h"

#include <QVBoxLayout>

namespace {

const QStringList kTabTitles{QStringLiteral("江湖"), QStringLiteral("社区"), QStringLiteral("我聊")};
constexpr int kMainButtonWidth = 70;
constexpr int kButtonHeight = 32;
constexpr int kButtonsLeft = 20;

// A child page's view put into the content area, filling it and following its size.
void showInContainer(QWidget *view, QWidget *container)
{
    platform::ui::addSubview(container, view);
    platform::ui::setAutoresizingMask(
        view, platform::ui::Autoresizing::WidthSizable | platform::ui::Autoresizing::HeightSizable);
    platform::ui::setFrame(view, platform::ui::bounds(container));
    view->show();
}

} // namespace

AFSocialMainViewController::AFSocialMainViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("socialMainView"), parent)
{
}

void AFSocialMainViewController::loadView(QWidget *root)
{
    root->resize(1200, 800);
    platform::ui::Layer::of(root)->setBackgroundColor(AFSocialPageViews::pageBackgroundColor());
    setupUI(root);
    setupChildViewControllers();
    switchToTabAtIndex(0);
}

void AFSocialMainViewController::setupUI(QWidget *root)
{
    setupTopNavigationBar(root);
    auto *container = new QWidget(root);
    container->setObjectName(QStringLiteral("contentContainerView"));
    platform::ui::Layer::of(container)->setBackgroundColor(platform::ui::textBackgroundColor());
    m_contentContainerView = container;

    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabBarView);
    layout->addWidget(container, 1);
    container->resize(root->width(), root->height() - kTabBarHeight);
}

void AFSocialMainViewController::setupTopNavigationBar(QWidget *root)
{
    auto *bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("tabBarView"));
    bar->setFixedHeight(kTabBarHeight);
    platform::ui::Layer::of(bar)->setBackgroundColor(platform::ui::controlBackgroundColor());
    m_tabBarView = bar;
    for (qsizetype i = 0; i < kTabTitles.size(); ++i) {
        AFTopNavigationButton *button = AFTopNavigationButton::buttonWithTitle(kTabTitles.at(i), bar);
        button->setObjectName(QStringLiteral("tabButton%1").arg(i));
        button->setTag(int(i));
        button->setGeometry(kButtonsLeft + kMainButtonWidth * int(i), (kTabBarHeight - kButtonHeight) / 2, kMainButtonWidth,
                            kButtonHeight);
        button->setAction(this, "navigationButtonClicked:", [this](platform::ui::Button *sender) {
            navigationButtonClicked(static_cast<AFTopNavigationButton *>(sender));
        });
        button->setSelected(i == 0);
        m_navigationButtons << button;
    }
}

AFZadididWebViewController *AFSocialMainViewController::zadididVC() const { return m_zadididVC; }
AFCommunityViewController *AFSocialMainViewController::communityVC() const { return m_communityVC; }
AFSocialChatViewController *AFSocialMainViewController::chatVC() const { return m_chatVC; }
AFSocialGamesViewController *AFSocialMainViewController::gamesVC() const { return m_gamesVC; }

QList<AFTopNavigationButton *> AFSocialMainViewController::navigationButtons() const
{
    QList<AFTopNavigationButton *> buttons;
    for (const auto &button : m_navigationButtons)
        buttons << button.data();
    return buttons;
}

void AFSocialMainViewController::setupChildViewControllers()
{
    m_zadididVC = new AFZadididWebViewController(this);
    m_communityVC = new AFCommunityViewController(this);
    m_chatVC = new AFSocialChatViewController(this);
    m_gamesVC = new AFSocialGamesViewController(this);
    // Asking for each view loads it, and with it the page's own start: the web page loads, the
    // lists and the activity counts are requested, whichever tab will show.
    const QList<QWidget *> views{m_zadididVC->view(), m_communityVC->view(), m_chatVC->view(), m_gamesVC->view()};
    // Sized for the content area; none is in it yet.
    for (QWidget *view : views)
        view->resize(m_contentContainerView->size());
}

QObject *AFSocialMainViewController::childAtIndex(qint64 index) const
{
    switch (index) {
    case 0:
        return m_zadididVC;
    case 1:
        return m_communityVC;
    case 2:
        return m_chatVC;
    default:
        return nullptr;
    }
}

QWidget *AFSocialMainViewController::childViewAtIndex(qint64 index) const
{
    if (QObject *child = childAtIndex(index))
        return static_cast<AFPageViewController *>(child)->view();
    return nullptr;
}

void AFSocialMainViewController::navigationButtonClicked(AFTopNavigationButton *sender)
{
    for (const auto &button : m_navigationButtons)
        if (button)
            button->setSelected(button == sender);
    switchToTabAtIndex(sender->tag());
}

void AFSocialMainViewController::switchToTabAtIndex(qint64 index)
{
    QWidget *view = childViewAtIndex(index);
    if (!view || !m_contentContainerView)
        return;
    if (index == m_currentTabIndex && m_currentViewController)
        return;
    if (m_currentViewController) {
        if (QWidget *current = childViewAtIndex(m_currentTabIndex)) {
            current->hide();
            current->setParent(nullptr);
        }
    }
    showInContainer(view, m_contentContainerView);
    m_currentViewController = childAtIndex(index);
    m_currentTabIndex = index;
    if (AFSocialMainViewControllerDelegate *delegate = m_delegate.get())
        delegate->socialMainViewControllerDidSelectTab(index);
}

void AFSocialMainViewController::refreshCurrentTab()
{
    switch (m_currentTabIndex) {
    case 0:
        if (m_zadididVC)
            m_zadididVC->refreshData();
        break;
    case 1:
        if (m_communityVC)
            m_communityVC->refreshData();
        break;
    case 2:
        if (m_chatVC)
            m_chatVC->refreshData();
        break;
    case 3:
        if (m_gamesVC)
            m_gamesVC->refreshData();
        break;
    default:
        break;
    }
}
