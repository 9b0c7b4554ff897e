/*
 * Free functions and one small state struct decide what the player shows and plays. A folder
 * listing goes through videoFilesFromDirectory, which filters by extension and sorts with
 * compareNumerically; the resulting list is what the two "next" functions search by file ID and
 * step through with wrap-around. The time, quality and speed functions keep no state between
 * calls, while VolumeState carries the mute flag and the remembered volume from one slider or
 * button event to the next.
 */
#include "media/windows/AFVideoPlayerRules.h"

#include "model/AFFileNode.h"

#include <algorithm>
#include <cmath>

namespace AFVideoPlayerRules {

QString formatTime(double seconds)
{
    // NaN and infinity have to leave before the integer casts below, whose result would be
    // undefined for them.
    if (!std::isfinite(seconds))
        return QStringLiteral("00:00");
    const qint64 hours = qint64(seconds / 3600);
    // Each cast drops the fraction, so 3725.9 gives 1 hour, a rest of 125.9, then 2 minutes and 5
    // seconds: "1:02:05".
    const double rest = seconds - double(hours) * 3600;
    const qint64 minutes = qint64(rest / 60);
    const qint64 secs = qint64(rest - double(minutes) * 60);
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

QString qualityTitle(qint64 quality)
{
    switch (quality) {
    case 0: return QStringLiteral("原画");
    case 1: return QStringLiteral("高清");
    case 2: return QStringLiteral("标清");
    case 3: return QStringLiteral("4K");
    case 4: return QStringLiteral("1080P");
    default: return QStringLiteral("自动");
    }
}

QStringList speedTitles()
{
    return {QStringLiteral("0.5x"), QStringLiteral("0.75x"), QStringLiteral("1.0x"),
            QStringLiteral("1.25x"), QStringLiteral("1.5x"), QStringLiteral("2.0x")};
}

float speedFromTitle(const QString &title)
{
    // remove() edits in place, hence the copy; "0.75x" becomes 0.75, and a text that is no number
    // gives 0.
    return QString(title).remove(QLatin1Char('x')).toFloat();
}

float VolumeState::sliderMoved(float value)
{
    // Reaching zero counts as muting and leaving it as unmuting, so the icon follows the slider.
    // previousVolume stays untouched here; buttonClicked alone stores it.
    if (value > 0 && muted)
        muted = false;
    else if (value == 0 && !muted)
        muted = true;
    return value;
}

float VolumeState::buttonClicked(float sliderValue)
{
    if (muted) {
        muted = false;
        // After a drag to zero this is the volume stored at the last muting click, or the initial
        // 1.0. The fallback keeps an unmute from ending in silence.
        return previousVolume > 0 ? previousVolume : 1.0f;
    }
    previousVolume = sliderValue;
    muted = true;
    return 0.0f;
}

const QStringList &videoExtensions()
{
    static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"),
                                        QStringLiteral("mov"), QStringLiteral("wmv"), QStringLiteral("flv"),
                                        QStringLiteral("m4v"), QStringLiteral("mpg"), QStringLiteral("mpeg")};
    return extensions;
}

int compareNumerically(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // By value: without leading zeros, the longer run is larger; else digit by digit.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // One digit is kept, so "000" becomes "0" and not an empty run.
            while (da.size() > 1 && da.front() == QLatin1Char('0'))
                da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0'))
                db = db.mid(1);
            // "ep2" against "ep10": the runs have 1 and 2 digits, so "ep2" sorts first although
            // '2' is greater than '1'.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c < 0 ? -1 : 1;
            // Equal values may have runs of different lengths, such as "01" and "1", so each index
            // moves to its own run's end.
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up: the one with text left over sorts after it.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QList<std::shared_ptr<AFFileNode>> videoFilesFromDirectory(const QList<std::shared_ptr<AFFileNode>> &files)
{
    QList<std::shared_ptr<AFFileNode>> videos;
    for (const auto &file : files) {
        // Null entries stop here; the sort below and indexOfVideo dereference every element.
        if (!file || file->isDirectory())
            continue;
        const QString name = file->fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && videoExtensions().contains(name.mid(dot + 1).toLower()))
            videos << file;
    }
    // "01.mp4" and "1.mp4" compare equal, so a stable sort is needed to keep them in the order of
    // the listing.
    std::stable_sort(videos.begin(), videos.end(), [](const auto &x, const auto &y) {
        return compareNumerically(x->fileName(), y->fileName()) < 0;
    });
    return videos;
}

qsizetype indexOfVideo(const QList<std::shared_ptr<AFFileNode>> &videos, const QString &fileID)
{
    for (qsizetype i = 0; i < videos.size(); ++i)
        if (videos.at(i)->fileID() == fileID)
            return i;
    return -1;
}

std::shared_ptr<AFFileNode> nextVideoOnRequest(const QList<std::shared_ptr<AFFileNode>> &videos, const QString &playingID)
{
    const qsizetype at = indexOfVideo(videos, playingID);
    if (at < 0)
        return nullptr;
    // With a single video, (0 + 1) % 1 is 0, the same video again.
    return videos.at((at + 1) % videos.size());
}

std::shared_ptr<AFFileNode> autoNextVideo(const QList<std::shared_ptr<AFFileNode>> &videos, const QString &playingID,
                                          const QString &firstPlayedID)
{
    const qsizetype at = indexOfVideo(videos, playingID);
    if (videos.size() < 2 || at < 0)
        return nullptr;
    const auto next = videos.at((at + 1) % videos.size());
    // For A, B, C begun at B, the run goes on to C and A, then ends because B would follow.
    return next->fileID() == firstPlayedID ? nullptr : next;
}

} // namespace AFVideoPlayerRules
