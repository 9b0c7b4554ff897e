/*
 * Keeps label records as plain data, so the label window can be rebuilt from them at any time.
 * Stored label entries are normalised into name, color and id maps, and later additions pass a
 * name check before joining the same list. Saving reads that list three ways: a search for an
 * incomplete record, the joined ids and the cleaned records. Colours travel as text and become
 * QColor only for drawing, while row layout works from chip widths alone.
 */
#include "fileactions/AFLabelChipList.h"

#include <algorithm>

namespace {

struct Components {
    double red, green, blue;
};
// Red, green, blue of the eight palette colours, in button order.
constexpr Components kPalette[] = {{1, 1, 1},          {0.91, 0.30, 0.24}, {0.95, 0.61, 0.07}, {0.95, 0.77, 0.06},
                                   {0.18, 0.80, 0.44}, {0.20, 0.60, 0.86}, {0.61, 0.35, 0.71}, {0.58, 0.65, 0.65}};

// A component × 255 truncated. QColor keeps 16 bits a channel, which can leave 0.8 a hair below
// itself; the small allowance keeps such a value on its whole number.
int byteOf(double value)
{
    // Truncation, not rounding, sets the byte: 0.30 × 255 = 76.5 gives 76, so palette entry 1
    // reads "#e84c3d". The clamp keeps components outside 0 to 1 at two hex digits.
    return std::clamp(int(value * 255.0 + 0.005), 0, 255);
}

QString hexOf(double red, double green, double blue)
{
    return QString::asprintf("#%02x%02x%02x", byteOf(red), byteOf(green), byteOf(blue));
}

} // namespace

QList<QColor> AFLabelChipList::palette()
{
    QList<QColor> colors;
    for (const Components &c : kPalette)
        colors << QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
    return colors;
}

std::optional<QColor> AFLabelChipList::colorFromHexString(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    // The length is tested before parsing because toUInt would also take a shorter text: "fff"
    // would become 0x000fff, a blue.
    if (digits.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgbF(float((value >> 16) & 0xff) / 255.f, float((value >> 8) & 0xff) / 255.f,
                            float(value & 0xff) / 255.f, 1.f);
}

QString AFLabelChipList::hexStringFromColor(const QColor &color)
{
    if (!color.isValid())
        return defaultColorString();
    // A colour may be held as HSV or another model; converting first makes the three components
    // RGB.
    const QColor rgb = color.toRgb();
    return hexOf(rgb.redF(), rgb.greenF(), rgb.blueF());
}

QString AFLabelChipList::colorStringForPaletteIndex(qint64 index)
{
    // Index 0 and an index outside the table both give an empty string, which creationValue and
    // chipColor treat as no colour.
    if (index <= 0 || index >= qint64(std::size(kPalette)))
        return QString();
    const Components &c = kPalette[index];
    return hexOf(c.red, c.green, c.blue);
}

std::optional<QColor> AFLabelChipList::chipColor(const QString &colorString)
{
    if (colorString.isEmpty())
        return std::nullopt;
    // Only unreadable text falls back to palette entry 1; empty text has already returned as a
    // chip without colour.
    return colorFromHexString(colorString).value_or(palette().at(1));
}

QVariantMap AFLabelChipList::record(const QString &name, const QString &color, const QString &id)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("color"), color}, {QStringLiteral("id"), id}};
}

QList<QVariantMap> AFLabelChipList::recordsFromLabelNames(const std::optional<QVariantList> &labelNames)
{
    QList<QVariantMap> out;
    if (!labelNames)
        return out;
    for (const QVariant &entry : *labelNames) {
        if (entry.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap map = entry.toMap();
            const QString name = map.value(QStringLiteral("name")).toString();
            if (name.isEmpty())
                continue;
            // Only a missing key gets the default. A colour that is present but empty stays empty,
            // and the chip is drawn without colour.
            const QString color = map.contains(QStringLiteral("color")) ? map.value(QStringLiteral("color")).toString()
                                                                         : defaultColorString();
            // Using the name as the id marks the record incomplete, since isComplete requires the
            // two to differ.
            const QString id = map.contains(QStringLiteral("id")) ? map.value(QStringLiteral("id")).toString() : name;
            out << record(name, color, id);
        } else if (entry.metaType().id() == QMetaType::QString) {
            if (const QString name = entry.toString(); !name.isEmpty())
                out << record(name, defaultColorString(), name);
        }
    }
    return out;
}

bool AFLabelChipList::isComplete(const QVariantMap &record)
{
    const QString id = record.value(QStringLiteral("id")).toString();
    return !id.isEmpty() && id != record.value(QStringLiteral("name")).toString();
}

QString AFLabelChipList::creationValue(const QString &name, const QString &colorString)
{
    return colorString.isEmpty() ? name : name + QChar(0x0007) + colorString;
}

bool AFLabelChipList::containsName(const QString &name) const
{
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const QVariantMap &r) { return r.value(QStringLiteral("name")).toString() == name; });
}

bool AFLabelChipList::add(const QVariantMap &record)
{
    if (containsName(record.value(QStringLiteral("name")).toString()))
        return false;
    m_records << record;
    return true;
}

void AFLabelChipList::remove(const QVariantMap &record)
{
    // Whole maps are compared, so a record with the same name but another id or colour stays.
    m_records.removeAll(record);
}

std::optional<QVariantMap> AFLabelChipList::firstIncomplete() const
{
    for (const QVariantMap &r : m_records) {
        if (!isComplete(r))
            return r;
    }
    return std::nullopt;
}

QString AFLabelChipList::joinedIDs() const
{
    QStringList ids;
    for (const QVariantMap &r : m_records)
        ids << r.value(QStringLiteral("id")).toString();
    return ids.join(QLatin1Char(','));
}

QVariantList AFLabelChipList::savedRecords() const
{
    QVariantList out;
    for (const QVariantMap &r : m_records) {
        out << QVariantMap{{QStringLiteral("id"), r.value(QStringLiteral("id")).toString()},
                           {QStringLiteral("name"), r.value(QStringLiteral("name")).toString()},
                           {QStringLiteral("color"), r.value(QStringLiteral("color")).toString()}};
    }
    return out;
}

AFLabelChipList::Layout AFLabelChipList::layoutChips(const QList<int> &widths)
{
    Layout layout;
    if (widths.isEmpty())
        return layout;
    QList<int> rowOf;
    QList<int> xs;
    int row = 0;
    int x = 10;
    bool rowHasChip = false;
    for (const int width : widths) {
        // Widths 100, 150, 120: the first two start at 10 and 120, then 280 + 120 passes 350, so
        // the third opens row 1 at x = 10. The flag matters for the first chip alone, which stays
        // in row 0 even when too wide.
        if (x + width > 350 && rowHasChip) {
            ++row;
            x = 10;
        }
        rowOf << row;
        xs << x;
        rowHasChip = true;
        x += width + 10;
    }
    layout.rows = row + 1;
    // Rows of 26 with gaps of 8 and 10 above and below: two rows need 80, while one row needs 46
    // and is raised to 60.
    layout.height = std::max(60, layout.rows * 26 + (layout.rows - 1) * 8 + 20);
    // In the window's upward coordinates the first row sits at height − 36, each further row 34
    // lower; from the top that is 10 + 34 × row.
    for (qsizetype i = 0; i < widths.size(); ++i)
        layout.origins << QPoint(xs[i], 10 + 34 * rowOf[i]);
    return layout;
}
