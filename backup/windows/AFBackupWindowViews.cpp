#include "backup/windows/AFBackupWindowViews_p.h"

#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"

#include <QLabel>
#include <QMouseEvent>

#include <cmath>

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

    auto *tile = new LayerView(Rect(20, 40, 50, 50), view);
    tile->setObjectName(QStringLiteral("typeTile"));
    tile->layer()->setCornerRadius(10);
    tile->layer()->setBackgroundColor(AFBackupWindowRules::kindColor(item.type()));

    const QString title = item.title();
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

AFBackupTypeListView::AFBackupTypeListView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("typeCollectionView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AFBackupTypeListView::setItems(const QList<AFBackupItemPtr> &items, const AFBackupItemPtr &highlighted)
{
    qDeleteAll(m_views);
    m_views.clear();
    m_items = items;
    for (const AFBackupItemPtr &item : items) {
        QWidget *view = makeItemView(*item, item == highlighted, this);
        view->show();
        m_views << view;
    }
    placeItems();
    updateGeometry();
}

AFBackupTypeListView::Placement AFBackupTypeListView::placement(int width) const
{
    // As a flow layout does: as many items as fit between the insets, the room left over spread
    // between them.
    const double available = width - 2 * kInset;
    Placement p;
    p.columns = std::max(1, int(std::floor((available + kInterItemSpacing) / (kItemWidth + kInterItemSpacing))));
    if (p.columns > 1)
        p.spacing = std::max(kInterItemSpacing, (available - p.columns * kItemWidth) / (p.columns - 1));
    return p;
}

int AFBackupTypeListView::heightForWidth(int width) const
{
    const int lines = (int(m_items.size()) + placement(width).columns - 1) / placement(width).columns;
    if (lines == 0)
        return int(2 * kInset);
    return int(2 * kInset + lines * kItemHeight + (lines - 1) * kLineSpacing);
}

QSize AFBackupTypeListView::sizeHint() const { return QSize(220, heightForWidth(220)); }

void AFBackupTypeListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeItems();
}

void AFBackupTypeListView::placeItems()
{
    const Placement p = placement(width());
    for (int i = 0; i < m_views.size(); ++i) {
        const int line = i / p.columns;
        const int column = i % p.columns;
        m_views[i]->setGeometry(int(std::lround(kInset + column * (kItemWidth + p.spacing))),
                                int(kInset + line * (kItemHeight + kLineSpacing)), int(kItemWidth), int(kItemHeight));
    }
}

int AFBackupTypeListView::indexAt(const QPoint &pos) const
{
    for (int i = 0; i < m_views.size(); ++i)
        if (m_views[i]->geometry().contains(pos))
            return i;
    return -1;
}

void AFBackupTypeListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selectable)
        return;
    const int index = indexAt(event->position().toPoint());
    if (index < 0)
        return;
    m_selectionIndex = index;
    if (didSelectItem)
        didSelectItem(index);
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

void AFBackupSelectAllBox::setSelectAllState(AFBackupWindowRules::SelectAllState state)
{
    switch (state) {
    case AFBackupWindowRules::SelectAllState::On: setCheckState(Qt::Checked); break;
    case AFBackupWindowRules::SelectAllState::Mixed: setCheckState(Qt::PartiallyChecked); break;
    case AFBackupWindowRules::SelectAllState::Off: setCheckState(Qt::Unchecked); break;
    }
}

void AFBackupSelectAllBox::nextCheckState()
{
    setSelectAllState(AFBackupWindowRules::stateAfterClick(selectAllState()));
}
