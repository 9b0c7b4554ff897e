/*
 * Turns typed keywords into drive searches and holds their outcome, the search mode and the
 * keyword history. A keyword that passes the checks waits in the debouncer under a one-shot timer,
 * or starts directly when there is no delay. Each start raises a generation counter, and an answer
 * is accepted only if the counter still has the value captured when the request was sent. State
 * fields are updated before notifications and delegate calls go out, so listeners read the new
 * state. History changes are written to the preferences at once.
 */
#include "files/AFSearchManager.h"

#include "app/AFDataCenter.h"
#include "files/AFFileOperationManager.h"
#include "model/AFSharedInstance.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcSearch, "halvern.files.search")

AFSharedInstance<AFSearchManager> &sharedHolder()
{
    // Allocated once and never deleted, so the holder is not torn down with other static objects
    // at process exit.
    static auto *holder = new AFSharedInstance<AFSearchManager>();
    return *holder;
}

AFSearchDebouncer::Time steadyNow()
{
    // Whole milliseconds, with the fraction cut off: 1299.7 ms reads as 1299. The steady clock
    // keeps the delay independent of changes to the system time.
    return std::chrono::duration_cast<AFSearchDebouncer::Time>(std::chrono::steady_clock::now().time_since_epoch());
}

QString orEmpty(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

std::shared_ptr<AFSearchManager> AFSearchManager::sharedManager()
{
    // The constructor is public for make_shared, but its key type is private, so outside code
    // cannot supply the argument.
    return sharedHolder().get([] { return std::make_shared<AFSearchManager>(ConstructionKey()); });
}

void AFSearchManager::resetForTesting()
{
    // Drops only the holder's reference; the manager lives on while someone else owns it. Once it
    // is destroyed, late answers find the weak pointer expired and do nothing.
    sharedHolder().reset();
}

AFSearchManager::AFSearchManager(ConstructionKey)
{
    // Runs before a shared pointer owns the object, so nothing called here may rely on
    // weak_from_this().
    loadSearchHistory();
}

AFSearchManager::~AFSearchManager()
{
    dropDelayTimer();
}

// ---- typed search ------------------------------------------------------------------------------

void AFSearchManager::searchWithKeyword(const QString &keyword, const QString &directoryID)
{
    searchWithKeyword(keyword, directoryID, m_searchOptions);
}

void AFSearchManager::searchWithKeyword(const QString &keyword, const QString &directoryID, quint64 options)
{
    // Comes before the checks, so a pending start is dropped even if the new text turns out to be
    // empty, refused or vetoed. Otherwise an outdated keyword could still be searched.
    dropDelayTimer();
    const QString trimmed = AFTrimmedSearchKeyword(keyword);
    if (trimmed.isEmpty()) {
        if (m_isSearchMode)
            clearSearch();
        return;
    }
    // Problems are reported at once, without waiting for the pause.
    platform::OptionalError invalid;
    // A refused keyword is reported by notification only. The search state and the results of an
    // earlier search stay as they are.
    if (!validateSearchKeyword(trimmed, &invalid)) {
        postFailure(*invalid);
        return;
    }
    if (!hasPermissionToSearchWithKeyword(trimmed)) {
        postFailure(AFSearchNotPermittedError());
        return;
    }
    if (const auto d = delegate(); d && !d->searchShouldStartWithKeyword(trimmed))
        return;
    // A delay of zero or less skips the timer, and the search starts within this call.
    if (m_searchDelay > 0) {
        scheduleDelayedSearch({{QStringLiteral("keyword"), trimmed},
                               {QStringLiteral("directoryID"), orEmpty(directoryID)},
                               {QStringLiteral("options"), QVariant::fromValue(options)}});
    } else {
        performSearchWithKeyword(trimmed, directoryID, options);
    }
}

void AFSearchManager::scheduleDelayedSearch(const QVariantMap &userInfo)
{
    // Seconds become rounded milliseconds: 0.3 gives 300, and 0.0004 gives 0, which the timer then
    // raises to its 1 ms minimum.
    const auto delay = std::chrono::milliseconds(qint64(std::llround(m_searchDelay * 1000.0)));
    m_debouncer.schedule(userInfo, steadyNow(), delay);
    armDelayTimer();
}

// Sets a one-shot timer for the time left until the debouncer's due time. It reads that time
// afresh on each call, so it serves both a new keystroke and a timer that woke too soon.
void AFSearchManager::armDelayTimer()
{
    if (m_searchDelayTimer)
        m_searchDelayTimer->cancel();
    const auto due = m_debouncer.dueTime();
    if (!due)
        return;
    // The due time may already have passed, which would make the difference zero or negative; the
    // timer gets at least 1 ms.
    const auto remaining = std::max(*due - steadyNow(), std::chrono::milliseconds(1));
    // The manager owns the timer and the timer owns this handler, so a strong capture would form a
    // cycle.
    std::weak_ptr<AFSearchManager> weak = weak_from_this();
    m_searchDelayTimer = platform::DispatchTimer::create(
        platform::DispatchQueue::main(), remaining,
        [weak] {
            const auto self = weak.lock();
            if (!self)
                return;
            // With a due time of 1300, waking at 1299 yields nothing and leaves the start pending,
            // so the timer is armed again for 1 ms. After a cancel, neither branch applies.
            if (const auto userInfo = self->m_debouncer.takeDue(steadyNow())) {
                self->m_searchDelayTimer.reset();
                self->performDelayedSearch(*userInfo);
            } else if (self->m_debouncer.isPending()) {
                self->armDelayTimer(); // woke early: wait for the rest
            }
        },
        false);
    m_searchDelayTimer->resume();
}

// Clears the debouncer as well as the timer, so a handler that still runs finds nothing to start.
void AFSearchManager::dropDelayTimer()
{
    m_debouncer.cancel();
    if (m_searchDelayTimer) {
        m_searchDelayTimer->cancel();
        m_searchDelayTimer.reset();
    }
}

void AFSearchManager::performDelayedSearch(const QVariantMap &userInfo)
{
    // Undoes the packing done for the delayed start: an empty directory becomes a null one again.
    // Missing options read as 0.
    const QString directoryID = userInfo.value(QStringLiteral("directoryID")).toString();
    performSearchWithKeyword(userInfo.value(QStringLiteral("keyword")).toString(),
                             directoryID.isEmpty() ? QString() : directoryID,
                             userInfo.value(QStringLiteral("options")).toULongLong());
}

// ---- the search itself -------------------------------------------------------------------------

void AFSearchManager::performSearchWithKeyword(const QString &keyword, const QString &directoryID, quint64 options)
{
    // Entered without a saved state, and only if no caller has entered the mode before, so a state
    // saved by that caller is kept.
    if (!m_isSearchMode)
        enterSearchModeWithSavedState(std::nullopt);
    // Must come before the state is set to searching: it raises the generation and would turn a
    // searching state back to idle.
    cancelSearch();
    m_searchState = AFSearchStateSearching;
    m_currentKeyword = keyword;
    m_searchDirectoryID = directoryID.isEmpty() ? QStringLiteral("0") : directoryID;
    m_searchOptions = options;

    // Recorded before the request is sent, so a search that later fails is in the history too.
    addSearchHistory(keyword);
    platform::NotificationCenter::defaultCenter().post(AFSearchDidStartNotification, this, payload());
    if (const auto d = delegate())
        d->searchDidStartWithKeyword(keyword);

    // Identifies this search. If it runs as generation 1 and a newer one raises the counter to 2,
    // the answer carrying 1 no longer matches and is dropped.
    const quint64 generation = m_searchGeneration;
    std::weak_ptr<AFSearchManager> weak = weak_from_this();
    AFFileOperationManager::sharedManager()->searchFilesWithKeyword(
        keyword, m_searchDirectoryID, [weak, generation](const AFFileNodeList &files, const platform::OptionalError &error) {
            // The comparison happens on the main thread, where the counter is changed, so it needs
            // no lock.
            platform::runOnMain([weak, generation, files, error] {
                const auto self = weak.lock();
                if (!self)
                    return;
                if (generation != self->m_searchGeneration) {
                    qCInfo(lcSearch) << "dropped the answer of a search that is over";
                    return;
                }
                if (error)
                    self->handleSearchError(*error);
                else
                    self->handleSearchResults(files, files.size());
            });
        });
}

void AFSearchManager::handleSearchResults(const AFFileNodeList &results, qint64 totalCount)
{
    m_searchState = AFSearchStateCompleted;
    m_searchResults = results;
    m_totalResultCount = totalCount;
    QVariantMap info = payload();
    info.insert(QStringLiteral("results"), QVariant::fromValue(m_searchResults));
    platform::NotificationCenter::defaultCenter().post(AFSearchDidCompleteNotification, this, info);
    if (const auto d = delegate())
        d->searchDidCompleteWithResults(m_searchResults, m_currentKeyword);
}

// The keyword and folder are kept, so the failure notification can name the search; earlier
// results are discarded.
void AFSearchManager::handleSearchError(const platform::Error &error)
{
    m_searchState = AFSearchStateFailed;
    m_searchResults.clear();
    m_totalResultCount = 0;
    postFailure(error);
    if (const auto d = delegate())
        d->searchDidFailWithError(error);
}

void AFSearchManager::cancelSearch()
{
    dropDelayTimer();
    ++m_searchGeneration;
    // Completed and failed states survive a cancel, and so do the results.
    if (m_searchState == AFSearchStateSearching)
        m_searchState = AFSearchStateIdle;
}

void AFSearchManager::clearSearch()
{
    cancelSearch();
    if (m_isSearchMode)
        exitSearchMode();
    // Leaving search mode has already reset these fields; the repetition covers a search cleared
    // outside that mode.
    m_currentKeyword.clear();
    m_searchDirectoryID.clear();
    m_searchResults.clear();
    m_totalResultCount = 0;
    m_searchState = AFSearchStateIdle;
}

QVariantMap AFSearchManager::payload() const
{
    return {{QStringLiteral("keyword"), orEmpty(m_currentKeyword)}, {QStringLiteral("directory"), orEmpty(m_searchDirectoryID)}};
}

void AFSearchManager::postFailure(const platform::Error &error)
{
    QVariantMap info = payload();
    info.insert(QStringLiteral("error"), QVariant::fromValue(error));
    platform::NotificationCenter::defaultCenter().post(AFSearchDidFailNotification, this, info);
}

// ---- search mode -------------------------------------------------------------------------------

void AFSearchManager::enterSearchModeWithSavedState(const std::optional<QVariantMap> &state)
{
    if (m_isSearchMode)
        return;
    m_stateBeforeSearch = state;
    m_isSearchMode = true;
    platform::NotificationCenter::defaultCenter().post(AFSearchDidEnterModeNotification, this);
    if (const auto d = delegate())
        d->searchDidEnterMode();
}

std::optional<QVariantMap> AFSearchManager::exitSearchMode()
{
    if (!m_isSearchMode)
        return std::nullopt;
    // Moving from an optional leaves it engaged, hence the explicit reset below. Listeners told of
    // the exit can no longer read the saved state; it goes to the caller alone.
    std::optional<QVariantMap> saved = std::move(m_stateBeforeSearch);
    m_isSearchMode = false;
    m_stateBeforeSearch.reset();
    m_currentKeyword.clear();
    m_searchDirectoryID.clear();
    m_searchResults.clear();
    m_totalResultCount = 0;
    m_searchState = AFSearchStateIdle;
    ++m_searchGeneration; // an answer still in flight has nothing to show any more
    platform::NotificationCenter::defaultCenter().post(AFSearchDidExitModeNotification, this);
    if (const auto d = delegate())
        d->searchDidExitMode();
    return saved;
}

// ---- checks ------------------------------------------------------------------------------------

bool AFSearchManager::validateSearchKeyword(const QString &keyword, platform::OptionalError *error) const
{
    const platform::OptionalError problem = AFValidateSearchKeyword(keyword, m_minimumSearchLength);
    // The error is written only when there is a problem; on success the caller's variable keeps
    // its value.
    if (problem && error)
        *error = problem;
    return !problem;
}

bool AFSearchManager::hasPermissionToSearchWithKeyword(const QString &keyword)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // Without a signed-in user the ordinary rules apply. The minimum length is updated even when
    // the answer is no.
    const bool vip = user && user->isVIP();
    m_minimumSearchLength = AFSearchMinimumLengthForUser(vip);
    return AFSearchPermitted(keyword, vip);
}

bool AFSearchManager::canSearchWithKeyword(const QString &keyword)
{
    return validateSearchKeyword(keyword) && hasPermissionToSearchWithKeyword(keyword);
}

// ---- results -----------------------------------------------------------------------------------

AFFileNodeList AFSearchManager::searchResultsForPage(qint64 page, qint64 pageSize) const
{
    return AFSearchResultsPage(m_searchResults, page, pageSize);
}

qint64 AFSearchManager::totalSearchResultsCount() const
{
    return AFSearchTotalCount(m_totalResultCount, m_searchResults.size());
}

qint64 AFSearchManager::totalPagesWithPageSize(qint64 pageSize) const
{
    // Based on the same total as the status text, so both agree on the number of results.
    return AFSearchTotalPages(totalSearchResultsCount(), pageSize);
}

AFFileNodeList AFSearchManager::filteredSearchResultsWithPredicate(const Predicate &predicate) const
{
    // Without a predicate all results are returned. Otherwise matches are copied in their order,
    // and the stored results stay unchanged.
    if (!predicate)
        return m_searchResults;
    AFFileNodeList kept;
    std::copy_if(m_searchResults.cbegin(), m_searchResults.cend(), std::back_inserter(kept), predicate);
    return kept;
}

QString AFSearchManager::searchStatusDescription() const
{
    return AFSearchStatusDescription(m_searchState, m_currentKeyword, totalSearchResultsCount());
}

// ---- history -----------------------------------------------------------------------------------

void AFSearchManager::addSearchHistory(const QString &keyword)
{
    if (keyword.isEmpty())
        return;
    setHistory(AFSearchHistoryAdding(m_searchHistory, keyword));
}

void AFSearchManager::removeSearchHistory(const QString &keyword)
{
    setHistory(AFSearchHistoryRemoving(m_searchHistory, keyword));
}

void AFSearchManager::clearSearchHistory()
{
    setHistory({});
}

QStringList AFSearchManager::searchSuggestionsForInput(const QString &input) const
{
    return AFSearchSuggestions(m_searchHistory, input);
}

// Adding, removing and clearing all pass through here, which keeps the list in memory and the
// stored one the same.
void AFSearchManager::setHistory(const QStringList &history)
{
    m_searchHistory = history;
    saveSearchHistory();
}

void AFSearchManager::loadSearchHistory()
{
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(AFSearchHistoryKey);
    // Both list types are accepted, since saving hands over a string list. A missing or
    // differently typed value leaves the history in memory unchanged.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return;
    // Kept as stored, longer than 20 entries included; only non-texts are left out.
    QStringList history;
    for (const QVariant &entry : stored.toList()) {
        if (entry.typeId() == QMetaType::QString)
            history << entry.toString();
    }
    m_searchHistory = history;
}

void AFSearchManager::saveSearchHistory()
{
    auto &prefs = platform::UserDefaults::standardUserDefaults();
    prefs.setObject(QVariant(m_searchHistory), AFSearchHistoryKey);
    prefs.synchronize();
}
