#pragma once

#include <QWidget>

#include <functional>

// A plain view whose children are placed by hand, by its `place` callback, whenever it is
// resized: the transfer page's frame, its banner and its cells keep the page's exact geometry.
class AFPlacedView : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(const QSize &size)> place;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (place)
            place(size());
    }
};
