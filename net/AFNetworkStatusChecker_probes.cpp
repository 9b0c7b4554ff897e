// The checker's quality probes: latency (a plain GET of the probe host) and bandwidth (1 KiB from
// the probe address), both only to the configured addresses.
#include "net/AFNetworkStatusChecker.h"

#include "platform/dispatch.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

const QString kDefaultLatencyProbeHost = QStringLiteral("223.5.5.5"); // a public DNS resolver
const QString kDefaultBandwidthProbeURL = QStringLiteral("https://httpbin.org");
constexpr int kURLErrorZeroByteResource = -1014;

// Takes the first source that is not blank, in the order options, environment, preferences,
// fallback. Text of spaces counts as unset, and " probe:8080 " is returned as "probe:8080". The
// lookup runs at each call, so a changed preference applies to the next probe, while the options
// stay as given at creation.
QString configured(const QString &fromOptions, const char *environmentVariable, const QString &preferenceKey,
                   const QString &fallback)
{
    if (!fromOptions.trimmed().isEmpty())
        return fromOptions.trimmed();
    const QString fromEnvironment = qEnvironmentVariable(environmentVariable).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromPreferences = platform::UserDefaults::standardUserDefaults().stringForKey(preferenceKey).trimmed();
    return fromPreferences.isEmpty() ? fallback : fromPreferences;
}

double elapsedMilliseconds(const QElapsedTimer &timer)
{
    // Nanoseconds keep the fraction: 2500000 ns gives 2.5 ms.
    return double(timer.nsecsElapsed()) / 1.0e6;
}

// What a probe whose task could not be made reports.
void reportNoTask(const AFNetworkStatusChecker::ProbeCompletion &completion)
{
    // Runs at once on the calling thread, so a caller still gets an answer when there is no task
    // to deliver one.
    if (completion)
        completion(0.0, platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled, QStringLiteral("cancelled")));
}

// Starts `probe` from the network queue while the checker lives and hands its result to the main
// queue.
template <class Probe>
void probeThenMain(const std::shared_ptr<platform::DispatchQueue> &queue, std::weak_ptr<AFNetworkStatusChecker> weakSelf,
                   Probe probe, AFNetworkStatusChecker::ProbeCompletion completion)
{
    // If the checker is gone before this block runs, the completion is dropped uncalled. Once the
    // probe has started, the wrapper below needs only the completion and no longer the checker to
    // reach the main queue.
    queue->async([weakSelf, probe, completion] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        probe(*self, [completion](double value, const platform::OptionalError &error) {
            platform::runOnMain([completion, value, error] {
                if (completion)
                    completion(value, error);
            });
        });
    });
}

} // namespace

QString AFNetworkStatusChecker::latencyProbeHost() const
{
    return configured(m_options.latencyProbeHost, "HALVERN_LATENCY_PROBE_HOST", AFNetworkLatencyProbeHost,
                      kDefaultLatencyProbeHost);
}

QString AFNetworkStatusChecker::bandwidthProbeURL() const
{
    QString base = configured(m_options.bandwidthProbeURL, "HALVERN_BANDWIDTH_PROBE_URL", AFNetworkBandwidthProbeURL,
                              kDefaultBandwidthProbeURL);
    // The caller appends "/bytes/1024", so a slash left at the end would double up in the path.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// A megabit here is 2^20 bits. 1024 bytes in 0.1 s give 8192 / 104857.6 = 0.078125; the same bytes
// in 0 s are counted over one microsecond and give 7812.5 instead of a division by zero.
double AFNetworkStatusChecker::bandwidthMegabitsPerSecond(qint64 bytes, double seconds)
{
    // A reply faster than the clock can tell still counts as one microsecond.
    return double(bytes) * 8.0 / (std::max(seconds, 1.0e-6) * 1024.0 * 1024.0);
}

void AFNetworkStatusChecker::pingHost(const QString &host, ProbeCompletion completion)
{
    // Strict parsing makes a malformed host an invalid URL instead of quietly correcting it. The
    // text may carry a port, as in "host:8080".
    const QUrl url(QStringLiteral("http://") + host.trimmed(), QUrl::StrictMode);
    if (host.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty()) {
        // The error goes through the queue, so for a bad host the completion does not run inside
        // the pingHost call itself.
        m_networkQueue->async([completion, host] {
            if (completion)
                completion(0.0, platform::Error(platform::kURLErrorDomain, platform::URLErrorBadURL,
                                                QStringLiteral("unsupported URL"),
                                                {{platform::kErrorFailingURLStringKey, host}}));
        });
        return;
    }
    platform::URLRequest request(url);
    // A cached answer would time the local cache instead of the network.
    request.cachePolicy = platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    request.httpShouldHandleCookies = false;
    // Shared with the completion, which runs after this function has returned. The measured time
    // therefore includes setting up the connection.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto task = m_probeSession->dataTask(request, [clock, completion](const QByteArray &, const platform::URLResponsePtr &,
                                                                      const platform::OptionalError &error) {
        // The status code is not looked at, so a 404 or 500 still counts as an answer. On failure
        // the value is the time until the failure, so test the error before using the number.
        if (completion)
            completion(elapsedMilliseconds(*clock), error);
    });
    if (!task)
        return reportNoTask(completion);
    task->resume();
}

void AFNetworkStatusChecker::measureLatency(ProbeCompletion completion)
{
    // The host is looked up on the network queue when the probe starts, not when this is called.
    // The result goes only to the completion; lastMeasuredLatency() is changed by the periodic
    // check alone.
    probeThenMain(
        m_networkQueue, weak_from_this(),
        [](AFNetworkStatusChecker &self, ProbeCompletion done) { self.pingHost(self.latencyProbeHost(), std::move(done)); },
        std::move(completion));
}

void AFNetworkStatusChecker::fetchBandwidth(ProbeCompletion completion)
{
    const QUrl url(bandwidthProbeURL() + QStringLiteral("/bytes/1024"));
    platform::URLRequest request(url);
    request.cachePolicy = platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    request.httpShouldHandleCookies = false;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto task = m_probeSession->dataTask(request, [clock, completion, url](const QByteArray &data,
                                                                           const platform::URLResponsePtr &response,
                                                                           const platform::OptionalError &error) {
        // Read before anything else, so the checks below do not add to it. It covers connecting
        // and the server's reply as well as the transfer, so with so small a body the figure falls
        // well below what a fast link can carry.
        const double seconds = double(clock->nsecsElapsed()) / 1.0e9;
        if (!completion)
            return;
        if (error) {
            completion(0.0, error);
            return;
        }
        // No response gives status 0, which fails the range test like any other status outside 200
        // to 299.
        const int status = response ? response->statusCode : 0;
        if (status < 200 || status > 299) {
            completion(0.0, platform::Error(platform::kURLErrorDomain, platform::URLErrorBadServerResponse,
                                            QStringLiteral("bad server response"),
                                            {{platform::kErrorFailingURLStringKey, url.toString()}}));
            return;
        }
        // An empty body would come out as a bandwidth of 0 without an error, so it is reported as
        // a failure instead.
        if (data.isEmpty()) {
            completion(0.0, platform::Error(platform::kURLErrorDomain, kURLErrorZeroByteResource,
                                            QStringLiteral("zero byte resource"),
                                            {{platform::kErrorFailingURLStringKey, url.toString()}}));
            return;
        }
        // Uses the bytes that arrived, not the 1024 asked for.
        completion(bandwidthMegabitsPerSecond(data.size(), seconds), std::nullopt);
    });
    if (!task)
        return reportNoTask(completion);
    task->resume();
}

void AFNetworkStatusChecker::estimateBandwidth(ProbeCompletion completion)
{
    probeThenMain(
        m_networkQueue, weak_from_this(),
        [](AFNetworkStatusChecker &self, ProbeCompletion done) { self.fetchBandwidth(std::move(done)); },
        std::move(completion));
}

void AFNetworkStatusChecker::performQualityTest(std::function<void(qint64, const QVariantMap &)> completion)
{
    std::weak_ptr<AFNetworkStatusChecker> weakSelf = weak_from_this();
    // The probes run one after the other, so the download cannot disturb the latency timing. A
    // failed latency probe does not stop the bandwidth probe. If the checker is destroyed in
    // between, the completion is not called.
    measureLatency([weakSelf, completion](double latency, const platform::OptionalError &latencyError) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->estimateBandwidth([completion, latency, latencyError](double bandwidth,
                                                                     const platform::OptionalError &bandwidthError) {
            // One failed probe is enough for Unknown, but `details` still carries both numbers. A
            // latency beside a latencyError may be the time until the failure and not a
            // measurement.
            const qint64 quality = !latencyError && !bandwidthError ? AFNetworkStatusInfo::qualityFor(bandwidth, latency)
                                                                    : AFNetworkQualityUnknown;
            auto describe = [](const platform::OptionalError &error) -> QVariant {
                // An invalid QVariant stands for no error, so a caller can test the entry with
                // isValid().
                if (!error)
                    return {};
                return QVariantMap{{QStringLiteral("domain"), error->domain},
                                   {QStringLiteral("code"), error->code},
                                   {QStringLiteral("localizedDescription"), error->localizedDescription}};
            };
            const QVariantMap details{{QStringLiteral("latency"), latency},
                                      {QStringLiteral("bandwidth"), bandwidth},
                                      {QStringLiteral("latencyError"), describe(latencyError)},
                                      {QStringLiteral("bandwidthError"), describe(bandwidthError)}};
            if (completion)
                completion(quality, details);
        });
    });
}

void AFNetworkStatusChecker::checkReachabilityToHost(const QString &host,
                                                     std::function<void(bool, double)> completion)
{
    // With false, the number is the time until the failure, or 0 when the host was rejected or no
    // task could be made.
    pingHost(host, [completion](double milliseconds, const platform::OptionalError &error) {
        if (completion)
            completion(!error, milliseconds);
    });
}

void AFNetworkStatusChecker::performPeriodicQualityCheck()
{
    // Judged by the published record, without a refresh. A tick while offline sends nothing and
    // does not count towards the tenth tick below.
    if (!currentNetworkInfo().isConnected)
        return;
    m_networkQueue->async([weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->pingHost(self->latencyProbeHost(), [weakSelf](double milliseconds, const platform::OptionalError &error) {
            // A failed probe leaves the last good value in place. A new value reaches the quality
            // only when the next record is read.
            if (auto self = weakSelf.lock(); self && !error)
                self->m_lastMeasuredLatency.store(milliseconds);
        });
        // The count goes up first, so ticks 1 to 9 measure latency alone and tick 10 adds
        // bandwidth: at the default 30 s, about every 300 s. Neither probe waits for the other.
        if (++self->m_qualityCheckCount % 10 == 0) {
            self->fetchBandwidth([weakSelf](double megabits, const platform::OptionalError &error) {
                if (auto self = weakSelf.lock(); self && !error)
                    self->m_lastEstimatedBandwidth.store(megabits);
            });
        }
    });
}
