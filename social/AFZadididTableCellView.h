#pragma once

#include "social/core/AFZadididLegend.h"

#include <QWidget>

class QLabel;
class QPushButton;
class AFZadididImageView;

// A table cell for one post: a white card with the author's round avatar, name and time, up to
// four lines of text and a bar with the like and comment counts (buttons without an action). The
// avatar is loaded through the image cache and shown only while the cell still shows the row it
// was asked for. The cell keeps no record.
//
// Child object names: "containerView", "avatarImageView", "userNameLabel", "timeLabel",
// "contentLabel", "actionBar", "likeButton", "commentButton".
class AFZadididTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit AFZadididTableCellView(QWidget *parent = nullptr);
    static AFZadididTableCellView *cellView(QWidget *parent = nullptr) { return new AFZadididTableCellView(parent); }

    void configureWithLegend(const AFZadididLegend &legend, qint64 row);
    void prepareForReuse();

    // The row the cell shows: 0 in a new cell, −1 after prepareForReuse.
    qint64 currentRow() const { return m_currentRow; }
    AFZadididImageView *avatarImageView() const { return m_avatarImageView; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutSubviews();

    qint64 m_currentRow = 0;
    QWidget *m_containerView = nullptr;
    AFZadididImageView *m_avatarImageView = nullptr;
    QLabel *m_userNameLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QWidget *m_actionBar = nullptr;
    QPushButton *m_likeButton = nullptr;
    QPushButton *m_commentButton = nullptr;
};
