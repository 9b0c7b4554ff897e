#pragma once

#include <QWidget>

// A plain view that moves its window when pressed.
class AFDragAreaView : public QWidget {
    Q_OBJECT
public:
    explicit AFDragAreaView(QWidget *parent = nullptr);
    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
