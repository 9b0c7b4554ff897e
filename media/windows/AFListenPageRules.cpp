/*
 * Holds the listen page's logic that needs no widget and sends nothing itself: building tab
 * addresses, sorting replies into outcomes, pacing requests and laying out the grid. For pacing,
 * the caller asks decide, reports a sent request with requestSent and its end with replyHandled.
 * The grid methods all take their column count from columnsForWidth, so item places, scroll height
 * and visible range agree as long as they are given the same width.
 */
#include "media/windows/AFListenPageRules.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace AFListenTabs {

qint64 normalizedIndex(qint64 index)
{
    return index >= 0 && index < kTabCount ? index : 0;
}

// The table is built once and the returned reference stays valid. Normalizing the index keeps the
// subscript in range.
const AFListenTab &tab(qint64 index)
{
    static const QList<AFListenTab> tabs{
        {QStringLiteral("还未听过"), QStringLiteral("/multimedia/listen"),
         {{QStringLiteral("channel_id"), QStringLiteral("1")},
          {QStringLiteral("sort"), QStringLiteral("2")},
          {QStringLiteral("visit_type"), QStringLiteral("2")},
          {QStringLiteral("limit"), QStringLiteral("15")}}},
        {QStringLiteral("自建听单"), QStringLiteral("/multimedia/collection_listen"),
         {{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("15")}}},
        {QStringLiteral("最近在听"), QStringLiteral("/multimedia/recent_listen"),
         {{QStringLiteral("channel_id"), QStringLiteral("1")},
          {QStringLiteral("limit"), QStringLiteral("15")},
          {QStringLiteral("offset"), QStringLiteral("0")}}},
        {QStringLiteral("最近添加"), QStringLiteral("/multimedia/listen"),
         {{QStringLiteral("channel_id"), QStringLiteral("1")},
          {QStringLiteral("sort"), QStringLiteral("1")},
          {QStringLiteral("limit"), QStringLiteral("15")}}},
    };
    return tabs[normalizedIndex(index)];
}

// Tab 1, for example, asks for /multimedia/collection_listen?offset=0&limit=15.
QString addressForTab(qint64 index)
{
    const AFListenTab &t = tab(index);
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI,
                                   t.path + QLatin1Char('?') + QString::fromLatin1(platform::formEncode(t.query)));
}

} // namespace AFListenTabs

namespace AFListenReplies {

// The checks run from the outside in, and each failure returns with `entries` empty.
AFListenReply read(const QJsonDocument &document)
{
    AFListenReply reply;
    if (!document.isObject()) {
        reply.outcome = AFListenReply::Outcome::NotObject;
        return reply;
    }
    const QJsonObject root = document.object();
    const QJsonValue state = root.value(QStringLiteral("state"));
    // Filled before the state is judged, so a BadState reply carries its text for the log too.
    reply.stateText = state.isUndefined() ? QStringLiteral("(null)") : AFReplyValue::stringValue(state);
    if (state.isUndefined() || AFReplyValue::integerValue(state) != 1) {
        reply.outcome = AFListenReply::Outcome::BadState;
        return reply;
    }
    const QJsonValue data = root.value(QStringLiteral("data"));
    // Stays null when `data` is neither object nor array, and becomes undefined when the object
    // has no `list`; both end as NoList below.
    QJsonValue list;
    if (data.isObject())
        list = data.toObject().value(QStringLiteral("list"));
    else if (data.isArray())
        list = data;
    if (!list.isArray() || list.toArray().isEmpty()) {
        reply.outcome = AFListenReply::Outcome::NoList;
        return reply;
    }
    reply.outcome = AFListenReply::Outcome::List;
    reply.entries = list.toArray().toVariantList();
    return reply;
}

} // namespace AFListenReplies

// A request in flight blocks the next one however long it takes. After one sent at 10.0 and
// handled, 10.3 is TooSoon and 10.5 is Send. All times must come from one clock, in seconds.
AFListenLoadGuard::Decision AFListenLoadGuard::decide(double now) const
{
    if (m_loading)
        return Decision::InFlight;
    if (now - m_lastRequestTime < kMinimumInterval)
        return Decision::TooSoon;
    return Decision::Send;
}

// Counts only the interval, not a request in flight: sent at 10.0 and asked at 10.3, it gives
// about 0.2.
double AFListenLoadGuard::waitBeforeNext(double now) const
{
    return std::max(0.0, m_lastRequestTime + kMinimumInterval - now);
}

// Sending settles an owed load. The loading flag stays set until replyHandled, so that must follow
// failed requests as well, or decide keeps answering InFlight.
void AFListenLoadGuard::requestSent(double now)
{
    m_loading = true;
    m_lastRequestTime = now;
    m_owed = false;
}

// The first column takes one item width, each further one an item width plus the minimum gap. With
// items 100 wide, gap 10, inset 20 and width 370, 330 is usable: 1 + 230 / 110 = 3 columns. A
// narrower view still gets one column, so callers can divide by the result.
int AFListenGridGeometry::columnsForWidth(int width) const
{
    const int usable = width - 2 * m_inset;
    if (usable < m_itemSize.width())
        return 1;
    return 1 + (usable - m_itemSize.width()) / (m_itemSize.width() + m_interitem);
}

// In that example the gap grows to (330 - 300) / 2 = 15, and index 4 lands in row 1, column 1, at
// x = 20 + 115 = 135. A single column sits at the left inset.
QRect AFListenGridGeometry::itemRect(qint64 index, int width) const
{
    const int columns = columnsForWidth(width);
    const int usable = width - 2 * m_inset;
    // Spare width goes between the items, never below the minimum spacing.
    const int spacing = columns > 1 ? std::max(m_interitem, (usable - columns * m_itemSize.width()) / (columns - 1)) : 0;
    const int row = int(index / columns);
    const int column = int(index % columns);
    return QRect(QPoint(m_inset + column * (m_itemSize.width() + spacing), m_inset + row * (m_itemSize.height() + m_line)),
                 m_itemSize);
}

int AFListenGridGeometry::contentHeight(qint64 count, int width) const
{
    if (count <= 0)
        return 2 * m_inset;
    // Rounds up so that a part-filled row counts: 7 items in 3 columns make 3 rows. Only the gaps
    // between rows are added, hence rows - 1.
    const qint64 rows = (count + columnsForWidth(width) - 1) / columnsForWidth(width);
    return int(2 * m_inset + rows * m_itemSize.height() + (rows - 1) * m_line);
}

// Divides by item height plus line spacing, so that sum must be above 0. A row's pitch includes
// the gap below it: with height 80, spacing 10 and inset 20, a top of 100 still counts row 0,
// whose cards end there.
QPair<qint64, qint64> AFListenGridGeometry::visibleRange(qint64 count, int width, int top, int bottom) const
{
    if (count <= 0 || bottom < top)
        return {0, -1};
    const int columns = columnsForWidth(width);
    const int rowPitch = m_itemSize.height() + m_line;
    const qint64 rows = (count + columns - 1) / columns;
    const qint64 firstRow = std::max<qint64>(0, (top - m_inset) / rowPitch);
    const qint64 lastRow = std::min<qint64>(rows - 1, std::max(0, bottom - m_inset) / rowPitch);
    if (firstRow > lastRow)
        return {0, -1};
    // Whole rows are returned, cut at the last item, as the final row may be part filled.
    return {firstRow * columns, std::min(count - 1, (lastRow + 1) * columns - 1)};
}
