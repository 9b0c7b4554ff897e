#pragma once

#include "platform/ui/table_view.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// The drive list's drawn cells: the name cell (icon, name, label chips, badges) and the text cells
// of the other columns. Each is a plain value built from the row for a visible cell; its layout is
// a function of the cell's rectangle, so what is drawn can be checked without painting.

// One line of text in `box`: left-aligned, vertically centred by its laid-out height, cut with an
// ellipsis when it does not fit. `laidOut` keeps the layout for the width `laidOutWidth` it was
// made for (a drawn cell is painted on every frame while its row is in sight).
void AFDrawCellTextLine(QPainter &painter, const QRect &box, const QString &text, QStaticText &laidOut, int &laidOutWidth);

// One label chip of a list row (built as the label chip builder describes it).
struct AFMiniLabel {
    QString name;
    QColor background;
    QColor border; // invalid: no border
    QColor text;

    // A label description (dictionary with "name" and "color") or a bare name; nullopt for any
    // other input and for a missing or empty name.
    static std::optional<AFMiniLabel> fromDescription(const QVariant &description);
    // The chips of a row for its label list: at most five; more than five labels give four chips
    // and an ellipsis chip. Entries that give no chip are skipped.
    static QList<AFMiniLabel> rowChips(const QVariantList &labels);
    // "#RRGGBB" (every "#" removed, exactly six characters left), read as one hexadecimal number
    // up to the first non-hexadecimal character; nullopt otherwise.
    static std::optional<QColor> colorFromHexString(const QString &text);
    static QFont font();
    // 16 high; the text 4 from either side.
    int width() const;
};

class AFDriveNameCell : public platform::ui::TableCell {
public:
    enum class Badge { Pin, Star, Remark };

    struct Layout {
        QRect icon;
        QRect name;
        QRect labelRow; // empty without labels
        QList<QRect> chips;
        QList<QRect> badges;
    };

    QPixmap icon;
    bool iconFaded = false; // drawn at half opacity (the icon is not a finished picture)
    bool hiddenRow = false; // hidden file in hidden mode
    QString name;
    QList<AFMiniLabel> labels;
    QList<Badge> badges; // in drawing order

    Layout layout(const QRect &cell) const;
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;

private:
    // The name laid out once for the width it is drawn at (a cell is painted on every frame while
    // its row is in sight).
    mutable QStaticText m_nameText;
    mutable int m_nameTextWidth = -1;
    mutable QRect m_laidOutCell;
    mutable Layout m_layout;

public:
    // The badge artwork, 16 × 16, tinted.
    static QPixmap badgeImage(Badge badge);
    static QFont nameFont();
};

class AFDriveTextCell : public platform::ui::TableCell {
public:
    explicit AFDriveTextCell(QString text) : text(std::move(text)) {}
    QString text;

    // 8 from both edges, vertically centred.
    QRect textRect(const QRect &cell) const;
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;

private:
    mutable QStaticText m_staticText;
    mutable int m_staticWidth = -1;
};

// The row checkbox: a switch-type box without title or border, centred in the cell, drawn on
// exactly when the row is selected (the list's ticked rows are its selection). A click on the box
// runs `toggle` and leaves the rest of the selection alone.
class AFRowCheckBoxCell : public platform::ui::TableCell {
public:
    std::function<void()> toggle;

    static constexpr int kSide = 16;
    QRect boxRect(const QRect &cell) const;
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;
    bool hitsControl(const QPoint &pos, const QRect &rect) const override;
    void activate() override;
};
