#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The label window's chips without their widgets: label records {name, color, id} in the order
// added, the palette, the hexadecimal colour rules, the value sent to create a label and the flow
// of chips into rows.
//
// A record whose id is missing, empty or equal to its name is incomplete: it was never matched to a
// label of the account, and the list cannot be saved while it holds one.
class AFLabelChipList {
public:
    static constexpr qint64 kSearchLimit = 11150;

    // The eight palette colours; colour 0 (white) means no colour.
    static QList<QColor> palette();
    static QString defaultColorString() { return QStringLiteral("#3498db"); }
    // Every "#" removed, exactly six hexadecimal digits left, else nothing.
    static std::optional<QColor> colorFromHexString(const QString &text);
    // "#rrggbb" from the sRGB components × 255 truncated; an invalid colour gives the default.
    static QString hexStringFromColor(const QColor &color);
    // The colour string of palette entry `index`: empty for colour 0.
    static QString colorStringForPaletteIndex(qint64 index);
    // The colour a chip is drawn in (palette colour 1 when the text cannot be read); nothing for a
    // chip without colour.
    static std::optional<QColor> chipColor(const QString &colorString);

    // The records of a file's label entries: dictionaries (colour "#3498db" and id = name when
    // absent) and non-empty strings; entries without a name and other kinds are skipped.
    static QList<QVariantMap> recordsFromLabelNames(const std::optional<QVariantList> &labelNames);
    static QVariantMap record(const QString &name, const QString &color, const QString &id);
    static bool isComplete(const QVariantMap &record);
    // The name sent to create a label: the name, or name U+0007 colour when there is a colour.
    static QString creationValue(const QString &name, const QString &colorString);

    const QList<QVariantMap> &records() const { return m_records; }
    void setRecords(QList<QVariantMap> records) { m_records = std::move(records); }
    bool containsName(const QString &name) const;
    // Adds the record unless a chip of that name exists by then (a second reply for a name added
    // twice in quick succession adds nothing). Returns whether it was added.
    bool add(const QVariantMap &record);
    // Removes every equal record.
    void remove(const QVariantMap &record);
    // The first incomplete record, or nothing.
    std::optional<QVariantMap> firstIncomplete() const;
    QString joinedIDs() const;
    // The records as handed to the file-state cache: id, name, color, missing values empty.
    QVariantList savedRecords() const;

    // Chip rows: chips of the given widths flow from x = 10; a chip that would pass x = 350 starts
    // a new row unless its row is still empty. The container is 360 wide.
    struct Layout {
        QList<QPoint> origins; // top-left of each chip, y downward from the container's top
        int rows = 0;
        int height = 60;
    };
    static Layout layoutChips(const QList<int> &widths);

private:
    QList<QVariantMap> m_records;
};
