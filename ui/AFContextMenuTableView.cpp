/*
 * Shows a table whose right-click menu can come from its delegate. contextMenuEvent takes the menu
 * from menuForEvent, which finds the row, asks the delegate once and falls back to the table's own
 * menu when there is no row or no answer. The right press itself is swallowed, so the selection
 * stays as it was. Hovering is kept as a row number, updated by mouse moves and reset to -1 on
 * exit. The helpers at the top describe menus and delegates for the log.
 */
#include "ui/AFContextMenuTableView.h"

#include "platform/ui/menu_item.h"
#include "platform/ui/tracking.h"
#include "ui/AFContextMenuRules.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMenu>

#include <typeinfo>

namespace {

Q_LOGGING_CATEGORY(lcTableView, "halvern.ui.contextmenu.table")

QString describe(const QObject *object)
{
    if (!object)
        return QStringLiteral("(null)");
    const QString name = object->objectName();
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                          : QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(object->metaObject()->className()), name);
}

template <class T>
QString describeDelegate(const T *delegate)
{
    if (!delegate)
        return QStringLiteral("(null)");
    // The delegate type isn't related to QObject; its virtual destructor makes the cast across to
    // a class deriving from both possible, and also lets typeid below name the actual class.
    if (const auto *object = dynamic_cast<const QObject *>(delegate))
        return describe(object);
    return QString::fromLatin1(typeid(*delegate).name());
}

} // namespace

using platform::ui::TrackingArea;

AFContextMenuTableView::AFContextMenuTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTabKeyNavigation(false); // Tab leaves the table rather than walking its cells
    setupTrackingArea();
}

AFContextMenuTableView::~AFContextMenuTableView() = default;

void AFContextMenuTableView::setupTrackingArea()
{
    // The pointer is null on the first call, and deleting null does nothing. On later calls
    // through updateTrackingAreas the old area goes before its replacement is made.
    delete m_trackingArea;
    m_trackingArea = new TrackingArea(viewport(), {},
                                      TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow |
                                          TrackingArea::InVisibleRect);
    m_trackingArea->setExitedHandler([this](TrackingArea &) { mouseExited(); });
}

void AFContextMenuTableView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // Without mouse tracking, moves arrive just while a button is held, and mouseMoveEvent doesn't
    // take the row from those.
    viewport()->setMouseTracking(true);
}

void AFContextMenuTableView::mouseExited()
{
    m_hoveredRow = -1;
}

void AFContextMenuTableView::mouseMoveEvent(QMouseEvent *event)
{
    // rowAt gives -1 below the last row, the same value m_hoveredRow uses for none.
    if (event->buttons() == Qt::NoButton)
        m_hoveredRow = rowAt(int(event->position().y()));
    QTableView::mouseMoveEvent(event);
}

void AFContextMenuTableView::selectRowIndexes(const QList<int> &rows, bool byExtendingSelection)
{
    if (!selectionModel() || !model())
        return;
    QItemSelection selection;
    // Five columns give 4; a model without columns gives 0 rather than -1.
    const int lastColumn = std::max(0, model()->columnCount(rootIndex()) - 1);
    for (int row : rows)
        selection.select(model()->index(row, 0, rootIndex()), model()->index(row, lastColumn, rootIndex()));
    // All rows go in with one call instead of a selection change per row. Without extending, an
    // empty list clears the selection.
    selectionModel()->select(selection, (byExtendingSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                            QItemSelectionModel::Rows);
}

QMenu *AFContextMenuTableView::menuForEvent(const QContextMenuEvent &event)
{
    qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] menuForEvent 调用");
    const QPoint location = event.pos();
    const qint64 row = rowAt(location.y());
    // The logged y counts from the bottom edge: in a viewport 400 high, a click at y 30 is logged
    // as 370.
    qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] 点击位置: {%1, %2}, 行号: %3")
                                         .arg(location.x())
                                         .arg(viewport()->height() - location.y())
                                         .arg(row);
    AFContextMenuTableViewDelegate *delegate = m_delegate.get();
    qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] delegate: %1").arg(describeDelegate(delegate));

    if (row < 0) {
        qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] 未点击在有效行上");
        return m_menu;
    }
    // Asked once: whether the delegate has row menus shows in its answer.
    const std::optional<QMenu *> answer = delegate ? delegate->tableViewMenuForRow(this, row) : std::nullopt;
    if (AFContextMenuRules::tableMenuForRightClick(row, answer.has_value()) == AFContextMenuRules::TableMenu::OwnMenu) {
        qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] delegate不响应tableView:menuForRow:");
        return m_menu;
    }
    qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] 调用delegate的tableView:menuForRow:");
    // An answer is present here, since DelegateMenu needs one. A null inside it means no menu, and
    // the table's own menu doesn't take its place.
    QMenu *menu = *answer;
    qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] 返回的菜单: %1, 菜单项数量: %2")
                                         .arg(describe(menu))
                                         .arg(menu ? menu->actions().size() : 0);
    if (menu) {
        for (const QAction *item : menu->actions()) {
            const QByteArray action = platform::ui::itemAction(item);
            // The three strings go through a single arg call, so a "%2" inside an item's text
            // isn't taken for a place marker.
            qCInfo(lcTableView).noquote() << QStringLiteral("[AFContextMenuTableView] 菜单项: %1 - action: %2 - target: %3")
                                                 .arg(item->text(),
                                                      action.isEmpty() ? QStringLiteral("(null)") : QString::fromLatin1(action),
                                                      describe(platform::ui::itemTarget(item)));
        }
    }
    return menu;
}

void AFContextMenuTableView::contextMenuEvent(QContextMenuEvent *event)
{
    QPointer<QMenu> menu = menuForEvent(*event);
    if (menu && !menu->isEmpty())
        menu->popup(event->globalPos());
    event->accept();
}

void AFContextMenuTableView::mousePressEvent(QMouseEvent *event)
{
    // A right press never touches the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}
