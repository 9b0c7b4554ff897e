#pragma once

#include "ui/AFWeakDelegate.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class AFSocialTabBarView;
namespace platform::ui {
class Button;
}

// Told of taps on the bar's tabs; the default does nothing.
class AFSocialTabBarViewDelegate {
public:
    virtual ~AFSocialTabBarViewDelegate() = default;
    virtual void socialTabBarViewDidSelectTabAtIndex(AFSocialTabBarView *, qint64) { }
};

// A self-drawn bar of tabs (one: "江湖") with a blue underline that slides under the selected tab
// in 0.25 s, and a small red unread badge per tab. Frames are stated from the bar's bottom left.
// A tap selects its tab (replaying the slide even when it was selected already) and tells the
// delegate.
//
// Child object names: "tabButton<i>", "unreadBadge<i>", "selectionIndicator", "separator".
class AFSocialTabBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kIndicatorAnimationSeconds = 0.25;

    explicit AFSocialTabBarView(QWidget *parent = nullptr);

    AFSocialTabBarViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFSocialTabBarViewDelegate *delegate) { m_delegate.set(delegate); }

    qint64 selectedIndex() const { return m_selectedIndex; }
    QList<platform::ui::Button *> tabButtons() const;
    QWidget *selectionIndicator() const { return m_selectionIndicator; }
    QList<QLabel *> unreadLabels() const;

    void tabButtonClicked(platform::ui::Button *sender);
    // An index outside the tabs is ignored.
    void selectTabAtIndex(qint64 index);
    void setUnreadCount(qint64 count, qint64 index);

private:
    void setupUI();
    void applyLook(platform::ui::Button *button, bool selected);

    AFWeakDelegate<AFSocialTabBarViewDelegate> m_delegate;
    qint64 m_selectedIndex = 0;
    QList<QPointer<platform::ui::Button>> m_tabButtons;
    QList<QPointer<QLabel>> m_unreadLabels;
    QPointer<QWidget> m_selectionIndicator;
};
