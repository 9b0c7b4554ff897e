#pragma once

#include "upload/AFDragUploadHandler.h"

#include <QObject>
#include <QPointer>

class QTableView;
class QWidget;
namespace platform::ui {
class LayerView;
}

// The window side of drag-and-drop upload (AFDragUploadHandler): makes the cloud file table a drop
// target for files from outside the application, shows the highlight while a drag hovers, hands
// the drop to the handler and confirms it with a toast.
//
// The table's viewport plays the part of the table's scroll view: it carries the two marks of a
// drop target ("TableViewIdentifier" = "NetworkFilesList" and "DragHandler" = this object, as
// dynamic properties) and this object filters its drag events. A view whose marks are missing or
// name another handler accepts no file drop through the filter.
class AFDragUploadDropTarget : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kTableViewIdentifierProperty = "TableViewIdentifier";
    static constexpr const char *kDragHandlerProperty = "DragHandler";
    static constexpr const char *kNetworkFilesList = "NetworkFilesList";

    // The process-wide drop target (main thread), made on first use.
    static AFDragUploadDropTarget *sharedTarget();
    ~AFDragUploadDropTarget() override;

    // Attaches to a table (both the table and the directory callback are needed); attaching
    // again moves the filter to the new table and replaces the callbacks.
    void setupDragSupportForTableView(QTableView *table, AFDragUploadHandler::DirectoryBlock getCurrentDirectory,
                                      AFDragUploadHandler::SwitchBlock switchToUploadList);
    QTableView *currentTableView() const;

    void showDragHighlight();
    void hideDragHighlight();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AFDragUploadDropTarget(QObject *parent = nullptr);
    friend void resetDragUploadDropTarget();

    // The widget that plays the scroll view: the table's viewport, else the table.
    QWidget *host() const;
    bool isMarkedTarget(QObject *watched) const;
    void showDropOutcome(qint64 count);

    QPointer<QTableView> m_table;
    QPointer<QWidget> m_target;
    QPointer<platform::ui::LayerView> m_dragHighlightView;
};
