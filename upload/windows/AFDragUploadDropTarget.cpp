/*
 * Turns the drag events of a table's viewport into uploads. Setup stores the table, passes the
 * callbacks to the shared handler, marks the viewport and installs this object as its event
 * filter. From then on an entering drag shows the highlight, and a leave or a drop removes it. A
 * drop's URLs go to the handler, whose count decides between ignoring the drop, an error toast,
 * and a success toast followed by the switch to the upload list. Setup has to run before any of
 * this, since the highlight and the toasts find their place through the stored table.
 */
#include "upload/windows/AFDragUploadDropTarget.h"

#include "platform/ui/layer.h"
#include "ui/AFToastView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTableView>

namespace {

// Returns the pointer by reference, so that sharedTarget() can fill the slot and
// resetDragUploadDropTarget() can empty it.
AFDragUploadDropTarget *&sharedTargetSlot()
{
    static AFDragUploadDropTarget *target = nullptr;
    return target;
}

} // namespace

void resetDragUploadDropTarget()
{
    AFDragUploadDropTarget *&slot = sharedTargetSlot();
    delete slot;
    // Without this the next sharedTarget() would hand out the deleted object.
    slot = nullptr;
}

AFDragUploadDropTarget::AFDragUploadDropTarget(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("AFDragUploadDropTarget"));
}

AFDragUploadDropTarget::~AFDragUploadDropTarget()
{
    // A highlight out of the view tree belongs to nobody else.
    if (m_dragHighlightView && !m_dragHighlightView->parentWidget())
        delete m_dragHighlightView.data();
    // m_target is a QPointer, so it reads null when the viewport was destroyed first.
    if (m_target)
        m_target->removeEventFilter(this);
}

AFDragUploadDropTarget *AFDragUploadDropTarget::sharedTarget()
{
    AFDragUploadDropTarget *&slot = sharedTargetSlot();
    if (!slot)
        slot = new AFDragUploadDropTarget(QCoreApplication::instance());
    return slot;
}

void AFDragUploadDropTarget::setupDragSupportForTableView(QTableView *table,
                                                          AFDragUploadHandler::DirectoryBlock getCurrentDirectory,
                                                          AFDragUploadHandler::SwitchBlock switchToUploadList)
{
    if (!table || !getCurrentDirectory)
        return;
    table->setProperty(kTableViewIdentifierProperty, QString::fromLatin1(kNetworkFilesList));
    // Has to be stored before host() is called below, because host() derives the viewport from
    // m_table.
    m_table = table;
    AFDragUploadHandler::sharedHandler()->setCallbacks(std::move(getCurrentDirectory), std::move(switchToUploadList));
    // Drags that start in the table copy when they leave it.
    table->setDefaultDropAction(Qt::CopyAction);
    table->setAcceptDrops(true);

    // m_target still names the viewport of the previous setup here. Its filter is removed only
    // when the viewport really changes; otherwise drags over the old table would keep arriving at
    // this object.
    if (m_target && m_target != host())
        m_target->removeEventFilter(this);
    QWidget *target = host();
    target->setAcceptDrops(true);
    target->setProperty(kDragHandlerProperty, QVariant::fromValue<QObject *>(this));
    target->setProperty(kTableViewIdentifierProperty, QString::fromLatin1(kNetworkFilesList));
    // Qt does not install the same filter twice on one object, so attaching again to the same
    // table still handles each event once.
    target->installEventFilter(this);
    m_target = target;
}

QTableView *AFDragUploadDropTarget::currentTableView() const
{
    return m_table;
}

QWidget *AFDragUploadDropTarget::host() const
{
    if (!m_table)
        return nullptr;
    return m_table->viewport() ? m_table->viewport() : static_cast<QWidget *>(m_table.data());
}

bool AFDragUploadDropTarget::isMarkedTarget(QObject *watched) const
{
    // Both marks are compared: the handler has to be this very object, and the identifier has to
    // match exactly.
    return watched->property(kDragHandlerProperty).value<QObject *>() == this
           && watched->property(kTableViewIdentifierProperty).toString() == QLatin1String(kNetworkFilesList);
}

// Returning true ends the event here, so the table's own drag handling never sees the four drag
// events, accepted or not. Resize and everything else return false and reach the viewport as
// usual.
bool AFDragUploadDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        const QList<QUrl> urls = drag->mimeData() ? drag->mimeData()->urls() : QList<QUrl>();
        // The URLs are judged on entry; the moves that follow check only the marks, and the drop
        // hands its URLs to performDrop().
        if (isMarkedTarget(watched) && AFDragUploadHandler::sharedHandler()->canAcceptDrop(urls)) {
            showDragHighlight();
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->setDropAction(Qt::IgnoreAction);
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (isMarkedTarget(watched)) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        if (isMarkedTarget(watched))
            hideDragHighlight();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!isMarkedTarget(watched)) {
            drop->ignore();
            return true;
        }
        hideDragHighlight();
        const QList<QUrl> urls = drop->mimeData() ? drop->mimeData()->urls() : QList<QUrl>();
        const std::optional<qint64> count = AFDragUploadHandler::sharedHandler()->performDrop(urls);
        // No count and a count of zero differ: without a count the drop is ignored and no toast
        // appears, while zero accepts the drop and shows the error toast. A count of 3 reports
        // three items and switches to the upload list.
        if (!count) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        showDropOutcome(*count);
        return true;
    }
    case QEvent::Resize:
        // No layout manages the highlight, so it has to follow the viewport's size by hand while
        // it is attached.
        if (watched == m_target && m_dragHighlightView && m_dragHighlightView->parentWidget() == m_target)
            m_dragHighlightView->setGeometry(m_target->rect());
        return false;
    default:
        return false;
    }
}

void AFDragUploadDropTarget::showDropOutcome(qint64 count)
{
    // The toast is placed in the table's parent. A table without one gets no toast and no switch
    // to the upload list.
    QWidget *parent = m_table ? m_table->parentWidget() : nullptr;
    if (!parent)
        return;
    if (count > 0) {
        AFToastView::showSuccess(QStringLiteral("开始上传 %1 个项目").arg(count), parent);
        // The switch callback is optional, unlike the directory callback, so it is tested before
        // the call.
        if (const auto switchToUploadList = AFDragUploadHandler::sharedHandler()->switchToUploadListBlock())
            switchToUploadList();
    } else {
        AFToastView::showError(QStringLiteral("没有有效的文件可以上传"), parent);
    }
}

// ---- highlight -----------------------------------------------------------------------------------

void AFDragUploadDropTarget::showDragHighlight()
{
    QWidget *target = host();
    if (!target)
        return;
    // Built once and reused. The accent colour is read from the table's palette at this moment and
    // is not refreshed for later drags.
    if (!m_dragHighlightView) {
        m_dragHighlightView = new platform::ui::LayerView();
        m_dragHighlightView->setObjectName(QStringLiteral("dragHighlightView"));
        // The highlight lies on top of the viewport, so pointer input has to pass through it to
        // the table.
        m_dragHighlightView->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QColor accent = m_table->palette().color(QPalette::Highlight);
        platform::ui::Layer *layer = m_dragHighlightView->layer();
        layer->setBackgroundColor(accent);
        layer->setOpacity(0.1);
        layer->setBorderWidth(2.0);
        layer->setBorderColor(accent);
        layer->setCornerRadius(4.0);
    }
    // An attached highlight is left alone, which makes repeated calls harmless. Setting a parent
    // hides a widget in Qt, so show() has to come after setParent().
    if (!m_dragHighlightView->parentWidget()) {
        m_dragHighlightView->setParent(target);
        m_dragHighlightView->setGeometry(target->rect());
        m_dragHighlightView->raise();
        m_dragHighlightView->show();
    }
}

void AFDragUploadDropTarget::hideDragHighlight()
{
    // Taken out of the view tree and kept for the next drag.
    if (m_dragHighlightView && m_dragHighlightView->parentWidget()) {
        // Hidden first, because a widget without a parent counts as a window of its own.
        m_dragHighlightView->hide();
        m_dragHighlightView->setParent(nullptr);
    }
}
