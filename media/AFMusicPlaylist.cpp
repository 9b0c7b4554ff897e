/*
 * Builds a listen list from one reply entry and sorts it into the built-in kinds: the constructor
 * fills the fields, with fallbacks for absent ones, and playlistType reads the id and sort text
 * afterwards.
 */
#include "media/AFMusicPlaylist.h"

#include "model/AFReplyValue.h"

namespace {

// Lists sorted from here on are the service's own.
constexpr qint64 kSpecialSortFrom = 999;

QString textOf(const QJsonObject &dictionary, const char *key, const QString &fallback)
{
    const QJsonValue value = dictionary.value(QLatin1String(key));
    return AFReplyValue::textValue(value).value_or(fallback);
}

} // namespace

AFMusicPlaylist::AFMusicPlaylist(const QJsonObject &dictionary)
    : m_topicId(textOf(dictionary, "topic_id", QString(""))), m_userId(textOf(dictionary, "user_id", QString(""))),
      m_topicName(textOf(dictionary, "topic_name", QString(""))), m_topicSort(textOf(dictionary, "topic_sort", QStringLiteral("0")))
{
    const QJsonValue pic = dictionary.value(QLatin1String("pic"));
    if (pic.isString())
        m_pic = pic.toString();
    const QJsonValue count = dictionary.value(QLatin1String("music_count"));
    if (AFReplyValue::isNumber(count) || (count.isString() && AFReplyValue::doubleValue(count)))
        m_musicCount = AFReplyValue::integerValue(count);
    // A topic_sort of 1200 sets the flag and the fallback 0 leaves it clear; a later setTopicSort
    // does not recompute it.
    m_isSpecial = AFReplyValue::integerValue(QJsonValue(m_topicSort)) >= kSpecialSortFrom;
}

qint64 AFMusicPlaylist::playlistType() const
{
    // Id and sort must both match: id 1 sorted 999 falls through to 999, sorted 0 to 0.
    if (m_topicId == QLatin1String("1") && m_topicSort == QLatin1String("1100"))
        return 1;
    if (m_topicId == QLatin1String("-1") && m_topicSort == QLatin1String("1000"))
        return -1;
    if (m_topicId == QLatin1String("2") && m_topicSort == QLatin1String("1200"))
        return 2;
    if (m_topicSort == QLatin1String("999"))
        return 999;
    return 0;
}
