#pragma once

#include <QList>

#include <optional>

// The arithmetic of the drive page's paging: totals to pages, the compact page list, and where a
// click on the paging bar or a typed page number leads.
namespace AFPagingCalculator {

// Button tags of the paging bar.
constexpr qint64 kPreviousTag = -1;
constexpr qint64 kNextTag = -2;

// Pages for `total` items at `pageSize` a page: at least 1.
qint64 totalPages(qint64 total, qint64 pageSize);
// The page numbers the bar shows, ascending, for the page shown and the number of pages.
QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages);
// The page a paging button leads to, or nothing for a button that goes nowhere.
std::optional<qint64> pageForButtonTag(qint64 tag, qint64 currentPage, qint64 totalPages);
// Whether a typed page number can be jumped to.
bool isValidJumpPage(qint64 page, qint64 totalPages);

} // namespace AFPagingCalculator
