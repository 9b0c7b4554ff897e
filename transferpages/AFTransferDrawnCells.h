#pragma once

#include "platform/ui/table_view.h"
#include "transferpages/AFTransferCellRules.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The transfer tables' drawn cells: name (icon, quality badge, name), size and status. Each is a
// plain value made from a row record for a visible cell and painted by the table, so a progress
// update replaces a few strings and repaints one row instead of building widgets. Their layout is
// a function of the cell's rectangle, so what is drawn can be checked without painting.

// A symbol drawn once per name, tint and side.
QPixmap AFTransferSymbolPixmap(const QString &name, const QColor &tint, int side);

// The icon in a 35 × 30 holder 2 from the leading edge, the quality badge over the holder's top
// trailing corner, the name 8 after the holder. The icon is a control: a click runs
// `iconClicked`, the pointer on it lays black at a tenth on a round-cornered square.
class AFTransferNameCell : public platform::ui::TableCell {
public:
    struct Layout {
        QRect holder;
        QRect icon;  // 30 × 30 at the holder's top-leading corner
        QRect badge; // empty without a badge
        QRect name;
    };

    QPixmap icon;
    bool showsThumbnail = false;
    std::optional<QString> badge;
    QString name;
    std::function<void()> iconClicked;

    Layout layout(const QRect &cell) const;
    // The picture's place in the icon square: scaled down proportionally only, centred.
    QRectF iconTarget(const QRect &iconRect) const;
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;
    void paintHovered(QPainter &painter, const QRect &rect, bool selected) const override;
    bool hitsControl(const QPoint &pos, const QRect &rect) const override;
    void activate() override;
    QString toolTip(const QPoint &pos, const QRect &rect) const override;

    static constexpr int kIconSide = 30;

private:
    void draw(QPainter &painter, const QRect &rect, bool iconHovered) const;
    mutable QStaticText m_nameText;
    mutable int m_nameTextWidth = -1;
};

// One line of text 8 from both edges, vertically centred: the size column.
class AFTransferTextCell : public platform::ui::TableCell {
public:
    AFTransferTextCell(QString text, QColor color, int points) : text(std::move(text)), color(color), points(points) {}
    QString text;
    QColor color;
    int points;

    QRect textRect(const QRect &cell) const;
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;

private:
    mutable QStaticText m_laidOut;
    mutable int m_laidOutWidth = -1;
};

// The status column's drawn cases: a 16 × 16 symbol 8 from the leading edge with the label 4
// after it (normal, completed, failed), or a 6-high bar 8 from the leading, top and trailing
// edges with the label 4 below it, its bottom 8 above the cell's (paused, progress). The
// verifying case animates a spinner and is a view.
// A label too wide for one line takes two, broken where a line may break, and then the next
// smaller sizes of its font; only a label that fits in none of them loses its end. The tool tip
// shows the whole label.
class AFTransferStatusCell : public platform::ui::TableCell {
public:
    explicit AFTransferStatusCell(const AFTransferCellRules::StatusCell &status) : status(status) {}
    AFTransferCellRules::StatusCell status;

    struct Layout {
        QRect image; // empty for the bar cases
        QRect bar;   // empty for the symbol cases
        QRect label;
    };
    // The label as drawn in its box: the font's pixel size and the lines from top to bottom.
    struct LabelLines {
        int points = 0;
        QStringList lines;
        bool elided = false; // the end did not fit
    };
    static constexpr int kImageSide = 16;
    static constexpr int kMaximumLabelLines = 2;
    static constexpr int kLabelPointSteps = 2; // smaller sizes tried below labelPoints()

    bool showsBar() const;
    QString symbol() const; // the indicator's symbol name; empty for the bar cases
    QColor labelColor() const;
    int labelPoints() const;
    int barValue() const; // 0 to 100
    Layout layout(const QRect &cell) const;
    LabelLines labelLines(const QRect &labelBox) const;
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;
    QString toolTip(const QPoint &pos, const QRect &rect) const override;

private:
    mutable QList<QStaticText> m_laidOut;
    mutable int m_laidOutPoints = 0;
    mutable QSize m_laidOutSize{-1, -1};
};

// Whether a cell made again for a row draws what the cell shown for it draws, pixel for pixel,
// and acts alike (the name cell's click depends on its row and table only): a single-row update
// leaves such a cell and its rectangle alone. Cells of other kinds, or none, never match.
bool AFTransferCellsDrawAlike(const platform::ui::TableCell *shown, const platform::ui::TableCell *made);
