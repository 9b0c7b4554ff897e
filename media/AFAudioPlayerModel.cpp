/*
 * Keeps a playlist, a selected position and a shuffled list of positions in step while tracks are
 * added, removed or moved. Next and previous first turn the play mode into an index, then hand it
 * to audioAtIndex, which refuses -1 or an index past the end before the selection changes. Edits
 * rebuild the shuffled list because it stores positions, not tracks. The lyric parser and the time
 * formatter are static and use none of that state.
 */
#include "media/AFAudioPlayerModel.h"

#include "model/AFFileNode.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

AFAudioInfo::AFAudioInfo(const AFFileInfo &fileInfo)
    : m_fileID(fileInfo.fileID()), m_fileName(fileInfo.name()), m_pickCode(fileInfo.pickCode()), m_sha1(fileInfo.sha()),
      m_fileSize(fileInfo.size())
{
}

AFAudioPlayerModel::AFAudioPlayerModel() : m_random(std::random_device{}()) {}

void AFAudioPlayerModel::addAudio(const AFAudioInfoPtr &audio)
{
    addAudios({audio});
}

void AFAudioPlayerModel::addAudios(const QList<AFAudioInfoPtr> &audios)
{
    for (const AFAudioInfoPtr &audio : audios) {
        // Null tracks are dropped here, so code that reads the playlist need not expect them from
        // an add.
        if (audio)
            m_playlist.append(audio);
    }
    updateShuffleOrder();
}

void AFAudioPlayerModel::removeAudioAtIndex(qint64 index)
{
    if (index < 0 || index >= m_playlist.size())
        return;
    m_playlist.removeAt(index);
    // Removing a track before the selected one shifts the selection down by one: with index 3
    // selected, removing 1 leaves the same track at 2.
    if (index < m_currentIndex)
        --m_currentIndex;
    else if (index == m_currentIndex)
        m_currentAudio.reset();
    updateShuffleOrder();
}

void AFAudioPlayerModel::moveAudioFromIndex(qint64 from, qint64 to)
{
    const qint64 count = m_playlist.size();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    m_playlist.move(from, to);
    // The selected index follows its track. With 2 selected, moving 0 to 3 closes the gap below it
    // and gives 1, while moving 3 to 0 pushes it up to 3.
    if (from == m_currentIndex)
        m_currentIndex = to;
    else if (from < m_currentIndex && m_currentIndex <= to)
        --m_currentIndex;
    else if (to <= m_currentIndex && m_currentIndex < from)
        ++m_currentIndex;
    updateShuffleOrder();
}

void AFAudioPlayerModel::clearPlaylist()
{
    m_playlist.clear();
    m_currentIndex = -1;
    m_currentAudio.reset();
    m_shuffleOrder.clear();
}

// The index must already lie within the playlist, because at() does no recovery; audioAtIndex
// makes that check first.
void AFAudioPlayerModel::select(qint64 index)
{
    m_currentIndex = index;
    m_currentAudio = m_playlist.at(index);
}

AFAudioInfoPtr AFAudioPlayerModel::audioAtIndex(qint64 index)
{
    if (index < 0 || index >= m_playlist.size())
        return nullptr;
    select(index);
    return m_currentAudio;
}

AFAudioInfoPtr AFAudioPlayerModel::nextAudio()
{
    return audioAtIndex(nextIndexForMode(m_playMode));
}

AFAudioInfoPtr AFAudioPlayerModel::previousAudio()
{
    return audioAtIndex(previousIndexForMode(m_playMode));
}

qint64 AFAudioPlayerModel::nextIndexForMode(qint64 mode) const
{
    const qint64 n = m_playlist.size();
    const qint64 k = m_currentIndex;
    if (n == 0)
        return -1;
    switch (mode) {
    case AFAudioPlayModeSequential:
        return k + 1 < n ? k + 1 : -1;
    case AFAudioPlayModeListLoop:
        // Wraps at the end and also starts from no selection: with three tracks, index 2 gives 0,
        // and -1 gives 0.
        return ((k + 1) % n + n) % n;
    case AFAudioPlayModeShuffle:
        return nextShuffleIndex();
    case AFAudioPlayModeSingleLoop:
        return k;
    default:
        return -1;
    }
}

qint64 AFAudioPlayerModel::previousIndexForMode(qint64 mode) const
{
    const qint64 n = m_playlist.size();
    const qint64 k = m_currentIndex;
    if (n == 0)
        return -1;
    switch (mode) {
    case AFAudioPlayModeSequential:
    case AFAudioPlayModeListLoop:
        // Both modes step back from the first track to the last; no selection (-1) also gives the
        // last.
        return k > 0 ? k - 1 : n - 1;
    case AFAudioPlayModeShuffle:
        return previousShuffleIndex();
    case AFAudioPlayModeSingleLoop:
        return k;
    default:
        return -1;
    }
}

void AFAudioPlayerModel::updateShuffleOrder()
{
    const qint64 n = m_playlist.size();
    m_shuffleOrder.clear();
    for (qint64 i = 0; i < n; ++i)
        m_shuffleOrder.append(i);
    // Fisher-Yates from the end.
    for (qint64 i = n - 1; i >= 1; --i) {
        // Both bounds are inclusive, so an entry may stay where it is, which an even shuffle
        // needs.
        std::uniform_int_distribution<qint64> pick(0, i);
        const qint64 j = pick(m_random);
        std::swap(m_shuffleOrder[i], m_shuffleOrder[j]);
    }
}

qint64 AFAudioPlayerModel::nextShuffleIndex() const
{
    if (m_shuffleOrder.isEmpty())
        return -1;
    const qint64 position = m_shuffleOrder.indexOf(m_currentIndex);
    if (position < 0)
        return m_shuffleOrder.first();
    return m_shuffleOrder.at((position + 1) % m_shuffleOrder.size());
}

qint64 AFAudioPlayerModel::previousShuffleIndex() const
{
    if (m_shuffleOrder.isEmpty())
        return -1;
    const qint64 position = m_shuffleOrder.indexOf(m_currentIndex);
    // Covers two cases: the selected index is first in the order (0) or is not in it (-1).
    if (position <= 0)
        return m_shuffleOrder.last();
    return m_shuffleOrder.at(position - 1);
}

QList<AFLyricLine> AFAudioPlayerModel::parseLyricText(const QString &text)
{
    QList<AFLyricLine> lines;
    if (text.isEmpty())
        return lines;
    static const QRegularExpression tag(QStringLiteral("\\[([0-9]+):([0-9\\.]+)\\](.*)?"));
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QRegularExpressionMatch match = tag.match(trimmed);
        if (match.hasMatch()) {
            // "[01:02.50]Hi" gives 1 * 60 + 2.5 = 62.5 seconds and the text "Hi". A tag without
            // digits, such as "[ar:Name]", does not match and is kept whole with time -1.
            const double seconds = match.captured(1).toLongLong() * 60.0 + match.captured(2).toDouble();
            lines.append({seconds, match.captured(3)});
        } else {
            lines.append({-1, trimmed});
        }
    }
    // A stable sort keeps lines with equal times, including all untimed ones at -1, in their
    // original order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const AFLyricLine &a, const AFLyricLine &b) { return a.time < b.time; });
    return lines;
}

QString AFAudioPlayerModel::formatTime(double seconds)
{
    // Must come before the casts, since converting NaN or infinity to an integer is undefined.
    // Fractions are cut off: 3725.9 gives 62 minutes and 5 seconds, shown as "1:02:05".
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("00:00");
    const qint64 minutes = static_cast<qint64>(seconds / 60);
    const qint64 secs = static_cast<qint64>(seconds) % 60;
    if (minutes < 60)
        return QString::asprintf("%02lld:%02lld", minutes, secs);
    return QString::asprintf("%lld:%02lld:%02lld", minutes / 60, minutes % 60, secs);
}
