/*
 * Builds the rows of the recommended-follows panel from a list of users. recommendations fills one
 * list in stages, author, hot users, newcomers, then hot users again, and passes the list so far
 * as the exclusion, so a user already chosen is not picked twice. hotUsers and newTalentUsers
 * share one filter and sort in pick and differ only in the test they hand it. The users are shared
 * pointers, so setting a row's type also changes the object in the caller's list.
 */
#include "social/core/AFRecommendUser.h"

#include <QRandomGenerator>

#include <algorithm>

namespace AFRecommendSelection {

namespace {

// Entry i names the user with id 1000 + i. Raising kSampleUsers without adding names would leave
// null entries here, while lowering it below the number of names does not compile.
const char *const kNames[kSampleUsers] = {"江湖游侠", "山水画师", "夜行书生", "云中客",   "逍遥散人", "青衫剑客",
                                          "风雪旅人", "竹林隐士", "听雨楼主", "月下琴师", "茶馆说书人", "白马少年"};

// Users not followed and not excluded, `accept`ed, most likes first. stable_sort with a strict
// "more likes" ordering keeps equal counts in the given order.
AFRecommendUserList pick(const AFRecommendUserList &users, const AFRecommendUserList &excluding, qint64 count,
                         const std::function<bool(const AFRecommendUser &)> &accept)
{
    AFRecommendUserList candidates;
    for (const AFRecommendUserPtr &user : users) {
        if (user && !user->isFollowed() && !excluding.contains(user) && accept(*user))
            candidates << user;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const AFRecommendUserPtr &a, const AFRecommendUserPtr &b) { return a->likeCount() > b->likeCount(); });
    // The list is only ever shortened, never padded: asking for 6 of 4 candidates returns 4. A
    // negative count is treated as 0, since resize must not get a negative size.
    if (count < candidates.size())
        candidates.resize(std::max<qint64>(0, count));
    return candidates;
}

void appendAs(AFRecommendUserList &list, const AFRecommendUserList &users, qint64 type)
{
    for (const AFRecommendUserPtr &user : users) {
        user->setRecommendType(type);
        list << user;
    }
}

} // namespace

RandomSource systemRandomSource()
{
    // bounded excludes its upper end, hence the + 1: a request for 0 to 9999 becomes bounded(0,
    // 10000). high must stay below the largest qint64 or the sum overflows.
    return [](qint64 low, qint64 high) { return QRandomGenerator::global()->bounded(low, high + 1); };
}

AFRecommendUserList sampleUsers(const RandomSource &random)
{
    AFRecommendUserList users;
    for (int i = 0; i < kSampleUsers; ++i) {
        auto user = std::make_shared<AFRecommendUser>();
        user->setUserId(QString::number(1000 + i));
        user->setUserName(QString::fromUtf8(kNames[i]));
        user->setSignature(QStringLiteral("这是一个签名"));
        // Followers are drawn before likes, two draws per user; a RandomSource that replays fixed
        // values has to supply them in that order.
        user->setFansCount(random(0, 9999));
        user->setLikeCount(random(0, 49999));
        users << user;
    }
    return users;
}

AFRecommendUserPtr findUserById(const QString &userId, const AFRecommendUserList &users)
{
    for (const AFRecommendUserPtr &user : users) {
        if (user && user->userId() == userId)
            return user;
    }
    return nullptr;
}

AFRecommendUserList hotUsers(const AFRecommendUserList &users, const AFRecommendUserList &excluding, qint64 count)
{
    return pick(users, excluding, count, [](const AFRecommendUser &) { return true; });
}

AFRecommendUserList newTalentUsers(const AFRecommendUserList &users, const AFRecommendUserList &excluding, qint64 count)
{
    return pick(users, excluding, count, [](const AFRecommendUser &user) { return user.fansCount() <= kNewcomerMaxFans; });
}

AFRecommendUserList recommendations(const AFRecommendUserList &users, const QString &currentAuthorId)
{
    AFRecommendUserList list;
    // Nobody is followed yet when the panel gathers its users: the author is never left out for it.
    if (!currentAuthorId.isEmpty()) {
        if (AFRecommendUserPtr author = findUserById(currentAuthorId, users))
            appendAs(list, {author}, AFRecommendUser::Author);
    }
    // With an author the list now holds up to 1 + 6 = 7 rows, leaving room for 3 newcomers.
    // Without one it holds 6, newcomers bring it to 9, and the last step adds one more hot user to
    // reach 10. If only one newcomer qualifies after an author, 8 rows remain and that step adds
    // up to two.
    appendAs(list, hotUsers(users, list, kHotUsers), AFRecommendUser::Hot);
    if (list.size() < kMaxRows)
        appendAs(list, newTalentUsers(users, list, std::min<qint64>(kNewcomers, kMaxRows - list.size())), AFRecommendUser::Newcomer);
    if (list.size() <= kMaxRows - 1)
        appendAs(list, hotUsers(users, list, kMaxRows - list.size()), AFRecommendUser::Hot);
    return list;
}

QString infoLine(const AFRecommendUser &user)
{
    // Hot rows get no prefix, so a newcomer with 532 followers reads "[新人] 532粉丝" and a hot user
    // "532粉丝". Author is 0, the default type, so a user who was never given a type also reads as
    // the author.
    const QString prefix = user.recommendType() == AFRecommendUser::Author     ? QStringLiteral("[作者] ")
                           : user.recommendType() == AFRecommendUser::Newcomer ? QStringLiteral("[新人] ")
                                                                               : QString();
    return QStringLiteral("%1%2粉丝").arg(prefix).arg(user.fansCount());
}

} // namespace AFRecommendSelection
