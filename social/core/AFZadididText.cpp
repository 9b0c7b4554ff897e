#include "social/core/AFZadididText.h"

#include <QRegularExpression>

namespace AFZadididText {

QStringList tagsInText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("#([^#]+)#"));
    QStringList tags;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        tags << it.next().captured(1);
    return tags;
}

QString prefixUnits(const QString &text, qsizetype units)
{
    if (units < 0)
        units = 0;
    if (text.size() <= units)
        return text;
    if (units > 0 && text.at(units - 1).isHighSurrogate() && text.at(units).isLowSurrogate())
        --units;
    return text.left(units);
}

} // namespace AFZadididText
