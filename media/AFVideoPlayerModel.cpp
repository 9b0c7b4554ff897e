/*
 * Carries one video at a time from an address to a playing picture: loadVideoWithURL opens the
 * address on the shared relay, gives the relay's own address to the back end, and turns the back
 * end's events into state changes and delegate messages. m_state decides what an event or a
 * control call may do; in Loading, a stream starts by itself once it can. m_generation ties events
 * to the stream they were set for. Failures of a stream pass through streamFailed, which reloads,
 * asks for a new address or gives up. One back end, made at the first stream, serves the later
 * ones.
 */
#include "media/AFVideoPlayerModel.h"

#include "media/AFMediaWarmUp.h"
#include "media/AFVideoPlaybackBackend.h"
#include "media/AFVideoStreamRelay.h"

#include "app/AFDataCenter.h"
#include "model/AFFileNode.h"
#include "model/AFLogRedaction.h"
#include "model/AFLoginCookie.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "platform/dynamic_library.h"
#include "platform/user_defaults.h"

#include <QImage>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <limits>
#include <mutex>

Q_LOGGING_CATEGORY(lcVideoEngine, "halvern.media.video")

namespace {

constexpr int kVideoProgressIntervalMs = 100;
constexpr int kRetryDelayMs = 500;
constexpr const char kVideoModuleFileName[] = "libhalvern-media.so";
const QString kDefinitionPreference = QStringLiteral("VideoDefinitionNo");

std::mutex videoFactoryMutex;
AFVideoPlayerModel::BackendFactory &videoBackendFactory()
{
    static AFVideoPlayerModel::BackendFactory factory;
    return factory;
}

std::unique_ptr<AFVideoPlaybackBackend> moduleVideoBackend()
{
#ifdef HALVERN_MEDIA_MODULE_PATH
    static const QString buildPath = QStringLiteral(HALVERN_MEDIA_MODULE_PATH);
#else
    static const QString buildPath;
#endif
    // Looked up once per process: the static keeps the entry point, or null, and each later call
    // reuses it. A null entry becomes a null back end, which loadVideoWithURL reports as -14.
    static const auto create = reinterpret_cast<AFCreateVideoBackendFunction>(platform::loadModuleEntry(
        kVideoModuleFileName, buildPath, kAFCreateVideoBackendSymbol, QStringLiteral("媒体模块"), lcVideoEngine()));
    return create ? std::unique_ptr<AFVideoPlaybackBackend>(create()) : nullptr;
}

bool isHttpAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

void AFVideoPlayerModel::setBackendFactory(BackendFactory factory)
{
    std::lock_guard lock(videoFactoryMutex);
    videoBackendFactory() = std::move(factory);
}

// Plain new, because make_shared cannot reach the private constructor. The model has to live in a
// shared_ptr: later() and seekToTime() take weak_from_this(), which is empty for an object owned
// any other way, and the delayed work would then be dropped.
std::shared_ptr<AFVideoPlayerModel> AFVideoPlayerModel::create()
{
    return std::shared_ptr<AFVideoPlayerModel>(new AFVideoPlayerModel);
}

AFVideoPlayerModel::AFVideoPlayerModel()
    : m_context(std::make_unique<QObject>()), m_relay(AFVideoStreamRelay::sharedRelay()),
      m_duration(std::numeric_limits<double>::quiet_NaN()), m_currentTime(std::numeric_limits<double>::quiet_NaN())
{
    startWarmUp();
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 播放器配置完成");
}

AFVideoPlayerModel::~AFVideoPlayerModel()
{
    cleanup();
}

void AFVideoPlayerModel::startWarmUp()
{
    InitializeAVFoundation();
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 媒体服务配置完成");
}

void AFVideoPlayerModel::tellDelegate(const std::function<void(AFVideoPlayerModelDelegate &)> &call)
{
    if (const auto delegate = m_delegate.lock())
        call(*delegate);
}

// Runs work on the model after the delay, unless the model is gone by then. m_context as receiver
// drops the timer's call when the model is destroyed, and the locked pointer keeps the model alive
// until work returns, even if a delegate lets go of the last other reference meanwhile.
void AFVideoPlayerModel::later(int delayMs, std::function<void(AFVideoPlayerModel &)> work)
{
    std::weak_ptr<AFVideoPlayerModel> weak = weak_from_this();
    QTimer::singleShot(delayMs, m_context.get(), [weak, work = std::move(work)] {
        if (const auto self = weak.lock())
            work(*self);
    });
}

// The player is made with the first stream: loading the media module is the warm-up's work, not
// the window's.
void AFVideoPlayerModel::ensureBackend()
{
    if (m_backend)
        return;
    BackendFactory factory;
    {
        std::lock_guard lock(videoFactoryMutex);
        factory = videoBackendFactory();
    }
    m_backend = factory ? factory() : moduleVideoBackend();
    if (!m_backend)
        return;
    // Volume and mute may have been set before there was a player, so the kept values are applied
    // here. The speed is not among them: it is given each time playback starts.
    m_backend->setVolume(m_volume);
    m_backend->setMuted(m_muted);
    m_backend->setFrameHandler([this](const QImage &frame) {
        tellDelegate([&](AFVideoPlayerModelDelegate &d) { d.videoPlayerModelDidOutputFrame(this, frame); });
    });
}

// ---- play data ----

void AFVideoPlayerModel::loadVideoWithFileNode(const std::shared_ptr<AFFileNode> &node)
{
    if (!node)
        return;
    m_fileID = node->fileID();
    m_fileName = node->fileName();
    m_pickCode = node->pickCode();
    m_sha1 = node->sha1();
    // The share travels with the video: a fresh play address for a shared video is the share's.
    m_shareID = node->shareID();
    m_reloads = 0;
    m_refetches = 0;
    // The video before stops now, not when the new one opens: its address may never come.
    if (m_backend)
        m_backend->pause();
    setState(Loading);
    fetchVideoURLForFileNode(node);
}

// ---- opening a stream ----

void AFVideoPlayerModel::closeStream()
{
    // Event handlers hold the number they were made with, so from here on they find it changed and
    // do nothing: a handler made at 4 is ignored once this makes it 5. The cleared token below
    // lets the function run twice without closing the relay entry twice, as when the destructor
    // follows a cleanup().
    ++m_generation;
    if (!m_streamToken.isEmpty())
        m_relay->close(m_streamToken);
    m_streamToken.clear();
    m_itemOpen = false;
}

void AFVideoPlayerModel::loadVideoWithURL(const QUrl &url)
{
    if (url.isEmpty()) {
        handleError(platform::Error(AFVideoPlayerErrorDomain, -6, QStringLiteral("无效的URL")));
        return;
    }
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎬 [视频播放器] loadVideoWithURL: %1").arg(AFRedactedLogText(url.toString()));
    closeStream();
    if (!isHttpAddress(url)) {
        handleError(platform::Error(AFVideoPlayerErrorDomain, -13, QStringLiteral("无效的视频URL")));
        return;
    }

    // An address whose text has token= in it goes out without a cookie. Otherwise the login cookie
    // is sent if the current user has one; if not, the relay gets the null string.
    QString cookie;
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (url.toString().contains(QLatin1String("token="))) {
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎬 [视频播放器] 共享视频使用token认证，不添加Cookie");
    } else if (user && !user->cookie().isNull()) {
        cookie = AFLoginCookieHeader(user, AFCookieHeaderForm::LoginCookiePairs);
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎬 [视频播放器] 添加了HTTP头部和Cookie");
    }
    // The stream's bytes wait until the player has taken the new source: the media back end can
    // lock up when its decoder finds the first stream while the player is still flushing into the
    // new source, and a relay on this machine answers quickly enough for that to happen.
    const auto stream = m_relay->open(url, AFCryptoUtility::getUserAgent(), cookie, AFVideoStreamRelay::Admission::Held);
    ensureBackend();
    // Either half can fail alone. A relay entry without a player is closed here, since its token
    // has not reached m_streamToken and closeStream could not find it later.
    if (!stream || !m_backend) {
        if (stream)
            m_relay->close(stream->token);
        handleError(platform::Error(AFVideoPlayerErrorDomain, -14, QStringLiteral("视频无法播放")));
        return;
    }
    m_streamToken = stream->token;
    m_playerAddress = stream->address;
    m_openedURL = url;

    const quint64 generation = m_generation;
    AFAudioPlaybackBackend::Events events;
    auto current = [this, generation] { return generation == m_generation; };
    events.statusChanged = [this, current](AFAudioPlaybackBackend::Status status) {
        if (current())
            backendStatusChanged(int(status));
    };
    events.bufferedRangesChanged = [this, current] {
        if (current())
            updateBufferProgress();
    };
    events.playedToEnd = [this, current] {
        if (current())
            playerItemDidReachEnd();
    };
    events.failedToPlayToEnd = [this, current](const platform::Error &error) {
        if (current())
            streamFailed(error);
    };
    // Pairs with likelyToKeepUp: running dry moves Playing to Loading, and only Loading is started
    // again there. A video the user paused is in neither state, so a refilled buffer does not set
    // it going.
    events.bufferEmpty = [this, current] {
        if (current() && m_state == Playing)
            setState(Loading);
    };
    events.likelyToKeepUp = [this, current] {
        if (current() && m_state == Loading) {
            setState(Playing);
            m_backend->setPlaybackRate(1.0f);
            m_backend->play();
        }
    };
    // Handlers go in before the source, so that no event of the new stream is missed or lands in
    // the handlers of the one before.
    m_backend->setEvents(std::move(events));
    m_backend->setSource(stream->address);
    m_relay->release(stream->token);
    m_itemOpen = true;
    setState(Loading);
}

// Takes an int because the header only forward-declares the back end and cannot name its nested
// Status. A ready stream starts by itself only from Loading; after a stop() during loading the
// state is Paused, and the stream waits for play().
void AFVideoPlayerModel::backendStatusChanged(int status)
{
    switch (AFAudioPlaybackBackend::Status(status)) {
    case AFAudioPlaybackBackend::Status::ReadyToPlay:
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 播放器状态变化: %1").arg(1);
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 视频准备就绪");
        m_duration = m_backend->duration().value_or(0.0);
        if (m_state == Loading) {
            setState(Playing);
            m_backend->setPlaybackRate(1.0f);
            m_backend->play();
            qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 自动开始播放");
        } else {
            setState(Paused);
        }
        startProgressTimer();
        break;
    case AFAudioPlaybackBackend::Status::Failed:
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 播放器状态变化: %1").arg(2);
        streamFailed(m_backend->error().value_or(platform::Error(AFVideoPlayerErrorDomain, -14)));
        break;
    case AFAudioPlaybackBackend::Status::Unknown:
        break;
    }
}

// What a failed stream means, told by what its upstream last answered: the player's own error
// text is the media framework's English and never reaches the window.
platform::Error AFVideoPlayerModel::failureFor(const platform::Error &playerError) const
{
    const AFVideoStreamRelay::Outcome outcome = m_relay->lastOutcome(m_streamToken);
    const QVariantMap info{{QStringLiteral("playerErrorDomain"), playerError.domain},
                           {QStringLiteral("playerErrorCode"), playerError.code},
                           {QStringLiteral("upstreamStatus"), outcome.status}};
    // These three come before the general test for 400 and above, because streamFailed asks for a
    // new address only on -1008. So 404 gives -1008, 500 a bad server response, 200 with a dropped
    // transfer a lost connection, and 0 with an error text no connection to the host.
    if (outcome.status == 403 || outcome.status == 404 || outcome.status == 410)
        return platform::Error(platform::kURLErrorDomain, -1008, QStringLiteral("视频资源不可用"), info);
    if (outcome.transportDropped)
        return platform::Error(platform::kURLErrorDomain, platform::URLErrorNetworkConnectionLost,
                               QStringLiteral("网络连接中断，视频加载失败"), info);
    if (outcome.status >= 400)
        return platform::Error(platform::kURLErrorDomain, platform::URLErrorBadServerResponse,
                               QStringLiteral("视频服务器返回错误(%1)").arg(outcome.status), info);
    if (outcome.status == 0 && !outcome.error.isEmpty())
        return platform::Error(platform::kURLErrorDomain, platform::URLErrorCannotConnectToHost,
                               QStringLiteral("无法连接到视频服务器"), info);
    return platform::Error(AFVideoPlayerErrorDomain, -14, QStringLiteral("视频无法播放"), info);
}

void AFVideoPlayerModel::streamFailed(const platform::Error &playerError)
{
    // A failure before the player has asked the relay for the stream at all is the previous
    // source's, reported after the new one was set: the address is opened again (within the
    // reload bound) instead of ending with a failure the stream never had.
    if (m_relay->lastOutcome(m_streamToken).requests == 0 && m_reloads < kMaxReloads) {
        ++m_reloads;
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 播放器在请求视频之前报告失败，重新加载");
        later(kRetryDelayMs, [playerError](AFVideoPlayerModel &self) { self.reloadCurrentAddress(self.failureFor(playerError)); });
        return;
    }
    const platform::Error error = failureFor(playerError);
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 播放失败，错误代码: %1, 描述: %2").arg(error.code).arg(error.localizedDescription);
    if (error.is(platform::kURLErrorDomain, platform::URLErrorNetworkConnectionLost)) {
        // The count is shared with the early failures above. From 0, three reloads bring it to 3
        // and the fourth failure in a row is reported; reaching Playing in between starts it again
        // at 0.
        if (m_reloads >= kMaxReloads) {
            handleError(error);
            return;
        }
        ++m_reloads;
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 检测到媒体服务错误(%1)，准备重试").arg(error.code);
        later(kRetryDelayMs, [error](AFVideoPlayerModel &self) { self.reloadCurrentAddress(error); });
        return;
    }
    if (error.is(platform::kURLErrorDomain, -1008)) {
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 资源不可用，需要重新获取播放地址");
        // A new address needs the pick code. From 0, two requests are made and the third such
        // failure in a row is reported.
        if (m_pickCode.isEmpty() || m_refetches >= kMaxRefetches) {
            handleError(error);
            return;
        }
        ++m_refetches;
        refetchPlayData();
        return;
    }
    handleError(error);
}

void AFVideoPlayerModel::reloadCurrentAddress(const platform::Error &error)
{
    // The address opened last: for a shared stream it carries the share's token.
    if (!isHttpAddress(m_openedURL)) {
        handleError(error);
        return;
    }
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 正在重试加载视频");
    loadVideoWithURL(m_openedURL);
}

// Rebuilds a node from the kept fields and goes straight to the fetch. loadVideoWithFileNode would
// set m_refetches back to 0 on each round, so an address that keeps failing would be asked for
// without end.
void AFVideoPlayerModel::refetchPlayData()
{
    auto node = std::make_shared<AFFileNode>();
    node->setPickCode(m_pickCode);
    node->setFileID(m_fileID);
    node->setFileName(m_fileName);
    node->setSha1(m_sha1);
    node->setShareID(m_shareID);
    fetchVideoURLForFileNode(node);
}

// ---- observation ----

void AFVideoPlayerModel::updateBufferProgress()
{
    if (!m_backend)
        return;
    const auto ranges = m_backend->loadedTimeRanges();
    const double length = m_backend->duration().value_or(0.0);
    if (ranges.isEmpty() || !(length > 0))
        return;
    // The first range is a start and a length: 30 and 60 of a 120-second video give 0.75. Later
    // ranges do not count, and the test above keeps a length of 0 or NaN out of the division.
    m_bufferProgress = (ranges.first().first + ranges.first().second) / length;
    tellDelegate([&](AFVideoPlayerModelDelegate &d) { d.videoPlayerModelDidUpdateBufferProgress(this, m_bufferProgress); });
}

void AFVideoPlayerModel::startProgressTimer()
{
    // play() also comes here while the timer from ReadyToPlay is still running, as pause() leaves
    // it on; stopping first keeps it to one timer.
    stopProgressTimer();
    m_progressTimer = new QTimer(m_context.get());
    m_progressTimer->setInterval(kVideoProgressIntervalMs);
    QObject::connect(m_progressTimer, &QTimer::timeout, m_context.get(), [this] { updateProgress(); });
    m_progressTimer->start();
}

void AFVideoPlayerModel::stopProgressTimer()
{
    if (!m_progressTimer)
        return;
    m_progressTimer->stop();
    // Deleted later, not here: a delegate told of progress may call stop(), and then this runs
    // inside the timer's own timeout signal.
    m_progressTimer->deleteLater();
    m_progressTimer = nullptr;
}

bool AFVideoPlayerModel::progressTimerRunning() const
{
    return m_progressTimer != nullptr;
}

void AFVideoPlayerModel::updateProgress()
{
    if (!m_backend || !m_itemOpen || m_backend->status() != AFAudioPlaybackBackend::Status::ReadyToPlay)
        return;
    m_currentTime = m_backend->currentTime().value_or(0.0);
    // A source that became ready before its length was known may learn it while it plays.
    if (!(m_duration > 0))
        m_duration = m_backend->duration().value_or(m_duration);
    tellDelegate([&](AFVideoPlayerModelDelegate &d) { d.videoPlayerModelDidUpdateProgress(this, m_currentTime, m_duration); });
}

void AFVideoPlayerModel::playerItemDidReachEnd()
{
    // The order lets a delegate replay from the finish message: play() accepts Finished, and the
    // timer it starts is not stopped again here.
    setState(Finished);
    stopProgressTimer();
    tellDelegate([&](AFVideoPlayerModelDelegate &d) { d.videoPlayerModelDidFinishPlaying(this); });
}

// ---- control ----

void AFVideoPlayerModel::play()
{
    if (m_state != Paused && m_state != Finished)
        return;
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 开始播放，使用倍速: %1").arg(m_rate, 0, 'f', 2);
    m_backend->setPlaybackRate(m_rate);
    m_backend->play();
    setState(Playing);
    startProgressTimer();
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 播放已开始，AVPlayer.rate: %1").arg(m_backend->rate(), 0, 'f', 2);
}

void AFVideoPlayerModel::pause()
{
    if (m_state != Playing)
        return;
    m_backend->pause();
    setState(Paused);
}

// Goes back to the start but keeps the stream and its relay token open, so the state is Paused,
// not Idle, and play() can start it without a new load.
void AFVideoPlayerModel::stop()
{
    if (m_backend) {
        m_backend->pause();
        m_backend->seek(0.0, {});
    }
    setState(Paused);
    stopProgressTimer();
}

void AFVideoPlayerModel::setVolume(float volume)
{
    m_volume = qBound(0.0f, volume, 1.0f);
    if (m_backend)
        m_backend->setVolume(m_volume);
}

void AFVideoPlayerModel::setMuted(bool muted)
{
    m_muted = muted;
    if (m_backend)
        m_backend->setMuted(muted);
}

void AFVideoPlayerModel::setPlaybackSpeed(float speed)
{
    // Kept in every state, but handed to the back end at once only in Playing; in Paused or
    // Finished the next play() applies it.
    m_rate = speed;
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 设置倍速: %1").arg(speed, 0, 'f', 2);
    if (m_state == Playing && m_backend) {
        m_backend->setPlaybackRate(speed);
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 立即应用倍速: %1").arg(speed, 0, 'f', 2);
    }
}

QList<double> AFVideoPlayerModel::availablePlaybackSpeeds()
{
    return {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
}

void AFVideoPlayerModel::seekToTime(double seconds, std::function<void(bool)> completion)
{
    if (!m_backend) {
        if (completion)
            completion(false);
        return;
    }
    // Read before the seek, since the answer may come after the state has changed. The callback
    // holds the model weakly and calls completion even when the model is gone, so completion must
    // not rely on it.
    const bool wasPlaying = m_state == Playing;
    const float savedRate = m_rate;
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] Seek前 - 播放状态: %1, 倍速: %2, AVPlayer.rate: %3")
                                           .arg(wasPlaying ? QStringLiteral("播放中") : QStringLiteral("暂停"))
                                           .arg(savedRate, 0, 'f', 2)
                                           .arg(m_backend->rate(), 0, 'f', 2);
    std::weak_ptr<AFVideoPlayerModel> weak = weak_from_this();
    m_backend->seek(seconds, [weak, wasPlaying, savedRate, completion = std::move(completion)](bool finished) {
        const auto self = weak.lock();
        if (self && finished && wasPlaying && self->m_backend) {
            self->m_backend->setPlaybackRate(savedRate);
            qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] Seek后恢复倍速: %1, 实际AVPlayer.rate: %2")
                                                   .arg(savedRate, 0, 'f', 2)
                                                   .arg(self->m_backend->rate(), 0, 'f', 2);
        } else if (finished && !wasPlaying && savedRate != 1.0f) {
            qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] 暂停状态，保存倍速设置: %1").arg(savedRate, 0, 'f', 2);
        }
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("[视频播放器] Seek完成 - finished: %1, wasPlaying: %2, savedRate: %3")
                                               .arg(finished ? QStringLiteral("YES") : QStringLiteral("NO"))
                                               .arg(wasPlaying ? QStringLiteral("YES") : QStringLiteral("NO"))
                                               .arg(savedRate, 0, 'f', 2);
        if (completion)
            completion(finished);
    });
}

void AFVideoPlayerModel::seekToProgress(double progress, std::function<void(bool)> completion)
{
    // Before the first ReadyToPlay the length is NaN: nothing is sought and completion is not
    // called. Otherwise 0.25 of 120 seconds seeks to 30.
    if (!std::isfinite(m_duration) || !(m_duration >= 0))
        return;
    seekToTime(m_duration * progress, std::move(completion));
}

void AFVideoPlayerModel::switchToQuality(qint64 quality)
{
    if (quality == m_currentQuality || !m_qualityURLs.contains(quality))
        return;
    // Taken before loadVideoWithURL replaces the source, after which the old position can no
    // longer be read; without an open item it is 0.
    const double time = m_backend && m_itemOpen ? m_backend->currentTime().value_or(0.0) : 0.0;
    const bool wasPlaying = m_state == Playing;
    const float speed = m_rate;
    m_currentQuality = quality;
    m_currentVideoURL = m_qualityURLs.value(quality);
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(QVariant::fromValue<qint64>(quality), kDefinitionPreference);
    defaults.synchronize();
    QString address = m_currentVideoURL;
    if (address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
        address.replace(QLatin1String("http://"), QLatin1String("https://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return;
    loadVideoWithURL(url);
    // A newly opened stream is started at speed 1.0, so position and speed are put back
    // afterwards: a video left at 42 seconds and speed 1.5 is sent to 42, then gets 1.5 and plays.
    // If the seek does not finish, or the video was not playing before, the callback changes
    // neither speed nor state.
    later(kRetryDelayMs, [time, wasPlaying, speed](AFVideoPlayerModel &self) {
        std::weak_ptr<AFVideoPlayerModel> weak = self.weak_from_this();
        self.seekToTime(time, [weak, wasPlaying, speed](bool finished) {
            const auto model = weak.lock();
            if (!model || !finished || !wasPlaying || !model->m_backend)
                return;
            model->m_backend->setPlaybackRate(speed);
            model->m_backend->play();
            model->setState(Playing);
            model->startProgressTimer();
        });
    });
}

// ---- state ----

void AFVideoPlayerModel::handleError(const platform::Error &error)
{
    setState(Failed);
    stopProgressTimer();
    tellDelegate([&](AFVideoPlayerModelDelegate &d) { d.videoPlayerModelDidFailWithError(this, error); });
}

void AFVideoPlayerModel::setState(qint64 state)
{
    // The delegate hears of changes only, and m_state is set before it is told, so a call it makes
    // back into the model sees the new state.
    if (state == m_state)
        return;
    m_state = state;
    if (state == Playing) {
        m_reloads = 0;
        m_refetches = 0;
    }
    tellDelegate([&](AFVideoPlayerModelDelegate &d) { d.videoPlayerModelDidChangeState(this, state); });
}

void AFVideoPlayerModel::cleanup()
{
    // closeStream comes before the back end is touched, so events caused by the pause or the empty
    // source are already out of date. The back end itself is kept, and a later load uses it again.
    stopProgressTimer();
    closeStream();
    if (m_backend) {
        m_backend->setEvents({});
        m_backend->pause();
        m_backend->setSource(QUrl());
    }
}
