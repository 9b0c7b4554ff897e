/*
 * Turns backup items into small layered widgets for the flow view, and ties a checkbox to the
 * select-all rules. The list makes a new widget for each item and hands the whole set to its base
 * class. The checkbox keeps no state of its own: it translates between Qt's check state and the
 * rules' state, and a click goes through both directions.
 */
#include "backup/windows/AFBackupWindowViews_p.h"

#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"

#include <QLabel>

namespace {

using namespace platform::ui;

constexpr double kItemWidth = 90;
constexpr double kItemHeight = 100;
constexpr double kInset = 10;
constexpr double kInterItemSpacing = 10;
constexpr double kLineSpacing = 15;

QLabel *itemLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A label left to detect the format could render a title that looks like markup; plain text
    // shows it as written.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// One kind: the tile in its colour with the title's first character, the title under it.
QWidget *makeItemView(const AFBackupItem &item, bool highlighted, QWidget *parent)
{
    // Placed by the list (top-left geometry); its own parts by frames from its bottom left.
    auto *view = new LayerView(parent);
    view->resize(int(kItemWidth), int(kItemHeight));
    view->setObjectName(QStringLiteral("BackupTypeItem"));
    if (highlighted) {
        view->layer()->setBackgroundColor(colorWithAlpha(selectedControlColor(), 0.1));
        view->layer()->setCornerRadius(8);
    }
    view->setProperty("highlighted", highlighted);

    // Centred across the item, 20 + 50 + 20 = 90, and reaching from 40 to 90 of its 100 in height.
    // The title takes 10 to 30, which leaves a gap of 10 between the two.
    auto *tile = new LayerView(Rect(20, 40, 50, 50), view);
    tile->setObjectName(QStringLiteral("typeTile"));
    tile->layer()->setCornerRadius(10);
    tile->layer()->setBackgroundColor(AFBackupWindowRules::kindColor(item.type()));

    const QString title = item.title();
    // A character outside the basic plane takes two UTF-16 units, so a leading high surrogate
    // takes its partner along instead of being cut in half. The empty title is tested first, since
    // at(0) needs at least one unit.
    auto *initial = itemLabel(title.left(title.isEmpty() ? 0 : (title.at(0).isHighSurrogate() ? 2 : 1)),
                              systemFont(20, QFont::Medium), Qt::white, tile);
    initial->setObjectName(QStringLiteral("typeInitial"));
    setFrame(initial, Rect(0, 15, 50, 20));

    auto *titleLabel = itemLabel(title, systemFont(11), labelColor(), view);
    titleLabel->setObjectName(QStringLiteral("typeTitle"));
    setFrame(titleLabel, Rect(0, 10, kItemWidth, 20));
    return view;
}

} // namespace

AFBackupTypeListView::AFBackupTypeListView(QWidget *parent)
    : AFBackupFlowView({QSizeF(kItemWidth, kItemHeight), kInset, kInterItemSpacing, kLineSpacing}, parent)
{
    setObjectName(QStringLiteral("typeCollectionView"));
}

// The highlight goes by pointer: another item with the same contents does not get it. Each item is
// dereferenced, so the list must hold no null. The widgets are made without a parent and passed on
// in the order of the items.
void AFBackupTypeListView::setItems(const QList<AFBackupItemPtr> &items, const AFBackupItemPtr &highlighted)
{
    QList<QWidget *> views;
    for (const AFBackupItemPtr &item : items)
        views << makeItemView(*item, item == highlighted, nullptr);
    setItemViews(views);
}

AFBackupSelectAllBox::AFBackupSelectAllBox(const QString &title, QWidget *parent) : QCheckBox(title, parent) {}

AFBackupWindowRules::SelectAllState AFBackupSelectAllBox::selectAllState() const
{
    switch (checkState()) {
    case Qt::Checked: return AFBackupWindowRules::SelectAllState::On;
    case Qt::PartiallyChecked: return AFBackupWindowRules::SelectAllState::Mixed;
    case Qt::Unchecked: break;
    }
    return AFBackupWindowRules::SelectAllState::Off;
}

// Setting the partial state also makes a QCheckBox tristate, after which Qt's own click order
// would pass through the partial state. The override of nextCheckState keeps clicks out of it.
void AFBackupSelectAllBox::setSelectAllState(AFBackupWindowRules::SelectAllState state)
{
    switch (state) {
    case AFBackupWindowRules::SelectAllState::On: setCheckState(Qt::Checked); break;
    case AFBackupWindowRules::SelectAllState::Mixed: setCheckState(Qt::PartiallyChecked); break;
    case AFBackupWindowRules::SelectAllState::Off: setCheckState(Qt::Unchecked); break;
    }
}

// Qt calls this on a click before it emits clicked(), so a handler of that signal already reads
// the new state. With 3 of 10 rows ticked the box is mixed, and a click makes it on.
void AFBackupSelectAllBox::nextCheckState()
{
    setSelectAllState(AFBackupWindowRules::stateAfterClick(selectAllState()));
}
