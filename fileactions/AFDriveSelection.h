#pragma once

#include <QList>
#include <QVariantList>

// Which drive rows the user has chosen: only the selection of the view in use counts (the list
// when the view mode is not 1, the grid when it is 1), never the rows' "selected" flags. The
// result holds the row records themselves; an index at or past the end of the rows (the rows were
// replaced while the view still held its old selection) is skipped. Never fails: no selection
// gives an empty list.
namespace AFDriveSelection {

inline constexpr qint64 kGridViewMode = 1;

// The list's rows in ascending index order, each once.
QVariantList rowsFromList(const QList<qint64> &selectedRows, const QVariantList &rows);
// The grid's items in the order the selection yields them, each once.
QVariantList rowsFromGrid(const QList<qint64> &selectedItems, const QVariantList &rows);
// The rows of the view in use.
QVariantList selectedRows(qint64 viewMode, const QList<qint64> &listSelection, const QList<qint64> &gridSelection,
                          const QVariantList &rows);

} // namespace AFDriveSelection
