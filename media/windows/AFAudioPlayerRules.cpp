/*
 * Holds the player's display texts and small decisions as functions of their arguments, with no
 * state beyond one constant list of speed titles. Unknown or missing input gets a fallback in each
 * case, so callers need no checks of their own.
 */
#include "media/windows/AFAudioPlayerRules.h"

#include "media/AFAudioPlayerManager.h"

#include <cmath>

namespace AFAudioPlayerRules {

QString formatTime(double seconds)
{
    // NaN needs its own test because it compares false with 0. Infinity is caught below, before
    // the cast, which is undefined for both.
    if (std::isnan(seconds) || seconds < 0)
        return QStringLiteral("--:--");
    if (std::isinf(seconds))
        return QStringLiteral("--:--");
    // Fractions are cut off and minutes run past 59: 125.9 gives "02:05" and 3600 gives "60:00".
    const qint64 whole = qint64(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

PlayStateDisplay playStateDisplay(qint64 state)
{
    const QString play = QStringLiteral("play");
    switch (state) {
    case 0:
    case 4: // failed: the track does not play, so it does not look as if it did
        return {play, QStringLiteral("播放"), false, CoverAction::Stop};
    case 1:
        return {QStringLiteral("pause"), QStringLiteral("暂停"), true, CoverAction::Start};
    case 2:
        return {play, QStringLiteral("播放"), false, CoverAction::Pause};
    case 3:
        // The empty optionals name no new icon, label or flag; only the cover action is set.
        return {std::nullopt, std::nullopt, std::nullopt, CoverAction::Stop};
    default:
        return {};
    }
}

PlayModeDisplay playModeDisplay(qint64 mode)
{
    switch (mode) {
    case 0:
        return {QStringLiteral("sequence"), QStringLiteral("顺序播放")};
    case 1:
        return {QStringLiteral("repeat"), QStringLiteral("列表循环")};
    case 3:
        return {QStringLiteral("repeat"), QStringLiteral("单曲循环")};
    // Mode 2 arrives here, together with every value outside 0 to 3.
    default:
        return {QStringLiteral("shuffle"), QStringLiteral("随机播放")};
    }
}

qint64 nextPlayMode(qint64 mode)
{
    // The second remainder keeps negative input in 0 to 3: 3 gives 0, and -3 goes through -2 to 2.
    return ((mode + 1) % 4 + 4) % 4;
}

QString titleLine(const AFAudioInfo *audio)
{
    if (!audio)
        return QStringLiteral("未播放");
    if (!audio->title().isEmpty())
        return audio->title();
    if (!audio->fileName().isEmpty())
        return audio->fileName();
    return QStringLiteral("未知歌曲");
}

QString artistLine(const AFAudioInfo *audio)
{
    if (!audio)
        return QStringLiteral("--");
    QString line = audio->artist();
    // The separator is added only between two texts: "A" and "B" give "A - B", an album alone
    // gives "B".
    if (!audio->album().isEmpty()) {
        if (!line.isEmpty())
            line += QStringLiteral(" - ");
        line += audio->album();
    }
    return line.isEmpty() ? QStringLiteral("未知艺术家") : line;
}

const QStringList &speedTitles()
{
    static const QStringList titles = {QStringLiteral("0.5x"),  QStringLiteral("0.75x"), QStringLiteral("1.0x"),
                                       QStringLiteral("1.25x"), QStringLiteral("1.5x"),  QStringLiteral("2.0x")};
    return titles;
}

float rateForSpeedTitle(const QString &title)
{
    if (title == QLatin1String("0.5x"))
        return 0.5f;
    if (title == QLatin1String("0.75x"))
        return 0.75f;
    if (title == QLatin1String("1.25x"))
        return 1.25f;
    if (title == QLatin1String("1.5x"))
        return 1.5f;
    if (title == QLatin1String("2.0x"))
        return 2.0f;
    // Covers "1.0x" and any title not in the list.
    return 1.0f;
}

QString failureMessage(const platform::Error &error)
{
    // Only errors from the engine's two domains show their own text; other domains, or an empty
    // text, get the general message.
    const bool engines = error.domain == AFAudioPlayerErrorDomain || error.domain == AFAudioPlayerListenErrorDomain;
    if (engines && !error.localizedDescription.isEmpty())
        return error.localizedDescription;
    return QStringLiteral("音频无法播放");
}

} // namespace AFAudioPlayerRules
