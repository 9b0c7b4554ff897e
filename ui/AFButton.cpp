/*
 * Styles a button by setting its layer and title colour from two lookups, one keyed by style and
 * one by size. buttonWithStyle() stores both keys and then runs setupButton(); after the plain
 * constructor or a change of key, the setup methods must be run for the look to follow.
 * applyButtonStyle() leaves the title colour in m_titleColor, which setTitle() and the loading
 * indicator read later.
 */
#include "ui/AFButton.h"

#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/standard_colors.h"
#include "ui/AFUIComponents.h"
#include "ui/AFUITheme.h"

#include <QLabel>

using platform::ui::Layer;

namespace {

constexpr qint64 kPrimaryShadowLevel = 2;
constexpr qreal kTintedAlpha = 0.1;

struct SizeMetrics {
    qreal height;
    // A key for AFUITheme::borderRadiusForSize(), which returns the radius put on the layer.
    qint64 radius;
    int padding; // left and right of the title
};

SizeMetrics metricsForSize(qint64 size)
{
    switch (size) {
    case AFButtonSizeSmall:
        return {28, 4, 12};
    case AFButtonSizeLarge:
        return {44, 12, 20};
    default:
        return {36, 8, 16};
    }
}

// Entries in lookForStyle() that list only two colours get neither border nor shadow from these
// defaults.
struct StyleLook {
    QColor background; // invalid: none set
    QColor title;      // invalid: none set
    bool border = false;
    bool shadow = false;
};

StyleLook lookForStyle(qint64 style)
{
    switch (style) {
    case AFButtonStylePrimary:
        return {AFUITheme::primaryColor(), Qt::white, false, true};
    case AFButtonStyleSecondary:
        return {platform::ui::clearColor(), AFUITheme::primaryColor(), true, false};
    case AFButtonStyleText:
        return {platform::ui::clearColor(), AFUITheme::textPrimary()};
    case AFButtonStyleDanger:
        return {AFUITheme::dangerColor(), Qt::white};
    case AFButtonStyleSuccess:
        return {AFUITheme::successColor(), Qt::white};
    case AFButtonStyleWarning:
        return {AFUITheme::warningColor(), Qt::white};
    case AFButtonStyleTinted:
        return {platform::ui::colorWithAlpha(AFUITheme::primaryColor(), kTintedAlpha), AFUITheme::primaryColor()};
    default:
        // Both colours stay invalid, so applyButtonStyle() leaves the background alone and
        // setTitle() uses the plain title.
        return {};
    }
}

} // namespace

AFButton::AFButton(QWidget *parent) : platform::ui::Button(parent) {}

AFButton *AFButton::buttonWithStyle(qint64 style, qint64 size, QWidget *parent)
{
    auto *button = new AFButton(parent);
    // Style and size must be stored before setupButton(), which reads both.
    button->setButtonStyle(style);
    button->setButtonSize(size);
    button->setupButton();
    return button;
}

void AFButton::setupButton()
{
    Layer::of(this);
    applyButtonStyle();
    setupLayout();
}

qreal AFButton::heightForSize(qint64 size) { return metricsForSize(size).height; }

qreal AFButton::cornerRadiusForSize(qint64 size) { return AFUITheme::borderRadiusForSize(metricsForSize(size).radius); }

void AFButton::applyButtonStyle()
{
    Layer *layer = Layer::of(this);
    layer->setMasksToBounds(false);
    const StyleLook look = lookForStyle(m_buttonStyle);
    if (look.background.isValid())
        layer->setBackgroundColor(look.background);
    if (look.border) {
        layer->setBorderWidth(1);
        layer->setBorderColor(AFUITheme::primaryColor());
    }
    layer->setCornerRadius(cornerRadiusForSize(m_buttonSize));
    if (look.shadow)
        AFUIComponents::applyShadowToView(this, kPrimaryShadowLevel);
    // Stored before the title is set again, because setTitle() reads it; setting the same text
    // again is what recolours a title already there.
    m_titleColor = look.title;
    setTitle(title());
}

void AFButton::setupLayout()
{
    setFixedHeight(qRound(heightForSize(m_buttonSize)));
    // Tells the enclosing layout to ask for sizeHint() again, since the hint depends on the size
    // key.
    updateGeometry();
}

void AFButton::setTitle(const QString &title)
{
    if (!m_titleColor.isValid()) {
        platform::ui::Button::setTitle(title);
        return;
    }
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = m_titleColor;
    setAttributedTitle(platform::ui::AttributedString(title, attributes));
}

void AFButton::setTitle(const QString &title, const QString &iconName)
{
    setTitle(title);
    m_iconName = iconName;
}

void AFButton::setLoadingState(bool loading)
{
    m_isLoading = loading;
    // Ending the loading state always enables the button; a caller that wants it disabled must do
    // that afterwards.
    setEnabled(!loading);
    if (loading) {
        // Made on the first load and reused, with the title colour of that moment. The QPointer
        // turns null if the indicator is deleted elsewhere, and a new one is then made.
        if (!m_loadingIndicator) {
            m_loadingIndicator = new platform::ui::ProgressIndicator(this);
            m_loadingIndicator->setObjectName(QStringLiteral("buttonLoadingIndicator"));
            m_loadingIndicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Small);
            if (m_titleColor.isValid())
                m_loadingIndicator->setColor(m_titleColor);
        }
        placeLoadingIndicator();
        m_loadingIndicator->startAnimation();
        m_loadingIndicator->show();
    } else if (m_loadingIndicator) {
        m_loadingIndicator->stopAnimation();
        m_loadingIndicator->hide();
    }
}

void AFButton::placeLoadingIndicator()
{
    if (!m_loadingIndicator)
        return;
    const QSize side = m_loadingIndicator->sizeHint();
    // Sits in the left padding, centred vertically: a medium button 36 high with a 16 x 16
    // indicator puts it at x 16 / 2 = 8 and y (36 - 16) / 2 = 10.
    m_loadingIndicator->setGeometry(metricsForSize(m_buttonSize).padding / 2, (height() - side.height()) / 2, side.width(),
                                    side.height());
}

QSize AFButton::sizeHint() const
{
    const QSize base = platform::ui::Button::sizeHint();
    // Adds the padding on both sides: a large button whose base hint is 60 wide asks for 60 + 2 *
    // 20 = 100 by 44.
    return {base.width() + 2 * metricsForSize(m_buttonSize).padding, qRound(heightForSize(m_buttonSize))};
}

void AFButton::resizeEvent(QResizeEvent *event)
{
    platform::ui::Button::resizeEvent(event);
    // The vertical centre depends on the height, so the indicator is placed again after each
    // resize.
    placeLoadingIndicator();
}
