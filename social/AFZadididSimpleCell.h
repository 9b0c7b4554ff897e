#pragma once

#include "social/core/AFZadididLegend.h"

#include <QWidget>

class QLabel;

// The older feed's row: a white rounded card with the post's topic as a title, its text (markup
// stripped, cut at 200) and one line about the author and the post. No buttons, no delegate; the
// cell keeps no record.
//
// Child object names: "containerView", "titleLabel", "contentLabel", "userLabel".
class AFZadididSimpleCell : public QWidget {
    Q_OBJECT
public:
    explicit AFZadididSimpleCell(const QRect &frame = QRect(), QWidget *parent = nullptr);

    // The reuse identifier (also the cell's object name).
    static QString identifier() { return QStringLiteral("AFZadididSimpleCell"); }
    void configureWithLegend(const AFZadididLegend &legend);
    // The row height for a post at `width`, measured on its `content` in the 14-point text font.
    static double heightForLegend(const AFZadididLegend &legend, double width);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *contentLabel() const { return m_contentLabel; }
    QLabel *userLabel() const { return m_userLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutSubviews();

    QWidget *m_containerView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QLabel *m_userLabel = nullptr;
};
