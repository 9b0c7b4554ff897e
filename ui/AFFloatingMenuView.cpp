/*
 * Builds the bar's views once, a background holding a scroll area with a row of buttons, and
 * refills that row from a menu on each show. The number of buttons decides the bar's width, so the
 * row is rebuilt before the bar is placed. Pointer entry and exit drive a one-shot timer that
 * leads to the same hide as a click on a compact button. Fades replace one another, and
 * m_isVisible, which changes when a show or hide begins, tells the end of a fade-out whether the
 * bar should still leave its parent.
 */
#include "ui/AFFloatingMenuView.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/menu_item.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/timer.h"
#include "platform/ui/tracking.h"
#include "platform/ui/visual_effect.h"
#include "ui/AFFloatingMenuButton.h"
#include "ui/AFFloatingMenuLayout.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

using namespace platform::ui;

namespace {

constexpr double kShowDuration = 0.2;
constexpr double kHideDuration = 0.15;
constexpr double kHideDelay = 0.3;
// The bar's height of 40 less the insets of 6 above and below leaves 28, so the buttons fill the
// viewport's height.
constexpr int kButtonHeight = 28;

// The "more" symbol: a circle with three dots, drawn as a mask so that the tint colours it.
QIcon ellipsisCircleImage()
{
    constexpr int kSide = 36; // drawn at twice the 18-point size
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2.6));
    // The 2.6 pen is centred on the outline, so with an inset of 2.5 the stroke's outer edge lies
    // at 1.2, inside the pixmap.
    painter.drawEllipse(QRectF(2.5, 2.5, kSide - 5, kSide - 5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The dots are centred at x = 10, 18 and 26.
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(kSide / 2.0 + i * 8.0, kSide / 2.0), 2.3, 2.3);
    painter.end();
    QIcon icon(pixmap);
    icon.setIsMask(true);
    return icon;
}

// A scroll view whose content sits inside insets.
class InsetScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // setViewportMargins is protected in the base class, which is why a subclass is needed to
    // reach it.
    void setContentInsets(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }
};

void styleButton(AFFloatingMenuButton *button)
{
    button->setFixedSize(int(AFFloatingMenuLayout::kButtonWidth), kButtonHeight);
    // The rounding shows once mouseMoveEvent gives the button a highlight colour.
    Layer::of(button)->setCornerRadius(4.0);
}

} // namespace

AFFloatingMenuView::AFFloatingMenuView(const Rect &frame, QWidget *parent, AFFloatingMenuViewOptions options)
    : QWidget(parent)
    , m_timerSource(options.timerSource ? options.timerSource : &TimerSource::mainRunLoop())
{
    setObjectName(QStringLiteral("floatingMenuView"));
    platform::ui::setFrame(this, frame);
    setupUI();
    setupTrackingArea();
}

AFFloatingMenuView::~AFFloatingMenuView()
{
    cancelHideTimer();
    if (m_fade)
        m_fade->stop();
    // Removed while the bar is still whole, because its handlers call back into this object.
    delete m_trackingArea;
    // The row's layout still exists here: child widgets are destroyed only later, by the QWidget
    // destructor.
    clearButtons();
    m_contextMenu = nullptr;
    m_fileNode.reset();
}

void AFFloatingMenuView::setupUI()
{
    Layer *layer = Layer::of(this);
    layer->setCornerRadius(6.0);
    layer->setMasksToBounds(true);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.25);
    layer->setShadowOffset(QSizeF(0, -2));
    layer->setShadowRadius(6.0);

    m_backgroundView = new VisualEffectView(this);
    m_backgroundView->setObjectName(QStringLiteral("floatingMenuBackground"));
    m_backgroundView->setMaterial(VisualEffectMaterial::Popover);
    m_backgroundView->setState(VisualEffectState::Active);
    m_backgroundView->setBlendingMode(VisualEffectBlendingMode::BehindWindow);
    platform::ui::setFrame(m_backgroundView, bounds(this));
    setAutoresizingMask(m_backgroundView, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    addSubview(this, m_backgroundView);

    // The row scrolls inside insets of 8 left and right, 6 above and below, without scrollers.
    auto *scrollView = new InsetScrollArea(m_backgroundView);
    m_scrollView = scrollView;
    m_scrollView->setObjectName(QStringLiteral("floatingMenuScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the scroll area nor its viewport paints a background, so the effect view behind them
    // shows through.
    m_scrollView->setAutoFillBackground(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    scrollView->setContentInsets(8, 6, 8, 6);
    m_scrollView->setWidgetResizable(false);
    platform::ui::setFrame(m_scrollView, bounds(m_backgroundView));
    setAutoresizingMask(m_scrollView, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);

    m_stackView = new QWidget;
    m_stackView->setObjectName(QStringLiteral("floatingMenuStack"));
    m_stackLayout = new QHBoxLayout(m_stackView);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);
    m_stackLayout->setSpacing(int(AFFloatingMenuLayout::kButtonSpacing));
    m_stackLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The layout fixes the row at its size hint, so buttons are never squeezed. Eleven buttons
    // make a row of 11 * 36 + 10 = 406, while a bar at its maximum of 400 has a viewport of 384;
    // the rest is reached by scrolling.
    m_stackLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_stackView->setMinimumHeight(kButtonHeight);
    // The scroll area takes ownership of the row, which was created without a parent.
    m_scrollView->setWidget(m_stackView);
    m_stackView->setAutoFillBackground(false); // the scroll area turns it on
    m_scrollView->show();
}

void AFFloatingMenuView::setupTrackingArea()
{
    // The area follows the bar's bounds as the bar is moved and resized by each show.
    m_trackingArea = new TrackingArea(this, bounds(this),
                                      TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways |
                                          TrackingArea::InVisibleRect);
    m_trackingArea->setEnteredHandler([this](TrackingArea &) { mouseEntered(); });
    m_trackingArea->setExitedHandler([this](TrackingArea &) { mouseExited(); });
    // Without mouse tracking, move events would arrive only while a mouse button is held, and
    // there would be no hover highlight.
    setMouseTracking(true);
}

void AFFloatingMenuView::updateTrackingAreas()
{
    // The old area has to go first, or both would report entry and exit.
    delete m_trackingArea;
    setupTrackingArea();
}

void AFFloatingMenuView::clearButtons()
{
    for (const QPointer<AFFloatingMenuButton> &button : std::as_const(m_menuButtons)) {
        if (!button)
            continue;
        button->setOtherMenuItems({});
        // Taken out of the layout and hidden at once, so that an old button takes no room in the
        // new row while its deletion is pending.
        m_stackLayout->removeWidget(button);
        button->hide();
        // Deferred because a delegate may call showAtPoint from within a button's click, and that
        // button must outlive its own signal.
        button->deleteLater();
    }
    m_menuButtons.clear();
}

void AFFloatingMenuView::addButton(AFFloatingMenuButton *button)
{
    m_menuButtons.append(button);
    m_stackLayout->addWidget(button);
    button->show();
}

void AFFloatingMenuView::createMenuButtonsFromMenu(QMenu *menu)
{
    clearButtons();
    // A null menu gives no items and so an empty row.
    const AFFloatingMenuSplit split = AFFloatingMenuLayout::splitMenuItems(menu ? menu->actions() : QList<QAction *>());
    for (QAction *item : split.primary)
        addButton(createCompactButtonForMenuItem(item));
    if (!split.others.isEmpty())
        addButton(createMoreButtonWithItems(split.others));
    m_stackView->adjustSize();
}

AFFloatingMenuButton *AFFloatingMenuView::createCompactButtonForMenuItem(QAction *item)
{
    auto *button = new AFFloatingMenuButton(m_stackView);
    button->setObjectName(QStringLiteral("floatingMenuButton"));
    button->setMenuItem(item);
    // The enabled state, title, icon and tint are read once here; a later change to the action
    // reaches the bar only when the next show rebuilds the row.
    button->setEnabled(item->isEnabled());
    button->setToolTip(item->text());
    if (!item->icon().isNull()) {
        button->setIcon(item->icon());
        button->setImageSize(QSize(18, 18));
        button->setImagePosition(AFFloatingMenuButton::ImagePosition::ImageOnly);
    } else {
        button->setImagePosition(AFFloatingMenuButton::ImagePosition::NoImage);
        button->setText(AFFloatingMenuLayout::compactTitle(item->text()));
        button->setFont(systemFont(11));
    }
    button->setContentTintColor(item->isEnabled() ? labelColor() : tertiaryLabelColor());
    styleButton(button);
    connect(button, &QAbstractButton::clicked, this, [this, button] { menuButtonClicked(button); });
    return button;
}

AFFloatingMenuButton *AFFloatingMenuView::createMoreButtonWithItems(const QList<QAction *> &items)
{
    auto *button = new AFFloatingMenuButton(m_stackView);
    button->setObjectName(QStringLiteral("floatingMenuMoreButton"));
    button->setEnabled(true);
    button->setToolTip(QStringLiteral("更多操作"));
    button->setIcon(ellipsisCircleImage());
    button->setAccessibleName(QStringLiteral("更多"));
    button->setImagePosition(AFFloatingMenuButton::ImagePosition::ImageOnly);
    button->setContentTintColor(labelColor());
    // This button has no menu item of its own; its click goes to moreButtonClicked, which reads
    // this list.
    button->setOtherMenuItems(items);
    styleButton(button);
    connect(button, &QAbstractButton::clicked, this, [this, button] { moreButtonClicked(button); });
    return button;
}

void AFFloatingMenuView::showAtPoint(QPointF point, const AFFileNodePtr &fileNode, QMenu *menu, QWidget *view)
{
    m_fileNode = fileNode;
    m_contextMenu = menu;
    createMenuButtonsFromMenu(menu);

    // The count includes the "more" button: five compact buttons and "more" give 6 * 36 + 5 + 16 =
    // 237.
    const double width = AFFloatingMenuLayout::barWidth(m_menuButtons.size());
    const QPointF origin = AFFloatingMenuLayout::barOrigin(point, width, view ? bounds(view) : Rect());
    platform::ui::setFrame(this, Rect(origin.x(), origin.y(), width, AFFloatingMenuLayout::kBarHeight));
    // The background and the row fill the bar. Their autoresizing cannot be relied on here: a bar
    // made with an empty frame gives them nothing to resize from, and they would stay empty.
    platform::ui::setFrame(m_backgroundView, bounds(this));
    platform::ui::setFrame(m_scrollView, bounds(m_backgroundView));
    // A bar already in a view stays where it is in the view tree.
    if (!parentWidget() && view)
        addSubview(view, this);

    // The record, buttons, frame and parent are already set when the delegate is called, but
    // isVisible() still gives the state from before this show.
    if (AFFloatingMenuViewDelegate *delegate = m_delegate.get())
        delegate->floatingMenuViewWillShow(this);

    // Set before fadeTo, which takes the current opacity as its starting value. A bar that was
    // already showing therefore fades in again from nothing.
    Layer::of(this)->setOpacity(0);
    m_isVisible = true;
    // Without a parent the bar would open as a window of its own, so it is not shown then.
    if (parentWidget()) {
        QWidget::show();
        raise();
    }
    fadeTo(1.0, kShowDuration, false);
    // A timer left from an earlier pointer exit would otherwise hide the bar just shown.
    cancelHideTimer();
}

void AFFloatingMenuView::hideWithAnimation(bool animated)
{
    if (!m_isVisible)
        return;
    // The delegate is told first, so isVisible() is still true during this call.
    if (AFFloatingMenuViewDelegate *delegate = m_delegate.get())
        delegate->floatingMenuViewWillHide(this);
    // Cleared before the fade starts, because the handler at the end of the fade removes the bar
    // only when this is false.
    m_isVisible = false;
    if (animated) {
        fadeTo(0.0, kHideDuration, true);
    } else {
        // Stopping a fade midway does not emit finished, so the removal is done directly below.
        if (m_fade)
            m_fade->stop();
        removeFromView();
    }
    cancelHideTimer();
}

void AFFloatingMenuView::fadeTo(double opacity, double seconds, bool removeWhenDone)
{
    // A new fade replaces the one running, whose end then does nothing.
    if (m_fade) {
        // Disconnected before it is stopped, so the old fade cannot run its handler and take the
        // bar out during the new one.
        m_fade->disconnect(this);
        m_fade->stop();
        m_fade->deleteLater();
    }
    auto *fade = new QPropertyAnimation(Layer::of(this), "opacity", this);
    // Adding 0.5 rounds to the nearest millisecond instead of cutting off: 0.15 s gives 150.
    fade->setDuration(int(seconds * 1000 + 0.5));
    // Starting from the present opacity avoids a jump: a hide at 0.4 during a fade-in goes down
    // from 0.4, not from 1.
    fade->setStartValue(Layer::of(this)->opacity());
    fade->setEndValue(opacity);
    m_fade = fade;
    connect(fade, &QAbstractAnimation::finished, this, [this, fade, removeWhenDone] {
        fade->deleteLater();
        // A bar shown again while it faded out stays in its view.
        if (removeWhenDone && !m_isVisible)
            removeFromView();
    });
    fade->start();
}

void AFFloatingMenuView::removeFromView()
{
    if (!parentWidget())
        return;
    QWidget::hide();
    // The missing parent is what lets the next showAtPoint add the bar to the view it is given.
    setParent(nullptr);
}

void AFFloatingMenuView::updateMenuItemsForFileNode(const AFFileNodePtr &fileNode)
{
    Q_UNUSED(fileNode)
}

void AFFloatingMenuView::startHideTimer()
{
    // Dropping a pending timer first means that each exit starts the full 0.3 s again.
    cancelHideTimer();
    // The callback holds a guarded pointer, so it does nothing if the bar has been destroyed
    // before it runs.
    QPointer<AFFloatingMenuView> self(this);
    m_hideTimer = m_timerSource->scheduleOnce(kHideDelay, [self] {
        if (self)
            self->hideTimerFired();
    });
}

void AFFloatingMenuView::cancelHideTimer()
{
    if (m_hideTimer) {
        m_hideTimer->invalidate();
        m_hideTimer.reset();
    }
}

void AFFloatingMenuView::hideTimerFired()
{
    // The timer has already fired; letting go of it here keeps cancelHideTimer, called by the hide
    // below, from invalidating it during its own callback.
    m_hideTimer.reset();
    hideWithAnimation(true);
}

void AFFloatingMenuView::mouseEntered()
{
    cancelHideTimer();
}

void AFFloatingMenuView::mouseExited()
{
    startHideTimer();
}

void AFFloatingMenuView::mouseMoveEvent(QMouseEvent *event)
{
    // Each button is tested where it is drawn, its frame taken into the bar's coordinates.
    const QPointF point = event->position();
    for (const QPointer<AFFloatingMenuButton> &button : std::as_const(m_menuButtons)) {
        if (!button)
            continue;
        const QRect drawn(button->mapTo(this, QPoint(0, 0)), button->size());
        const bool over = QRectF(drawn).contains(point);
        // A disabled button under the pointer meets neither condition and keeps the background it
        // has.
        if (over && button->isEnabled())
            Layer::of(button)->setBackgroundColor(colorWithAlpha(controlAccentColor(), 0.15));
        else if (!over)
            Layer::of(button)->setBackgroundColor(clearColor());
    }
    QWidget::mouseMoveEvent(event);
}

void AFFloatingMenuView::menuButtonClicked(AFFloatingMenuButton *button)
{
    // The delegate runs before the hide, while the bar still counts as shown. With no delegate
    // set, the click just hides the bar.
    if (AFFloatingMenuViewDelegate *delegate = m_delegate.get())
        delegate->floatingMenuViewDidSelectMenuItem(this, button->menuItem(), m_fileNode);
    hideWithAnimation(true);
}

void AFFloatingMenuView::moreButtonClicked(AFFloatingMenuButton *button)
{
    const QList<QAction *> items = button->otherMenuItems();
    // Items whose actions have since been deleted are dropped from the list, so it can be empty
    // even though the button was made with some.
    if (items.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("floatingMenuMoreMenu"));
    // Each click makes a new menu, which deletes itself on closing; as a child of the bar it also
    // goes if the bar is destroyed first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction *item : items)
        menu->addAction(copyMenuItem(item, menu));
    // The menu opens at the origin of the button's frame, that point taken in the bar's
    // coordinates.
    const QRect inStack = button->geometry();
    // Turns the top-down bottom edge into a distance from the row's bottom. QRect::bottom() is top
    // + height - 1, hence the extra 1: a button of height 28 at the top of a row of 28 has bottom
    // 27 and gives 28 - 27 - 1 = 0.
    const double y = button->parentWidget()->height() - inStack.bottom() - 1;
    const Rect onScreen = convertRectToScreen(this, Rect(inStack.x(), y, 0, 0));
    popUpMenu(menu, QPointF(onScreen.x, onScreen.y));
}
