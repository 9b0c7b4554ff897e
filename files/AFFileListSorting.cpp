/*
 * Sorts and filters lists of file nodes without keeping state between calls. A sort type and
 * direction become one three-way comparator (negative, zero or positive), which the sort reduces
 * to a less-than test. Filtering keeps the records that pass both the kind and the keyword
 * condition, in their given order.
 */
#include "files/AFFileListSorting.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace {

template <typename T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Invalid dates count as the earliest.
int compareDates(const QDateTime &a, const QDateTime &b)
{
    // false sorts before true, so invalid against valid gives -1 and two invalid dates are equal.
    if (!a.isValid() || !b.isValid())
        return threeWay(a.isValid(), b.isValid());
    return threeWay(a, b);
}

// The current locale's collation in numeric mode. The C locale has no collation (its comparison
// ignores numeric mode), so there names follow the English rules, still by number value.
std::shared_ptr<QCollator> nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    auto collator = std::make_shared<QCollator>(locale);
    // Compares digit runs as numbers, so "file2" comes before "file10".
    collator->setNumericMode(true);
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

AFFileListComparator AFFileListComparatorFor(qint64 sortType, qint64 sortDirection)
{
    // Any value other than ascending means descending.
    const int sign = sortDirection == AFFileListSortAscending ? 1 : -1;
    // Shared by the lambdas below, which capture by value, so the collator lives as long as any
    // copy of the comparator.
    const auto collator = nameCollator();
    auto byName = [collator](const AFFileNode &a, const AFFileNode &b) { return collator->compare(a.fileName(), b.fileName()); };
    std::function<int(const AFFileNode &, const AFFileNode &)> ordered;
    switch (sortType) {
    case AFFileListSortName:
        ordered = [=](const AFFileNode &a, const AFFileNode &b) { return sign * byName(a, b); };
        break;
    case AFFileListSortSize:
        ordered = [=](const AFFileNode &a, const AFFileNode &b) { return sign * threeWay(a.fileSize(), b.fileSize()); };
        break;
    case AFFileListSortModifyTime:
        ordered = [=](const AFFileNode &a, const AFFileNode &b) { return sign * compareDates(a.modifyTime(), b.modifyTime()); };
        break;
    case AFFileListSortKind:
        ordered = [=](const AFFileNode &a, const AFFileNode &b) {
            const int kinds = threeWay(a.fileType(), b.fileType());
            // The sign covers the tie-break too: descending also reverses the names within one
            // kind.
            return sign * (kinds != 0 ? kinds : byName(a, b));
        };
        break;
    default:
        // Unknown sort types land here as well. Folders a, b and files x, y give a b x y ascending
        // and b a y x descending.
        ordered = [=](const AFFileNode &a, const AFFileNode &b) {
            if (a.isDirectory() != b.isDirectory())
                return a.isDirectory() ? -1 : 1; // folders first, whatever the direction
            return sign * byName(a, b);
        };
        break;
    }
    return [ordered](const AFFileNodePtr &a, const AFFileNodePtr &b) {
        // No sign is applied, so null records come last in either direction.
        if (!a || !b)
            return threeWay(!a, !b);
        return ordered(*a, *b);
    };
}

AFFileNodeList AFSortFileList(const AFFileNodeList &files, qint64 sortType, qint64 sortDirection)
{
    if (files.size() < 2)
        return files;
    const AFFileListComparator compare = AFFileListComparatorFor(sortType, sortDirection);
    AFFileNodeList sorted = files;
    // Stable, so records that compare equal keep their load order, also when descending.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&compare](const AFFileNodePtr &a, const AFFileNodePtr &b) { return compare(a, b) < 0; });
    return sorted;
}

bool AFTextContainsIgnoringCase(const QString &text, const QString &part)
{
    if (part.isEmpty())
        return true;
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(part));
}

AFFileNodeList AFFilterFileList(const AFFileNodeList &files, const AFFileListFilter &filter)
{
    const bool byKind = filter.fileTypes && !filter.fileTypes->isEmpty();
    // With no condition set the list is returned as it is, null records included; the loop below
    // drops them.
    if (!byKind && filter.keyword.isEmpty())
        return files;
    AFFileNodeList kept;
    for (const auto &file : files) {
        if (!file)
            continue;
        if (byKind && !filter.fileTypes->contains(file->fileType()))
            continue;
        // An empty keyword matches every name, so filtering by kind alone works.
        if (!AFTextContainsIgnoringCase(file->fileName(), filter.keyword))
            continue;
        kept << file;
    }
    return kept;
}
