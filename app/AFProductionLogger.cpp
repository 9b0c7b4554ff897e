/*
 * Writes log lines to a file through one serial queue. writeLog() filters by level on the caller's
 * thread and queues writeLine(), which formats and masks the text, sends it to the enabled
 * outputs, rotates a file that has grown too large and updates the counters. The file descriptor
 * and the counters belong to the queue and have no lock; the folder, the category names and the
 * current path are shared with callers under the mutex, and the switches and the file size are
 * atomic. Code that touches the descriptor must therefore run on the queue, except in the
 * constructor and, once the queue is drained, in the destructor.
 */
#include "app/AFProductionLogger.h"
#include "app/AFAppSharedInstances_p.h"

#include "model/AFLogRedaction.h"
#include "model/AFSharedInstance.h"
#include "platform/dispatch.h"
#include "platform/standard_paths.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AFSharedInstance<AFProductionLogger> &app_detail::productionLoggerHolder()
{
    // The holder is allocated once and never deleted, so it stays usable while other static
    // objects are destroyed at exit.
    static auto *holder = new AFSharedInstance<AFProductionLogger>();
    return *holder;
}

namespace {
// The logger reports its own failures through this Qt category and not through itself, so a failed
// write does not queue another line.
Q_LOGGING_CATEGORY(lcLogger, "halvern.app.logger")

const QString kLogFilePrefix = QStringLiteral("Halvern_");
const QString kLogFileSuffix = QStringLiteral(".log");
// "yyyy-MM-dd HH:mm:ss.SSS" in Unicode date patterns; Qt writes milliseconds as "zzz".
const QString kLineTimestampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kFileDateFormat = QStringLiteral("yyyy-MM-dd");

QString defaultLogDirectory()
{
    QString support = platform::applicationSupportDirectory(); // created 0700
    if (support.isEmpty())
        support = QDir(platform::applicationSupportBaseDirectory()).filePath(platform::kApplicationFolderName);
    return QDir(support).filePath(QStringLiteral("Logs"));
}

void createFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    // Only the last folder gets owner-only permissions; parents made here get the default ones,
    // and a folder that already exists is left unchanged.
    QDir().mkpath(QFileInfo(folder).absolutePath()); // the parents; failure ignored
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Also matches files set aside by rotation, such as "Halvern_yyyy-MM-dd.1.log", so clean-up and
// export include them.
bool isLogFileName(const QString &name)
{
    return name.startsWith(kLogFilePrefix) && name.endsWith(kLogFileSuffix);
}

QString logFileName(const QDate &date)
{
    return kLogFilePrefix + date.toString(kFileDateFormat) + kLogFileSuffix;
}

QString timestamp()
{
    return QDateTime::currentDateTime().toString(kLineTimestampFormat);
}

// write() may accept fewer bytes than asked: if 3000 of 5000 go through, the next call continues
// at offset 3000 with the other 2000. An interrupted call is repeated. On false, errno still holds
// the reason for the caller to report.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

std::shared_ptr<AFProductionLogger> AFProductionLogger::sharedLogger()
{
    return app_detail::productionLoggerHolder().get([] { return std::make_shared<AFProductionLogger>(); });
}

AFProductionLogger::AFProductionLogger()
    : m_logQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.logger")))
{
    m_logDirectory = defaultLogDirectory();
    createFolder(m_logDirectory);
    m_categoryNames = {
        {General, QStringLiteral("GENERAL")}, {Upload, QStringLiteral("UPLOAD")},
        {Download, QStringLiteral("DOWNLOAD")}, {Network, QStringLiteral("NETWORK")},
        {Storage, QStringLiteral("STORAGE")}, {Performance, QStringLiteral("PERFORMANCE")},
        {Security, QStringLiteral("SECURITY")},
    };
    // Opening on the constructing thread is fine here, since nothing has been queued yet that
    // could use the descriptor.
    if (m_enableFileLogging.load())
        openLogFileForToday();
    // Presetting the counters lets getLogStatistics() report 0 for kinds that have not occurred,
    // instead of leaving out their keys.
    for (const char *counter : {"totalLogs", "errorCount", "warningCount", "uploadLogs", "downloadLogs", "networkLogs",
                                "performanceLogs"})
        m_logStatistics.insert(QString::fromLatin1(counter), qint64(0));
}

AFProductionLogger::~AFProductionLogger()
{
    // Lines still queued refer to this logger: let them finish, then close the file.
    m_logQueue->sync([] {});
    closeLogFile();
}

QString AFProductionLogger::stringForLogLevel(qint64 level)
{
    switch (level) {
    case Debug: return QStringLiteral("DEBUG");
    case Info: return QStringLiteral("INFO");
    case Warn: return QStringLiteral("WARN");
    case Error: return QStringLiteral("ERROR");
    case Critical: return QStringLiteral("CRITICAL");
    default: return QStringLiteral("UNKNOWN");
    }
}

QString AFProductionLogger::categoryName(qint64 category) const
{
    // The queue reads a name for each line while another thread may be renaming a category.
    std::lock_guard lock(m_mutex);
    return m_categoryNames.value(category, QStringLiteral("UNKNOWN"));
}

void AFProductionLogger::setCategoryName(qint64 category, const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_categoryNames.insert(category, name);
}

QString AFProductionLogger::logDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_logDirectory;
}

void AFProductionLogger::setLogDirectory(const QString &folder)
{
    std::lock_guard lock(m_mutex);
    m_logDirectory = folder;
}

QString AFProductionLogger::currentLogFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLogFilePath;
}

qint64 AFProductionLogger::getCurrentLogSize() const
{
    return m_currentLogFileSize.load();
}

void AFProductionLogger::writeLog(const QString &message, qint64 level, qint64 category)
{
    // The level is tested at the call, so a later setLogLevel() does not affect lines already
    // queued. At the default Info (1), Debug (0) is dropped and Info passes.
    if (level < m_logLevel.load())
        return;
    m_logQueue->async([this, message, level, category] { writeLine(message, level, category); });
}

void AFProductionLogger::writeLine(const QString &message, qint64 level, qint64 category)
{
    // The time is read on the queue, so it is the moment of writing. The text is masked before
    // either output sees it, and the single-pass arg() leaves a "%1" inside a message alone.
    const QString line = QStringLiteral("[%1] [%2] [%3] %4\n")
                             .arg(timestamp(), stringForLogLevel(level), categoryName(category),
                                  AFRedactedLogText(message));
    const QByteArray bytes = line.toUtf8();
    if (m_enableConsoleOutput.load()) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    if (m_enableFileLogging.load()) {
        appendToFile(bytes);
        // The size is tested after the write, so a line is not split between files and a file may
        // pass the limit by its last line. The descriptor is tested too because appendToFile() may
        // have closed it.
        if (m_fileDescriptor >= 0 && m_currentLogFileSize.load() > kMaximumFileSize)
            rotateOnQueue();
    }
    // Counts lines that passed the level filter, even when both outputs are off.
    updateStatistics(level, category);
}

void AFProductionLogger::appendToFile(const QByteArray &bytes)
{
    // A file removed under the logger (a clean-up, the user) is replaced by a new one rather than
    // written into an unlinked inode; so is a file closed after a failed write.
    struct stat info {};
    // A link count of 0 means that the name was deleted while the descriptor kept the file open;
    // closing it leads into the reopening below.
    if (m_fileDescriptor >= 0 && ::fstat(m_fileDescriptor, &info) == 0 && info.st_nlink == 0)
        closeLogFile();
    if (m_fileDescriptor < 0) {
        if (currentLogFilePath().isEmpty())
            return; // never opened: logging to the file was off at creation
        openLogFileForToday();
        if (m_fileDescriptor < 0)
            return;
    }
    if (!writeAll(m_fileDescriptor, bytes)) {
        qCWarning(lcLogger) << "[Logger] write failed:" << std::strerror(errno);
        closeLogFile(); // the next line tries a fresh open
        return;
    }
    // Only complete writes are added. After a failed one the file is closed, and reopening takes
    // the size from the file itself, including bytes that were partly written.
    m_currentLogFileSize.fetch_add(bytes.size());
}

// Expects no open descriptor, because it overwrites the stored one: the callers here either find
// it negative or close it first.
void AFProductionLogger::openLogFileForToday()
{
    const QString folder = logDirectory();
    createFolder(folder);
    const QString path = QDir(folder).filePath(logFileName(QDate::currentDate()));
    // Never through a link put in the file's place; readable by the user only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    {
        // The path is recorded even if the open failed. appendToFile() gives up on an empty path,
        // so this is what lets the next line try again.
        std::lock_guard lock(m_mutex);
        m_currentLogFilePath = path;
    }
    if (fd < 0) {
        qCWarning(lcLogger) << "[Logger] cannot open" << path << ":" << std::strerror(errno);
        m_currentLogFileSize.store(0);
        return;
    }
    struct stat info {};
    ::fchmod(fd, S_IRUSR | S_IWUSR); // a file left by an older build may be wider
    // The file may already hold lines from an earlier run of the same day, and O_APPEND continues
    // after them, so the count starts at its present size.
    m_currentLogFileSize.store(::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0);
    m_fileDescriptor = fd;
}

void AFProductionLogger::closeLogFile()
{
    if (m_fileDescriptor >= 0) {
        ::close(m_fileDescriptor);
        // The -1 makes a second call do nothing; otherwise it could close an unrelated file that
        // had been given the same number.
        m_fileDescriptor = -1;
    }
}

void AFProductionLogger::rotateLogFile()
{
    m_logQueue->async([this] { rotateOnQueue(); });
}

void AFProductionLogger::rotateOnQueue()
{
    if (m_fileDescriptor < 0)
        return;
    closeLogFile();
    // Today's name is the file just closed when the day has not changed: set it aside under the
    // first free "Halvern_yyyy-MM-dd.N.log" so that the day's writing starts in a new file.
    const QString closedPath = currentLogFilePath();
    // After midnight the two names differ: the closed file keeps its own dated name and only the
    // opening below is needed.
    const QString todayPath = QDir(logDirectory()).filePath(logFileName(QDate::currentDate()));
    if (QFileInfo(closedPath).absoluteFilePath() == QFileInfo(todayPath).absoluteFilePath()) {
        const QString stem = closedPath.chopped(kLogFileSuffix.size());
        bool moved = false;
        for (int n = 1; n < 10000 && !moved; ++n) {
            const QString aside = QStringLiteral("%1.%2%3").arg(stem, QString::number(n), kLogFileSuffix);
            // rename() would replace an existing target, so taken names are skipped: with ".1.log"
            // present, ".2.log" is tried. The link test catches a dangling link, which exists()
            // reports as missing.
            if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
                continue;
            moved = ::rename(QFile::encodeName(closedPath).constData(), QFile::encodeName(aside).constData()) == 0;
            if (!moved)
                break;
        }
        if (!moved)
            qCWarning(lcLogger) << "[Logger] cannot set the full log file aside:" << closedPath;
    }
    // If the file could not be moved, this opens the same one again and appends, so its lines are
    // kept.
    openLogFileForToday();
    if (m_fileDescriptor >= 0)
        writeAll(m_fileDescriptor, QStringLiteral("[%1] [INFO] [SYSTEM] Log file rotated\n").arg(timestamp()).toUtf8());
}

void AFProductionLogger::updateStatistics(qint64 level, qint64 category)
{
    // A missing key reads as 0, so the first bump stores 1.
    auto bump = [this](const char *counter) {
        const QString key = QString::fromLatin1(counter);
        m_logStatistics.insert(key, m_logStatistics.value(key).toLongLong() + 1);
    };
    bump("totalLogs");
    // Severity and category are counted separately: an Error in Upload raises totalLogs,
    // errorCount and uploadLogs.
    if (level == Error || level == Critical)
        bump("errorCount");
    else if (level == Warn)
        bump("warningCount");
    switch (category) {
    case Upload: bump("uploadLogs"); break;
    case Download: bump("downloadLogs"); break;
    case Network: bump("networkLogs"); break;
    case Performance: bump("performanceLogs"); break;
    default: break;
    }
}

QVariantMap AFProductionLogger::getLogStatistics() const
{
    QVariantMap copy;
    // Copying on the queue keeps the map from being read while a line updates it.
    m_logQueue->sync([&] { copy = m_logStatistics; });
    return copy;
}

void AFProductionLogger::flush() const
{
    // The empty block runs after everything queued earlier, so waiting for it is enough.
    m_logQueue->sync([] {});
}

void AFProductionLogger::cleanupOldLogs(double maximumAge)
{
    // The cutoff is fixed at the call, so time spent in the queue does not move it. An age of
    // 86400 moves it back 86400000 ms, one day.
    const QDateTime cutoff = QDateTime::currentDateTime().addMSecs(qint64(-maximumAge * 1000.0));
    m_logQueue->async([this, cutoff] {
        const QDir folder(logDirectory());
        const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
        for (const QFileInfo &entry : entries) {
            // If the open file is removed here, the next line written notices its link count of 0
            // and starts a new file.
            if (isLogFileName(entry.fileName()) && entry.lastModified() < cutoff)
                QFile::remove(entry.absoluteFilePath()); // errors ignored
        }
    });
}

QString AFProductionLogger::exportLogsToDirectory(const QString &folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("Halvern_Logs"));
    QDir().mkpath(target);
    // The copying does not go through the queue, so lines still waiting there are missing from the
    // export unless flush() is called first.
    const QDir source(logDirectory());
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (!isLogFileName(entry.fileName()))
            continue;
        QFile::copy(entry.absoluteFilePath(), QDir(target).filePath(entry.fileName())); // an existing name is skipped
    }
    return target;
}
