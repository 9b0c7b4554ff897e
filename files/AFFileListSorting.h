#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Client-side order and filters of a loaded folder listing (the file-list model's rebuild).

// Sort keys of the file-list model; any other value sorts as the default key.
enum AFFileListSortType : qint64 {
    AFFileListSortDefault = 0, // folders first in both directions, then by name
    AFFileListSortName = 1,
    AFFileListSortSize = 2,
    AFFileListSortModifyTime = 3,
    AFFileListSortKind = 4, // equal kinds by name
};
// 0 ascending; any other value descending.
inline constexpr qint64 AFFileListSortAscending = 0;
inline constexpr qint64 AFFileListSortDescending = 1;

// Three-way comparison (negative, 0, positive) of two records for a key and a direction. Names
// compare with the current locale's collation in numeric mode ("a2" before "a10"). The direction
// reverses every comparison except the folders-first rule of the default key. A null record
// comes last.
using AFFileListComparator = std::function<int(const AFFileNodePtr &a, const AFFileNodePtr &b)>;
AFFileListComparator AFFileListComparatorFor(qint64 sortType, qint64 sortDirection);

// The records in the order of the key and direction; records that compare equal keep their
// order. An empty list comes back unchanged.
AFFileNodeList AFSortFileList(const AFFileNodeList &files, qint64 sortType, qint64 sortDirection);

// What the listing keeps: records whose kind (`fileType`) is among `fileTypes` when that is given
// and not empty, and whose name contains `keyword` when that is not empty, compared
// case-insensitively with the current locale's rules.
struct AFFileListFilter {
    std::optional<QList<qint64>> fileTypes;
    QString keyword;
};
AFFileNodeList AFFilterFileList(const AFFileNodeList &files, const AFFileListFilter &filter);

// Whether `text` contains `part`, ignoring letter case by the current locale's rules. An empty
// part is contained in everything.
bool AFTextContainsIgnoringCase(const QString &text, const QString &part);
