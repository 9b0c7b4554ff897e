#include "media/AFMediaWarmUp.h"

#include "platform/dispatch.h"

#include <QMediaFormat>
#include <QMimeDatabase>
#include <QUrl>

#include <condition_variable>
#include <mutex>

namespace {
std::mutex warmUpMutex;
std::condition_variable warmUpDone;
int warmUpsRunning = 0;
} // namespace

const char *AFMediaWarmUpPlaceholderAddress()
{
    return "https://media.vexo.com/warmup/placeholder.mp4";
}

void InitializeAVFoundation()
{
    {
        std::lock_guard<std::mutex> lock(warmUpMutex);
        ++warmUpsRunning;
    }
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([] {
        const QUrl placeholder(QString::fromLatin1(AFMediaWarmUpPlaceholderAddress()));
        const QMimeType type = QMimeDatabase().mimeTypeForFile(placeholder.fileName(), QMimeDatabase::MatchExtension);
        QMediaFormat format;
        format.setFileFormat(QMediaFormat::MPEG4);
        // Starting the back end is the point; the answer is not used.
        [[maybe_unused]] const bool decodable = format.isSupported(QMediaFormat::Decode) && type.isValid();
        std::lock_guard<std::mutex> lock(warmUpMutex);
        --warmUpsRunning;
        warmUpDone.notify_all();
    });
}

bool AFMediaWarmUpWaitUntilFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(warmUpMutex);
    return warmUpDone.wait_for(lock, timeout, [] { return warmUpsRunning == 0; });
}
