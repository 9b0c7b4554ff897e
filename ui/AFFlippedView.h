#pragma once

#include <QWidget>

// A plain view whose y axis runs down from its top edge: subviews placed by frames are measured
// from the top left (a scrolling document view, for instance).
class AFFlippedView : public QWidget {
    Q_OBJECT
public:
    explicit AFFlippedView(QWidget *parent = nullptr);
    bool isFlipped() const { return true; }
};
