/*
 * Turns the row indexes picked in a list or a grid into the row records behind them. The view mode
 * picks one of the two paths, and both end in one filter that drops repeated and out-of-range
 * indexes.
 */
#include "fileactions/AFDriveSelection.h"

#include <QSet>

#include <algorithm>

namespace AFDriveSelection {

namespace {

// The rows at `indexes`, in the given order, each index once and only those inside the rows.
QVariantList rowsAt(const QList<qint64> &indexes, const QVariantList &rows)
{
    QVariantList out;
    QSet<qint64> taken;
    for (const qint64 index : indexes) {
        if (index < 0 || index >= rows.size() || taken.contains(index))
            continue;
        taken.insert(index);
        out.append(rows.at(index));
    }
    return out;
}

} // namespace

QVariantList rowsFromList(const QList<qint64> &selectedRows, const QVariantList &rows)
{
    // The sort works on a copy, so the caller's list keeps its order. For rows A, B, C and indexes
    // 2, 0, 2, 5 it gives 0, 2, 2, 5, and the filter leaves A, C.
    QList<qint64> ascending = selectedRows;
    std::sort(ascending.begin(), ascending.end());
    return rowsAt(ascending, rows);
}

QVariantList rowsFromGrid(const QList<qint64> &selectedItems, const QVariantList &rows)
{
    return rowsAt(selectedItems, rows);
}

QVariantList selectedRows(qint64 viewMode, const QList<qint64> &listSelection, const QList<qint64> &gridSelection,
                          const QVariantList &rows)
{
    return viewMode == kGridViewMode ? rowsFromGrid(gridSelection, rows) : rowsFromList(listSelection, rows);
}

} // namespace AFDriveSelection
