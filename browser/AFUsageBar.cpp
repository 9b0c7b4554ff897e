/*
 * Lays out the bar by walking the ratios from left to right with a running start, so each part
 * begins where the one before it ended. The built-in layout uses the ratios as widths directly,
 * while the usage layout scales each kind's share by the used fraction and then appends the free
 * space. Nothing is drawn here: the results are plain values, and no state is kept between calls.
 */
#include "browser/AFUsageBar.h"

#include <QVariantMap>

namespace AFUsageBar {

QList<LegendEntry> legend()
{
    return {
        {QStringLiteral("音频"), QColor::fromRgbF(1.0f, 0.4f, 0.4f)},
        {QStringLiteral("书籍"), QColor::fromRgbF(0.4f, 0.8f, 0.4f)},
        {QStringLiteral("文档"), QColor::fromRgbF(0.2f, 0.8f, 0.8f)},
        {QStringLiteral("图片"), QColor::fromRgbF(0.3f, 0.6f, 1.0f)},
        {QStringLiteral("视频"), QColor::fromRgbF(0.7f, 0.4f, 1.0f)},
        {QStringLiteral("软件"), QColor::fromRgbF(1.0f, 0.6f, 0.3f)},
        {QStringLiteral("压缩包"), QColor::fromRgbF(0.6f, 0.6f, 0.6f)},
        {QStringLiteral("其他"), QColor::fromRgbF(1.0f, 0.8f, 0.3f)},
    };
}

// The order differs from the legend's and must match the order of the ratios, as builtInParts
// pairs the two by index.
QList<QColor> builtInColors()
{
    return {QColor::fromRgbF(0.3f, 0.6f, 1.0f), QColor::fromRgbF(0.2f, 0.8f, 0.8f), QColor::fromRgbF(1.0f, 0.6f, 0.3f),
            QColor::fromRgbF(1.0f, 0.4f, 0.4f), QColor::fromRgbF(0.7f, 0.4f, 1.0f), QColor::fromRgbF(0.6f, 0.6f, 0.6f),
            QColor::fromRgbF(0.4f, 0.8f, 0.4f), QColor::fromRgbF(1.0f, 0.8f, 0.3f)};
}

// In decimals these add up to 1, so the built-in parts fill the whole bar.
QList<double> defaultRatios()
{
    return {0.25, 0.15, 0.2, 0.1, 0.15, 0.05, 0.06, 0.04};
}

QColor freeSpaceColor()
{
    return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f);
}

bool acceptsFileTypeRatios(const QVariantList &ratios, QList<double> *accepted)
{
    if (ratios.size() != 8)
        return false;
    QList<double> values;
    double sum = 0;
    for (const QVariant &ratio : ratios) {
        bool isNumber = false;
        const double value = ratio.toDouble(&isNumber);
        // QVariant would convert a text such as "0.2" to a number, so strings are refused by type.
        if (!isNumber || ratio.typeId() == QMetaType::QString)
            return false;
        values << value;
        sum += value;
    }
    if (sum > 1)
        return false;
    // The output is written only once all checks have passed; a refused list leaves it untouched.
    if (accepted)
        *accepted = values;
    return true;
}

QList<Part> builtInParts(const QList<double> &ratios)
{
    const QList<QColor> colors = builtInColors();
    // The shorter list sets the count, so surplus ratios are ignored and no colour is read past
    // the end.
    const qsizetype count = std::min(ratios.size(), colors.size());
    QList<Part> parts;
    double start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        Part part;
        part.color = colors.at(i);
        part.start = start;
        part.width = ratios.at(i);
        if (i == 0)
            part.corners = LeftCorners;
        else if (i == count - 1)
            part.corners = RightCorners;
        parts << part;
        // With the default ratios the parts start at 0, 0.25, 0.40, 0.60 and so on.
        start += part.width;
    }
    return parts;
}

QList<Part> usageParts(const QVariantList &records, double usage)
{
    // Small shares are dropped before the layout, so the first and last parts that remain get the
    // rounded corners.
    QList<QVariantMap> kept;
    for (const QVariant &record : records) {
        const QVariantMap map = record.toMap();
        if (map.value(QStringLiteral("ratio")).toDouble() > kMinimumRatio)
            kept << map;
    }
    const double used = usage > 0 ? usage : 0;
    QList<Part> parts;
    double start = 0;
    const qsizetype n = kept.size();
    for (qsizetype k = 0; k < n; ++k) {
        Part part;
        part.color = kept.at(k).value(QStringLiteral("color")).value<QColor>();
        part.start = start;
        // Shares of 0.6 and 0.4 at usage 0.5 become widths 0.3 and 0.2, starting at 0 and 0.3; the
        // free space then starts at 0.5 and is 0.5 wide.
        part.width = kept.at(k).value(QStringLiteral("ratio")).toDouble() * used;
        if (k == 0)
            part.corners = n > 1 ? LeftCorners : AllCorners;
        else if (k == n - 1)
            part.corners = RightCorners;
        parts << part;
        start += part.width;
    }
    if (used < 1) {
        Part free;
        free.color = freeSpaceColor();
        free.start = start;
        free.width = 1 - used;
        free.corners = RightCorners;
        free.isFreeSpace = true;
        parts << free;
    }
    return parts;
}

} // namespace AFUsageBar
