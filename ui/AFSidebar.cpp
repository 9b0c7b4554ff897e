/*
 * Builds a column of buttons from a list of shared items and keeps the two in step by position:
 * the button at index i stands for the item at index i. A click is turned back into an item
 * through that index, then goes through selectItem, which rewrites the isSelected flags and
 * restyles the buttons from them. The items must be set before setupSidebar runs, since it creates
 * the buttons and setItems does not touch them.
 */
#include "ui/AFSidebar.h"

#include "platform/ui/button.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "ui/AFUITheme.h"

#include <QVBoxLayout>

using platform::ui::Layer;

namespace {
constexpr qint64 kItemSpacing = 4;
constexpr qint64 kTopInset = 16;
constexpr qint64 kItemRadius = 4;
constexpr int kItemHeight = 40;
} // namespace

std::shared_ptr<AFSidebarItem> AFSidebarItem::itemWithTitle(const QString &title, const QString &iconName, const QString &identifier)
{
    auto item = std::make_shared<AFSidebarItem>();
    item->title = title;
    item->iconName = iconName;
    item->identifier = identifier;
    return item;
}

AFSidebar::AFSidebar(QWidget *parent) : QWidget(parent) {}

AFSidebar *AFSidebar::sidebarWithItems(const QList<AFSidebarItemPtr> &items, QWidget *parent)
{
    auto *sidebar = new AFSidebar(parent);
    sidebar->setItems(items);
    sidebar->setupSidebar();
    return sidebar;
}

void AFSidebar::setupSidebar()
{
    Layer::of(this)->setBackgroundColor(AFUITheme::sidebarBackground());

    // The stack hangs from the top inset, edge to edge; the space below it stays empty.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, int(AFUITheme::spacingForSize(kTopInset)), 0, 0);
    outer->setSpacing(0);
    m_stackView = new QWidget(this);
    m_stackView->setObjectName(QStringLiteral("sidebarStack"));
    m_stackLayout = new QVBoxLayout(m_stackView);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);
    m_stackLayout->setSpacing(int(AFUITheme::spacingForSize(kItemSpacing)));
    outer->addWidget(m_stackView);
    outer->addStretch(1);

    // A null item still gets a button, with an empty title, so that positions in m_itemButtons and
    // m_items match.
    for (const AFSidebarItemPtr &item : m_items) {
        platform::ui::Button *button = createButtonForItem(item);
        m_itemButtons.append(button);
        m_stackLayout->addWidget(button, 0, Qt::AlignLeft);
    }
}

platform::ui::Button *AFSidebar::createButtonForItem(const AFSidebarItemPtr &item)
{
    // The parent is m_stackView, so setupSidebar has to create the stack before it asks for
    // buttons.
    auto *button = new platform::ui::Button(m_stackView);
    button->setObjectName(QStringLiteral("sidebarItem_%1").arg(item ? item->identifier : QString()));
    button->setTitle(item ? item->title : QString());
    button->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button->setAction(this, "sidebarItemClicked:", [this](platform::ui::Button *sender) { sidebarItemClicked(sender); });
    applySidebarItemStyle(button, item && item->isSelected);
    button->setFixedHeight(kItemHeight);
    return button;
}

void AFSidebar::applySidebarItemStyle(platform::ui::Button *button, bool selected)
{
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(selected ? AFUITheme::sidebarItemSelected() : platform::ui::clearColor());
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(kItemRadius));
}

void AFSidebar::sidebarItemClicked(platform::ui::Button *sender)
{
    const qsizetype position = m_itemButtons.indexOf(sender);
    // setItems can shorten the list after the buttons were made, so the index is checked against
    // the items as well.
    if (position < 0 || position >= m_items.size())
        return;
    // Holding a copy of the shared pointer keeps the item alive if the callback replaces the list.
    const AFSidebarItemPtr item = m_items.at(position);
    selectItem(item);
    if (m_onItemSelected)
        m_onItemSelected(item);
}

void AFSidebar::selectItem(const AFSidebarItemPtr &item)
{
    // Passing null clears the selection, since no candidate reaching the comparison equals null.
    for (const AFSidebarItemPtr &candidate : m_items) {
        if (candidate)
            candidate->isSelected = candidate == item;
    }
    for (qsizetype i = 0; i < m_itemButtons.size(); ++i) {
        const bool selected = i < m_items.size() && m_items.at(i) && m_items.at(i)->isSelected;
        applySidebarItemStyle(m_itemButtons.at(i), selected);
    }
    m_selectedItem = item;
}

void AFSidebar::selectItemWithIdentifier(const QString &identifier)
{
    // The first match wins when identifiers repeat; with no match the current selection stays.
    for (const AFSidebarItemPtr &item : m_items) {
        if (item && item->identifier == identifier) {
            selectItem(item);
            return;
        }
    }
}
