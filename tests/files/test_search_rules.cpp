/*
 * Checks the search rules as plain functions, and the debouncer with times passed in, so nothing
 * here needs a server, a signed-in user or a running main loop. Most tests walk a table of inputs
 * and expected values, with a trace that names the failing case. The rules cover keyword checks,
 * membership, paging, status texts, history and suggestions. The debouncer test plays keystrokes
 * on a simulated clock and records when a search would start.
 */
#include "files/AFSearchDebouncer.h"
#include "files/AFSearchRules.h"
#include "model/AFErrors.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(SearchRulesTest, KeywordChecks)
{
    // Emptiness is checked before length, so "   " gets the "empty" text even with a minimum of 2.
    // Length counts characters, not bytes: "报" is one character although it takes three bytes in
    // UTF-8. The number in the text follows the minimum.
    const struct {
        const char *typed;
        quint64 minimum;
        int code; // 0: accepted
        const char *description;
    } cases[] = {
        {" a ", 2, AFSearchManagerErrorInvalidKeyword, "搜索关键词至少需要2个字符"},
        {"\n\t a\r\n", 1, 0, nullptr},
        {"   ", 2, AFSearchManagerErrorInvalidKeyword, "搜索关键词不能为空"},
        {"", 1, AFSearchManagerErrorInvalidKeyword, "搜索关键词不能为空"},
        {"ab", 2, 0, nullptr},
        {"ab", 3, AFSearchManagerErrorInvalidKeyword, "搜索关键词至少需要3个字符"},
        {"报", 2, AFSearchManagerErrorInvalidKeyword, "搜索关键词至少需要2个字符"},
        {"报告", 2, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Validation gets the trimmed keyword: " a " has three characters as typed but counts as
        // one.
        const platform::OptionalError error = AFValidateSearchKeyword(AFTrimmedSearchKeyword(QString::fromUtf8(c.typed)), c.minimum);
        if (!c.code) {
            EXPECT_FALSE(error.has_value());
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, QStringLiteral("AFSearchManagerErrorDomain"));
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->localizedDescription, QString::fromUtf8(c.description));
    }
}

TEST(SearchRulesTest, PermissionByMembership)
{
    // Permission looks only at the length for the membership. A VIP's empty keyword is permitted
    // here; refusing it is the job of AFValidateSearchKeyword.
    const struct {
        const char *keyword;
        bool vip;
        bool permitted;
        quint64 minimum;
    } cases[] = {
        {"a", false, false, 2}, {"ab", false, true, 2}, {"a", true, true, 1}, {"", true, true, 1}, {"", false, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << (c.vip ? " vip" : " ordinary"));
        EXPECT_EQ(AFSearchPermitted(QString::fromUtf8(c.keyword), c.vip), c.permitted);
        EXPECT_EQ(AFSearchMinimumLengthForUser(c.vip), c.minimum);
    }
    const platform::Error refused = AFSearchNotPermittedError();
    EXPECT_EQ(refused.code, 403);
    EXPECT_EQ(refused.localizedDescription, QStringLiteral("非VIP用户搜索关键词至少需要2个字符"));
}

TEST(SearchRulesTest, ResultPages)
{
    // Names each node after its index, so the expected page can be written as a list of positions.
    auto results = [](int count) {
        AFFileNodeList list;
        for (int i = 0; i < count; ++i)
            list << AFFileNode::create(QString::number(i), "0", QString::number(i));
        return list;
    };
    // Pages count from 0. With 5 results in pages of 2, page 1 holds "2" and "3", and there are 3
    // pages. A page out of range is empty but leaves the page count alone, while a size of 0 or
    // less gives no pages at all. The largest qint64 as page would overflow if simply multiplied
    // by the size, and must still give an empty page.
    const struct {
        int results;
        qint64 page, size;
        qint64 pageCount; // the total pages for the size
        QStringList shown;
    } cases[] = {
        {0, 0, 20, 0, {}},
        {20, 0, 20, 1, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
        {20, 1, 20, 1, {}},
        {41, 2, 20, 3, {"40"}},
        {41, 1, 40, 2, {"40"}},
        {41, 3, 20, 3, {}},
        {41, -1, 20, 3, {}},
        {41, 0, 0, 0, {}},
        {41, 0, -5, 0, {}},
        {5, 1, 2, 3, {"2", "3"}},
        {5, std::numeric_limits<qint64>::max(), 2, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.results << " results, page " << c.page << " of " << c.size);
        const AFFileNodeList page = AFSearchResultsPage(results(c.results), c.page, c.size);
        QStringList names;
        for (const auto &n : page)
            names << n->fileName();
        EXPECT_EQ(names, c.shown);
        // A reported total of 0 makes the number of loaded results count.
        EXPECT_EQ(AFSearchTotalPages(AFSearchTotalCount(0, c.results), c.size), c.pageCount);
    }
    // A positive reported total wins over the loaded count; 0 and negative totals fall back to it.
    EXPECT_EQ(AFSearchTotalCount(7, 3), 7);
    EXPECT_EQ(AFSearchTotalCount(0, 3), 3);
    EXPECT_EQ(AFSearchTotalCount(-1, 3), 3);
}

TEST(SearchRulesTest, StatusTexts)
{
    // A completed search picks its text by the count: 0 names the keyword, anything above gives
    // the number. A state outside the known ones, here 9, gives an empty text.
    const struct {
        qint64 state;
        const char *keyword;
        qint64 count;
        const char *text;
    } cases[] = {
        {AFSearchStateIdle, "abc", 3, ""},
        {AFSearchStateSearching, "abc", 0, "正在搜索 \"abc\"..."},
        {AFSearchStateCompleted, "abc", 1, "找到 1 个文件"},
        {AFSearchStateCompleted, "abc", 41, "找到 41 个文件"},
        {AFSearchStateCompleted, "报告", 0, "未找到与 \"报告\" 相关的文件"},
        {AFSearchStateFailed, "abc", 0, "搜索失败，请重试"},
        {9, "abc", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = AFSearchStatusDescription(c.state, QString::fromUtf8(c.keyword), c.count);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // EXPECT_EQ can't tell a null QString from an empty one, so this is checked separately.
        EXPECT_FALSE(text.isNull());
    }
    EXPECT_EQ(AFSearchFieldPlaceholder(), QStringLiteral("搜索(Command+K或/)"));
}

TEST(SearchRulesTest, HistoryAndSuggestions)
{
    QStringList twenty;
    for (int i = 20; i >= 1; --i)
        twenty << QStringLiteral("k%1").arg(i); // newest first
    // Adding removes all earlier copies and puts the keyword in front. With twenty entries, k20 to
    // k1, "new" is followed by k20 to k2 and k1 drops out.
    const struct {
        const char *name;
        QStringList before;
        const char *keyword;
        QStringList after;
    } adds[] = {
        {"first", {}, "a", {"a"}},
        {"a repeat moves to the front", {"b", "a", "c"}, "a", {"a", "b", "c"}},
        {"repeats stored twice collapse", {"a", "b", "a"}, "a", {"a", "b"}},
        {"empty is ignored", {"b"}, "", {"b"}},
        {"the 21st drops the oldest", twenty, "new", QStringList{"new"} + twenty.mid(0, 19)},
    };
    for (const auto &c : adds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFSearchHistoryAdding(c.before, QString::fromUtf8(c.keyword)), c.after);
    }
    // Removing takes out all copies, and an unknown keyword changes nothing.
    EXPECT_EQ(AFSearchHistoryRemoving({"a", "b", "a"}, "a"), QStringList{"b"});
    EXPECT_EQ(AFSearchHistoryRemoving({"a"}, "x"), QStringList{"a"});

    const QStringList history{"Report 2024", "photos", "annual REPORT", "x", "report-draft", "y", "z", "Reports", "w"};
    // Suggestions keep the history's order and stop at five. Input matches anywhere in an entry
    // and without regard to case, so "rep" also finds "annual REPORT". Empty input gives the five
    // newest entries.
    const struct {
        const char *input;
        QStringList suggestions;
    } suggestions[] = {
        {"", {"Report 2024", "photos", "annual REPORT", "x", "report-draft"}},
        {"rep", {"Report 2024", "annual REPORT", "report-draft", "Reports"}},
        {"REPORT", {"Report 2024", "annual REPORT", "report-draft", "Reports"}},
        {"o", {"Report 2024", "photos", "annual REPORT", "report-draft", "Reports"}},
        {"none", {}},
    };
    for (const auto &c : suggestions) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(AFSearchSuggestions(history, QString::fromUtf8(c.input)), c.suggestions);
    }
}

// A virtual clock in 10 ms steps: the owner asks for what is due on every step.
TEST(SearchDebouncerTest, ABurstOfKeystrokesStartsOneSearchAfterTheLastPause)
{
    using std::chrono::milliseconds;
    // A new keystroke replaces the waiting one and restarts the delay of 300 ms: the last letter
    // at 200 starts "abc" at 500, and "a" and "ab" never start.
    const struct {
        const char *name;
        QList<QPair<int, const char *>> keystrokes; // (time in ms, keyword)
        QList<QPair<int, const char *>> starts;     // what started, when
    } cases[] = {
        {"three letters 0.1 s apart", {{0, "a"}, {100, "ab"}, {200, "abc"}}, {{500, "abc"}}},
        {"a pause longer than the delay between them", {{0, "ab"}, {400, "abc"}}, {{300, "ab"}, {700, "abc"}}},
        {"exactly the delay apart", {{0, "ab"}, {300, "abc"}}, {{300, "ab"}, {600, "abc"}}},
        {"one keystroke", {{50, "x"}}, {{350, "x"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFSearchDebouncer debouncer;
        QList<QPair<int, QString>> started;
        for (int now = 0; now <= 1000; now += 10) {
            // Due searches are taken before new keystrokes are scheduled. In the case "exactly the
            // delay apart", "ab" is due at 300, the moment "abc" arrives; the other order would
            // replace it before it started. Taking also clears the entry, so it does not start
            // again on the next step.
            if (const auto due = debouncer.takeDue(milliseconds(now)))
                started << qMakePair(now, due->value("keyword").toString());
            for (const auto &k : c.keystrokes) {
                if (k.first == now)
                    debouncer.schedule({{"keyword", QString::fromUtf8(k.second)}}, milliseconds(now), milliseconds(300));
            }
        }
        // Stops here on a different count, because the loop below indexes both lists.
        ASSERT_EQ(started.size(), c.starts.size());
        for (int i = 0; i < started.size(); ++i) {
            EXPECT_EQ(started[i].first, c.starts[i].first);
            EXPECT_EQ(started[i].second, QString::fromUtf8(c.starts[i].second));
        }
        EXPECT_FALSE(debouncer.isPending());
    }

    AFSearchDebouncer cancelled;
    cancelled.schedule({{"keyword", "a"}}, milliseconds(0), milliseconds(300));
    EXPECT_EQ(cancelled.dueTime(), milliseconds(300));
    cancelled.cancel();
    // The time is well past the due time of 300 ms, so only the cancel can explain that nothing
    // comes out.
    EXPECT_FALSE(cancelled.takeDue(milliseconds(1000)).has_value());
    EXPECT_FALSE(cancelled.dueTime().has_value());
}

} // namespace
