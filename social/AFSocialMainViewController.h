#pragma once

#include "social/AFSocialTabBarView.h"
#include "ui/AFPageViewController.h"
#include "ui/AFWeakDelegate.h"

#include <QList>
#include <QPointer>

class AFCommunityViewController;
class AFSocialChatViewController;
class AFSocialGamesViewController;
class AFTopNavigationButton;
class AFZadididWebViewController;

// Told of tab changes; the default does nothing.
class AFSocialMainViewControllerDelegate {
public:
    virtual ~AFSocialMainViewControllerDelegate() = default;
    virtual void socialMainViewControllerDidSelectTab(qint64) { }
};

// The native social page: a bar of three tabs ("江湖" the community web page, "社区" the topics,
// "我聊" the chat contacts) over the content area that shows the current tab's page. All four
// pages, the games page too (which no tab shows), are made and loaded with the view, so each
// starts its requests at once; switching tabs only swaps the views, and every page keeps its
// data. Only a click on a tab button changes which button looks selected.
//
// Object names: "socialMainView", "tabBarView", "tabButton0".."tabButton2", "contentContainerView".
class AFSocialMainViewController : public AFPageViewController, public AFSocialTabBarViewDelegate {
    Q_OBJECT
public:
    static constexpr int kTabBarHeight = 60;

    explicit AFSocialMainViewController(QObject *parent = nullptr);

    AFSocialMainViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFSocialMainViewControllerDelegate *delegate) { m_delegate.set(delegate); }

    QWidget *tabBarView() const { return m_tabBarView; }
    QList<AFTopNavigationButton *> navigationButtons() const;
    QWidget *contentContainerView() const { return m_contentContainerView; }
    AFZadididWebViewController *zadididVC() const;
    AFCommunityViewController *communityVC() const;
    AFSocialChatViewController *chatVC() const;
    AFSocialGamesViewController *gamesVC() const;
    QObject *currentViewController() const { return m_currentViewController; }
    qint64 currentTabIndex() const { return m_currentTabIndex; }

    void navigationButtonClicked(AFTopNavigationButton *sender);
    // An index without a tab (outside 0-2) is ignored: the current tab stays.
    void switchToTabAtIndex(qint64 index);
    void refreshCurrentTab();

    void socialTabBarViewDidSelectTabAtIndex(AFSocialTabBarView *, qint64 index) override { switchToTabAtIndex(index); }

protected:
    void loadView(QWidget *view) override;

private:
    void setupUI(QWidget *root);
    void setupTopNavigationBar(QWidget *root);
    void setupChildViewControllers();
    QWidget *childViewAtIndex(qint64 index) const;
    QObject *childAtIndex(qint64 index) const;

    AFWeakDelegate<AFSocialMainViewControllerDelegate> m_delegate;
    QPointer<QWidget> m_tabBarView;
    QList<QPointer<AFTopNavigationButton>> m_navigationButtons;
    QPointer<QWidget> m_contentContainerView;
    QPointer<AFZadididWebViewController> m_zadididVC;
    QPointer<AFCommunityViewController> m_communityVC;
    QPointer<AFSocialChatViewController> m_chatVC;
    QPointer<AFSocialGamesViewController> m_gamesVC;
    QPointer<QObject> m_currentViewController;
    qint64 m_currentTabIndex = 0;
};
