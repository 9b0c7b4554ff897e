#pragma once

#include "platform/ui/table_view.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVariant>

#include <optional>

// The drive list's drawn cells: the name cell (icon, name, label chips, badges) and the text cells
// of the other columns. Each is a plain value built from the row for a visible cell; its layout is
// a function of the cell's rectangle, so what is drawn can be checked without painting.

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
};

// The row checkbox: a switch-type button without title or border, its box centred in the cell,
// the whole cell its target.
class AFRowCheckBox : public QAbstractButton {
public:
    explicit AFRowCheckBox(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
