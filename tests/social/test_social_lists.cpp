// The community topics and chat contacts tabs against the stand-in: the rows each reply leaves,
// the toast and the built-in conversations on failures, badges, and overlapping loads.
#include "tests/social/social_page_fixture.h"

#include "platform/ui/image.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/table_view.h"
#include "social/AFCommunityViewController.h"
#include "social/AFSocialChatCell.h"
#include "social/AFSocialChatViewController.h"
#include "social/core/AFSocialPageReplies.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

using namespace socialtest;
using standin::SocialPageStandin;

namespace {

// Checks how two table-based tabs turn replies into rows. The builders here make stored data whose
// texts derive from a title or name, the fixtures read the rows back from the table cells, and a
// shared table of bad replies is run against both tabs, which react differently: topics keep their
// rows where contacts switch to built-in ones. Tests usually load a good list first and then
// script a reply and refresh, so that the effect on existing rows is visible. Most checks follow a
// wait for the answers plus a short spin, which lets the page process what arrived.
QList<QJsonObject> topics(const QStringList &titles)
{
    QList<QJsonObject> list;
    for (const QString &title : titles)
        list << QJsonObject{{QStringLiteral("title"), title},
                            {QStringLiteral("content"), title + QStringLiteral("的内容")}};
    return list;
}

// The texts follow from the name, so "甲" gets the message "甲的消息". Unread is 0, which keeps the
// badge hidden in tests that are not about badges.
QList<QJsonObject> conversations(const QStringList &names)
{
    QList<QJsonObject> list;
    for (const QString &name : names)
        list << QJsonObject{{QStringLiteral("name"), name},
                            {QStringLiteral("message"), name + QStringLiteral("的消息")},
                            {QStringLiteral("time"), QStringLiteral("09:00")},
                            {QStringLiteral("unread"), 0}};
    return list;
}

// The replies that do not carry a usable list, and what each leaves on screen.
struct FailureCase {
    const char *name;
    int status;
    QByteArray body;
};

// The tests refer to these entries by index, so a new one belongs at the end. The first three
// offer no data object: in "no data" the list sits at the top level, beside state. The last two do
// have a data object, but its list is absent or is a string that merely contains JSON array text.
// Both tabs treat these two groups differently.
const FailureCase kFailures[] = {
    {"HTTP 500", 500, R"({"state":false})"},
    {"not JSON", 200, "<html>维护中</html>"},
    {"no data", 200, R"({"state":true,"list":[{"title":"x"}]})"},
    {"no list", 200, R"({"state":true,"data":{"count":3}})"},
    {"list as a text", 200, R"({"state":true,"data":{"list":"[{\"title\":\"x\"}]"}})"},
};

class TopicsTest : public SocialListsTest {
protected:
    QWidget *show(AFCommunityViewController &page)
    {
        QWidget *view = page.view();
        view->show();
        return view;
    }

    // The titles of the cards on screen, top to bottom.
    static QStringList shownTitles(AFCommunityViewController &page)
    {
        QStringList titles;
        for (qint64 row = 0; row < page.tableView()->numberOfRows(); ++row) {
            // The cast gives null for a missing cell and for one of another type. Either way a
            // placeholder is added, so the result has one entry per table row and its size can
            // stand for the row count.
            auto *cell = qobject_cast<AFCommunityTopicCell *>(
                page.tableView()->cellView(row, QStringLiteral("CommunityColumn")));
            titles << (cell ? cell->title() : QStringLiteral("<no cell>"));
        }
        return titles;
    }
};

TEST_F(TopicsTest, TheFirstLoadShowsTheStoredTopicsAsCards)
{
    QList<QJsonObject> stored = topics({QStringLiteral("照片整理"), QStringLiteral("离线下载")});
    // Five characters repeated 80 times make 400, far more than the card's two lines can hold.
    const QString longText = QStringLiteral("很长的内容").repeated(80);
    stored << QJsonObject{{QStringLiteral("title"), QStringLiteral("只有标题")}}
           << QJsonObject{{QStringLiteral("title"), QStringLiteral("长文")}, {QStringLiteral("content"), longText}};
    social->setTopics(stored);
    // The delay keeps the reply back long enough to look at the page in its waiting state; an
    // immediate answer could end the spinner before the checks below.
    social->delayNextReply(SocialPageStandin::kTopicsPath, 300ms);

    AFCommunityViewController page;
    QWidget *view = show(page);
    // Until the reply: an empty table under a running spinner.
    EXPECT_EQ(page.tableView()->numberOfRows(), 0);
    EXPECT_TRUE(page.loadingIndicator()->isAnimating());
    ASSERT_TRUE(allAnswered());
    // An answered request is not yet a redrawn table, so the event loop runs a little longer
    // before the rows are read.
    tests::spinFor(20ms);

    EXPECT_FALSE(page.loadingIndicator()->isAnimating());
    EXPECT_EQ(shownTitles(page),
              (QStringList{QStringLiteral("照片整理"), QStringLiteral("离线下载"), QStringLiteral("只有标题"),
                           QStringLiteral("长文")}));
    // An assertion rather than an expectation, because the next line takes the first recorded
    // request and needs the list to be non-empty.
    ASSERT_EQ(topicRequests(), 1);
    const standin::RecordedRequest request = tests::requestsTo(service, SocialPageStandin::kTopicsPath).first();
    // The first load asks for the start of the list, at most 20 topics from offset 0.
    EXPECT_EQ(request.queryValue(QStringLiteral("m")), QStringLiteral("get_topics"));
    EXPECT_EQ(request.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(request.queryValue(QStringLiteral("limit")), QStringLiteral("20"));

    QWidget *titleOnly = page.tableView()->cellView(2, QStringLiteral("CommunityColumn"));
    ASSERT_NE(titleOnly, nullptr);
    // A topic without content still gets a card, with an empty label. An empty and a null QString
    // compare equal, so either passes.
    EXPECT_EQ(labelText(titleOnly, QStringLiteral("contentLabel")), QString());
    QWidget *longCard = page.tableView()->cellView(3, QStringLiteral("CommunityColumn"));
    ASSERT_NE(longCard, nullptr);
    const QString shown = labelText(longCard, QStringLiteral("contentLabel"));
    // One line break means exactly two lines. The break and the closing ellipsis are part of the
    // label's text, so the page shortens the string itself and does not leave the cutting to the
    // label.
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LT(shown.size(), longText.size());
    // The cell fills the whole table row, so its height is the card plus the gap to the next one,
    // whatever the length of the content.
    EXPECT_EQ(longCard->height(), AFCommunityTopicCell::kCardHeight + AFCommunityViewController::kRowGap);
    EXPECT_TRUE(toastMessages(view).isEmpty());
    tests::screenshot(view, QStringLiteral("social-topics"));
}

TEST_F(TopicsTest, RepliesWithoutAListKeepTheRowsOrEmptyThem)
{
    // Only the HTTP 500 case raises a toast. The replies without a data object keep the old rows
    // silently, while a data object without a usable list counts as an empty result and clears
    // them.
    const struct {
        const FailureCase *failure;
        bool keepsRows;
        bool toast;
    } expectations[] = {
        {&kFailures[0], true, true},   {&kFailures[1], true, false},  {&kFailures[2], true, false},
        {&kFailures[3], false, false}, {&kFailures[4], false, false},
    };
    for (const auto &e : expectations) {
        SCOPED_TRACE(e.failure->name);
        social->setTopics(topics({QStringLiteral("第一"), QStringLiteral("第二")}));
        AFCommunityViewController page;
        QWidget *view = show(page);
        ASSERT_TRUE(allAnswered());
        ASSERT_EQ(shownTitles(page).size(), 2);

        // These topics are what an ordinary answer would now carry, so if the scripted reply were
        // not the one used, "不该出现" would turn up in the table.
        social->setTopics(topics({QStringLiteral("不该出现")}));
        // Scripted only after the first load has finished, since that load would otherwise receive
        // the bad reply and there would be no rows to keep or lose. It serves a single request:
        // the next case's first load gets the stored topics again.
        script(SocialPageStandin::kTopicsPath, e.failure->status, e.failure->body);
        page.refreshData();
        ASSERT_TRUE(allAnswered());
        tests::spinFor(20ms);

        EXPECT_EQ(shownTitles(page),
                  e.keepsRows ? (QStringList{QStringLiteral("第一"), QStringLiteral("第二")}) : QStringList());
        // The whole list is compared, so a second toast for the same failure would fail as well.
        EXPECT_EQ(toastMessages(view), e.toast ? QStringList{QStringLiteral("加载社区数据失败")} : QStringList());
        EXPECT_FALSE(page.loadingIndicator()->isAnimating());
        if (e.toast)
            tests::screenshot(view, QStringLiteral("social-topics-failed"));
    }
}

TEST_F(TopicsTest, WithoutALoginTheServiceRefusesAndTheToastShows)
{
    // The sessions end on the service's side before the page is shown, so its first request is
    // refused. With no earlier rows to keep, the table stays empty and the user sees the same
    // toast as after an HTTP 500.
    standin::authStandin(service).endAllSessions();
    AFCommunityViewController page;
    QWidget *view = show(page);
    ASSERT_TRUE(allAnswered());
    tests::spinFor(20ms);
    EXPECT_EQ(page.tableView()->numberOfRows(), 0);
    EXPECT_EQ(toastMessages(view), QStringList{QStringLiteral("加载社区数据失败")});
}

TEST_F(TopicsTest, AnOlderReplyArrivingLastDoesNotReplaceTheNewerRows)
{
    social->setTopics(topics({QStringLiteral("旧的")}));
    social->delayNextReply(SocialPageStandin::kTopicsPath, 400ms);
    AFCommunityViewController page;
    show(page);
    // The first load has read the old topics and waits; the second reads the new ones.
    ASSERT_TRUE(tests::spinUntil([&] { return social->preparedReplies(SocialPageStandin::kTopicsPath) == 1; }));
    social->setTopics(topics({QStringLiteral("新的"), QStringLiteral("更新的")}));
    page.refreshData();
    // The old list has one topic and the new one two, so a size of 2 can only come from the second
    // load.
    ASSERT_TRUE(tests::spinUntil([&] { return shownTitles(page).size() == 2; }));
    // The delayed first reply is still outstanding here. Waiting for it is the point of the test,
    // because checking earlier would pass even if the old row replaced the new ones a moment
    // later.
    ASSERT_TRUE(allAnswered());
    tests::spinFor(20ms);

    // Two requests show that the refresh was sent while the first load was still running, and not
    // dropped or put off.
    EXPECT_EQ(topicRequests(), 2);
    EXPECT_EQ(shownTitles(page), (QStringList{QStringLiteral("新的"), QStringLiteral("更新的")}));
    EXPECT_FALSE(page.loadingIndicator()->isAnimating());
}

class ContactsTest : public SocialListsTest {
protected:
    QWidget *show(AFSocialChatViewController &page)
    {
        QWidget *view = page.view();
        view->show();
        return view;
    }

    struct ShownRow {
        QString name, message, time, badge; // badge "" when hidden
        // The defaulted comparison covers all four texts, which lets whole lists of rows be
        // compared in one check.
        bool operator==(const ShownRow &) const = default;
    };

    static QList<ShownRow> shownRows(AFSocialChatViewController &page)
    {
        QList<ShownRow> rows;
        for (qint64 row = 0; row < page.tableView()->numberOfRows(); ++row) {
            QWidget *cell = page.tableView()->cellView(row, QStringLiteral("ChatColumn"));
            // As with the topics, a missing cell still yields an entry, so row numbers and list
            // positions stay in step.
            if (!cell) {
                rows << ShownRow{QStringLiteral("<no cell>"), {}, {}, {}};
                continue;
            }
            // isHidden reports the badge's own state and does not depend on whether its parents
            // are on screen, as isVisible would. A missing badge reads the same as a hidden one.
            QLabel *badge = cell->findChild<QLabel *>(QStringLiteral("unreadBadge"));
            rows << ShownRow{
                labelText(cell, QStringLiteral("nameLabel")), labelText(cell, QStringLiteral("messageLabel")),
                labelText(cell, QStringLiteral("timeLabel")), badge && !badge->isHidden() ? badge->text() : QString()};
        }
        return rows;
    }

    static QStringList names(const QList<ShownRow> &rows)
    {
        QStringList list;
        for (const ShownRow &r : rows)
            list << r.name;
        return list;
    }

    // What the contacts tab shows when it gets no data object or no answer at all. The first row
    // carries a badge of 1 and the second has none.
    const QList<ShownRow> kBuiltIn{
        {QStringLiteral("系统通知"), QStringLiteral("欢迎使用Halvern社交功能"), QStringLiteral("刚刚"),
         QStringLiteral("1")},
        {QStringLiteral("官方助手"), QStringLiteral("有问题随时联系我"), QStringLiteral("昨天"), QString()},
    };
};

TEST_F(ContactsTest, TheUsersConversationsShowWithTheirBadges)
{
    // The badge appears from 1 upwards and is capped above 99: 99 shows as "99", while 100 and 150
    // both show as "99+". Zero and negative counts hide it, and the text "7" counts as 7.
    const struct {
        QJsonValue unread;
        QString badge;
    } badges[] = {
        {-1, QString()},
        {0, QString()},
        {1, QStringLiteral("1")},
        {99, QStringLiteral("99")},
        {100, QStringLiteral("99+")},
        {150, QStringLiteral("99+")},
        {QStringLiteral("7"), QStringLiteral("7")},
        {QJsonValue::Undefined, QString()},
    };
    QList<QJsonObject> stored;
    QList<ShownRow> expected;
    for (const auto &b : badges) {
        // The number of rows stored so far makes each name unique (联系人0 to 联系人7), so rows shown in
        // the wrong order would be noticed.
        const QString name = QStringLiteral("联系人%1").arg(stored.size());
        QJsonObject row{{QStringLiteral("name"), name},
                        {QStringLiteral("message"), QStringLiteral("消息")},
                        {QStringLiteral("time"), QStringLiteral("周一")}};
        // The Undefined entry stands for a row without the unread key, which is a different input
        // from an explicit 0 but must look the same.
        if (!b.unread.isUndefined())
            row.insert(QStringLiteral("unread"), b.unread);
        stored << row;
        expected << ShownRow{name, QStringLiteral("消息"), QStringLiteral("周一"), b.badge};
    }
    stored << QJsonObject{{QStringLiteral("unread"), 5}}; // no texts: empty labels, the badge
    expected << ShownRow{QString(), QString(), QString(), QStringLiteral("5")};
    social->setConversations(QStringLiteral("1001"), stored);

    AFSocialChatViewController page;
    QWidget *view = show(page);
    ASSERT_TRUE(allAnswered());
    tests::spinFor(20ms);
    EXPECT_EQ(contactRequests(), 1);
    EXPECT_FALSE(page.loadingIndicator()->isAnimating());
    const QList<ShownRow> shown = shownRows(page);
    // Eight badge rows plus the one without texts make nine. The sizes must agree before the loop
    // indexes both lists.
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown.at(i).name, expected.at(i).name);
        EXPECT_EQ(shown.at(i).message, expected.at(i).message);
        EXPECT_EQ(shown.at(i).time, expected.at(i).time);
        EXPECT_EQ(shown.at(i).badge, expected.at(i).badge);
    }
    QWidget *first = page.tableView()->cellView(0, QStringLiteral("ChatColumn"));
    ASSERT_NE(first, nullptr);
    // The stored rows carry no picture, yet the avatar must hold an image.
    auto *avatar = first->findChild<platform::ui::ImageView *>(QStringLiteral("avatarImageView"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_FALSE(avatar->image().isNull());
    EXPECT_EQ(avatar->size(), QSize(40, 40));
    EXPECT_EQ(first->height(), AFSocialChatCell::kRowHeight + AFSocialChatViewController::kRowGap);
    tests::screenshot(view, QStringLiteral("social-contacts"));
}

TEST_F(ContactsTest, FailuresShowTheBuiltInRowsAndAnEmptyListShowsNone)
{
    // For the same bad replies that leave the topics' old rows in place, this tab swaps its rows
    // for the built-in ones. A data object without a usable list empties the table here too.
    const struct {
        const FailureCase *failure;
        bool builtIn; // else an empty table
    } expectations[] = {
        {&kFailures[0], true},  {&kFailures[1], true},  {&kFailures[2], true},
        {&kFailures[3], false}, {&kFailures[4], false},
    };
    for (const auto &e : expectations) {
        SCOPED_TRACE(e.failure->name);
        social->setConversations(QStringLiteral("1001"), conversations({QStringLiteral("甲"), QStringLiteral("乙")}));
        AFSocialChatViewController page;
        QWidget *view = show(page);
        ASSERT_TRUE(allAnswered());
        // Makes sure real conversations are on screen first, so the check after the refresh shows
        // that they were replaced and not merely that nothing had loaded.
        ASSERT_EQ(names(shownRows(page)), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));

        script(SocialPageStandin::kContactsPath, e.failure->status, e.failure->body);
        page.refreshData();
        ASSERT_TRUE(allAnswered());
        tests::spinFor(20ms);
        EXPECT_EQ(shownRows(page), e.builtIn ? kBuiltIn : QList<ShownRow>());
        // Contacts fail without a toast, even on HTTP 500, where the topics tab shows one.
        EXPECT_TRUE(toastMessages(view).isEmpty());
        if (e.failure->status == 500)
            tests::screenshot(view, QStringLiteral("social-contacts-builtin"));
    }

    SCOPED_TRACE("an empty list");
    // A proper but empty list is a valid answer, so it must not bring up the built-in rows.
    social->setConversations(QStringLiteral("1001"), {});
    AFSocialChatViewController page;
    show(page);
    ASSERT_TRUE(allAnswered());
    tests::spinFor(20ms);
    EXPECT_TRUE(shownRows(page).isEmpty());
    // Five cases with two loads each make 10, and the page with the empty list adds one.
    EXPECT_EQ(contactRequests(), 11);
}

TEST_F(ContactsTest, WithTheServiceDownTheBuiltInRowsShow)
{
    // Stopped before the page is created, so the load fails without any HTTP reply, a different
    // path from the scripted 500. The spinner must still stop.
    service.stop();
    AFSocialChatViewController page;
    show(page);
    ASSERT_TRUE(allAnswered());
    tests::spinFor(20ms);
    EXPECT_EQ(shownRows(page), kBuiltIn);
    EXPECT_FALSE(page.loadingIndicator()->isAnimating());
}

TEST_F(ContactsTest, AnOlderReplyArrivingLastDoesNotReplaceTheNewerRows)
{
    social->setConversations(QStringLiteral("1001"), conversations({QStringLiteral("旧联系人")}));
    social->delayNextReply(SocialPageStandin::kContactsPath, 400ms);
    AFSocialChatViewController page;
    show(page);
    // Waits until the first reply has been put together from the old list. Changing the
    // conversations earlier could put the new name in both replies and leave nothing to tell them
    // apart.
    ASSERT_TRUE(tests::spinUntil([&] { return social->preparedReplies(SocialPageStandin::kContactsPath) == 1; }));
    social->setConversations(QStringLiteral("1001"), conversations({QStringLiteral("新联系人")}));
    page.refreshData();
    // Both lists hold one row, so the wait looks at the name; a row count could not distinguish
    // old from new.
    ASSERT_TRUE(tests::spinUntil([&] { return names(shownRows(page)) == QStringList{QStringLiteral("新联系人")}; }));
    ASSERT_TRUE(allAnswered());
    tests::spinFor(20ms);
    EXPECT_EQ(contactRequests(), 2);
    EXPECT_EQ(names(shownRows(page)), QStringList{QStringLiteral("新联系人")});
}

// Uses a bare cell without a page or a service, and gives the same cell one conversation after
// another, as happens when a table reuses its cells.
TEST(SocialChatCellTest, ARowShownAgainTakesTheNewConversationsBadge)
{
    AFSocialChatCell cell;
    cell.resize(600, 71);
    auto *badge = cell.findChild<QLabel *>(QStringLiteral("unreadBadge"));
    ASSERT_NE(badge, nullptr);
    // Before any conversation is set the badge is already hidden, so an unused cell shows no stray
    // count.
    EXPECT_TRUE(badge->isHidden());
    // Shown and hidden states alternate (7, 0, 150, -3, 1), so each step has to undo the one
    // before: a badge left over from 7 would fail at 0, and one left hidden after -3 would fail at
    // 1.
    const struct {
        const char *name;
        qint64 unread;
        QString text; // "" hidden
    } steps[] = {{"七条", 7, QStringLiteral("7")},
                 {"没有", 0, QString()},
                 {"很多", 150, QStringLiteral("99+")},
                 {"负数", -3, QString()},
                 {"一条", 1, QStringLiteral("1")}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        AFConversationRow row;
        row.name = QString::fromUtf8(s.name);
        row.unread = s.unread;
        cell.setConversation(row);
        EXPECT_EQ(badge->isHidden(), s.text.isEmpty());
        // The text matters only while the badge is visible; what a hidden badge still contains is
        // left open.
        if (!s.text.isEmpty()) {
            EXPECT_EQ(badge->text(), s.text);
        }
        EXPECT_EQ(cell.findChild<QLabel *>(QStringLiteral("nameLabel"))->text(), row.name);
    }
}

} // namespace
