/*
 * Lets a test drive an audio player view with no engine behind it and read the outcome as plain
 * strings. PlayerViewTest builds the view, gives it a delegate that turns each callback into one
 * line of text, and puts the cover's rotation on a clock the test sets by hand. The finders reach
 * inner widgets by object name, so those names are part of what the tests depend on.
 */
#pragma once

// What the audio player window's widget tests share: a view delegate that writes down what it
// hears, the bundle pointed at the source tree's resources, and small finders.
#include "media/windows/AFAudioPlayerView.h"
#include "media/windows/AFCoverImageView.h"
#include "platform/test_seams.h"

#include <QLabel>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace tests {

// "playPause", "next", "previous", "mode", "playlist", "seek 0.250", "volume 0.40", "rate 2.00",
// "select <name>".
class RecordingPlayerViewDelegate : public AFAudioPlayerViewDelegate {
public:
    void audioPlayerViewDidClickPlayPause(AFAudioPlayerView *) override { events << QStringLiteral("playPause"); }
    void audioPlayerViewDidClickNext(AFAudioPlayerView *) override { events << QStringLiteral("next"); }
    void audioPlayerViewDidClickPrevious(AFAudioPlayerView *) override { events << QStringLiteral("previous"); }
    void audioPlayerViewDidClickPlayMode(AFAudioPlayerView *) override { events << QStringLiteral("mode"); }
    void audioPlayerViewDidClickPlaylist(AFAudioPlayerView *) override { events << QStringLiteral("playlist"); }
    void audioPlayerViewDidSeekToProgress(AFAudioPlayerView *, double fraction) override
    {
        // Fixed decimals make the line comparable as text: a fraction of 0.25 becomes "seek
        // 0.250".
        events << QStringLiteral("seek %1").arg(fraction, 0, 'f', 3);
    }
    void audioPlayerViewDidChangeVolume(AFAudioPlayerView *, float volume) override
    {
        events << QStringLiteral("volume %1").arg(volume, 0, 'f', 2);
    }
    void audioPlayerViewDidChangePlaybackRate(AFAudioPlayerView *, float rate) override
    {
        events << QStringLiteral("rate %1").arg(rate, 0, 'f', 2);
    }
    void audioPlayerViewDidSelectMusicFile(AFAudioPlayerView *, const AFFileInfoPtr &file) override
    {
        // A null file is written as "select -" and not dereferenced.
        events << QStringLiteral("select %1").arg(file ? file->name() : QStringLiteral("-"));
    }

    QStringList events;
};

// The control images and symbols come from the source tree's Resources.
class SourceBundle {
public:
    SourceBundle() { platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); }
    ~SourceBundle() { platform::test_seams::setMainBundlePath(QString()); }
};

// Searches the whole subtree by object name and type, and gives null when nothing matches both.
template <typename T = QWidget>
T *child(const QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Reads the image through the button's "imageName" property. The button must exist, since the
// result of the search is dereferenced directly.
inline QString imageOf(const QWidget *parent, const char *button)
{
    return child<QPushButton>(parent, button)->property("imageName").toString();
}

inline AFFileInfoPtr entry(const QString &id, const QString &name)
{
    auto file = std::make_shared<AFFileInfo>();
    file->setFileID(id);
    file->setName(name);
    return file;
}

// A view of 800 × 500 with a recording delegate, its cover turning on the test's clock.
class PlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<AFAudioPlayerView>(QRect(0, 0, 800, 500));
        delegate = std::make_shared<RecordingPlayerViewDelegate>();
        view->setDelegate(delegate);
        cover = child<AFCoverImageView>(view.get(), "coverImageView");
        // The clock reads the member when it is called, so a test turns the cover by assigning to
        // it, without waiting.
        cover->setRotationClock([this] { return now; });
    }

    QString text(const char *label) const { return child<QLabel>(view.get(), label)->text(); }
    QTextEdit *lyrics() const { return child<QTextEdit>(view.get(), "lyricsTextView"); }

    AFAudioInfoPtr track(const QString &fileName, const QString &lyric = QString(), const QString &coverURL = QString())
    {
        auto audio = std::make_shared<AFAudioInfo>();
        audio->setFileName(fileName);
        audio->setLyricText(lyric);
        audio->setCoverImageURL(coverURL);
        return audio;
    }

    // Declared ahead of the view, so the resource path is set before the view is built and is
    // still set while it is destroyed.
    SourceBundle bundle;
    qint64 now = 0;
    std::unique_ptr<AFAudioPlayerView> view;
    std::shared_ptr<RecordingPlayerViewDelegate> delegate;
    // Owned by the view; valid as long as the view is.
    AFCoverImageView *cover = nullptr;
};

} // namespace tests
