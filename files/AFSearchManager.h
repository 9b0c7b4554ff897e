#pragma once

#include "files/AFSearchDebouncer.h"
#include "files/AFSearchRules.h"
#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DispatchTimer;
}

// Search events. Every method is optional (the defaults do nothing; the question answers yes).
class AFSearchManagerDelegate {
public:
    virtual ~AFSearchManagerDelegate() = default;
    // After the keyword checks, before a search is scheduled; false drops it silently.
    virtual bool searchShouldStartWithKeyword(const QString &keyword) { return true; }
    virtual void searchDidStartWithKeyword(const QString &keyword) {}
    virtual void searchDidCompleteWithResults(const AFFileNodeList &results, const QString &keyword) {}
    virtual void searchDidFailWithError(const platform::Error &error) {}
    virtual void searchDidEnterMode() {}
    virtual void searchDidExitMode() {}
};

// Posted with the manager as object. Start: "keyword", "directory"; complete: "keyword",
// "results" (an AFFileNodeList), "directory"; fail: "keyword", "error" (a platform::Error),
// "directory". An absent keyword or directory is an empty string.
inline const QString AFSearchDidStartNotification = QStringLiteral("AFSearchDidStartNotification");
inline const QString AFSearchDidCompleteNotification = QStringLiteral("AFSearchDidCompleteNotification");
inline const QString AFSearchDidFailNotification = QStringLiteral("AFSearchDidFailNotification");
inline const QString AFSearchDidEnterModeNotification = QStringLiteral("AFSearchDidEnterModeNotification");
inline const QString AFSearchDidExitModeNotification = QStringLiteral("AFSearchDidExitModeNotification");
// Preference key of the search history (an array of strings, newest first).
inline const QString AFSearchHistoryKey = QStringLiteral("AFSearchHistory");

// The process-wide controller of drive search from a search field: trims and checks the keyword
// (minimum length 2, 1 for VIP users once a permission check has run), starts the search after a
// pause in typing, runs it through the file API's drive search, keeps the results with paging
// queries, tracks search mode with the state to return to, and keeps a 20-entry history with
// suggestions. Main thread only: the delay timer runs on the main loop, answers arrive there.
//
// Typed:  cancel pending start → trim → empty: leave search mode | check (400) | permission (403)
//         | delegate veto → delayed start (0.3 s, replaced by each keystroke) | at once
// Search: enter mode → cancel → searching → history, start events → drive search → main queue:
//         completed (results) | failed (error, no results)
//
// An answer that arrives after cancelSearch(), clearSearch(), exitSearchMode() or a newer
// search belongs to a search that is over: it changes nothing and posts nothing.
class AFSearchManager : public std::enable_shared_from_this<AFSearchManager> {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    using Predicate = std::function<bool(const AFFileNodePtr &file)>;

    // The one instance: there is no other way to make one.
    static std::shared_ptr<AFSearchManager> sharedManager();
    static void resetForTesting();

    // Reads the history.
    explicit AFSearchManager(ConstructionKey);
    ~AFSearchManager();
    AFSearchManager(const AFSearchManager &) = delete;
    AFSearchManager &operator=(const AFSearchManager &) = delete;

    // ---- state -----------------------------------------------------------------------------------
    qint64 searchState() const { return m_searchState; }
    bool isSearchMode() const { return m_isSearchMode; }
    QString currentKeyword() const { return m_currentKeyword; }
    QString searchDirectoryID() const { return m_searchDirectoryID; }
    quint64 searchOptions() const { return m_searchOptions; }
    void setSearchOptions(quint64 options) { m_searchOptions = options; }
    AFFileNodeList searchResults() const { return m_searchResults; }
    qint64 totalResultCount() const { return m_totalResultCount; }
    QStringList searchHistory() const { return m_searchHistory; }
    std::optional<QVariantMap> stateBeforeSearch() const { return m_stateBeforeSearch; }
    quint64 minimumSearchLength() const { return m_minimumSearchLength; }
    void setMinimumSearchLength(quint64 length) { m_minimumSearchLength = length; }
    double searchDelay() const { return m_searchDelay; }
    void setSearchDelay(double seconds) { m_searchDelay = seconds; }
    // A typed search is waiting for the pause to end.
    bool hasPendingDelayedSearch() const { return m_debouncer.isPending(); }
    std::shared_ptr<AFSearchManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<AFSearchManagerDelegate> &delegate) { m_delegate = delegate; }

    // ---- searching -------------------------------------------------------------------------------
    void searchWithKeyword(const QString &keyword, const QString &directoryID);
    // The entry for typed input.
    void searchWithKeyword(const QString &keyword, const QString &directoryID, quint64 options);
    // The delayed start: "keyword", "directoryID" (empty for none), "options".
    void performDelayedSearch(const QVariantMap &userInfo);
    // The immediate search; no directory searches "0".
    void performSearchWithKeyword(const QString &keyword, const QString &directoryID, quint64 options);
    void handleSearchResults(const AFFileNodeList &results, qint64 totalCount);
    void handleSearchError(const platform::Error &error);
    // Drops a pending start; a running search goes back to idle and its answer is ignored.
    void cancelSearch();
    // cancelSearch, leave search mode, forget keyword, folder and results.
    void clearSearch();

    // ---- search mode -----------------------------------------------------------------------------
    void enterSearchModeWithSavedState(const std::optional<QVariantMap> &state);
    // The state kept on entering; nullopt (and nothing done) when not in search mode.
    std::optional<QVariantMap> exitSearchMode();

    // ---- checks ----------------------------------------------------------------------------------
    // With the minimum left by the last permission check (2 before the first).
    bool validateSearchKeyword(const QString &keyword, platform::OptionalError *error = nullptr) const;
    // Sets the minimum for the signed-in user (1 for VIP, else 2) and answers for the keyword.
    bool hasPermissionToSearchWithKeyword(const QString &keyword);
    bool canSearchWithKeyword(const QString &keyword);

    // ---- results ---------------------------------------------------------------------------------
    AFFileNodeList searchResultsForPage(qint64 page, qint64 pageSize) const;
    qint64 totalSearchResultsCount() const;
    qint64 totalPagesWithPageSize(qint64 pageSize) const;
    AFFileNodeList filteredSearchResultsWithPredicate(const Predicate &predicate) const;
    bool shouldShowLoadingIndicator() const { return m_searchState == AFSearchStateSearching; }
    bool shouldHideNavigationControls() const { return m_isSearchMode; }
    QString searchStatusDescription() const;
    static QString searchFieldPlaceholder() { return AFSearchFieldPlaceholder(); }

    // ---- history ---------------------------------------------------------------------------------
    void addSearchHistory(const QString &keyword);
    void removeSearchHistory(const QString &keyword);
    void clearSearchHistory();
    QStringList searchSuggestionsForInput(const QString &input) const;
    void loadSearchHistory();
    void saveSearchHistory();

private:
    void scheduleDelayedSearch(const QVariantMap &userInfo);
    void armDelayTimer();
    void dropDelayTimer();
    void setHistory(const QStringList &history);
    void postFailure(const platform::Error &error);
    QVariantMap payload() const;

    qint64 m_searchState = AFSearchStateIdle;
    bool m_isSearchMode = false;
    QString m_currentKeyword;
    QString m_searchDirectoryID;
    quint64 m_searchOptions = 0;
    AFFileNodeList m_searchResults;
    qint64 m_totalResultCount = 0;
    QStringList m_searchHistory;
    std::optional<QVariantMap> m_stateBeforeSearch;
    quint64 m_minimumSearchLength = AFSearchMinimumLength;
    double m_searchDelay = 0.3;
    AFSearchDebouncer m_debouncer;
    std::shared_ptr<platform::DispatchTimer> m_searchDelayTimer;
    std::weak_ptr<AFSearchManagerDelegate> m_delegate;
    // Raised whenever the running search is over (cancelled, cleared, superseded).
    quint64 m_searchGeneration = 0;
};
