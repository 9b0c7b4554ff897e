/*
 * Turns a record count into pages and decides where the bar's controls lead. The functions keep no
 * state: callers pass the current page and page count each time. Typed text goes through
 * typedPageNumber, whose result jumpOutcome then judges.
 */
#include "transferpages/AFUploadListPaging.h"

#include "browser/AFPagingCalculator.h"
#include "model/AFReplyValue.h"

#include <algorithm>

namespace AFUploadListPaging {

qint64 totalPages(qint64 totalCount)
{
    if (totalCount <= 0)
        return 0;
    // 41 records give 60 / 20 = 3 pages, 40 give 59 / 20 = 2.
    return (totalCount + kPageSize - 1) / kPageSize;
}

qint64 offsetOfPage(qint64 page)
{
    return std::max<qint64>(0, page - 1) * kPageSize;
}

QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages)
{
    QList<qint64> pages;
    if (totalPages <= 7) {
        for (qint64 page = 1; page <= totalPages; ++page)
            pages << page;
        return pages;
    }
    qint64 end = std::min(totalPages - 1, currentPage + 2);
    qint64 start = currentPage < 5 ? 2 : currentPage - 2;
    // Near either end the window is cut short, so it is widened to four pages. Of 10 pages, page 1
    // gives 2 to 3, widened to 2 to 5; page 10 gives 8 to 9, widened to 6 to 9.
    if (end - start <= 2) {
        if (start == 2)
            end = 5;
        else
            start = end >= 6 ? end - 3 : 2;
    }
    pages << 1;
    for (qint64 page = std::max<qint64>(start, 2); page <= std::min(end, totalPages - 1); ++page)
        pages << page;
    pages << totalPages;
    return pages;
}

std::optional<qint64> pageForButtonTag(qint64 tag, qint64 currentPage, qint64 totalPages)
{
    // The drive bar's rule, except that the page shown leads nowhere.
    if (tag == currentPage)
        return std::nullopt;
    return AFPagingCalculator::pageForButtonTag(tag, currentPage, totalPages);
}

qint64 typedPageNumber(const QString &text)
{
    return AFReplyValue::integerValue(QVariant(text));
}

JumpOutcome jumpOutcome(qint64 typedPage, qint64 currentPage, qint64 totalPages)
{
    // Text without digits arrives as 0 and is refused here.
    if (typedPage < 1 || typedPage > totalPages)
        return JumpOutcome::Invalid;
    return typedPage == currentPage ? JumpOutcome::StayOnPage : JumpOutcome::GoToPage;
}

} // namespace AFUploadListPaging
