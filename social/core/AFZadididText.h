#pragma once

#include <QString>
#include <QStringList>

// Text rules shared by the community's records and views.
namespace AFZadididText {

// The topics written between two "#" signs (the matches of "#([^#]+)#"), in order, verbatim,
// duplicates kept; matches do not overlap ("#a#b#" gives only "a", "##" none).
QStringList tagsInText(const QString &text);

// The first `units` UTF-16 units of `text`, one fewer when the cut would split a surrogate pair
// (an emoji is never cut in half). The whole text when it is not longer.
QString prefixUnits(const QString &text, qsizetype units);

} // namespace AFZadididText
