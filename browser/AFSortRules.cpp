/*
 * One table of column and field pairs is searched in both directions, so the two lookups stay
 * inverse as long as no column or field appears twice in it.
 */
#include "browser/AFSortRules.h"

#include <QPair>

namespace AFSortRules {

namespace {

const QPair<QString, QString> kColumns[] = {
    {QStringLiteral("name"), QStringLiteral("file_name")},
    {QStringLiteral("size"), QStringLiteral("file_size")},
    {QStringLiteral("type"), QStringLiteral("file_type")},
    {QStringLiteral("date"), kDateSortField},
};

} // namespace

std::optional<QString> fieldForColumn(const QString &columnIdentifier)
{
    for (const auto &entry : kColumns) {
        if (entry.first == columnIdentifier)
            return entry.second;
    }
    return std::nullopt;
}

std::optional<QString> columnForField(const QString &field)
{
    for (const auto &entry : kColumns) {
        if (entry.second == field)
            return entry.first;
    }
    return std::nullopt;
}

std::optional<SortState> sortAfterClick(const SortState &current, const QString &columnIdentifier)
{
    const std::optional<QString> field = fieldForColumn(columnIdentifier);
    if (!field)
        return std::nullopt;
    if (*field == current.field)
        return SortState{*field, !current.ascending};
    // A newly chosen column starts ascending, except the date, which starts with the latest first.
    // From file_name ascending, a click on name gives file_name descending, and a click on date
    // gives user_utime descending.
    return SortState{*field, *field != kDateSortField};
}

} // namespace AFSortRules
