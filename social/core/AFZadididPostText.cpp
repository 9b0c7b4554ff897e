/*
 * Turns a post record into the strings and row heights that the feed, collection and table cells
 * show. The text functions pick a field or a fallback and pass long text through cutText(), while
 * the author lines are assembled from the name, time and badge helpers. The height functions add
 * fixed spacing to what the caller's measurer returns. Nothing here changes the record or keeps
 * state between calls.
 */
#include "social/core/AFZadididPostText.h"

#include "social/core/AFZadididLegend.h"
#include "social/core/AFZadididText.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace AFZadididPostText {

namespace {
constexpr qsizetype kSimpleCut = 200;
constexpr qsizetype kCollectionCut = 150;
constexpr qsizetype kTableCut = 200;
} // namespace

QString cutText(const QString &text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    // The dots come on top of the limit: 201 plain characters cut at 200 give 203 units.
    return AFZadididText::prefixUnits(text, units) + QStringLiteral("...");
}

QString stripHTML(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"), QRegularExpression::CaseInsensitiveOption);
    QString plain = text;
    // Tags go before the entities are decoded, so an escaped "&lt;b&gt;" survives as the visible
    // text "<b>" instead of being removed as markup.
    plain.remove(tag);
    plain.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    plain.replace(QLatin1String("&lt;"), QLatin1String("<"));
    plain.replace(QLatin1String("&gt;"), QLatin1String(">"));
    plain.replace(QLatin1String("&amp;"), QLatin1String("&"));
    plain.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return plain;
}

QString simpleTitle(const AFZadididLegend &legend)
{
    if (!legend.subjects().isEmpty())
        return QStringLiteral("#%1#").arg(legend.subjects());
    if (!legend.tags().isEmpty())
        return QStringLiteral("#%1#").arg(legend.tags().first());
    return QStringLiteral("江湖传说");
}

QString simpleText(const AFZadididLegend &legend)
{
    // Markup is stripped before the cut, so tags do not use up the 200 units and the cut cannot
    // land inside one.
    const QString text = legend.listContent().isEmpty() ? legend.content() : stripHTML(legend.listContent());
    return cutText(text, kSimpleCut);
}

QString levelBadge(qint64 mark3)
{
    if (mark3 < 1)
        return QString();
    if (mark3 < 100)
        return QStringLiteral(" ⭐");
    if (mark3 < 1000)
        return QStringLiteral(" 💎");
    return QStringLiteral(" 👑");
}

QString nameText(const AFZadididLegend &legend)
{
    // The record keeps a name for every post (the reader falls back itself), so an empty name is
    // one the service sent empty and stays empty.
    return legend.userName();
}

QString timeText(const AFZadididLegend &legend, const QDateTime &now)
{
    const QString time = legend.formattedTimeString(now);
    return time.isEmpty() ? QStringLiteral("刚刚") : time;
}

QString authorLine(const AFZadididLegend &legend, const QDateTime &now)
{
    QString gender;
    // Any value other than "1" or "0", including an empty one, shows no sign.
    if (legend.gender() == QLatin1String("1"))
        gender = QStringLiteral(" ♂");
    else if (legend.gender() == QLatin1String("0"))
        gender = QStringLiteral(" ♀");

    QString place;
    if (legend.location() && !legend.location()->isEmpty())
        place = QStringLiteral(" · 📍%1").arg(*legend.location());

    QString counts;
    // This block opens only for a like or comment count above zero, and the star mark is part of
    // it: 3 likes, no comments and a starred post give " · 👍 3 ⭐ 已收藏".
    if (legend.likeCount() > 0 || legend.commentCount() > 0) {
        QStringList pieces;
        if (legend.likeCount() > 0)
            pieces << QStringLiteral("👍 %1").arg(legend.likeCount());
        if (legend.commentCount() > 0)
            pieces << QStringLiteral("💬 %1").arg(legend.commentCount());
        if (legend.isStarred())
            pieces << QStringLiteral("⭐ 已收藏");
        counts = QStringLiteral(" · ") + pieces.join(QLatin1Char(' '));
    }

    return nameText(legend) + gender + levelBadge(legend.mark3())
        + (legend.isManager() ? QStringLiteral(" 🔧") : QString())
        + (legend.isEdit() ? QStringLiteral(" (已编辑)") : QString()) + QStringLiteral(" · ") + timeText(legend, now)
        + place + counts + (legend.isViolation() ? QStringLiteral(" ⚠️违规") : QString());
}

QString authorLine(const AFZadididLegend &legend)
{
    return authorLine(legend, QDateTime::currentDateTimeUtc());
}

double simpleCellHeight(const AFZadididLegend &legend, double width, const TextMeasurer &measure)
{
    const QString text = cutText(legend.content(), kSimpleCut);
    // 125 equals the smallest measured result, 20 + 105, so an empty post is as tall as a one-line
    // one that measures 20 or less.
    if (text.isEmpty() || !measure)
        return 125;
    const double box = width - 50 > 0 ? width - 50 : kSimpleCellFallbackMeasureWidth;
    // Rounding up keeps a fractional last line from being clipped. A measured 50.2 becomes 51 and
    // the row 156; anything above 160 stops at 160 and gives 265.
    const double textHeight = std::clamp(std::ceil(measure(text, box)), 20.0, 160.0);
    return std::clamp(textHeight + 75 + 10 + 20, 120.0, 300.0);
}

double richCellHeight(const AFZadididLegend &legend, double width, const TextMeasurer &measure)
{
    // The full content is measured, without cut or rounding, and a missing measurer counts as
    // height 0. Text of 60 with pictures and tags gives 60 + 80 + 110 + 30 + 40 = 320.
    double h = (measure ? measure(legend.content(), width - 30) : 0) + 10 + 70;
    if (!legend.imageUrls().isEmpty())
        h += 110;
    if (!legend.tags().isEmpty())
        h += 30;
    return h + 40;
}

QString collectionTitle(const AFZadididLegend &legend)
{
    // The record always holds an id (empty when the post had none), so "未知" never shows.
    return QStringLiteral("传说 #%1").arg(legend.legendId());
}

QString collectionText(const AFZadididLegend &legend)
{
    if (legend.content().isEmpty())
        return QStringLiteral("此传说暂无内容");
    return cutText(legend.content(), kCollectionCut);
}

QString collectionUserLine(const AFZadididLegend &legend, const QDateTime &now)
{
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside a user name is not replaced by the time.
    return QStringLiteral("%1 · %2").arg(nameText(legend), timeText(legend, now));
}

QString tableCellText(const AFZadididLegend &legend)
{
    const QString text = cutText(legend.content(), kTableCut);
    // Testing after the cut is enough, because cutting at 200 never empties a text that had
    // content.
    return text.isEmpty() ? QStringLiteral("[此传说暂无内容]") : text;
}

} // namespace AFZadididPostText
