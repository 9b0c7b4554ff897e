/*
 * Shows one busy overlay over whichever view asked last. The static calls go to the shared
 * instance, whose show detaches the overlay, sets the message, attaches it to the new view and
 * lays it out. An event filter on that view keeps it centred when the size changes, so the filter
 * has to move along with the overlay. The three guarded pointers turn null together when the host
 * view is destroyed.
 */
#include "ui/AFProgressHUD.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "ui/AFProgressHUDLayout.h"
#include "ui/AFUIKitSharedInstances_p.h"

#include <QEvent>
#include <QLabel>

namespace {

constexpr double kFontSize = 14;
constexpr double kCornerRadius = 10;

} // namespace

AFProgressHUD *AFProgressHUD::sharedHUD()
{
    std::unique_ptr<AFProgressHUD> &slot = afui::progressHUDSlot();
    if (!slot)
        slot = std::make_unique<AFProgressHUD>();
    return slot.get();
}

AFProgressHUD::AFProgressHUD() { setupHUD(); }

// The indicator and label are children of the overlay and go with it; deleting null is harmless if
// a host view already took it.
AFProgressHUD::~AFProgressHUD() { delete m_hudView.data(); }

QWidget *AFProgressHUD::hudView() const { return m_hudView.data(); }

platform::ui::ProgressIndicator *AFProgressHUD::progressIndicator() const { return m_progressIndicator.data(); }

QLabel *AFProgressHUD::messageLabel() const { return m_messageLabel.data(); }

void AFProgressHUD::setupHUD()
{
    auto *hud = new platform::ui::LayerView();
    hud->setObjectName(QStringLiteral("AFProgressHUD"));
    hud->layer()->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8f));
    hud->layer()->setCornerRadius(kCornerRadius);

    auto *indicator = new platform::ui::ProgressIndicator(hud);
    indicator->setObjectName(QStringLiteral("progressIndicator"));
    indicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Large);
    // Light spokes: the overlay is dark whatever the appearance.
    indicator->setColor(Qt::white);
    indicator->startAnimation();

    auto *label = new QLabel(hud);
    label->setObjectName(QStringLiteral("messageLabel"));
    label->setFont(platform::ui::systemFont(kFontSize));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);

    m_hudView = hud;
    m_progressIndicator = indicator;
    m_messageLabel = label;
}

void AFProgressHUD::showWithMessage(const QString &message, QWidget *view) { sharedHUD()->show(message, view); }

void AFProgressHUD::dismiss() { sharedHUD()->hide(); }

void AFProgressHUD::show(const QString &message, QWidget *view)
{
    // The last host view may have been destroyed with the overlay inside it.
    if (!m_hudView)
        setupHUD();
    // Must precede setParent(nullptr), after which the old view could no longer be found and would
    // keep its filter.
    if (QWidget *previous = m_hudView->parentWidget())
        previous->removeEventFilter(this);
    m_hudView->hide();
    m_hudView->setParent(nullptr);
    // The label's state is settled before layoutInView, which reads it to decide whether to leave
    // room for text.
    if (!message.isEmpty()) {
        m_messageLabel->setText(message);
        m_messageLabel->show();
    } else {
        m_messageLabel->hide();
    }
    // Without a view the overlay stays hidden and detached, with the message already updated.
    if (!view)
        return;
    m_hudView->setParent(view);
    view->installEventFilter(this);
    layoutInView();
    m_hudView->raise();
    // Changing a widget's parent hides it, so it has to be shown explicitly each time.
    m_hudView->show();
    m_progressIndicator->startAnimation();
}

void AFProgressHUD::hide()
{
    if (!m_hudView)
        return;
    m_progressIndicator->stopAnimation();
    if (QWidget *previous = m_hudView->parentWidget())
        previous->removeEventFilter(this);
    m_hudView->hide();
    m_hudView->setParent(nullptr);
}

void AFProgressHUD::layoutInView()
{
    QWidget *view = m_hudView ? m_hudView->parentWidget() : nullptr;
    if (!view)
        return;
    // isVisible would be false here during show, since the overlay itself is still hidden;
    // isHidden reflects only the label's own setting.
    const bool labelVisible = !m_messageLabel->isHidden();
    const AFProgressHUDLayout layout = AFProgressHUDLayout::make(view->size(), m_progressIndicator->size(),
                                                                 m_messageLabel->sizeHint(), labelVisible);
    // toAlignedRect rounds outwards to whole pixels: a left edge of 10.5 with width 20 becomes 10
    // with width 21, so nothing is cut off.
    m_hudView->setGeometry(layout.hud.toAlignedRect());
    m_progressIndicator->setGeometry(layout.indicator.toAlignedRect());
    if (labelVisible)
        m_messageLabel->setGeometry(layout.label.toAlignedRect());
}

bool AFProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    // Only the current host counts. The event is passed on afterwards, so the view still handles
    // its own resize.
    if (m_hudView && watched == m_hudView->parentWidget() && event->type() == QEvent::Resize)
        layoutInView();
    return QObject::eventFilter(watched, event);
}
