#pragma once

#include "platform/ui/table_view.h"

#include <QColor>
#include <QString>

#include <functional>

// One row of the backup window's content list, drawn by the table: a checkbox, a graphic (a
// coloured circle with a character, an empty rounded picture frame or a tinted symbol), a title
// and the subtitle below it. The checkbox is the row's control: a click on it toggles the tick.
class AFBackupContentRowCell : public platform::ui::TableCell {
public:
    enum class Graphic { Circle, Picture, Symbol };

    struct Content {
        qint64 row = 0;
        bool checked = false;
        bool enabled = true;
        Graphic graphic = Graphic::Circle;
        QColor graphicColor;  // the circle's fill or the symbol's tint
        QString graphicText;  // the circle's character
        QString symbolName;   // the symbol's name
        QString title;
        QString subtitle;     // none when empty
    };

    explicit AFBackupContentRowCell(Content content) : m_content(std::move(content)) {}

    const Content &content() const { return m_content; }
    // Runs when the checkbox is clicked, with the row and the tick it asks for.
    std::function<void(qint64 row, bool checked)> toggled;

    // Where the parts go in a cell's rectangle (top-left coordinates).
    struct Layout {
        QRect checkbox;
        QRect graphic;
        QRect title;
        QRect subtitle;
    };
    Layout layout(const QRect &cell) const;

    void paint(QPainter &painter, const QRect &rect, bool selected) const override;
    bool hitsControl(const QPoint &pos, const QRect &rect) const override;
    void activate() override;

    // The table these rows live in: one stretching column `width` wide, no header, no sideways
    // scrolling, several rows selectable, on the control background.
    static platform::ui::TableView *makeTable(QWidget *parent, int width);

private:
    Content m_content;
};
