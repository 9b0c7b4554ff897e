#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the player's file lists from the item's own roles: the background brush, the
// font, the text colour and the text, cut to fit. The sidebar puts its text at a fixed place and
// shows no selection; the music list centres it vertically and shows the regular selection.
class AFAudioListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Style {
        int textLeft = 15;
        int textRightInset = 15;
        int textTop = -1; // -1: centred vertically
        int textHeight = 20;
        Qt::TextElideMode elide = Qt::ElideMiddle;
        bool showsSelection = false;
    };

    AFAudioListRowDelegate(Style style, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The text as the row shows it in a row of that width.
    QString displayedText(const QModelIndex &index, int rowWidth) const;

private:
    QRect textRect(const QRect &row) const;

    Style m_style;
};
