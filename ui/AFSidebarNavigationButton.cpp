/*
 * Draws a sidebar tab from a layer, an icon holder and a caption label, and reports clicks through
 * the default notification centre. setupButton creates the children and the resting look;
 * setupWithTitle then stores the base icon name, from which setSelected later derives the selected
 * variant. Icons come through loadIconWithName, which searches the bundle and hands a found image
 * to showIcon. While m_isSelected is true the hover handlers do nothing, so the colours and shadow
 * set by setSelected stay put. A press runs through mouseDown, whose end posts the same
 * notification as the button's action.
 */
#include "ui/AFSidebarNavigationButton.h"

#include "platform/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/tracking.h"
#include "ui/AFIconManager.h"
#include "ui/AFResourceLookup.h"

#include <QLabel>
#include <QMouseEvent>

using namespace platform::ui;

namespace {

constexpr double kSelectionDuration = 0.2;
constexpr double kHoverDuration = 0.15;
constexpr qreal kCornerRadius = 8.0;

QColor selectionTop() { return QColor::fromRgbF(0.2f, 0.6f, 1.0f, 1.0f); }
QColor selectionBottom() { return QColor::fromRgbF(0.0f, 0.47f, 1.0f, 1.0f); }

} // namespace

AFSidebarNavigationButton::AFSidebarNavigationButton(QWidget *parent) : Button(parent)
{
    setupButton();
}

AFSidebarNavigationButton::~AFSidebarNavigationButton() = default;

AFSidebarNavigationButton *AFSidebarNavigationButton::buttonWithTitle(const QString &title, const QString &iconName,
                                                                      const QString &identifier, QWidget *parent)
{
    auto *button = new AFSidebarNavigationButton(parent);
    button->setButtonIdentifier(identifier);
    button->setupWithTitle(title, iconName);
    return button;
}

void AFSidebarNavigationButton::setupButton()
{
    Layer *layer = Layer::of(this);
    layer->setCornerRadius(kCornerRadius);
    // Clipping to the bounds would cut off the shadow, which lies outside them.
    layer->setMasksToBounds(false);
    layer->setBackgroundColor(Qt::transparent);
    layer->setShadowColor(Qt::black);
    layer->setShadowOffset(QSizeF(0, -1));
    layer->setShadowRadius(2.0);
    // The shadow is set up but invisible at opacity 0; hover and selection fade it in.
    layer->setShadowOpacity(0);
    setTitle(QString());
    setAction(this, "handleButtonClick:", [this](Button *) { handleButtonClick(); });

    m_iconView = new Button(this);
    m_iconView->setObjectName(QStringLiteral("iconView"));
    m_iconView->setImageScaling(ImageScaling::ProportionallyDown);
    m_iconView->setImagePosition(ImagePosition::ImageOnly);
    m_iconView->setIgnoresMultiClick(true);
    // Clicks on the icon belong to this button.
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(systemFont(10));
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_titleLabel->setAutoFillBackground(false);
    // This writes to m_titleLabel's palette, so the label has to exist by now.
    setCaptionColor(secondaryLabelColor());

    // From the top this takes 9 + 20 + 6 + 16 = 51 points, so a shorter button has no room for the
    // whole caption.
    LayoutConstraint::activateConstraints({
        centerXAnchor(m_iconView).constraintEqualTo(centerXAnchor(this)),
        topAnchor(m_iconView).constraintEqualTo(topAnchor(this), 9),
        widthAnchor(m_iconView).constraintEqualToConstant(20),
        heightAnchor(m_iconView).constraintEqualToConstant(20),
        centerXAnchor(m_titleLabel).constraintEqualTo(centerXAnchor(this)),
        topAnchor(m_titleLabel).constraintEqualTo(bottomAnchor(m_iconView), 6),
        leadingAnchor(m_titleLabel).constraintEqualTo(leadingAnchor(this), 4),
        trailingAnchor(m_titleLabel).constraintEqualTo(trailingAnchor(this), -4),
        heightAnchor(m_titleLabel).constraintEqualToConstant(16),
    });
    updateTrackingAreas();
}

void AFSidebarNavigationButton::setupWithTitle(const QString &title, const QString &iconName)
{
    m_titleLabel->setText(title.isNull() ? QStringLiteral("") : title);
    // This stays the base name even while the selected variant is on show; setSelected(false)
    // reloads the icon from it.
    m_iconName = iconName;
    loadIconWithName(iconName);
}

void AFSidebarNavigationButton::setCaptionColor(const QColor &color)
{
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_titleLabel->setPalette(palette);
}

// ---- icons -------------------------------------------------------------------------------------

QString AFSidebarNavigationButton::getSelectedIconName(const QString &name)
{
    static const QHash<QString, QString> selected = {
        {QStringLiteral("tabbar_storage_gray"), QStringLiteral("tabbar_storage_blue")},
        {QStringLiteral("tabbar_social_gray"), QStringLiteral("tabbar_social_blue")},
        {QStringLiteral("tabbar_life_gray"), QStringLiteral("tabbar_life_blue")},
        {QStringLiteral("tabbar_add_gray"), QStringLiteral("tabbar_add_blue")},
        {QStringLiteral("tabbar_chat"), QStringLiteral("tabbar_chat_blue")},
        {QStringLiteral("tabbar_help"), QStringLiteral("tabbar_help_blue")},
    };
    // A name outside the table maps to itself, so selecting such a button reloads the same picture
    // and the change shows in the tint.
    return selected.value(name, name);
}

void AFSidebarNavigationButton::loadIconWithName(const QString &name)
{
    // When PNG is forced but no PNG is found, the search goes on with the SVG paths below.
    if (AFIconManager::sharedManager().isForceUsePNG()) {
        Image png = loadPNGIcon(name);
        if (!png.isNull()) {
            showIcon(std::move(png));
            return;
        }
    }
    using AFResourceLookup::bundleFile;
    using AFResourceLookup::resourcePath;
    const QString svg = QStringLiteral("svg");
    // The order is the priority, and the whole list is worked out before the loop, so the file
    // system is asked about later places even when the first one has the icon. bundleFile refuses
    // ".." components but accepts slashes, hence the isPlainName test before a name is put into
    // its path.
    const QStringList candidates = {
        resourcePath(name, svg, QStringLiteral("Resources/images/tabbar/svg")),
        resourcePath(name, svg, QStringLiteral("images/tabbar/svg")),
        resourcePath(name, svg, QStringLiteral("Resources/images/storage")),
        resourcePath(name, svg, QStringLiteral("images/storage")),
        AFResourceLookup::isPlainName(name)
            ? bundleFile(QStringLiteral("Contents/Resources/Resources/images/tabbar/svg/%1.svg").arg(name)) : QString(),
        AFResourceLookup::isPlainName(name)
            ? bundleFile(QStringLiteral("Contents/Resources/images/tabbar/svg/%1.svg").arg(name)) : QString(),
        AFResourceLookup::isPlainName(name)
            ? bundleFile(QStringLiteral("Contents/Resources/Resources/images/storage/%1.svg").arg(name)) : QString(),
        AFResourceLookup::isPlainName(name)
            ? bundleFile(QStringLiteral("Contents/Resources/images/storage/%1.svg").arg(name)) : QString(),
    };
    Image icon;
    for (const QString &path : candidates) {
        if (path.isEmpty())
            continue;
        icon = Image::fromFile(path); // the first file that exists decides
        break;
    }
    // This covers both no SVG file at all and one that gave a null image; in the second case the
    // remaining SVG places are not tried.
    if (icon.isNull())
        icon = loadPNGIcon(name);
    if (!icon.isNull())
        showIcon(std::move(icon));
}

Image AFSidebarNavigationButton::loadPNGIcon(const QString &name) const
{
    if (name.isEmpty())
        return {};
    QString resource = name;
    QString group = QStringLiteral("sidebar");
    // These two names differ from their file names: "sidebar_setting" is looked up as setting.png,
    // first in the storage folders and then in the sidebar ones.
    if (name == QLatin1String("sidebar_setting")) {
        resource = QStringLiteral("setting");
        group = QStringLiteral("storage");
    } else if (name == QLatin1String("sidebar_transmission")) {
        resource = QStringLiteral("transmission");
        group = QStringLiteral("storage");
    }
    const QString other = group == QLatin1String("sidebar") ? QStringLiteral("storage") : QStringLiteral("sidebar");
    const QStringList folders = {
        QStringLiteral("Resources/images/png/") + group,       QStringLiteral("images/png/") + group,
        QStringLiteral("Resources/Resources/images/png/") + group, QStringLiteral("Resources/images/png/") + other,
        QStringLiteral("images/png/") + other,
    };
    for (const QString &folder : folders) {
        const QString path = AFResourceLookup::resourcePath(resource, QStringLiteral("png"), folder);
        if (path.isEmpty())
            continue;
        Image icon = Image::fromFile(path);
        if (!icon.isNull())
            return icon;
        // A file that exists but gives a null image ends the folder search, and the named lookup
        // below takes over.
        break;
    }
    // The lookup uses the name as passed in, "sidebar_setting" rather than "setting".
    return Image::named(name);
}

void AFSidebarNavigationButton::showIcon(Image image)
{
    // Matches the 20 × 20 constraints on the holder, whatever size the file has.
    image.setSize(QSizeF(20, 20));
    m_iconView->setImage(image);
    Layer::of(m_iconView)->setBackgroundColor(Qt::transparent);
    image.setTemplate(true); // painted in the holder's content tint
    m_iconView->setImage(image);
}

// ---- selection and hover -----------------------------------------------------------------------

void AFSidebarNavigationButton::setSelected(bool selected)
{
    // There is no early return for an unchanged state, so calling this again with true rebuilds
    // the gradient at the button's present size.
    m_isSelected = selected;
    Layer *layer = Layer::of(this);
    // The old gradient goes first, whichever way the state changes; otherwise repeated selection
    // would stack layers.
    if (m_gradientLayer)
        m_gradientLayer->removeFromSuperlayer();
    m_gradientLayer = nullptr;
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(kSelectionDuration);
        if (selected) {
            // Made at the button's size of this moment; it keeps that size afterwards.
            Layer *gradient = layer->insertSublayer(0);
            gradient->setFrame(layer->bounds());
            Gradient colors;
            colors.colors = {selectionBottom(), selectionTop()};
            colors.startPoint = QPointF(0, 0);
            colors.endPoint = QPointF(0, 1);
            gradient->setGradient(colors);
            gradient->setCornerRadius(kCornerRadius);
            m_gradientLayer = gradient;
            setCaptionColor(Qt::white);
            context.animate(layer, "shadowOpacity", 0.15);
            context.animate(layer, "shadowOffset", QSizeF(0, -2));
            context.animate(layer, "shadowRadius", 4.0);
            // The variant lends its shape alone: showIcon makes it a template, so it appears in
            // the white tint set next.
            loadIconWithName(getSelectedIconName(m_iconName));
            m_iconView->setContentTintColor(Qt::white);
        } else {
            // Selecting a hovered button can leave the hover wash behind, because mouseExited
            // returns early while selected; fading the background here removes it.
            context.animate(layer, "backgroundColor", QColor(Qt::transparent));
            setCaptionColor(secondaryLabelColor());
            // Offset and radius keep their selected values, which do not show at opacity 0; the
            // next hover or selection sets them again.
            context.animate(layer, "shadowOpacity", 0.0);
            loadIconWithName(m_iconName);
            m_iconView->setContentTintColor(secondaryLabelColor());
        }
    });
}

void AFSidebarNavigationButton::updateTrackingAreas()
{
    // m_trackingArea is passed in so that the earlier area is replaced and one hover is not
    // reported twice.
    replaceHoverTrackingArea(m_trackingArea, this, [this] { mouseEntered(); }, [this] { mouseExited(); });
}

void AFSidebarNavigationButton::resizeEvent(QResizeEvent *event)
{
    Button::resizeEvent(event);
    updateTrackingAreas();
}

void AFSidebarNavigationButton::mouseEntered()
{
    // Hover values would otherwise overwrite the selected look, for instance lowering the shadow
    // opacity from 0.15 to 0.08.
    if (m_isSelected)
        return;
    Layer *layer = Layer::of(this);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(kHoverDuration);
        context.animate(layer, "backgroundColor", colorWithWhite(0, 0.05));
        context.animate(layer, "shadowOpacity", 0.08);
        context.animate(layer, "shadowOffset", QSizeF(0, -1));
        context.animate(layer, "shadowRadius", 3.0);
        setCaptionColor(labelColor());
        m_iconView->setContentTintColor(labelColor());
    });
}

void AFSidebarNavigationButton::mouseExited()
{
    if (m_isSelected)
        return;
    Layer *layer = Layer::of(this);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(kHoverDuration);
        context.animate(layer, "backgroundColor", QColor(Qt::transparent));
        context.animate(layer, "shadowOpacity", 0.0);
        setCaptionColor(secondaryLabelColor());
        m_iconView->setContentTintColor(secondaryLabelColor());
    });
}

// ---- clicks ------------------------------------------------------------------------------------

void AFSidebarNavigationButton::handleButtonClick()
{
    postClicked();
}

void AFSidebarNavigationButton::postClicked()
{
    const QString identifier = m_buttonIdentifier.isNull() ? QStringLiteral("") : m_buttonIdentifier;
    platform::NotificationCenter::defaultCenter().post(AFSidebarNavigationButtonClicked, this,
                                                       {{QStringLiteral("identifier"), identifier}});
}

void AFSidebarNavigationButton::mouseDown(QMouseEvent *event)
{
    if (QWidget *w = window(); w && !w->isActiveWindow()) {
        w->raise();
        w->activateWindow();
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (!isEnabled()) {
        // No tracking for a disabled button: the press ends at once.
        postClicked();
        return;
    }
    // An observer of the first notification may delete the button before the press ends, and the
    // guarded pointer then turns the callback into a no-op. The bool is ignored, so a release
    // outside posts as well.
    QPointer<AFSidebarNavigationButton> self(this);
    trackMouse(event, [self](bool) {
        if (self)
            self->postClicked();
    });
}
