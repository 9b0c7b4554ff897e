#pragma once

#include "model/AFFileNode.h"

#include <QWidget>

#include <functional>

class QLabel;

// One folder row of the extraction destination window: reports a click (index and folder) and,
// on the mouse-down whose click count is exactly 2, a double click (folder). Presses count as one
// sequence while each follows the last within the desktop's double-click interval and distance.
class AFClickableRowView : public QWidget {
    Q_OBJECT
public:
    enum class Look { Plain, Alternate, Selected };

    explicit AFClickableRowView(QWidget *parent = nullptr);

    AFFileNodePtr folder() const { return m_folder; }
    void setFolder(const AFFileNodePtr &folder) { m_folder = folder; }
    qint64 rowIndex() const { return m_rowIndex; }
    void setRowIndex(qint64 index) { m_rowIndex = index; }
    void setClickHandler(std::function<void(qint64 index, const AFFileNodePtr &folder)> handler)
    {
        m_clickHandler = std::move(handler);
    }
    void setDoubleClickHandler(std::function<void(const AFFileNodePtr &folder)> handler)
    {
        m_doubleClickHandler = std::move(handler);
    }

    // A mouse-down with its click count.
    void mouseDown(int clickCount);

    // The row's label ("📁 name") and look.
    QLabel *label() const { return m_label; }
    void setLook(Look look);
    Look look() const { return m_look; }
    int lastClickCount() const { return m_clickCount; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AFFileNodePtr m_folder;
    qint64 m_rowIndex = 0;
    std::function<void(qint64, const AFFileNodePtr &)> m_clickHandler;
    std::function<void(const AFFileNodePtr &)> m_doubleClickHandler;
    QLabel *m_label = nullptr;
    Look m_look = Look::Plain;
    bool m_lookSet = false;
    int m_clickCount = 0;
    quint64 m_lastPressTime = 0;
    QPoint m_lastPressPosition;
};
