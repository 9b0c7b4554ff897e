#pragma once

#include "social/core/AFZadididLegend.h"

#include <QWidget>

class QLabel;

// A grid item for one post: a white card with "传说 #id", up to four lines of the text (cut at
// 150) and "author · age". Configuring with no record changes nothing.
//
// Child object names: "containerView", "titleLabel", "contentLabel", "userLabel".
class AFZadididCollectionItem : public QWidget {
    Q_OBJECT
public:
    explicit AFZadididCollectionItem(QWidget *parent = nullptr);

    void configureWithLegend(const AFZadididLegendPtr &legend);
    const AFZadididLegendPtr &legend() const { return m_legend; }

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *contentLabel() const { return m_contentLabel; }
    QLabel *userLabel() const { return m_userLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutSubviews();

    AFZadididLegendPtr m_legend;
    QWidget *m_containerView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QLabel *m_userLabel = nullptr;
};
