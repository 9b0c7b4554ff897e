/*
 * Pure functions behind a file search: each takes the keyword, results, counts or history it needs
 * and returns a new value, so no state is kept between calls. The length tests count the keyword
 * as it is passed in, so a caller trims with AFTrimmedSearchKeyword before validating. History
 * lists are copied, changed and handed back, which leaves storing them to the caller.
 */
#include "files/AFSearchRules.h"

#include "files/AFFileListSorting.h"
#include "model/AFErrors.h"

QString AFTrimmedSearchKeyword(const QString &keyword)
{
    return keyword.trimmed();
}

platform::OptionalError AFValidateSearchKeyword(const QString &keyword, quint64 minimumLength)
{
    // Tested apart from the length, so that an empty keyword is refused even with a minimumLength
    // of 0.
    if (keyword.isEmpty())
        return platform::Error(AFSearchManagerErrorDomain, AFSearchManagerErrorInvalidKeyword,
                               QStringLiteral("搜索关键词不能为空"));
    if (quint64(keyword.size()) < minimumLength)
        return platform::Error(AFSearchManagerErrorDomain, AFSearchManagerErrorInvalidKeyword,
                               QStringLiteral("搜索关键词至少需要%1个字符").arg(minimumLength));
    return std::nullopt;
}

quint64 AFSearchMinimumLengthForUser(bool isVIP)
{
    return isVIP ? AFSearchVIPMinimumLength : AFSearchMinimumLength;
}

bool AFSearchPermitted(const QString &keyword, bool isVIP)
{
    // A VIP passes with an empty keyword too; AFValidateSearchKeyword is the check that refuses
    // it.
    return isVIP || quint64(keyword.size()) >= AFSearchMinimumLength;
}

platform::Error AFSearchNotPermittedError()
{
    return platform::Error(AFSearchManagerErrorDomain, AFSearchManagerErrorNotPermitted,
                           QStringLiteral("非VIP用户搜索关键词至少需要2个字符"));
}

AFFileNodeList AFSearchResultsPage(const AFFileNodeList &results, qint64 page, qint64 pageSize)
{
    // Bounding the page by division first keeps page * pageSize from overflowing. With 45 results
    // and size 20 the limit is 2: page 2 starts at 40 and holds 5 results, page 3 is refused.
    if (page < 0 || pageSize < 1 || page > results.size() / pageSize)
        return {};
    const qint64 start = page * pageSize;
    // Reached when the total is an exact multiple: 40 results, size 20, page 2 starts at 40.
    if (start >= results.size())
        return {};
    return results.mid(start, pageSize);
}

qint64 AFSearchTotalCount(qint64 reportedTotal, qint64 resultCount)
{
    return reportedTotal > 0 ? reportedTotal : resultCount;
}

qint64 AFSearchTotalPages(qint64 totalCount, qint64 pageSize)
{
    if (pageSize < 1 || totalCount < 1)
        return 0;
    // Rounds up without adding to totalCount, which could overflow: 41 by 20 gives 40 / 20 + 1 =
    // 3, and 40 gives 39 / 20 + 1 = 2.
    return (totalCount - 1) / pageSize + 1;
}

QString AFSearchStatusDescription(qint64 searchState, const QString &keyword, qint64 totalCount)
{
    const QString quoted = QStringLiteral("\"%1\"").arg(keyword);
    switch (searchState) {
    case AFSearchStateSearching:
        return QStringLiteral("正在搜索 ") + quoted + QStringLiteral("...");
    case AFSearchStateCompleted:
        if (totalCount == 1)
            return QStringLiteral("找到 1 个文件");
        if (totalCount > 1)
            return QStringLiteral("找到 %1 个文件").arg(totalCount);
        return QStringLiteral("未找到与 ") + quoted + QStringLiteral(" 相关的文件");
    case AFSearchStateFailed:
        return QStringLiteral("搜索失败，请重试");
    default:
        return QString(QLatin1String(""));
    }
}

QString AFSearchFieldPlaceholder()
{
    return QStringLiteral("搜索(Command+K或/)");
}

QStringList AFSearchHistoryAdding(const QStringList &history, const QString &keyword)
{
    if (keyword.isEmpty())
        return history;
    QStringList updated = history;
    // Removal comes first so that the keyword ends up in the list once. The match is exact, so
    // "Foo" and "foo" stay separate entries.
    updated.removeAll(keyword);
    updated.prepend(keyword);
    // Cuts the oldest entries. Without the test, resize would pad a shorter list with empty
    // strings.
    if (updated.size() > AFSearchHistoryLimit)
        updated.resize(AFSearchHistoryLimit);
    return updated;
}

QStringList AFSearchHistoryRemoving(const QStringList &history, const QString &keyword)
{
    QStringList updated = history;
    updated.removeAll(keyword);
    return updated;
}

QStringList AFSearchSuggestions(const QStringList &history, const QString &input)
{
    QStringList suggestions;
    for (const QString &entry : history) {
        if (suggestions.size() >= AFSearchSuggestionLimit)
            break;
        if (AFTextContainsIgnoringCase(entry, input))
            suggestions << entry;
    }
    return suggestions;
}
