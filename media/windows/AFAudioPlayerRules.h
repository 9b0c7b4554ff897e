#pragma once

#include "media/AFAudioInfo.h"
#include "platform/error.h"

#include <QString>
#include <QStringList>

#include <optional>

// The audio player view's display rules, kept apart from the widgets so they can be checked
// directly: times, the play-state and play-mode tables, the title and artist lines, and speeds.
namespace AFAudioPlayerRules {

// "mm:ss" with the minutes unwrapped (3725 s is "62:05"); "--:--" for a negative value or NaN.
QString formatTime(double seconds);

// What the play/pause button and the cover do for a play state. Failed (4) shows as stopped;
// loading (3) stops the cover and leaves the button alone; any other state changes nothing.
enum class CoverAction { None, Start, Pause, Stop };
struct PlayStateDisplay {
    std::optional<QString> imageName; // "play" or "pause"; none leaves the button as it is
    std::optional<QString> toolTip;
    std::optional<bool> shouldRotate;
    CoverAction cover = CoverAction::None;
};
PlayStateDisplay playStateDisplay(qint64 state);

// The play-mode button: image name and tool tip for a mode (anything unknown reads as shuffle).
struct PlayModeDisplay {
    QString imageName;
    QString toolTip;
};
PlayModeDisplay playModeDisplay(qint64 mode);
// The mode after `mode` in the cycle 0, 1, 2, 3, 0.
qint64 nextPlayMode(qint64 mode);

// The title line: the track's title, else its file name, else "未知歌曲"; "未播放" for no track.
QString titleLine(const AFAudioInfo *audio);
// The artist line: artist, " - ", album (each only when present), or "未知艺术家"; "--" for no
// track.
QString artistLine(const AFAudioInfo *audio);

// The speed menu's titles in order, the one selected at first, and the rate of a title (1.0 for
// any title it does not know).
const QStringList &speedTitles();
inline const QString kDefaultSpeedTitle = QStringLiteral("1.0x");
float rateForSpeedTitle(const QString &title);

// What the window says when a track cannot be played: the engine's own reason (its errors are
// written for the user), else "音频无法播放" (the player's text is the media framework's English).
QString failureMessage(const platform::Error &error);

} // namespace AFAudioPlayerRules
