/*
 * Stateless arithmetic on page numbers counted from 1: the caller passes the current page and the
 * page count on each call.
 */
#include "browser/AFPagingCalculator.h"

#include <algorithm>

namespace AFPagingCalculator {

qint64 totalPages(qint64 total, qint64 pageSize)
{
    if (pageSize <= 0 || total <= 0)
        return 1;
    // Adding pageSize - 1 rounds up: 101 items at 50 a page give 150 / 50 = 3 pages.
    const qint64 pages = (total + pageSize - 1) / pageSize;
    return pages > 0 ? pages : 1;
}

QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages)
{
    QList<qint64> pages;
    if (totalPages <= 10) {
        for (qint64 page = 1; page <= totalPages; ++page)
            pages << page;
        return pages;
    }
    // Above ten pages the list keeps both ends and the current page's neighbours: page 10 of 20
    // gives 1 2 3, 9 10 11, 18 19 20. The middle run stops at totalPages - 3, short of the last
    // three.
    pages << 1 << 2 << 3;
    const qint64 start = currentPage >= 6 ? currentPage - 1 : 4;
    const qint64 end = std::min(totalPages - 3, currentPage + 1);
    for (qint64 page = start; page <= end; ++page)
        pages << page;
    pages << totalPages - 2 << totalPages - 1 << totalPages;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

std::optional<qint64> pageForButtonTag(qint64 tag, qint64 currentPage, qint64 totalPages)
{
    if (tag == kNextTag)
        return currentPage < totalPages ? std::optional<qint64>(currentPage + 1) : std::nullopt;
    if (tag == kPreviousTag)
        return currentPage > 1 ? std::optional<qint64>(currentPage - 1) : std::nullopt;
    if (tag < 1)
        return std::nullopt;
    return tag;
}

bool isValidJumpPage(qint64 page, qint64 totalPages)
{
    return page >= 1 && page <= totalPages;
}

} // namespace AFPagingCalculator
