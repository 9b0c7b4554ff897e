/*
 * Keeps, for each category, the entries received so far and the offset of its next page. The
 * caller checks shouldLoadMore, requests nextPageAddress and hands the list to accept. The loading
 * flag is shared by all categories and is set and cleared by the caller.
 */
#include "media/windows/AFListenPaging.h"

#include "model/AFServiceHosts.h"

const AFListenCategory &AFListenPaging::category(int index)
{
    static const AFListenCategory categories[kCategoryCount] = {
        {QStringLiteral("最近在听"), QStringLiteral("recentListen"), QStringLiteral("/multimedia/recent_listen?channel_id=1&limit=%1&offset=%2"),
         QStringLiteral("暂无最近在听的音频"), QStringLiteral("加载最近在听失败: %1")},
        {QStringLiteral("自建听单"), QStringLiteral("customList"), QStringLiteral("/multimedia/collection_listen?offset=%2&limit=%1"),
         QStringLiteral("暂无自建听单"), QStringLiteral("加载自建听单失败: %1")},
        {QStringLiteral("最近添加"), QStringLiteral("recentAdd"), QStringLiteral("/multimedia/listen?channel_id=1&sort=1&limit=%1&offset=%2"),
         QStringLiteral("暂无最近添加的音频"), QStringLiteral("加载最近添加失败: %1")},
        {QStringLiteral("还未听过"), QStringLiteral("notListened"),
         QStringLiteral("/multimedia/listen?channel_id=1&sort=2&visit_type=2&limit=%1&offset=%2"), QStringLiteral("暂无还未听过的音频"),
         QStringLiteral("加载还未听过失败: %1")},
    };
    // An index out of range falls back to the first category here, but the methods that read
    // m_state need 0 to 3.
    return categories[index >= 0 && index < kCategoryCount ? index : 0];
}

int AFListenPaging::indexOfKey(const QString &key)
{
    for (int i = 0; i < kCategoryCount; ++i)
        if (category(i).key == key)
            return i;
    return -1;
}

QString AFListenPaging::nextPageAddress(int index) const
{
    // arg fills the lowest-numbered marker first, so the page size goes to %1 even where %2 stands
    // earlier in the text.
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI,
                                   category(index).pathAndQuery.arg(kPageSize).arg(m_state[size_t(index)].offset));
}

AFListenPaging::Outcome AFListenPaging::accept(int index, const QJsonArray &list)
{
    State &state = m_state[size_t(index)];
    if (list.isEmpty() && state.offset == 0)
        return Outcome::EmptyFirstPage;
    for (const QJsonValue &entry : list)
        state.items << std::make_shared<const AFAudioListenItem>(entry.toObject());
    // Advances by what arrived: pages of 15 and 7 give offset 22, and the short second page clears
    // hasMore.
    state.offset += list.size();
    state.hasMore = list.size() > kPageSize - 1;
    return Outcome::Appended;
}

bool AFListenPaging::shouldLoadMore(int index, qint64 madeIndex, qint64 shownCount) const
{
    // Matches one index exactly, so with 15 cards shown only making card 12 asks for more; fewer
    // than 3 cards never do.
    return shownCount >= 3 && madeIndex == shownCount - 3 && !m_loadingMore && m_state[size_t(index)].hasMore;
}
