#pragma once

#include "social/core/AFZadididCardLayout.h"

#include <QDateTime>
#include <QString>

class AFZadididLegend;

// What the older feed's cells show of a post, and how tall they are, without their widgets.
// Lengths are UTF-16 units; a cut never splits a surrogate pair.
namespace AFZadididPostText {

using TextMeasurer = AFZadididCardLayout::TextMeasurer;

// The first `units` units of `text` followed by "..." when it is longer, otherwise the text.
QString cutText(const QString &text, qsizetype units);

// Plain text from a post's markup: every "<…>" removed (any case), then "&nbsp;", "&lt;", "&gt;",
// "&amp;" and "&quot;" decoded once, in that order; no other entity.
QString stripHTML(const QString &text);

// "#subjects#", else "#first tag#", else "江湖传说".
QString simpleTitle(const AFZadididLegend &legend);
// The stripped `listContent` when it has one, else `content`, cut at 200.
QString simpleText(const AFZadididLegend &legend);
// "" below 1, " ⭐" to 99, " 💎" to 999, " 👑" from 1000.
QString levelBadge(qint64 mark3);
// name, gender, badge, manager, edited · time, place, counts, violation.
QString authorLine(const AFZadididLegend &legend, const QDateTime &now);
QString authorLine(const AFZadididLegend &legend); // against the current time

// The time the views show: the record's, or "刚刚" when it has none.
QString timeText(const AFZadididLegend &legend, const QDateTime &now);
// The author's name the views show ("匿名用户" only for a record that has none).
QString nameText(const AFZadididLegend &legend);

// The simple cell's row: the `content` cut at 200 measured at width − 50 (700 when that is not
// positive), rounded up and held to 20…160, plus 105; 125 for no text. Always 125 to 265.
double simpleCellHeight(const AFZadididLegend &legend, double width, const TextMeasurer &measure);
inline constexpr double kSimpleCellFallbackMeasureWidth = 700;

// The rich cell: the whole text measured at width − 30, + 80, + 110 with pictures, + 30 with
// tags, + 40 for the action bar. No minimum.
double richCellHeight(const AFZadididLegend &legend, double width, const TextMeasurer &measure);

// The collection item: "传说 #id" and the text cut at 150 or "此传说暂无内容"; "name · time".
QString collectionTitle(const AFZadididLegend &legend);
QString collectionText(const AFZadididLegend &legend);
QString collectionUserLine(const AFZadididLegend &legend, const QDateTime &now);

// The table cell view: the text cut at 200, or "[此传说暂无内容]".
QString tableCellText(const AFZadididLegend &legend);

} // namespace AFZadididPostText
