/*
 * Drives playback of one audio track at a time, keeping the playlist model, the streaming player
 * and a single delegate in step. Starting a track asks the model for music information and a play
 * address side by side; the address then travels through the main queue to the player, whose
 * events and a progress timer report back to the model and the delegate. Answers are matched
 * against the model's current track, player events against a generation number and seeks against
 * an id, so late ones are dropped. The player is created for the first stream, reused from track
 * to track and released by `stop`.
 */
#include "media/AFAudioPlayerManager.h"

#include "media/AFAudioPlaybackBackend.h"
#include "media/AFAudioPlayerModel.h"
#include "media/AFMediaSharedInstances_p.h"

#include "model/AFLogRedaction.h"
#include "model/AFSharedInstance.h"
#include "platform/dynamic_library.h"

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcAudioEngine, "halvern.media.audio")

constexpr int kProgressIntervalMs = 100;
// Long enough after the start for the player to have a status and perhaps a duration to log.
constexpr int kDiagnosisDelayMs = 500;
// "previous" within this many seconds of the start goes to the previous track; later it restarts.
constexpr double kRestartThreshold = 3.0;
constexpr const char kModuleFileName[] = "libhalvern-media.so";

const QString kNoAddress = QStringLiteral("获取播放地址失败");

// Error codes of a player whose address has expired (the signature of the play address).
bool looksExpired(int code, int underlyingCode)
{
    // The answer only decides whether an extra hint is logged; the failure itself is handled the
    // same way in both cases.
    return code == -12660 || code == -1202 || code == -1102 || underlyingCode == -12660;
}

// The entry is looked up once per process, on the first call. A failed lookup is remembered too:
// `create` stays null and later calls return no player without trying again. The entry hands over
// a raw pointer, which the caller owns from here on.
std::unique_ptr<AFAudioPlaybackBackend> moduleBackend()
{
#ifdef HALVERN_MEDIA_MODULE_PATH
    static const QString buildPath = QStringLiteral(HALVERN_MEDIA_MODULE_PATH);
#else
    static const QString buildPath;
#endif
    static const auto create = reinterpret_cast<AFCreateAudioBackendFunction>(platform::loadModuleEntry(
        kModuleFileName, buildPath, kAFCreateAudioBackendSymbol, QStringLiteral("媒体模块"), lcAudioEngine()));
    return create ? std::unique_ptr<AFAudioPlaybackBackend>(create()) : nullptr;
}

// Guards the factory returned by `backendFactory`; hold it for every read or write of that
// reference.
std::mutex factoryMutex;
AFAudioPlayerManager::BackendFactory &backendFactory()
{
    static AFAudioPlayerManager::BackendFactory factory;
    return factory;
}

std::unique_ptr<AFAudioPlaybackBackend> makeBackend()
{
    // The factory is copied under the lock and called after it is released, so a factory that
    // itself calls `setBackendFactory` does not deadlock, and a slow one does not block other
    // callers.
    AFAudioPlayerManager::BackendFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = backendFactory();
    }
    return factory ? factory() : moduleBackend();
}

// Rejects an unknown, infinite or NaN time. Zero and negative values pass, so callers that divide
// by a duration test for that themselves.
bool isValidTime(const std::optional<double> &seconds)
{
    return seconds && std::isfinite(*seconds);
}

} // namespace

AFSharedInstance<AFAudioPlayerManager> &media_detail::audioPlayerManagerHolder()
{
    static AFSharedInstance<AFAudioPlayerManager> instance;
    return instance;
}

std::shared_ptr<AFAudioPlayerManager> AFAudioPlayerManager::sharedManager()
{
    // The constructor is private, which rules out std::make_shared, so the object is made with
    // `new` here. It has to be held by a shared_ptr: `weak_from_this` is what lets queued work and
    // replies find the engine.
    return media_detail::audioPlayerManagerHolder().get([] { return std::shared_ptr<AFAudioPlayerManager>(new AFAudioPlayerManager); });
}

// Affects the next player to be made; one that already exists is kept until `stop`. An empty
// factory brings back the media module.
void AFAudioPlayerManager::setBackendFactory(BackendFactory factory)
{
    std::lock_guard lock(factoryMutex);
    backendFactory() = std::move(factory);
}

AFAudioPlayerManager::AFAudioPlayerManager()
    : m_model(std::make_unique<AFAudioPlayerModel>()), m_context(std::make_unique<QObject>())
{
}

AFAudioPlayerManager::~AFAudioPlayerManager()
{
    // Members are then destroyed in reverse order of declaration: `m_context` goes before the
    // player and the model, taking with it the timers and queued calls whose handlers hold a bare
    // `this`.
    cleanupPlayerItem();
    stopProgressTimer();
}

void AFAudioPlayerManager::setDelegate(const std::weak_ptr<AFAudioPlayerManagerDelegate> &delegate)
{
    m_delegate = delegate;
}

std::shared_ptr<AFAudioPlayerManagerDelegate> AFAudioPlayerManager::delegate() const
{
    return m_delegate.lock();
}

void AFAudioPlayerManager::tellDelegate(const std::function<void(AFAudioPlayerManagerDelegate &)> &call)
{
    // The locked pointer keeps the delegate alive for the whole call, even if the callback drops
    // its last other owner. The call is synchronous, so a callback may re-enter the engine;
    // methods here put their own state in order first.
    if (const auto delegate = m_delegate.lock())
        call(*delegate);
}

void AFAudioPlayerManager::later(std::function<void(AFAudioPlayerManager &)> work)
{
    // Two guards are at work: destroying `m_context` discards calls still queued, and the weak
    // pointer, once locked, keeps the engine alive while `work` runs.
    std::weak_ptr<AFAudioPlayerManager> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_context.get(),
        [weak, work = std::move(work)] {
            if (const auto self = weak.lock())
                work(*self);
        },
        Qt::QueuedConnection);
}

void AFAudioPlayerManager::changePlayState(qint64 state)
{
    // The model is updated first, so a delegate that reads it from the callback sees the new
    // state.
    m_model->setPlayState(state);
    tellDelegate([this, state](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangePlayState(this, state); });
}

// ---- playlist ---------------------------------------------------------------------------------

void AFAudioPlayerManager::setPlaylist(const QList<AFAudioInfoPtr> &audios)
{
    // Only the model's list is replaced. The player is not touched, so what is sounding goes on,
    // unlike in `clearPlaylist`.
    m_model->clearPlaylist();
    m_model->addAudios(audios);
}

void AFAudioPlayerManager::clearPlaylist()
{
    // Stopping first means that the delegate hears of the stopped state while the old list is
    // still in the model.
    stop();
    m_model->clearPlaylist();
}

void AFAudioPlayerManager::addAudioToPlaylist(const AFAudioInfoPtr &audio)
{
    m_model->addAudio(audio);
}

void AFAudioPlayerManager::removeAudioAtIndex(qint64 index)
{
    // Changes the list only; the player keeps its source even if the removed track is the one
    // sounding.
    m_model->removeAudioAtIndex(index);
}

// ---- starting a track -------------------------------------------------------------------------

void AFAudioPlayerManager::playAudioAtIndex(qint64 index)
{
    if (const AFAudioInfoPtr audio = m_model->audioAtIndex(index))
        loadAndPlayAudio(audio, StartVariant::General);
}

void AFAudioPlayerManager::playListenAudioAtIndex(qint64 index)
{
    if (const AFAudioInfoPtr audio = m_model->audioAtIndex(index)) {
        qCInfo(lcAudioEngine).noquote() << QStringLiteral("🎵 [我听模块] 开始播放音频: %1").arg(audio->fileName());
        loadAndPlayAudio(audio, StartVariant::Listen);
    }
}

// Does not select the track: `audio` must already be the model's current one, or the queued
// answers below find a different current track and drop themselves. Both start variants share this
// path and differ in the address request, the logging and the domain of an address error.
void AFAudioPlayerManager::loadAndPlayAudio(const AFAudioInfoPtr &audio, StartVariant variant)
{
    const bool listen = variant == StartVariant::Listen;
    // What the player plays goes on sounding (and being reported) until the new source replaces it.
    cleanupPlayerItem();
    // Observation has ended by now, so an end or failure event of the old source can no longer
    // advance the playlist or fail the new track.
    changePlayState(AFAudioPlayStateLoading);
    tellDelegate([this, audio](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangeCurrentAudio(this, audio); });

    std::weak_ptr<AFAudioPlayerManager> weak = weak_from_this();
    m_model->loadMusicInfoForAudio(audio, [weak, audio, listen](bool success, const std::optional<QString> &message) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Missing music information does not hold up playback; the address request runs
        // independently of this one.
        if (!success) {
            if (listen && message)
                qCWarning(lcAudioEngine).noquote() << QStringLiteral("⚠️ [我听模块] 获取音乐信息失败: %1").arg(*message);
            return;
        }
        // The comparison with the current track is made when the queued work runs, not when the
        // reply arrives, so a track change between the two is noticed as well.
        self->later([audio](AFAudioPlayerManager &engine) {
            if (engine.m_model->currentAudio() != audio)
                return; // another track was started meanwhile
            engine.tellDelegate(
                [&engine, audio](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangeCurrentAudio(&engine, audio); });
        });
    });

    const auto onAddress = [weak, audio, listen](bool success, const std::optional<QString> &message) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!success && !message)
            return; // this track's request is in flight: its answer sets the stream up
        self->later([audio, listen, success, message](AFAudioPlayerManager &engine) {
            if (engine.m_model->currentAudio() != audio)
                return; // a late answer for a track left behind
            // The address is read from the track, not from the reply. Success with an empty
            // address falls through to the failure below.
            if (success && !audio->playURL().isEmpty()) {
                if (listen)
                    qCInfo(lcAudioEngine).noquote()
                        << QStringLiteral("✅ [我听模块] 准备播放URL: %1").arg(AFRedactedLogText(audio->playURL()));
                engine.setupPlayerWithURL(audio->playURL());
                return;
            }
            // A failure without a message has returned above, so the default text is used only for
            // a success that brought neither an address nor a message.
            const QString text = message.value_or(kNoAddress);
            if (listen)
                qCWarning(lcAudioEngine).noquote() << QStringLiteral("❌ [我听模块] 获取播放URL失败: %1").arg(text);
            engine.failToStart(listen ? AFAudioPlayerListenErrorDomain : AFAudioPlayerErrorDomain, text);
        });
    };
    if (listen)
        m_model->loadListenPlayURLForAudio(audio, onAddress);
    else
        m_model->loadPlayURLForAudio(audio, onAddress);
}

void AFAudioPlayerManager::failToStart(const QString &domain, const QString &message)
{
    failPlayback(platform::Error(domain, AFAudioPlayerErrorNoPlayAddress, message));
}

void AFAudioPlayerManager::failPlayback(const platform::Error &error)
{
    // A track that cannot be played is not playing: nothing goes on sounding under its name, the
    // position is no longer reported, and the state says so before the error is told.
    if (m_player)
        m_player->pause();
    stopProgressTimer();
    changePlayState(AFAudioPlayStateFailed);
    tellDelegate([this, &error](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidFailWithError(this, error); });
}

void AFAudioPlayerManager::setupPlayerWithURL(const QString &address)
{
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it. Errors
    // raised in this method carry the general domain, for listen tracks too.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only a network stream: a "file:" address from a reply would read the local disk.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 无效的播放地址: %1").arg(AFRedactedLogText(address));
        failToStart(AFAudioPlayerErrorDomain, QStringLiteral("无效的播放地址"));
        return;
    }
    // A player left from an earlier track is reused; only its source changes.
    if (!m_player) {
        m_player = makeBackend();
        if (!m_player) {
            failToStart(AFAudioPlayerErrorDomain, QStringLiteral("无法加载媒体模块"));
            return;
        }
    }
    m_player->setSource(url);
    // The model holds the wanted volume, including one set while no player existed, so it is
    // applied to each new source.
    m_player->setVolume(m_model->volume());
    qCInfo(lcAudioEngine).noquote()
        << QString::asprintf("[音频播放] 准备播放 - 音量: %.2f, URL: ", m_player->volume()) + AFRedactedLogText(address);
    qCInfo(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 输出设备: 默认设备");
    observeCurrentItem();
    m_player->play();
    const float rate = m_model->playbackRate();
    // A stored rate of zero or less would leave the track silent or undefined, so normal speed is
    // used instead: 1.5 stays 1.5, 0 becomes 1.0.
    m_player->setPlaybackRate(rate > 0 ? rate : 1.0f);
    // The check looks at whatever player exists when it fires: after a quick `stop` it logs
    // nothing, and after a quick track change it describes the newer track. With `m_context` as
    // receiver it cannot outlive the engine.
    QTimer::singleShot(kDiagnosisDelayMs, m_context.get(), [this] { logPlaybackDiagnosis(); });
    // State and timer are set before the delegate is told. If the callback calls `pause`, that has
    // the last word; telling the delegate first would let the lines here undo it.
    m_model->setPlayState(AFAudioPlayStatePlaying);
    startProgressTimer();
    tellDelegate([this](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangePlayState(this, AFAudioPlayStatePlaying); });
}

void AFAudioPlayerManager::logPlaybackDiagnosis()
{
    if (!m_player)
        return;
    const auto duration = m_player->duration();
    qCInfo(lcAudioEngine).noquote() << QString::asprintf("[音频播放] 播放状态检查 - rate: %.2f, volume: %.2f, status: %ld",
                                                         m_player->rate(), m_player->volume(),
                                                         static_cast<long>(m_player->status()));
    qCInfo(lcAudioEngine).noquote() << QString::asprintf("[音频播放] PlayerItem状态: %ld, 时长: %.2f秒",
                                                         static_cast<long>(m_player->status()),
                                                         isValidTime(duration) ? *duration : 0.0);
    qCInfo(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 是否静音: %1, 输出设备: 默认")
                                           .arg(m_player->volume() <= 0 ? QStringLiteral("是") : QStringLiteral("否"));
    if (const auto error = m_player->error())
        qCWarning(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 播放错误: %1").arg(error->localizedDescription);
}

// ---- observing the current source -------------------------------------------------------------

void AFAudioPlayerManager::observeCurrentItem()
{
    m_observingItem = true;
    // Each source gets its own number, captured by its handlers. If track A was observed as 1 and
    // track B is now 2, a late event from A's handlers compares 1 with 2 and is ignored, although
    // `m_observingItem` is true again. The player test covers the time after `stop`.
    const quint64 generation = ++m_itemGeneration;
    const auto current = [this, generation] { return m_observingItem && m_itemGeneration == generation && m_player; };
    AFAudioPlaybackBackend::Events events;
    events.statusChanged = [this, current](AFAudioPlaybackBackend::Status status) {
        if (!current())
            return;
        if (status == AFAudioPlaybackBackend::Status::Failed) {
            const platform::Error error = m_player->error().value_or(
                platform::Error(AFAudioPlayerErrorDomain, AFAudioPlayerErrorNoPlayAddress, QStringLiteral("播放失败")));
            // An error without this entry yields 0, which matches none of the codes that suggest
            // an expired address.
            const int underlying = error.userInfo.value(QStringLiteral("underlyingCode")).toInt();
            qCWarning(lcAudioEngine).noquote()
                << QStringLiteral("[音频播放] 播放失败 - 错误代码: %1, 错误描述: %2").arg(error.code).arg(error.localizedDescription);
            qCWarning(lcAudioEngine).noquote()
                << QStringLiteral("[音频播放] 错误详情 - 主错误码: %1, 底层错误码: %2").arg(error.code).arg(underlying);
            qCWarning(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 错误描述: %1").arg(error.localizedDescription);
            if (looksExpired(error.code, underlying))
                qCWarning(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 播放URL可能已过期，请重新获取播放地址");
            failPlayback(error);
        } else if (status == AFAudioPlaybackBackend::Status::ReadyToPlay) {
            // The length measured by the player is stored in the track once it is known; an
            // unknown or infinite one leaves the earlier value in place.
            const auto duration = m_player->duration();
            if (const AFAudioInfoPtr audio = m_model->currentAudio(); audio && isValidTime(duration))
                audio->setDuration(*duration);
        }
    };
    events.bufferedRangesChanged = [this, current] {
        if (!current())
            return;
        const auto ranges = m_player->loadedTimeRanges();
        const auto duration = m_player->duration();
        // The duration is tested after narrowing to float because that is the divisor used below;
        // a tiny positive double can become 0 as a float.
        if (ranges.isEmpty() || !isValidTime(duration) || static_cast<float>(*duration) <= 0)
            return;
        // Progress is the end of the first loaded range over the duration; later ranges are not
        // counted. A first range of (30, 60) in a 240-second track gives 90 / 240 = 0.375.
        const float fraction = static_cast<float>(ranges.first().first + ranges.first().second) / static_cast<float>(*duration);
        tellDelegate([this, fraction](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidUpdateBufferProgress(this, fraction); });
    };
    events.playedToEnd = [this, current] {
        if (!current())
            return;
        // Copied before the delegate is told, so the reported track stays the finished one even if
        // the callback changes the current track.
        const AFAudioInfoPtr finished = m_model->currentAudio();
        tellDelegate([this, &finished](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidFinishPlayingAudio(this, finished); });
        // Moving on may release the player, which is inside this event: after it returns.
        later([](AFAudioPlayerManager &engine) { engine.next(); });
    };
    events.failedToPlayToEnd = [this, current](const platform::Error &error) {
        if (!current())
            return;
        failPlayback(error);
    };
    m_player->setEvents(std::move(events));
}

void AFAudioPlayerManager::cleanupPlayerItem()
{
    if (!m_observingItem)
        return;
    // The back end may be inside one of these events right now; they stay installed and are
    // ignored from here on (see observeCurrentItem).
    m_observingItem = false;
}

// ---- progress ---------------------------------------------------------------------------------

void AFAudioPlayerManager::startProgressTimer()
{
    // Any running timer is dropped first, so repeated calls to `play` never leave two timers
    // reporting.
    stopProgressTimer();
    m_progressTimer = new QTimer(m_context.get());
    m_progressTimer->setInterval(kProgressIntervalMs);
    QObject::connect(m_progressTimer, &QTimer::timeout, m_context.get(), [this] { updateProgress(); });
    m_progressTimer->start();
}

void AFAudioPlayerManager::stopProgressTimer()
{
    if (!m_progressTimer)
        return;
    m_progressTimer->stop();
    // Deletion is deferred because this can run inside the timer's own timeout, when a delegate
    // reacts to a progress report by pausing or stopping.
    m_progressTimer->deleteLater();
    m_progressTimer = nullptr;
}

void AFAudioPlayerManager::updateProgress()
{
    // Nothing is reported during a seek, as the player may still give the old position and make
    // the display jump back.
    if (!m_player || !m_player->hasSource() || m_seekInProgress)
        return;
    const auto position = m_player->currentTime();
    const auto duration = m_player->duration();
    if (!isValidTime(position) || !isValidTime(duration) || *duration <= 0)
        return;
    // `previous` compares this stored time with its restart threshold, so it must follow the
    // player.
    m_model->setCurrentTime(*position);
    tellDelegate([this, &position, &duration](AFAudioPlayerManagerDelegate &d) {
        d.audioPlayerManagerDidUpdateProgress(this, *position, *duration);
    });
}

// ---- transport --------------------------------------------------------------------------------

void AFAudioPlayerManager::play()
{
    // After a failure the player holds nothing worth resuming (a broken stream, or the track
    // before the one that failed): the current track is started again.
    const bool failed = m_model->playState() == AFAudioPlayStateFailed;
    // Three cases: a healthy player with a current track resumes where it was; a current track
    // without a usable player, as after `stop` or a failure, is loaded from scratch; with no
    // current track the playlist starts at index 0. An empty playlist does nothing.
    if (m_player && m_model->currentAudio() && !failed) {
        m_player->play();
        m_model->setPlayState(AFAudioPlayStatePlaying);
        startProgressTimer();
        tellDelegate([this](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangePlayState(this, AFAudioPlayStatePlaying); });
    } else if (const AFAudioInfoPtr audio = m_model->currentAudio()) {
        loadAndPlayAudio(audio, StartVariant::General);
    } else if (!m_model->playlist().isEmpty()) {
        playAudioAtIndex(0);
    }
}

void AFAudioPlayerManager::pause()
{
    if (!m_player)
        return;
    // The player and its source are kept, which is what lets `play` resume from the same position.
    m_player->pause();
    m_model->setPlayState(AFAudioPlayStatePaused);
    stopProgressTimer();
    tellDelegate([this](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangePlayState(this, AFAudioPlayStatePaused); });
}

void AFAudioPlayerManager::stop()
{
    if (m_player)
        m_player->pause();
    // Must come before the release: the old player lives on until the queued call runs, and its
    // events have to be ignored by then.
    cleanupPlayerItem();
    if (m_player) {
        // Released after the current call: stop may come from inside one of the player's events.
        std::shared_ptr<AFAudioPlaybackBackend> released(m_player.release());
        QMetaObject::invokeMethod(m_context.get(), [released] { Q_UNUSED(released); }, Qt::QueuedConnection);
    }
    // The seek's completion may never arrive from a released player. Clearing the flag allows
    // seeks on the next one, and makes a late completion or the pending time limit a no-op.
    m_seekInProgress = false;
    m_model->setPlayState(AFAudioPlayStateStopped);
    m_model->setCurrentTime(0);
    stopProgressTimer();
    tellDelegate([this](AFAudioPlayerManagerDelegate &d) { d.audioPlayerManagerDidChangePlayState(this, AFAudioPlayStateStopped); });
}

// Serves both the user's command and the end of a track. With no next track, list loop starts
// again at index 0 if the list has entries; otherwise playback stops and the player is released.
void AFAudioPlayerManager::next()
{
    if (const AFAudioInfoPtr audio = m_model->nextAudio())
        loadAndPlayAudio(audio, StartVariant::General);
    else if (m_model->playMode() == AFAudioPlayModeListLoop && !m_model->playlist().isEmpty())
        playAudioAtIndex(0);
    else
        stop();
}

void AFAudioPlayerManager::previous()
{
    // At 3.0 seconds or less the previous track is chosen; at 3.1 the current one restarts. The
    // restart is only a seek and reloads nothing. Without a previous track the call has no effect.
    if (m_model->currentTime() > kRestartThreshold && m_model->currentAudio()) {
        seekToTime(0);
        return;
    }
    if (const AFAudioInfoPtr audio = m_model->previousAudio())
        loadAndPlayAudio(audio, StartVariant::General);
}

void AFAudioPlayerManager::seekToTime(double seconds)
{
    // A seek requested while another is running is dropped, not queued.
    if (!m_player || !m_player->hasSource() || m_seekInProgress)
        return;
    // Flag and id are set before the player is asked, so that a completion arriving from within
    // `seek` is already recognised by `finishSeek`.
    m_seekInProgress = true;
    const quint64 seekID = ++m_seekID;
    std::weak_ptr<AFAudioPlayerManager> weak = weak_from_this();
    // A completion that never comes must not freeze progress for ever.
    QTimer::singleShot(AFAudioSeekCompletionBoundMs, m_context.get(), [this, seekID] {
        // The id keeps an old limit from ending a newer seek: if seek 5 completes at once and seek
        // 6 follows, the timer of 5 finds id 6 and leaves it alone.
        if (m_seekInProgress && m_seekID == seekID) {
            qCWarning(lcAudioEngine).noquote() << QStringLiteral("[音频播放] 跳转未在限时内完成");
            m_seekInProgress = false;
        }
    });
    m_player->seek(seconds, [weak, seekID, seconds](bool finished) {
        if (const auto self = weak.lock())
            self->finishSeek(seekID, seconds, finished);
    });
}

void AFAudioPlayerManager::finishSeek(quint64 seekID, double seconds, bool finished)
{
    // Drops a completion that comes after the time limit or `stop`, or that belongs to an earlier
    // seek.
    if (!m_seekInProgress || seekID != m_seekID)
        return;
    m_seekInProgress = false;
    // An unfinished seek leaves the stored position alone. The delegate is not told here; it
    // learns the position from the next progress tick, if the timer is running.
    if (finished)
        m_model->setCurrentTime(seconds);
}

void AFAudioPlayerManager::setVolume(float volume)
{
    // Without a player the value is only remembered, and `setupPlayerWithURL` applies it to the
    // next stream. The playback rate below works in the same way.
    if (m_player)
        m_player->setVolume(volume);
    m_model->setVolume(volume);
}

void AFAudioPlayerManager::setPlaybackRate(float rate)
{
    if (m_player)
        m_player->setPlaybackRate(rate);
    m_model->setPlaybackRate(rate);
}

void AFAudioPlayerManager::setPlayMode(qint64 mode)
{
    m_model->setPlayMode(mode);
}

bool AFAudioPlayerManager::isPlaying() const
{
    // Asks the player, not the stored play state, so this stays true while a new track is loading
    // and the old source still sounds.
    return m_player && m_player->rate() > 0 && !m_player->error();
}
