/*
 * Runs a flat rounded button whose background and shadow show hover and selection, and finds its
 * icon through a chain of sources. Two hidden child proxies stand for the icon and the title. What
 * is set on a proxy is passed on to the button, but what is set on the button does not flow back,
 * so code that changes the button's image here also updates the image proxy. Selection outranks
 * hover: while the button is selected, the hover handlers leave the look alone.
 */
#include "ui/AFTopNavigationButton.h"

#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/geometry_text.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/tracking.h"
#include "ui/AFResourceLookup.h"

#include <QLoggingCategory>
#include <QMouseEvent>

// The category name is what Qt's logging rules match to turn these messages on or off.
Q_LOGGING_CATEGORY(lcTopNavigationButton, "halvern.ui.topnavigation")

using namespace platform::ui;

namespace {

constexpr double kSelectionDuration = 0.2;
constexpr double kHoverDuration = 0.15;
const QSizeF kIconSize(18, 18);
const QString kMissingIconSymbol = QStringLiteral("questionmark.circle");

QColor selectedBackground() { return QColor::fromRgbF(0.0f, 0.47f, 1.0f, 1.0f); }

// Gives the class name and the address in hexadecimal for the log, or "(null)" without an object.
// It reads the meta-object, so a non-null pointer must refer to a living object.
QString describe(const QObject *object)
{
    if (!object)
        return QStringLiteral("(null)");
    return QStringLiteral("<%1: 0x%2>")
        .arg(QLatin1String(object->metaObject()->className()))
        .arg(quintptr(object), 0, 16);
}

QString actionText(const QByteArray &action)
{
    return action.isEmpty() ? QStringLiteral("(null)") : QString::fromLatin1(action);
}

} // namespace

// ---- proxies -----------------------------------------------------------------------------------

AFProxyImageView::AFProxyImageView(QWidget *parent) : ImageView(parent) {}

// Keeps the untinted image and passes that on to the button; the tint goes only into the pixmap
// this view holds, with the colour known at the time of the call.
void AFProxyImageView::setImage(const Image &image)
{
    m_image = image;
    ImageView::setImage(image.pixmapTinted(m_tint));
    // Null until setButton is called, and again once the button is gone, since it is a QPointer;
    // the proxy then acts as a plain image view.
    if (!m_button)
        return;
    m_button->setImage(image);
    // Clearing the image keeps the position, so only a real image chooses between image-only and
    // image-left.
    if (!image.isNull())
        m_button->setImagePosition(m_button->title().isEmpty() ? ImagePosition::ImageOnly : ImagePosition::ImageLeft);
}

AFProxyTextField::AFProxyTextField(QWidget *parent) : QLabel(parent)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);
}

// Passes the title on and picks the position from title and image together: with an image, "Files"
// gives image-left and an empty string image-only; without an image the result is no-image
// whatever the title.
void AFProxyTextField::setStringValue(const QString &string)
{
    setText(string);
    if (!m_button)
        return;
    // The button gets an empty string in place of a null one.
    const QString title = string.isNull() ? QStringLiteral("") : string;
    m_button->setTitle(title);
    if (m_button->image().isNull())
        m_button->setImagePosition(ImagePosition::NoImage);
    else
        m_button->setImagePosition(title.isEmpty() ? ImagePosition::ImageOnly : ImagePosition::ImageLeft);
}

QColor AFProxyTextField::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void AFProxyTextField::setTextColor(const QColor &color)
{
    QPalette p = palette();
    // Only the text role of this label's own palette changes; the button's title colour is set in
    // updateAppearance.
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

// ---- the button --------------------------------------------------------------------------------

AFTopNavigationButton::AFTopNavigationButton(QWidget *parent) : Button(parent)
{
    setupUI();
}

AFTopNavigationButton::~AFTopNavigationButton() = default;

// Meant to run once, from the constructor: a second call would create another pair of proxies
// under the same object names.
void AFTopNavigationButton::setupUI()
{
    setEnabled(true);
    Layer *layer = Layer::of(this);
    layer->setCornerRadius(6.0);
    // The shadow falls outside the button's bounds, so clipping to them would hide it.
    layer->setMasksToBounds(false);
    setFont(systemFont(12, QFont::Medium));
    layer->setBackgroundColor(Qt::transparent);
    layer->setShadowColor(Qt::black);
    layer->setShadowOffset(QSizeF(0, -1));
    layer->setShadowRadius(2.0);
    // Colour, offset and radius of the shadow stay fixed from here on. Only its opacity moves: 0
    // at rest, 0.1 under the pointer, 0.15 when selected.
    layer->setShadowOpacity(0);

    // The proxies belong to the button but are never part of what it shows.
    m_iconImageView = new AFProxyImageView(this);
    m_iconImageView->setObjectName(QStringLiteral("iconImageView"));
    m_iconImageView->setButton(this);
    // An explicit hide() keeps a child hidden when its parent is shown; without it the proxy would
    // appear together with the button.
    m_iconImageView->hide();
    m_titleLabel = new AFProxyTextField(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setButton(this);
    m_titleLabel->hide();

    updateTrackingAreas();
    qCInfo(lcTopNavigationButton).noquote()
        << QStringLiteral("[AFTopNavigationButton] setupUI - button created, enabled=%1").arg(int(isEnabled()));
}

// Builds a button with icon and title, falling back to the title alone when loadIcon finds
// nothing. A null title counts as empty.
AFTopNavigationButton *AFTopNavigationButton::buttonWithIcon(const QString &iconName, const QString &title,
                                                             QWidget *parent)
{
    auto *button = new AFTopNavigationButton(parent);
    const QString text = title.isNull() ? QStringLiteral("") : title;
    const Image icon = button->loadIcon(iconName);
    if (!icon.isNull()) {
        button->setImage(icon);
        // The proxy picks an image position from the title of this moment, before setTitle below
        // has run. The position is therefore chosen again once the title is in place: image-left
        // for "Files", image-only for an empty title.
        button->m_iconImageView->setImage(icon);
        button->setTitle(text);
        button->m_titleLabel->setStringValue(text);
        button->setImagePosition(text.isEmpty() ? ImagePosition::ImageOnly : ImagePosition::ImageLeft);
    } else {
        button->setTitle(text);
        button->m_titleLabel->setStringValue(text);
        button->setImagePosition(ImagePosition::NoImage);
    }
    return button;
}

// Icon-only variant: the title is emptied at the end, and the title proxy is left as setupUI made
// it.
AFTopNavigationButton *AFTopNavigationButton::buttonWithIcon(const QString &iconName, QWidget *parent)
{
    auto *button = new AFTopNavigationButton(parent);
    const Image icon = button->loadIcon(iconName);
    if (!icon.isNull()) {
        button->setImage(icon);
        button->m_iconImageView->setImage(icon);
        button->setImagePosition(ImagePosition::ImageOnly);
    }
    button->setTitle(QStringLiteral(""));
    return button;
}

AFTopNavigationButton *AFTopNavigationButton::buttonWithTitle(const QString &title, QWidget *parent)
{
    auto *button = new AFTopNavigationButton(parent);
    const QString text = title.isNull() ? QStringLiteral("") : title;
    button->setTitle(text);
    button->m_titleLabel->setStringValue(text);
    button->setImagePosition(ImagePosition::NoImage);
    // Replaces the 12-point medium font from setupUI, so title-only buttons read larger and
    // lighter.
    button->setFont(systemFont(16, QFont::Normal));
    return button;
}

// ---- icons -------------------------------------------------------------------------------------

Image AFTopNavigationButton::loadSVGIcon(const QString &name) const
{
    using AFResourceLookup::bundleFile;
    using AFResourceLookup::resourcePath;
    // Only a name that passes this check is inserted into the two bundle paths; for other names
    // those entries are empty and the loop skips them.
    const bool plain = AFResourceLookup::isPlainName(name);
    // The order is the priority: the first path whose file decodes wins, and the later ones are
    // not opened.
    const QStringList candidates = {
        resourcePath(name, QStringLiteral("svg"), QStringLiteral("Resources/images/storage/svg")),
        resourcePath(name, QStringLiteral("svg"), QStringLiteral("images/storage/svg")),
        plain ? bundleFile(QStringLiteral("Contents/Resources/Resources/images/storage/svg/%1.svg").arg(name)) : QString(),
        plain ? bundleFile(QStringLiteral("Contents/Resources/images/storage/svg/%1.svg").arg(name)) : QString(),
    };
    for (const QString &path : candidates) {
        if (path.isEmpty())
            continue;
        Image icon = Image::fromFile(path); // a file that does not decode is skipped
        if (!icon.isNull()) {
            icon.setSize(kIconSize);
            return icon;
        }
    }
    return {};
}

// Tries the next source only while the image is still null: SVG file, system symbol, named image,
// then the question-mark symbol. A name without an SVG that is a known symbol thus stops at the
// second step. The result can still be null if the last symbol is missing too, so callers check
// it.
Image AFTopNavigationButton::loadIcon(const QString &name) const
{
    Image icon = loadSVGIcon(name);
    if (icon.isNull())
        icon = systemSymbolImage(name);
    if (icon.isNull())
        icon = Image::named(name);
    if (icon.isNull())
        icon = systemSymbolImage(kMissingIconSymbol);
    // Gives symbols and named images the same 18 by 18 size that SVG icons already have.
    if (!icon.isNull())
        icon.setSize(kIconSize);
    return icon;
}

void AFTopNavigationButton::setIcon(const QString &iconName)
{
    const Image icon = loadIcon(iconName);
    // The old icon, its proxy copy and the position all stay when nothing could be loaded.
    if (icon.isNull())
        return;
    setImage(icon);
    m_iconImageView->setImage(icon);
    setImagePosition(title().isEmpty() ? ImagePosition::ImageOnly : ImagePosition::ImageLeft);
}

void AFTopNavigationButton::setIconOnly(bool iconOnly)
{
    m_iconOnly = iconOnly;
    if (iconOnly)
        setImagePosition(ImagePosition::ImageOnly);
    else
        setImagePosition(image().isNull() ? ImagePosition::NoImage : ImagePosition::ImageLeft);
}

// updateAppearance sets the button's tint again, so a colour given here lasts on the button until
// the next setSelected.
void AFTopNavigationButton::setIconColor(const QColor &color)
{
    setContentTintColor(color);
    m_iconImageView->setContentTintColor(color);
}

void AFTopNavigationButton::setIconSize(qreal width, qreal height)
{
    Image icon = image();
    if (icon.isNull())
        return;
    // The size belongs to the image, not to the button: a later setIcon brings a new image at 18
    // by 18, and this has to be called again.
    icon.setSize(QSizeF(width, height));
    setImage(icon);
    m_iconImageView->setImage(icon);
}

// ---- look --------------------------------------------------------------------------------------

void AFTopNavigationButton::setSelected(bool selected)
{
    // Stored first because updateAppearance reads it. An unchanged value is not filtered out, so
    // the call also serves to reapply the look.
    m_selected = selected;
    updateAppearance();
}

// Applies the look for the current m_selected: blue, shadow 0.15 and white text when selected,
// otherwise transparent, no shadow and the secondary label colour. Background and shadow go
// through the animation context, while tint and title are set directly.
void AFTopNavigationButton::updateAppearance()
{
    Layer *layer = Layer::of(this);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(kSelectionDuration);
        const QColor text = m_selected ? QColor(Qt::white) : secondaryLabelColor();
        context.animate(layer, "backgroundColor", m_selected ? selectedBackground() : QColor(Qt::transparent));
        context.animate(layer, "shadowOpacity", m_selected ? 0.15 : 0.0);
        setContentTintColor(text);
        TextAttributes attributes;
        attributes.foregroundColor = text;
        // Rebuilt from the current title with only a colour attribute, so call this again after
        // changing the title to colour the new text.
        setAttributedTitle(AttributedString(title(), attributes));
    });
}

void AFTopNavigationButton::updateTrackingAreas()
{
    // Passing m_trackingArea lets the helper replace the previous area instead of adding one,
    // which matters because this runs again on each resize.
    replaceHoverTrackingArea(m_trackingArea, this, [this] { mouseEntered(); }, [this] { mouseExited(); });
}

void AFTopNavigationButton::resizeEvent(QResizeEvent *event)
{
    Button::resizeEvent(event);
    updateTrackingAreas();
}

void AFTopNavigationButton::mouseEntered()
{
    // A selected button keeps its blue; the hover wash would otherwise paint over it.
    if (m_selected)
        return;
    Layer *layer = Layer::of(this);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(kHoverDuration);
        context.animate(layer, "backgroundColor", colorWithWhite(0, 0.08));
        context.animate(layer, "shadowOpacity", 0.1);
    });
}

void AFTopNavigationButton::mouseExited()
{
    // Same guard as on entry: without it, moving the pointer away would turn a selected button
    // transparent.
    if (m_selected)
        return;
    Layer *layer = Layer::of(this);
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(kHoverDuration);
        context.animate(layer, "backgroundColor", QColor(Qt::transparent));
        context.animate(layer, "shadowOpacity", 0.0);
    });
}

// ---- press and action --------------------------------------------------------------------------

void AFTopNavigationButton::mouseDown(QMouseEvent *event)
{
    // Logged before the enabled check, so that presses on a disabled button show up too.
    qCInfo(lcTopNavigationButton).noquote()
        << QStringLiteral("[AFTopNavigationButton] mouseDown - title: %1, target: %2, action: %3, enabled: %4, frame: %5")
               .arg(title(), describe(target()), actionText(action()))
               .arg(int(isEnabled()))
               .arg(stringFromRect(frame(this)));
    if (isEnabled()) {
        // The base class starts the press only here, so a disabled button never begins one through
        // this method.
        Button::mouseDown(event);
        return;
    }
    qCWarning(lcTopNavigationButton).noquote() << QStringLiteral("[AFTopNavigationButton] WARNING: Button is disabled!");
}

bool AFTopNavigationButton::sendAction()
{
    // Logged before sending, because the action itself may change the title, the target or the
    // button.
    qCInfo(lcTopNavigationButton).noquote()
        << QStringLiteral("[AFTopNavigationButton] sendAction - title: %1, action: %2, target: %3")
               .arg(title(), actionText(action()), describe(target()));
    return Button::sendAction();
}
