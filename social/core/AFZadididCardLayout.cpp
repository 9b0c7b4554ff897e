/*
 * Works out a post card's text, picture addresses, height and button titles from the values passed
 * in, touching no widget. heightForLegend measures the same cut text that displayText gives the
 * card, so the height fits what is shown. Nothing is stored between calls, and measuring the font
 * is left to the caller's function.
 */
#include "social/core/AFZadididCardLayout.h"

#include "model/AFReplyValue.h"
#include "social/core/AFZadididLegend.h"
#include "social/core/AFZadididText.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace AFZadididCardLayout {

namespace {
constexpr qint64 kSinglePicture = 1;
constexpr qint64 kPictureList = 2;

qint64 typeOf(const QJsonValue &element)
{
    return AFReplyValue::integerValue(element.toObject().value(QLatin1String("type")));
}
} // namespace

QString displayText(const AFZadididLegend &legend)
{
    const QString &content = legend.content();
    if (content.size() <= kMaxTextUnits)
        return content;
    return AFZadididText::prefixUnits(content, kMaxTextUnits) + QStringLiteral("...");
}

QStringList pictureAddresses(const QJsonArray &elements)
{
    QStringList addresses;
    for (const QJsonValue &element : elements) {
        const QJsonValue data = element.toObject().value(QLatin1String("data"));
        const qint64 type = typeOf(element);
        if (type == kSinglePicture && data.isString()) {
            addresses << data.toString();
        } else if (type == kPictureList) {
            for (const QJsonValue &member : data.toArray()) {
                if (member.isString())
                    addresses << member.toString();
            }
        }
    }
    return addresses;
}

bool hasPictureElement(const QJsonArray &elements)
{
    return std::any_of(elements.begin(), elements.end(), [](const QJsonValue &element) {
        const qint64 type = typeOf(element);
        return type == kSinglePicture || type == kPictureList;
    });
}

double heightForLegend(const AFZadididLegend &legend, double width, const TextMeasurer &measure)
{
    const QString text = displayText(legend);
    double h = kChromeAboveAndTextGap;
    // Without a measurer the text adds no height.
    if (!text.isEmpty() && measure)
        h += std::ceil(measure(text, width - kTextInsets));
    // The row is reserved by element type alone, so a type-1 element without a usable address
    // still adds 128.
    if (hasPictureElement(legend.elements()))
        h += kPictureRow;
    // A text 40.2 high gives 76 + 41 + 52 = 169. No text and no picture gives 128, which is raised
    // to 150.
    return std::max(kMinimumHeight, h + kChromeBelow);
}

QString commentTitle(qint64 commentCount)
{
    return commentCount > 0 ? QStringLiteral("💬 %1").arg(commentCount) : QStringLiteral("💬 评论");
}

QString likeTitle(qint64 likeCount)
{
    return likeCount > 0 ? QStringLiteral("👍 %1").arg(likeCount) : QStringLiteral("👍 赞");
}

} // namespace AFZadididCardLayout
