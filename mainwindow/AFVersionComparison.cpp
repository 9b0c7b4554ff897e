/*
 * Orders two dotted version texts by their first differing piece, each read as a number by
 * leadingInteger().
 */
#include "mainwindow/AFVersionComparison.h"

#include <QStringList>

#include <algorithm>

namespace {
// The integer at the start of a piece ("3rc1" is 3), 0 when it starts with none.
qint64 leadingInteger(const QString &piece)
{
    const QString trimmed = piece.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == QLatin1Char('-') || trimmed.at(end) == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed.at(end).isDigit())
        ++end;
    // Without digits, as in "" or "-", or with a number too large for 64 bits, the conversion
    // fails and gives 0.
    return trimmed.left(end).toLongLong();
}
} // namespace

bool AFVersionIsGreaterThan(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull())
        return false;
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 l = i < left.size() ? leadingInteger(left.at(i)) : 0;
        const qint64 r = i < right.size() ? leadingInteger(right.at(i)) : 0;
        // The first difference decides: for "1.10" and "1.9" the pieces 1 and 1 tie, then 10 > 9
        // gives true, where a text comparison would say the opposite.
        if (l != r)
            return l > r;
    }
    return false;
}
