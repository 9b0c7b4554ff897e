#pragma once

#include "platform/ui/frame.h"

#include <QHash>
#include <QHeaderView>
#include <QObject>
#include <QPointer>

class QPainter;

// Header cells in the manner of NSTableHeaderCell: a column's header drawn by an object of the
// caller's choice. A TableHeaderView draws every section that has a cell through it, and the rest
// as Qt does.

namespace platform::ui {

class HeaderCell : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Draws the cell. `cellFrame` is in the header's coordinates, which run top-down as a table
    // header view's do; `controlView` is the widget the header draws on (and places children in).
    virtual void drawWithFrame(const Rect &cellFrame, QWidget *controlView, QPainter &painter) = 0;
};

class TableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit TableHeaderView(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // The cell drawing the section (a logical index); the header does not own it.
    void setHeaderCell(int logicalIndex, HeaderCell *cell);
    HeaderCell *headerCell(int logicalIndex) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    QHash<int, QPointer<HeaderCell>> m_cells;
};

} // namespace platform::ui
