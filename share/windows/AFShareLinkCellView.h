#pragma once

#include "share/windows/AFShareLinkRules.h"

#include "platform/ui/image_object.h"

#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;
class QRect;

// One cell of the share links table: the title column's icon and text, or one text. The page keeps
// one per column and refills it for every row it draws, so each fill sets everything the cell
// shows: the text always, the colour (a column without one goes back to the default) and, in the
// title column, the icon.
class AFShareLinkCellView {
public:
    explicit AFShareLinkCellView(QString identifier);

    QString identifier() const { return m_identifier; }
    QString text() const { return m_text; }
    // Invalid: the default text colour.
    QColor textColor() const { return m_textColor; }
    QString iconName() const { return m_iconName; }
    const platform::ui::Image &image() const { return m_image; }

    void fill(const AFShareLinkRules::CellContent &content);
    void paint(QPainter &painter, const QRect &rect) const;

    static QColor colorFor(AFShareLinkRules::CellColor color);
    // The icon of a name, "unknow" when it has none; loaded once per name.
    static platform::ui::Image iconFor(const QString &name);
    // That icon drawn once, scaled down proportionally into the 32-point square.
    static QPixmap pixmapFor(const QString &name);

private:
    QString m_identifier;
    QString m_text;
    QColor m_textColor;
    QString m_iconName;
    platform::ui::Image m_image;
    QPixmap m_pixmap;
};
