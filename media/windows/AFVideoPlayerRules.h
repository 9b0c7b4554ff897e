#pragma once

// The video player window's rules, kept apart from the widgets so they can be checked directly:
// time and menu texts, the volume button's mute state, the folder's video list, and which video
// Next and auto-next play.
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AFFileNode;

namespace AFVideoPlayerRules {

// "mm:ss", or "h:mm:ss" from one hour on (hours not padded); "00:00" for NaN or infinity.
QString formatTime(double seconds);
// 0 "原画", 1 "高清", 2 "标清", 3 "4K", 4 "1080P"; anything else "自动".
QString qualityTitle(qint64 quality);
// The speed menu: "0.5x" … "2.0x", and the speed an entry's title stands for.
QStringList speedTitles();
inline constexpr int kDefaultSpeedIndex = 2; // "1.0x"
float speedFromTitle(const QString &title);

// The volume button and slider: the mute flag, the volume before muting, and what goes to the
// engine.
struct VolumeState {
    bool muted = false;
    float previousVolume = 1.0f;
    // The slider moved to `value`: the volume to send.
    float sliderMoved(float value);
    // The button was clicked with the slider at `sliderValue`: the slider's new value, also sent.
    float buttonClicked(float sliderValue);
    QString iconName() const { return muted ? QStringLiteral("yinliang_jy") : QStringLiteral("yinliang"); }
};

// The extensions that count as video, in lower case.
const QStringList &videoExtensions();
// File names compared as the folder list sorts them: plainly, but runs of digits by value.
int compareNumerically(const QString &a, const QString &b);
// The folder's videos: files (not folders) with one of the nine extensions, by file name with
// numeric comparison.
QList<std::shared_ptr<AFFileNode>> videoFilesFromDirectory(const QList<std::shared_ptr<AFFileNode>> &files);
// The position of the video with that file ID in the list; -1 when it is not there.
qsizetype indexOfVideo(const QList<std::shared_ptr<AFFileNode>> &videos, const QString &fileID);

// Next on request: the video after `playing`, the first after the last, itself when alone; none
// when `playing` is not among the videos.
std::shared_ptr<AFFileNode> nextVideoOnRequest(const QList<std::shared_ptr<AFFileNode>> &videos, const QString &playingID);
// Next at the end of a video: the one after it, wrapping around, but a run ends (none) when that
// would be the video the run began with, one pass around the folder. Fewer than two videos, or
// `playing` not among them: none.
std::shared_ptr<AFFileNode> autoNextVideo(const QList<std::shared_ptr<AFFileNode>> &videos, const QString &playingID,
                                          const QString &firstPlayedID);

} // namespace AFVideoPlayerRules
