/*
 * Runs the shared search manager against the fixture's file tree and checks what it asks the
 * server, what state it ends in, and what it reports. SearchEvents writes notifications and
 * delegate calls into one list, so a test can compare their order as well as their content. The
 * manager is a singleton, so the fixture resets it around each test and attaches a fresh recorder
 * to the new instance. A keyword passes through the checks, the delegate's consent, an optional
 * delay, the request and the results. Tests either set the delay to 0 or spin the main loop until
 * the search has settled.
 */
#include "tests/files/files_test_support.h"

#include "app/AFDataCenter.h"
#include "files/AFSearchManager.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

using filestest::FilesServiceTest;
using filestest::names;

namespace {

// Delegate calls and the manager's notifications, in one list in the order they came.
class SearchEvents : public AFSearchManagerDelegate {
public:
    // Registers for the five notifications with this manager as the sender. A recorder therefore
    // belongs to one manager instance and has to be rebuilt when a test resets the singleton and
    // still wants to read events.
    explicit SearchEvents(AFSearchManager &manager)
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        const auto describe = [](const platform::Notification &n) {
            QString line = n.name.mid(11, n.name.size() - 11 - 12); // "AFSearchDid…Notification" → "…"
            // The pair is printed whenever the key is present, even if the values are empty. "post
            // Fail keyword= directory=" thus differs from "post EnterMode", which carries no
            // keyword at all.
            if (n.userInfo.contains("keyword"))
                line += QStringLiteral(" keyword=%1 directory=%2")
                            .arg(n.userInfo.value("keyword").toString(), n.userInfo.value("directory").toString());
            if (n.userInfo.contains("results"))
                line += QStringLiteral(" results=%1").arg(n.userInfo.value("results").value<AFFileNodeList>().size());
            if (n.userInfo.contains("error"))
                line += QStringLiteral(" error=%1").arg(n.userInfo.value("error").value<platform::Error>().code);
            return line;
        };
        for (const QString &name : {AFSearchDidStartNotification, AFSearchDidCompleteNotification, AFSearchDidFailNotification,
                                    AFSearchDidEnterModeNotification, AFSearchDidExitModeNotification}) {
            m_tokens << center.addObserver(name, &manager, nullptr, [this, describe](const platform::Notification &n) {
                log << QStringLiteral("post ") + describe(n);
                // An absent key gives an invalid QVariant and is not counted. Only a value that is
                // present but holds a null QString counts, which the other checks would miss
                // because null and empty strings compare equal in Qt.
                for (const auto &value : {n.userInfo.value("keyword"), n.userInfo.value("directory")})
                    nullValues += value.isValid() && value.toString().isNull() ? 1 : 0;
                if (n.userInfo.contains("error"))
                    lastError = n.userInfo.value("error").value<platform::Error>();
            });
        }
    }
    ~SearchEvents() override
    {
        // The observer blocks capture this, so they must be gone before the recorder is.
        for (const auto token : m_tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    bool searchShouldStartWithKeyword(const QString &keyword) override
    {
        // The question is logged before the answer is given, so a refused search still leaves its
        // "should" line.
        log << QStringLiteral("should %1").arg(keyword);
        return allow;
    }
    void searchDidStartWithKeyword(const QString &keyword) override { log << QStringLiteral("didStart %1").arg(keyword); }
    void searchDidCompleteWithResults(const AFFileNodeList &results, const QString &keyword) override
    {
        log << QStringLiteral("didComplete %1 %2").arg(keyword).arg(results.size());
    }
    void searchDidFailWithError(const platform::Error &error) override { log << QStringLiteral("didFail %1").arg(error.code); }
    void searchDidEnterMode() override { log << QStringLiteral("didEnter"); }
    void searchDidExitMode() override { log << QStringLiteral("didExit"); }

    QStringList log;
    // The answer to searchShouldStartWithKeyword; a test sets it to false to refuse searches.
    bool allow = true;
    int nullValues = 0;
    platform::Error lastError;

private:
    QList<platform::NotificationCenter::Token> m_tokens;
};

class SearchManagerTest : public FilesServiceTest {
protected:
    // The order matters: the base fixture comes first, then the reset, and only then the recorder,
    // because it registers on the instance that search() returns at that moment.
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFSearchManager::resetForTesting();
        events = std::make_shared<SearchEvents>(*search());
        search()->setDelegate(events);
    }
    // Takes the steps of SetUp backwards, so the recorder unregisters before its manager is reset
    // and the base fixture goes last.
    void TearDown() override
    {
        events.reset();
        AFSearchManager::resetForTesting();
        FilesServiceTest::TearDown();
    }
    std::shared_ptr<AFSearchManager> search() { return AFSearchManager::sharedManager(); }
    // Changes the signed-in user in place, so signIn() has to come first.
    void becomeVIP()
    {
        auto user = AFDataCenter::sharedDataCenter()->currentUser();
        user->setVipLevel(3);
    }
    // Waits for both conditions because a search still in its delay leaves the state at idle; the
    // state alone would look settled too early. A failed ASSERT here returns from settle() only,
    // and the calling test goes on.
    void settle()
    {
        ASSERT_TRUE(tests::spinUntil([&] { return search()->searchState() != AFSearchStateSearching && !search()->hasPendingDelayedSearch(); }));
    }
    // Lists the search requests as "keyword@folder", for example "abc@0" for a search without a
    // directory, which goes to folder 0.
    QStringList searchedKeywords() const
    {
        QStringList out;
        for (const auto &r : requests("proapi", "/files/search"))
            out << r.query.queryItemValue("search_value") + "@" + r.query.queryItemValue("cid");
        return out;
    }
    std::shared_ptr<SearchEvents> events;
};

TEST_F(SearchManagerTest, KeywordChecksReportAtOnceByNotificationOnly)
{
    // The minimum length starts at 2 for everyone and follows the membership only once
    // canSearchWithKeyword has run. A VIP's "a" is therefore refused in the second case and
    // scheduled in the third, where "ab" was checked first.
    const struct {
        const char *name;
        bool vip;
        const char *before; // a keyword checked first with canSearchWithKeyword, or none
        const char *typed;
        int code; // 0: scheduled
        const char *description;
    } cases[] = {
        {"ordinary user, one letter in blanks", false, nullptr, " a ", 400, "搜索关键词至少需要2个字符"},
        {"VIP before any permission check", true, nullptr, "a", 400, "搜索关键词至少需要2个字符"},
        {"VIP after a permission check", true, "ab", "a", 0, nullptr},
        {"ordinary user after a check", false, "ab", "a", 400, "搜索关键词至少需要2个字符"},
        {"ordinary user, two letters", false, nullptr, "ab", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager per case forgets the minimum length that an earlier permission check may
        // have set. The recorder is rebuilt with it.
        AFSearchManager::resetForTesting();
        events = std::make_shared<SearchEvents>(*search());
        search()->setDelegate(events);
        signIn();
        if (c.vip)
            becomeVIP();
        if (c.before) {
            EXPECT_TRUE(search()->canSearchWithKeyword(QString::fromUtf8(c.before)));
        }
        search()->searchWithKeyword(QString::fromUtf8(c.typed), QString());
        if (c.code) {
            // Comparing the whole log also proves that the delegate hears nothing: there is no
            // "didFail" and not even a "should" line.
            EXPECT_EQ(events->log, QStringList{QStringLiteral("post Fail keyword= directory= error=%1").arg(c.code)});
            EXPECT_EQ(events->lastError.localizedDescription, QString::fromUtf8(c.description));
            EXPECT_EQ(events->lastError.domain, QStringLiteral("AFSearchManagerErrorDomain"));
            EXPECT_FALSE(search()->hasPendingDelayedSearch());
        } else {
            EXPECT_EQ(events->log, QStringList{QStringLiteral("should %1").arg(QString::fromUtf8(c.typed).trimmed())});
            EXPECT_TRUE(search()->hasPendingDelayedSearch());
        }
        EXPECT_EQ(events->nullValues, 0); // absent values travel as empty strings
        // Scheduling alone changes neither the state nor the search mode; both wait until the
        // delay is over.
        EXPECT_EQ(search()->searchState(), AFSearchStateIdle);
        EXPECT_FALSE(search()->isSearchMode());
        // Drops the scheduled search, so the check after the loop finds that no case sent a
        // request.
        search()->cancelSearch();
    }
    EXPECT_TRUE(searchedKeywords().isEmpty());
}

TEST_F(SearchManagerTest, TypingStartsOneSearchAfterThePause)
{
    tree().addFile("0", "abc.txt");
    tree().addFile("0", "xabcx.doc");
    tree().addFile("0", "other.txt");
    search()->searchWithKeyword("a", QString());
    // The first letter alone is too short for an ordinary user and says so at once.
    EXPECT_EQ(events->log, QStringList{"post Fail keyword= directory= error=400"});
    // Each accepted keystroke replaces the one still waiting. The delegate is asked about "ab" and
    // "abc", but only "abc" is sent.
    search()->searchWithKeyword("ab", QString());
    search()->searchWithKeyword("abc", QString());
    EXPECT_TRUE(search()->hasPendingDelayedSearch());
    EXPECT_FALSE(search()->isSearchMode());
    ASSERT_TRUE(tests::spinUntil([&] { return search()->searchState() == AFSearchStateCompleted; }));
    EXPECT_EQ(searchedKeywords(), QStringList{"abc@0"});
    // This is the full order of a successful search: consent while typing, then search mode, start
    // and completion after the pause. In each of these pairs the notification comes before the
    // delegate call. The empty directory is reported as "0".
    EXPECT_EQ(events->log, (QStringList{"post Fail keyword= directory= error=400", "should ab", "should abc", "post EnterMode",
                                        "didEnter", "post Start keyword=abc directory=0", "didStart abc",
                                        "post Complete keyword=abc directory=0 results=2", "didComplete abc 2"}));
    EXPECT_EQ(names(search()->searchResults()), (QStringList{"abc.txt", "xabcx.doc"}));
    // Only a keyword whose search started enters the history, so "ab" is not in it.
    EXPECT_EQ(search()->searchHistory(), QStringList{"abc"});
    EXPECT_EQ(search()->searchStatusDescription(), QStringLiteral("找到 2 个文件"));
}

TEST_F(SearchManagerTest, ResultsPagesAndStatusTexts)
{
    const QString folder = tree().addFolder("0", "docs");
    // The number is padded to two digits, giving match00.txt to match40.txt. The predicate further
    // down reads it at a fixed position, and "match40" finds exactly one file.
    for (int i = 0; i < 41; ++i)
        tree().addFile(folder, QStringLiteral("match%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    // With a delay of 0 the search starts inside searchWithKeyword, so the loop below can check
    // the "searching" text straight after the call.
    search()->setSearchDelay(0);
    const struct {
        const char *keyword;
        const char *folder;
        int results;
        qint64 pages; // of 20
        int lastPageSize;
        const char *status;
    } cases[] = {
        {"match", "docs", 41, 3, 1, "找到 41 个文件"},
        {"match40", "docs", 1, 1, 1, "找到 1 个文件"},
        {"nothing", nullptr, 0, 0, 0, "未找到与 \"nothing\" 相关的文件"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keyword);
        // Leaves only this case's request for searchedKeywords() to find.
        service.clearRequests();
        search()->searchWithKeyword(QString::fromUtf8(c.keyword), c.folder ? folder : QString());
        EXPECT_EQ(search()->searchStatusDescription(), QStringLiteral("正在搜索 \"%1\"...").arg(c.keyword));
        EXPECT_TRUE(search()->shouldShowLoadingIndicator());
        settle();
        EXPECT_EQ(searchedKeywords(), QStringList{QString::fromUtf8(c.keyword) + "@" + (c.folder ? folder : QStringLiteral("0"))});
        EXPECT_EQ(search()->searchResults().size(), c.results);
        EXPECT_EQ(search()->totalSearchResultsCount(), c.results);
        EXPECT_EQ(search()->totalPagesWithPageSize(20), c.pages);
        // A page size of 0 yields 0 pages rather than a division by zero.
        EXPECT_EQ(search()->totalPagesWithPageSize(0), 0);
        // Pages count from 0: 41 results in pages of 20 make pages 0, 1 and 2, the last with 1
        // file. Without results there is no last page to ask for.
        if (c.pages > 0) {
            EXPECT_EQ(search()->searchResultsForPage(c.pages - 1, 20).size(), c.lastPageSize);
        }
        // The page count is also the first index past the end, which must give an empty list.
        EXPECT_TRUE(search()->searchResultsForPage(c.pages, 20).isEmpty());
        EXPECT_EQ(search()->searchStatusDescription(), QString::fromUtf8(c.status));
        EXPECT_FALSE(search()->shouldShowLoadingIndicator());
        EXPECT_TRUE(search()->shouldHideNavigationControls());
    }
    // The last case found nothing, so the 41 matches have to be fetched again before filtering.
    search()->searchWithKeyword("match", folder);
    settle();
    // Characters 5 and 6 of "match07.txt" are the number. From 0 to 40 there are 21 even ones; a
    // null predicate filters nothing.
    const auto even = search()->filteredSearchResultsWithPredicate(
        [](const AFFileNodePtr &f) { return f->fileName().mid(5, 2).toInt() % 2 == 0; });
    EXPECT_EQ(even.size(), 21);
    EXPECT_EQ(search()->filteredSearchResultsWithPredicate(nullptr).size(), 41);
}

TEST_F(SearchManagerTest, AFailedSearchEmptiesTheResults)
{
    tree().addFile("0", "keep.txt");
    search()->setSearchDelay(0);
    search()->searchWithKeyword("keep", QString());
    settle();
    // Makes sure there is a result to lose; otherwise the empty list after the failure would prove
    // nothing.
    ASSERT_EQ(search()->searchResults().size(), 1);

    events->log.clear();
    tree().script("/files/search", standin::ScriptedReply{500, "broken", {}, 1});
    search()->searchWithKeyword("keep", QString());
    settle();
    EXPECT_EQ(search()->searchState(), AFSearchStateFailed);
    EXPECT_TRUE(search()->searchResults().isEmpty());
    EXPECT_EQ(search()->totalResultCount(), 0);
    EXPECT_EQ(search()->searchStatusDescription(), QStringLiteral("搜索失败，请重试"));
    // The five entries are should, post Start, didStart, post Fail and didFail. EnterMode is
    // missing because the first search already switched search mode on. The ASSERT also guards the
    // at() calls below.
    ASSERT_EQ(events->log.size(), 5);
    EXPECT_EQ(events->log.mid(0, 3), (QStringList{"should keep", "post Start keyword=keep directory=0", "didStart keep"}));
    EXPECT_TRUE(events->log.at(3).startsWith("post Fail keyword=keep directory=0 error=")) << events->log.at(3).toStdString();
    EXPECT_TRUE(events->log.at(4).startsWith("didFail ")) << events->log.at(4).toStdString();
    EXPECT_EQ(events->log.at(3).section('=', -1), events->log.at(4).section(' ', -1)); // the file API's error, unchanged
}

TEST_F(SearchManagerTest, AnAnswerToASearchThatIsOverChangesNothing)
{
    tree().addFile("0", "alpha.txt");
    tree().addFile("0", "beta.txt");
    search()->setSearchDelay(0);
    // Cancelling keeps search mode, while clearing or exiting leaves it. A newer search takes over
    // and completes as usual.
    const struct {
        const char *name;
        std::function<void(AFSearchManager &)> end;
        qint64 state;
        bool searchMode;
        QStringList completions;
    } cases[] = {
        {"cancelled", [](AFSearchManager &m) { m.cancelSearch(); }, AFSearchStateIdle, true, {}},
        {"cleared", [](AFSearchManager &m) { m.clearSearch(); }, AFSearchStateIdle, false, {}},
        {"left search mode", [](AFSearchManager &m) { m.exitSearchMode(); }, AFSearchStateIdle, false, {}},
        {"a newer search", [](AFSearchManager &m) { m.searchWithKeyword("beta", QString()); }, AFSearchStateCompleted, true,
         {"didComplete beta 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before left behind, such as search mode after a cancel.
        search()->clearSearch();
        service.clearRequests();
        // Created anew for each case, so a message from an earlier one can't end the wait below.
        tests::LogCapture log;
        search()->searchWithKeyword("alpha", QString());
        // The main loop has not run since the call, so the answer is still on its way when the
        // case ends the search.
        ASSERT_EQ(search()->searchState(), AFSearchStateSearching);
        events->log.clear();
        c.end(*search());
        // The stale answer has arrived and was dropped.
        ASSERT_TRUE(tests::spinUntil([&] { return log.contains("dropped the answer of a search that is over"); }));
        // Matters for the newer search, whose own answer may still be due after the stale one was
        // dropped.
        settle();
        EXPECT_EQ(search()->searchState(), c.state);
        EXPECT_EQ(search()->isSearchMode(), c.searchMode);
        // The filter matches both "post Complete" and "didComplete", so a completion for "alpha"
        // would show up here by either route.
        EXPECT_EQ(events->log.filter("Complete"), c.completions.isEmpty() ? QStringList() :
                                                   (QStringList{"post Complete keyword=beta directory=0 results=1"} + c.completions));
        EXPECT_TRUE(events->log.filter("Fail").isEmpty());
        if (c.completions.isEmpty()) {
            EXPECT_TRUE(search()->searchResults().isEmpty());
        } else {
            EXPECT_EQ(names(search()->searchResults()), QStringList{"beta.txt"});
        }
    }
}

TEST_F(SearchManagerTest, SearchModeKeepsAndReturnsTheSavedState)
{
    // Leaving search mode without being in it returns no state and reports nothing.
    EXPECT_FALSE(search()->exitSearchMode().has_value());
    EXPECT_TRUE(events->log.isEmpty());

    const QVariantMap saved{{"folder", "42"}, {"page", 3}};
    search()->enterSearchModeWithSavedState(saved);
    search()->enterSearchModeWithSavedState(QVariantMap{{"other", 1}}); // already in: nothing
    EXPECT_EQ(events->log, (QStringList{"post EnterMode", "didEnter"}));
    // The second call did not overwrite the state saved by the first.
    EXPECT_EQ(search()->stateBeforeSearch(), saved);

    tree().addFile("0", "found.txt");
    search()->setSearchDelay(0);
    search()->searchWithKeyword("found", QString());
    settle();
    EXPECT_EQ(search()->stateBeforeSearch(), saved); // a search keeps the mode it found

    events->log.clear();
    // Exiting hands the saved state back and forgets it, along with the keyword and the results.
    EXPECT_EQ(search()->exitSearchMode(), saved);
    EXPECT_EQ(events->log, (QStringList{"post ExitMode", "didExit"}));
    EXPECT_FALSE(search()->isSearchMode());
    EXPECT_FALSE(search()->stateBeforeSearch().has_value());
    EXPECT_TRUE(search()->currentKeyword().isEmpty());
    EXPECT_TRUE(search()->searchResults().isEmpty());
    EXPECT_EQ(search()->searchStatusDescription(), QString(""));

    // Only blanks while in search mode: search mode ends and the results go.
    search()->searchWithKeyword("found", QString());
    settle();
    ASSERT_EQ(search()->searchResults().size(), 1);
    events->log.clear();
    // Keywords are trimmed first, newlines included, so this one is empty. Instead of an error for
    // a short keyword, it acts like leaving search mode, and the delegate is not asked.
    search()->searchWithKeyword(" \n ", QString());
    EXPECT_EQ(events->log, (QStringList{"post ExitMode", "didExit"}));
    EXPECT_FALSE(search()->isSearchMode());
    EXPECT_TRUE(search()->searchResults().isEmpty());
    EXPECT_EQ(search()->searchState(), AFSearchStateIdle);
    search()->searchWithKeyword("   ", QString()); // not in search mode: nothing at all
    EXPECT_EQ(events->log.size(), 2);
}

TEST_F(SearchManagerTest, TheDelegateMayDropASearch)
{
    events->allow = false;
    search()->setSearchDelay(0);
    search()->searchWithKeyword("quiet", QString());
    // A refusal stops everything that follows: no search mode, no history entry and no request.
    EXPECT_EQ(events->log, QStringList{"should quiet"});
    EXPECT_FALSE(search()->isSearchMode());
    EXPECT_TRUE(search()->searchHistory().isEmpty());
    // Gives a request that was started by mistake time to reach the service before the check.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(searchedKeywords().isEmpty());
}

TEST_F(SearchManagerTest, HistoryIsSavedAndLoadedAsStored)
{
    auto &prefs = platform::UserDefaults::standardUserDefaults();
    QStringList stored;
    for (int i = 0; i < 25; ++i)
        stored << QStringLiteral("s%1").arg(i);
    prefs.setObject(QVariant(stored), AFSearchHistoryKey);
    // The new manager reads the stored list again. The recorder is not rebuilt, as this test looks
    // at no events.
    AFSearchManager::resetForTesting();
    EXPECT_EQ(search()->searchHistory(), stored); // not cut at load

    // The limit of 20 applies on adding. "s3" moves to the front and the list is cut, leaving s3,
    // s0, s1, s2 and s4 to s19.
    search()->addSearchHistory("s3");
    EXPECT_EQ(search()->searchHistory().size(), 20);
    EXPECT_EQ(search()->searchHistory().first(), QStringLiteral("s3"));
    EXPECT_EQ(search()->searchHistory().count("s3"), 1);
    EXPECT_EQ(prefs.stringArrayForKey(AFSearchHistoryKey), search()->searchHistory());

    search()->removeSearchHistory("s3");
    EXPECT_FALSE(prefs.stringArrayForKey(AFSearchHistoryKey).contains("s3"));
    EXPECT_EQ(search()->searchSuggestionsForInput(QString()), (QStringList{"s0", "s1", "s2", "s4", "s5"}));
    // Matching ignores case and stops at five, so s14 to s19 are left out.
    EXPECT_EQ(search()->searchSuggestionsForInput("S1"), (QStringList{"s1", "s10", "s11", "s12", "s13"}));

    search()->clearSearchHistory();
    EXPECT_TRUE(search()->searchHistory().isEmpty());
    // Clearing stores an empty list instead of removing the key.
    EXPECT_TRUE(prefs.hasKey(AFSearchHistoryKey));
    EXPECT_TRUE(prefs.stringArrayForKey(AFSearchHistoryKey).isEmpty());

    // Something else than an array leaves the history empty.
    prefs.setString("not a list", AFSearchHistoryKey);
    AFSearchManager::resetForTesting();
    EXPECT_TRUE(search()->searchHistory().isEmpty());
}

} // namespace
