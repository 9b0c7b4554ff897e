#pragma once

#include "model/AFFileNode.h"
#include "platform/ui/frame.h"
#include "ui/AFWeakDelegate.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>

class AFFloatingMenuButton;
class AFFloatingMenuView;
class QAction;
class QHBoxLayout;
#include <QMenu>
class QPropertyAnimation;
class QScrollArea;

namespace platform::ui {
class ScheduledTimer;
class TimerSource;
class TrackingArea;
class VisualEffectView;
} // namespace platform::ui

// All three methods are optional: the defaults do nothing.
class AFFloatingMenuViewDelegate {
public:
    virtual ~AFFloatingMenuViewDelegate() = default;
    // A compact button was clicked: its item and the bar's file record. The bar does not perform
    // the item's own action.
    virtual void floatingMenuViewDidSelectMenuItem(AFFloatingMenuView *view, QAction *item, const AFFileNodePtr &fileNode)
    {
        Q_UNUSED(view) Q_UNUSED(item) Q_UNUSED(fileNode)
    }
    // Every show, before the fade-in.
    virtual void floatingMenuViewWillShow(AFFloatingMenuView *view) { Q_UNUSED(view) }
    // Every hide of a shown bar, before it fades out or leaves its view.
    virtual void floatingMenuViewWillHide(AFFloatingMenuView *view) { Q_UNUSED(view) }
};

struct AFFloatingMenuViewOptions {
    // Where the delayed hide is timed; the main run loop when null.
    platform::ui::TimerSource *timerSource = nullptr;
};

// The action bar that floats over a hovered file: the common actions of the file's context menu
// as compact buttons in one row, every other action behind a trailing "more" button.
//
//   showAtPoint -> (buttons from the menu, frame clamped into the view) -> will-show -> fade in 0.2 s
//   pointer leaves -> hide timer 0.3 s -> hideWithAnimation(true) -> will-hide -> fade out 0.15 s
//                  -> out of the view, unless it was shown again meanwhile
//   pointer comes back before the timer fires -> the timer is cancelled
//   compact button -> delegate's did-select -> hide;  "more" -> pop-up of copied items (bar stays)
//
// Taking the bar out of its view does not destroy it: whoever created it owns it. While it is in a
// view, destroying the view destroys the bar too, so an owner holds it through a QPointer.
class AFFloatingMenuView : public QWidget {
    Q_OBJECT
public:
    explicit AFFloatingMenuView(const platform::ui::Rect &frame, QWidget *parent = nullptr,
                                AFFloatingMenuViewOptions options = {});
    ~AFFloatingMenuView() override;

    AFFloatingMenuViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFFloatingMenuViewDelegate *delegate) { m_delegate.set(delegate); }
    AFFileNodePtr fileNode() const { return m_fileNode; }
    // The menu the buttons were built from; the caller keeps it alive while the bar shows it.
    QMenu *contextMenu() const { return m_contextMenu; }
    // From the start of a show until the start of a hide (a fading-out bar is still on screen:
    // QWidget::isVisible() tells that).
    bool isVisible() const { return m_isVisible; }

    // `point` in `view`'s bottom-left coordinates. Rebuilds the buttons from the menu and shows
    // the bar there, kept inside the view's bounds.
    void showAtPoint(QPointF point, const AFFileNodePtr &fileNode, QMenu *menu, QWidget *view);
    // Hides a shown bar, faded out or at once; nothing for a hidden bar.
    void hideWithAnimation(bool animated);
    void updateMenuItemsForFileNode(const AFFileNodePtr &fileNode);

    void startHideTimer();
    void cancelHideTimer();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void setupUI();
    void setupTrackingArea();
    void updateTrackingAreas();
    void createMenuButtonsFromMenu(QMenu *menu);
    AFFloatingMenuButton *createCompactButtonForMenuItem(QAction *item);
    AFFloatingMenuButton *createMoreButtonWithItems(const QList<QAction *> &items);
    void addButton(AFFloatingMenuButton *button);
    void clearButtons();
    void menuButtonClicked(AFFloatingMenuButton *button);
    void moreButtonClicked(AFFloatingMenuButton *button);
    void hideTimerFired();
    void mouseEntered();
    void mouseExited();
    void fadeTo(double opacity, double seconds, bool removeWhenDone);
    void removeFromView();

    AFWeakDelegate<AFFloatingMenuViewDelegate> m_delegate;
    AFFileNodePtr m_fileNode;
    QPointer<QMenu> m_contextMenu;
    bool m_isVisible = false;
    platform::ui::VisualEffectView *m_backgroundView = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_stackView = nullptr;
    QHBoxLayout *m_stackLayout = nullptr;
    QList<QPointer<AFFloatingMenuButton>> m_menuButtons;
    std::shared_ptr<platform::ui::ScheduledTimer> m_hideTimer;
    QPointer<platform::ui::TrackingArea> m_trackingArea;
    QPointer<QPropertyAnimation> m_fade;
    platform::ui::TimerSource *m_timerSource = nullptr;
};
