#pragma once

#include "browser/AFPagingCalculator.h"

#include <QList>
#include <QString>

#include <optional>

// The arithmetic of the recent-uploads list's page bar: records to pages, the page numbers the
// bar shows, where a bar button leads and what a typed page number does.
namespace AFUploadListPaging {

// Records asked for per page. Twenty rows of 60 points fill a typical window without a long
// scroll, and a page costs the service one small query.
constexpr qint64 kPageSize = 20;

// Tags of the bar's arrow buttons (those of the drive's bar); page buttons carry their number.
constexpr qint64 kPreviousTag = AFPagingCalculator::kPreviousTag;
constexpr qint64 kNextTag = AFPagingCalculator::kNextTag;

// (total + kPageSize - 1) / kPageSize: no records give 0 pages.
qint64 totalPages(qint64 totalCount);
// Record offset of a 1-based page.
qint64 offsetOfPage(qint64 page);

// The numbered buttons for `totalPages` pages while `currentPage` is shown: every page up to
// seven pages; beyond that page 1, a window of about five pages around the current one, and the
// last page.
QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages);

// The page a bar button leads to; nothing for an arrow at its end, the current page or any
// other tag.
std::optional<qint64> pageForButtonTag(qint64 tag, qint64 currentPage, qint64 totalPages);

// What the jump field's text asks for: its leading integer (after white space and a sign; 0
// when it has no digits).
qint64 typedPageNumber(const QString &text);

enum class JumpOutcome {
    Invalid,    // outside 1 ... totalPages: the alert, the text stays
    StayOnPage, // the page shown: nothing is sent, the field is emptied
    GoToPage,   // load that page, then empty the field
};
JumpOutcome jumpOutcome(qint64 typedPage, qint64 currentPage, qint64 totalPages);

} // namespace AFUploadListPaging
