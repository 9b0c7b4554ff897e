#include "social/core/AFZadididText.h"

namespace AFZadididText {

// The scan "#([^#]+)#" describes, without a regular expression (it runs once per post of a reply):
// from each "#", the run up to the next "#" is a tag when it is not empty; an empty run ("##") moves
// the search to the second "#", a tag moves it behind its closing "#".
QStringList tagsInText(const QString &text)
{
    QStringList tags;
    const QChar hash(u'#');
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(hash, from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(hash, open + 1);
        if (close < 0)
            break;
        if (close == open + 1) {
            from = close;
            continue;
        }
        tags << text.mid(open + 1, close - open - 1);
        from = close + 1;
    }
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
