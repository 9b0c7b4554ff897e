#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QString>
#include <QStringList>

// The search controller's rules, as plain functions: keyword checks, result pages, status texts
// and the search history.

enum AFSearchState : qint64 {
    AFSearchStateIdle = 0,
    AFSearchStateSearching = 1,
    AFSearchStateCompleted = 2,
    AFSearchStateFailed = 3,
};

inline constexpr quint64 AFSearchMinimumLength = 2;    // ordinary users, and before any check
inline constexpr quint64 AFSearchVIPMinimumLength = 1;
inline constexpr qsizetype AFSearchHistoryLimit = 20;
inline constexpr qsizetype AFSearchSuggestionLimit = 5;

// ---- keywords ----------------------------------------------------------------------------------
// White space and line breaks cut from both ends.
QString AFTrimmedSearchKeyword(const QString &keyword);
// nullopt for a usable keyword; otherwise error 400: empty, or shorter than `minimumLength`.
platform::OptionalError AFValidateSearchKeyword(const QString &keyword, quint64 minimumLength);
// The minimum length for a user, and whether the user may search the keyword (error 403 when not).
quint64 AFSearchMinimumLengthForUser(bool isVIP);
bool AFSearchPermitted(const QString &keyword, bool isVIP);
platform::Error AFSearchNotPermittedError();

// ---- result pages ------------------------------------------------------------------------------
// At most `pageSize` results from index page × pageSize; empty past the end or for a page or
// size below what makes sense (page < 0, size < 1).
AFFileNodeList AFSearchResultsPage(const AFFileNodeList &results, qint64 page, qint64 pageSize);
// The reported total when it is above 0, else the number of results.
qint64 AFSearchTotalCount(qint64 reportedTotal, qint64 resultCount);
// 0 for a size below 1, else the total divided by the size, rounded up.
qint64 AFSearchTotalPages(qint64 totalCount, qint64 pageSize);

// ---- texts -------------------------------------------------------------------------------------
QString AFSearchStatusDescription(qint64 searchState, const QString &keyword, qint64 totalCount);
QString AFSearchFieldPlaceholder();

// ---- history (newest first) --------------------------------------------------------------------
// The keyword moved (or put) to the front, the list cut to 20; an empty keyword changes nothing.
QStringList AFSearchHistoryAdding(const QStringList &history, const QString &keyword);
QStringList AFSearchHistoryRemoving(const QStringList &history, const QString &keyword);
// For an empty input the first 5 entries; otherwise the first 5 that contain the input, ignoring
// letter case by the current locale's rules.
QStringList AFSearchSuggestions(const QStringList &history, const QString &input);
