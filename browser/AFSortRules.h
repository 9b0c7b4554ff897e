#pragma once

#include <QString>

#include <optional>

// Header-click sorting of the drive list: which service field a column sorts by, which column
// shows the arrow for a field, and what a click changes.
namespace AFSortRules {

// The date column sorts by the modification time it shows.
inline const QString kDateSortField = QStringLiteral("user_utime");
inline const QString kDefaultSortField = QStringLiteral("file_name");

struct SortState {
    QString field;
    bool ascending = true;
    bool operator==(const SortState &) const = default;
};

// "name" → "file_name", "size" → "file_size", "type" → "file_type", "date" → the date field.
std::optional<QString> fieldForColumn(const QString &columnIdentifier);
std::optional<QString> columnForField(const QString &field);
// The sort after a click on a column, or nothing for a column that does not sort.
std::optional<SortState> sortAfterClick(const SortState &current, const QString &columnIdentifier);

} // namespace AFSortRules
