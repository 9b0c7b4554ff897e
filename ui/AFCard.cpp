/*
 * Gives plain widgets a card or separator look through the platform layer. The factory functions
 * create the widget, store its options and then run the setup method, which reads them; code that
 * uses a constructor directly must call the setters first and setup last.
 */
#include "ui/AFCard.h"

#include "platform/ui/layer.h"
#include "ui/AFUIComponents.h"
#include "ui/AFUITheme.h"

using platform::ui::Layer;

namespace {
constexpr qint64 kDefaultCardRadius = 8;
constexpr qint64 kCardShadowLevel = 3;
} // namespace

AFCard::AFCard(QWidget *parent) : QWidget(parent) {}

AFCard *AFCard::cardWithPadding(qint64 padding, bool elevation, QWidget *parent)
{
    auto *card = new AFCard(parent);
    card->setPadding(padding);
    card->setHasElevation(elevation);
    card->setupCard();
    return card;
}

void AFCard::setupCard()
{
    Layer *layer = Layer::of(this);
    layer->setBackgroundColor(AFUITheme::backgroundCard());
    // The default replaces 0 before the theme lookup, so 0 is looked up as 8 and 12 as 12.
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(m_borderRadius != 0 ? m_borderRadius : kDefaultCardRadius));
    if (m_hasElevation)
        AFUIComponents::applyShadowToView(this, kCardShadowLevel);
    layer->setBorderWidth(1);
    layer->setBorderColor(AFUITheme::borderLight());
}

AFSeparator::AFSeparator(QWidget *parent) : QWidget(parent) {}

AFSeparator *AFSeparator::horizontalSeparator(QWidget *parent)
{
    auto *separator = new AFSeparator(parent);
    separator->setupSeparator();
    return separator;
}

AFSeparator *AFSeparator::verticalSeparator(QWidget *parent)
{
    auto *separator = new AFSeparator(parent);
    // Must come before setupSeparator(), which picks the fixed side from it.
    separator->setIsVertical(true);
    separator->setupSeparator();
    return separator;
}

void AFSeparator::setupSeparator()
{
    Layer::of(this)->setBackgroundColor(AFUITheme::separatorColor());
    if (m_isVertical) {
        setFixedWidth(1);
        // Only the thickness is fixed; the expanding policy lets a layout stretch the line along
        // its length.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}
