#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>

class AFZadididLegend;

// What a post card shows and how tall it is, without its widgets.
namespace AFZadididCardLayout {

inline constexpr qsizetype kMaxTextUnits = 300;
inline constexpr int kMaxThumbnails = 3;
inline constexpr double kThumbnailSide = 120;
inline constexpr double kMinimumHeight = 150;
// The two horizontal insets of 12 of the container and of the content area.
inline constexpr double kTextInsets = 48;
// Above the text: 8 + 12 + 40 + 8; below it: 8 + 36 + 8 + 8 (76 + 52).
inline constexpr double kChromeAboveAndTextGap = 76;
inline constexpr double kChromeBelow = 52;
// The picture row with its gap (8 + 120).
inline constexpr double kPictureRow = 128;

// The post's text as the card shows it: cut to its first 300 UTF-16 units (one fewer when the cut
// would split a surrogate pair) with "..." appended when longer.
QString displayText(const AFZadididLegend &legend);

// The picture addresses of the elements, in order: a type-1 element's text `data`, the text members
// of a type-2 element's `data` list. Other values are skipped.
QStringList pictureAddresses(const QJsonArray &elements);
// Whether some element is of type 1 or 2, whatever its `data` holds.
bool hasPictureElement(const QJsonArray &elements);

// The height of `text` laid out in the card's 14-point text font at `width`, unlimited height.
using TextMeasurer = std::function<double(const QString &text, double width)>;

// max(150, h + 52), where h = ceil(text height at width − 48) + 76 (76 for no text), plus 128 when
// the post has a picture element.
double heightForLegend(const AFZadididLegend &legend, double width, const TextMeasurer &measure);

// "💬 %ld" / "💬 评论" and "👍 %ld" / "👍 赞".
QString commentTitle(qint64 commentCount);
QString likeTitle(qint64 likeCount);

} // namespace AFZadididCardLayout
