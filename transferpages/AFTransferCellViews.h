#pragma once

#include <QPushButton>
#include <QWidget>

// Small painted views of the transfer table's cells: made by the hundred as rows update, so they
// draw themselves instead of going through style sheets.

// A determinate bar from 0 to 100, 6 high with round ends: a grey track and a blue fill.
class AFTransferProgressBar : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    int value() const { return m_value; }
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_value = 0;
};

// The borderless icon button of a row: its icon, and under the pointer the icon darkened by a
// tenth on a round-cornered (4) background.
class AFTransferIconButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};
