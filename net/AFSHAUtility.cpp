#include "net/AFSHAUtility.h"

#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/main_queue_batch.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

platform::Error shaError(int code, const QString &message)
{
    return platform::Error(AFSHAUtilityErrorDomain, code, message);
}

void fail(platform::OptionalError *place, platform::Error error)
{
    if (place)
        *place = std::move(error);
}

// Hands progress on, throttled to about ten reports a second or one per percent.
class ProgressReporter {
public:
    using Sink = std::function<void(double fraction)>;
    explicit ProgressReporter(const Sink &sink) : sink_(sink) { clock_.start(); }

    void post(double fraction) const
    {
        if (sink_)
            sink_(fraction);
    }

    void chunkDone(qint64 processed, qint64 size)
    {
        if (!sink_)
            return;
        const double fraction = double(processed) / double(size);
        const double now = double(clock_.nsecsElapsed()) / 1e9 + 1.0; // the first report is always due
        if (now - lastTime_ >= 0.1 || fraction >= 1.0 || fraction - lastFraction_ >= 0.01) {
            post(fraction);
            lastTime_ = now;
            lastFraction_ = fraction;
        }
    }

private:
    const Sink &sink_;
    QElapsedTimer clock_;
    double lastTime_ = 0;
    double lastFraction_ = 0;
};

std::optional<QString> hashFile(const QString &path, const ProgressReporter::Sink &sink, platform::OptionalError *error);

} // namespace

qint64 AFSHAUtility::chunkSizeForFileSize(qint64 fileSize)
{
    if (fileSize < 1024 * 1024)
        return 16 * 1024;
    if (fileSize < 104857600)
        return 256 * 1024;
    return 1024 * 1024;
}

std::optional<QString> AFSHAUtility::calculateSHA1ForFileAtPath(const QString &path, const Progress &progress,
                                                                platform::OptionalError *error)
{
    if (!progress)
        return hashFile(path, {}, error);
    const ProgressReporter::Sink toMain = [&progress](double fraction) {
        platform::runOnMain([progress, fraction] { progress(fraction); });
    };
    return hashFile(path, toMain, error);
}

namespace {

std::optional<QString> hashFile(const QString &path, const ProgressReporter::Sink &sink, platform::OptionalError *error)
{
    // Opened first and asked about through its descriptor: one look-up of the path, not three.
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = path.isEmpty() ? -1 : ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const bool missing = path.isEmpty() || errno == ENOENT || errno == ENOTDIR;
        fail(error, missing ? shaError(AFSHAUtilityErrorFileNotFound, QStringLiteral("文件不存在"))
                            : shaError(AFSHAUtilityErrorCannotOpen, QStringLiteral("无法打开文件")));
        return std::nullopt;
    }
    struct stat attributes {};
    if (::fstat(fd, &attributes) != 0) {
        const int reason = errno;
        ::close(fd);
        fail(error, platform::Error(platform::kCocoaErrorDomain, platform::kFileReadNoPermissionError, QString::fromLocal8Bit(std::strerror(reason))));
        return std::nullopt;
    }
    // Only a regular file has a content to hash: a folder, FIFO, device or socket has none.
    if (!S_ISREG(attributes.st_mode)) {
        ::close(fd);
        fail(error, shaError(AFSHAUtilityErrorCannotOpen, QStringLiteral("无法打开文件")));
        return std::nullopt;
    }
    const qint64 size = attributes.st_size;
#ifdef POSIX_FADV_SEQUENTIAL
    if (size >= 1024 * 1024) // worth telling for a file read in more than a few pieces
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    const qint64 chunkSize = AFSHAUtility::chunkSizeForFileSize(size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[std::size_t(chunkSize)]);
    if (!buffer) {
        ::close(fd);
        fail(error, shaError(AFSHAUtilityErrorReadFailed, QStringLiteral("读取文件时发生错误: %1").arg(QStringLiteral("out of memory"))));
        return std::nullopt;
    }

    platform::crypto::Sha1 sha1;
    ProgressReporter reporter(sink);
    reporter.post(0.0);

    qint64 processed = 0;
    while (size > 0) {
        // Fill the chunk (a short read is not the end of the file).
        qint64 filled = 0;
        while (filled < chunkSize) {
            const ssize_t n = ::read(fd, buffer.get() + filled, std::size_t(chunkSize - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                fail(error, shaError(AFSHAUtilityErrorReadFailed, QStringLiteral("读取文件时发生错误: %1").arg(reason)));
                return std::nullopt;
            }
            if (n == 0)
                break;
            filled += n;
        }
        if (filled == 0)
            break; // the file shrank: the digest covers what was read
        sha1.update(buffer.get(), filled);
        processed += filled;
        reporter.chunkDone(processed, size);
        if (processed >= size)
            break;
    }
    ::close(fd);

    const QString digest = platform::crypto::toHex(sha1.final(), platform::crypto::HexCase::Upper);
    reporter.post(1.0);
    return digest;
}

} // namespace

std::optional<QString> AFSHAUtility::calculateSHA1ForFileAtPath(const QString &path)
{
    return calculateSHA1ForFileAtPath(path, Progress(), nullptr);
}

void AFSHAUtility::calculateSHA1ForFileAtPath(const QString &path, Progress progress, Completion completion)
{
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Default)
        ->async([path, progress = std::move(progress), completion = std::move(completion)] {
            // The reports and the completion share their trips to the main queue: a small file's
            // start, end and digest usually make one.
            const auto toMain = platform::MainQueueBatch::create();
            const ProgressReporter::Sink sink = [&toMain, &progress](double fraction) {
                toMain->add([progress, fraction] { progress(fraction); });
            };
            platform::OptionalError error;
            std::optional<QString> digest = hashFile(path, progress ? sink : ProgressReporter::Sink(), &error);
            toMain->add([completion, digest = std::move(digest), error = std::move(error)] {
                if (completion)
                    completion(digest, error);
            });
        });
}

bool AFSHAUtility::verifyFileAtPath(const QString &path, const QString &expectedSHA1)
{
    if (expectedSHA1.isEmpty())
        return true;
    const std::optional<QString> digest = calculateSHA1ForFileAtPath(path);
    return digest && digest->compare(expectedSHA1, Qt::CaseInsensitive) == 0;
}
