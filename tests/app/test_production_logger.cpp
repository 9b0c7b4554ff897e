/*
 * Runs the production logger against real files under the data home directory and reads back what
 * it wrote. A typical test writes a line, flushes, reads the dated file with fileLines and strips
 * the prefix with messageOf, so one comparison covers the line's form, level, category and text.
 * Counters are read from the statistics map, often before and after a call. Static entry points
 * such as logInfo are checked through the shared logger, while rotation, cleanup and export use a
 * logger of their own; both use the same file for today. The fixture therefore resets shared state
 * and the installation around each test.
 */
#include "app/AFProductionLogger.h"
#include "platform/standard_paths.h"
#include "tests/app/fresh_state.h"
#include "tests/support/qstring_printer.h"
#include "app/AFAppTestSeams.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Fits a time such as 2024-01-31 09:05:07.123, which is 23 characters long; the size test below
// relies on that width. There is no capture group in it, so group 1 in messageOf stays the message
// text.
const QString kTimestampPattern = QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");

// Worked out at each call and not cached, so it follows whatever data home is in force at that
// moment.
QString logFolder()
{
    return QDir(platform::dataHomeDirectory()).filePath(QStringLiteral("Halvern/Logs"));
}

// The suffix stands for the whole ending, number included: ".1.log" gives
// Halvern_2024-01-31.1.log, the name of a file set aside by rotation. The date is the local day at
// the time of the call.
QString todayFileName(const QString &suffix = QStringLiteral(".log"))
{
    return QStringLiteral("Halvern_") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + suffix;
}

QString todayPath() { return QDir(logFolder()).filePath(todayFileName()); }

// A file that cannot be opened gives the same empty list as an empty file, so a test can count
// lines before the first one has been written.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Text that ends in a newline leaves an empty last piece: "a\nb\n" splits into "a", "b" and
    // "". Without dropping it, the line counts would be one too high and last() would not be the
    // last log line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "[time] [LEVEL] [CATEGORY] " removed, or an empty text when the line does not have that form.
QString messageOf(const QString &line, const QString &level, const QString &category)
{
    // Level and category are escaped so they match literally. The three texts go into one arg
    // call, which fills the places in a single pass and leaves any percent sign inside them alone.
    const QRegularExpression form(QStringLiteral("^\\[%1\\] \\[%2\\] \\[%3\\] (.*)$")
                                      .arg(kTimestampPattern, QRegularExpression::escape(level),
                                           QRegularExpression::escape(category)));
    const QRegularExpressionMatch match = form.match(line);
    // A well-formed line with an empty message also gives an empty text, so the tests compare
    // against messages that are not empty.
    return match.hasMatch() ? match.captured(1) : QString();
}

// A key that is not in the map reads as 0, so an expected 0 does not prove that the counter
// exists; the tests that expect 1 do that.
qint64 counter(const QVariantMap &statistics, const char *name)
{
    return statistics.value(QString::fromLatin1(name)).toLongLong();
}

// Uses lstat so that a link is reported as itself and not as its target. The mask drops the file
// type bits, so 0100600 becomes 0600. The -1 for a path that cannot be examined equals no real
// permission value, so a missing file fails the comparison.
int permissionBits(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// ReadWrite opens the file without emptying it, and setFileTime needs an open file. An ASSERT here
// leaves only this helper, which is why it returns void; the calling test goes on.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Creates missing parent folders and replaces earlier content. The file is closed when the helper
// returns, so the bytes are on hand for whoever opens the path next.
void writeLogFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The same two steps run before and after a test. The first pair removes what earlier code in the
// process left behind, the second leaves nothing for tests that do not use this fixture. Exact
// expectations such as a total of 1 on the shared logger depend on it.
class ProductionLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AFAppTestSeams::resetSharedState();
        tests::startFromFreshInstall();
    }
    void TearDown() override
    {
        AFAppTestSeams::resetSharedState();
        tests::startFromFreshInstall();
    }
};

// The values 5 and 7 lie just above the table and further out, and -1 lies below it, so a lookup
// that checks only one end of the range would fail.
TEST_F(ProductionLoggerTest, LevelNamesCoverTheTableAndEverythingElseIsUnknown)
{
    const QList<QPair<qint64, QString>> table = {
        {0, QStringLiteral("DEBUG")}, {1, QStringLiteral("INFO")},     {2, QStringLiteral("WARN")},
        {3, QStringLiteral("ERROR")}, {4, QStringLiteral("CRITICAL")}, {5, QStringLiteral("UNKNOWN")},
        {7, QStringLiteral("UNKNOWN")}, {-1, QStringLiteral("UNKNOWN")},
    };
    for (const auto &[level, name] : table) {
        SCOPED_TRACE(level);
        EXPECT_EQ(AFProductionLogger::stringForLogLevel(level), name);
    }
}

// One logger serves all rows, so its counters keep growing and each row is judged by the
// difference between two snapshots.
TEST_F(ProductionLoggerTest, CategoriesNameTheLineAndCountInTheirCounters)
{
    struct Row {
        qint64 category;
        const char *name;
        const char *counter; // nullptr: only totalLogs
    };
    const Row rows[] = {
        {0, "GENERAL", nullptr},       {1, "UPLOAD", "uploadLogs"},   {2, "DOWNLOAD", "downloadLogs"},
        {3, "NETWORK", "networkLogs"}, {4, "STORAGE", nullptr},       {5, "PERFORMANCE", "performanceLogs"},
        {6, "SECURITY", nullptr},      {9, "UNKNOWN", nullptr},
    };
    AFProductionLogger logger;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QVariantMap before = logger.getLogStatistics();
        logger.writeLog(QStringLiteral("category %1").arg(row.category), AFProductionLogger::Info, row.category);
        const QVariantMap after = logger.getLogStatistics();
        EXPECT_EQ(logger.categoryName(row.category), QString::fromLatin1(row.name));
        EXPECT_EQ(counter(after, "totalLogs"), counter(before, "totalLogs") + 1);
        // Every counter is checked for every row, not only the expected one. For category 1,
        // uploadLogs must rise by 1 and the other five must stand still; as the level is Info,
        // errorCount and warningCount never move.
        for (const char *name : {"uploadLogs", "downloadLogs", "networkLogs", "performanceLogs", "errorCount",
                                 "warningCount"}) {
            // The null test comes first because rows without a counter of their own hold nullptr;
            // qstrcmp then compares the text and not the pointers.
            const bool counted = row.counter && qstrcmp(row.counter, name) == 0;
            EXPECT_EQ(counter(after, name), counter(before, name) + (counted ? 1 : 0)) << name;
        }
        // No flush comes before this read: the line must already be in the file once
        // getLogStatistics has returned.
        const QStringList lines = fileLines(todayPath());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(messageOf(lines.last(), QStringLiteral("INFO"), QString::fromLatin1(row.name)),
                  QStringLiteral("category %1").arg(row.category));
    }
}

// Number 1 already has a name and gets a new one, while 42 has none until it is set. Both names
// must appear in the lines written afterwards.
TEST_F(ProductionLoggerTest, CategoryNamesCanBeChangedAndAdded)
{
    AFProductionLogger logger;
    logger.setCategoryName(1, QStringLiteral("UPLOADS"));
    logger.setCategoryName(42, QStringLiteral("CUSTOM"));
    logger.writeLog(QStringLiteral("a"), AFProductionLogger::Info, 1);
    logger.writeLog(QStringLiteral("b"), AFProductionLogger::Info, 42);
    logger.flush();
    const QStringList lines = fileLines(todayPath());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(messageOf(lines.at(0), QStringLiteral("INFO"), QStringLiteral("UPLOADS")), QStringLiteral("a"));
    EXPECT_EQ(messageOf(lines.at(1), QStringLiteral("INFO"), QStringLiteral("CUSTOM")), QStringLiteral("b"));
}

// The filter compares numbers, not names. With the default level Info (1), 7 is written although
// its name is UNKNOWN, while -3 has the same name and is dropped. Levels 3 and 4 both raise
// errorCount, only 2 raises warningCount, and 7 raises neither.
TEST_F(ProductionLoggerTest, LevelFilterAndLevelCounters)
{
    struct Row {
        qint64 level;
        const char *name;
        bool written;
        qint64 errors;
        qint64 warnings;
    };
    const Row rows[] = {
        {0, "DEBUG", false, 0, 0}, {1, "INFO", true, 0, 0},     {2, "WARN", true, 0, 1},
        {3, "ERROR", true, 1, 0},  {4, "CRITICAL", true, 1, 0}, {7, "UNKNOWN", true, 0, 0},
        {-3, "UNKNOWN", false, 0, 0},
    };
    AFProductionLogger logger;
    // The defaults are checked first because the rows depend on them: another starting level would
    // change which rows are written, and without file logging no line would appear.
    EXPECT_EQ(logger.logLevel(), AFProductionLogger::Info);
    EXPECT_TRUE(logger.enableFileLogging());
    EXPECT_FALSE(logger.enableConsoleOutput());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QVariantMap before = logger.getLogStatistics();
        // This is 0 for the first row, as fileLines gives an empty list while there is nothing to
        // read.
        const qsizetype linesBefore = fileLines(todayPath()).size();
        logger.writeLog(QStringLiteral("level %1").arg(row.level), row.level, AFProductionLogger::General);
        const QVariantMap after = logger.getLogStatistics();
        const QStringList lines = fileLines(todayPath());
        EXPECT_EQ(lines.size(), linesBefore + (row.written ? 1 : 0));
        // A line dropped by the filter must not count in the total either.
        EXPECT_EQ(counter(after, "totalLogs") - counter(before, "totalLogs"), row.written ? 1 : 0);
        EXPECT_EQ(counter(after, "errorCount") - counter(before, "errorCount"), row.errors);
        EXPECT_EQ(counter(after, "warningCount") - counter(before, "warningCount"), row.warnings);
        if (row.written) {
            EXPECT_EQ(messageOf(lines.last(), QString::fromLatin1(row.name), QStringLiteral("GENERAL")),
                      QStringLiteral("level %1").arg(row.level));
        }
    }
}

// The static call comes before the test asks for the shared logger, so a total of exactly 1 shows
// that both reach the same instance and that its counters started from zero.
TEST_F(ProductionLoggerTest, InfoGoesToTheDailyFileWithTheLineFormatReadableByTheUserOnly)
{
    AFProductionLogger::logInfo(QStringLiteral("started"), AFProductionLogger::Upload);
    const auto logger = AFProductionLogger::sharedLogger();
    const QVariantMap statistics = logger->getLogStatistics();
    EXPECT_EQ(counter(statistics, "totalLogs"), 1);
    EXPECT_EQ(counter(statistics, "uploadLogs"), 1);
    EXPECT_EQ(logger->currentLogFilePath(), todayPath());
    const QStringList lines = fileLines(todayPath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(messageOf(lines.first(), QStringLiteral("INFO"), QStringLiteral("UPLOAD")), QStringLiteral("started"));
    // The file may be read and written by its owner alone; the folder also needs the execute bit,
    // without which its owner could not enter it.
    EXPECT_EQ(permissionBits(todayPath()), 0600);
    EXPECT_EQ(permissionBits(logFolder()), 0700);
    EXPECT_EQ(logger->getCurrentLogSize(), QFileInfo(todayPath()).size());
}

// The first part starts from a file with mode 0644 and expects 0600 after a logger has written to
// it. Two lines at the end show that the old content was appended to and not replaced.
TEST_F(ProductionLoggerTest, AFileLeftWithWiderPermissionsIsNarrowedAndALinkIsNotFollowed)
{
    QDir().mkpath(logFolder());
    writeLogFile(todayPath(), "old line\n");
    QFile::setPermissions(todayPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    {
        AFProductionLogger logger;
        logger.writeLog(QStringLiteral("appended"), AFProductionLogger::Info, 0);
        logger.flush();
        EXPECT_EQ(permissionBits(todayPath()), 0600);
        EXPECT_EQ(fileLines(todayPath()).size(), 2);
    }

    // A link put in the file's place is never written through.
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("victim"));
    writeLogFile(target, "untouched");
    // The regular file has to go first, since QFile::link does not replace an existing name.
    ASSERT_TRUE(QFile::remove(todayPath()));
    ASSERT_TRUE(QFile::link(target, todayPath()));
    {
        // A new logger is used so that today's path is opened while the link is in place. The
        // scope ends before the target is read, so nothing of this logger is still at work by
        // then.
        AFProductionLogger logger;
        logger.writeLog(QStringLiteral("must not reach the target"), AFProductionLogger::Error, 0);
        // The line counts although it must not reach the link's target: the counter tells of
        // accepted lines, not of bytes on disk.
        EXPECT_EQ(counter(logger.getLogStatistics(), "totalLogs"), 1);
    }
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("untouched"));
}

// The three lines cover a query string, a cookie header and a JSON body. The mask keeps only the
// length of the value: abc123 becomes <redacted:6>, deadbeef <redacted:8> and hunter2
// <redacted:7>. The cid parameter and the text after the last parameter must come through
// unchanged.
TEST_F(ProductionLoggerTest, SecretsAreMaskedInEveryLine)
{
    AFProductionLogger logger;
    logger.writeLog(QStringLiteral("GET https://h/x?cid=7&token=abc123&sign=deadbeef done"), AFProductionLogger::Info, 3);
    logger.writeLog(QStringLiteral("Cookie: UID=u1; SEID=s3cr3t"), AFProductionLogger::Info, 3);
    logger.writeLog(QStringLiteral(R"(body {"password":"hunter2","sms_code":"123456"})"), AFProductionLogger::Warn, 6);
    logger.flush();
    const QString text = fileLines(todayPath()).join(QLatin1Char('\n'));
    for (const char *secret : {"abc123", "deadbeef", "u1", "s3cr3t", "hunter2", "123456"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_TRUE(text.contains(QStringLiteral("cid=7&token=<redacted:6>&sign=<redacted:8> done")));
    EXPECT_TRUE(text.contains(QStringLiteral(R"("password":"<redacted:7>")")));
}

// At the default level neither call writes: progress is a level 0 line and is filtered out. After
// the level is lowered to Debug the total becomes 1 and not 2, so logDebug writes nothing even
// when its level would pass.
TEST_F(ProductionLoggerTest, DebugEntryDoesNothingButUploadProgressWritesAtLevelZero)
{
    const auto logger = AFProductionLogger::sharedLogger();
    AFProductionLogger::logUploadProgress(QStringLiteral("t1"), 0.5, 2048);
    AFProductionLogger::logDebug(QStringLiteral("never"), 0);
    EXPECT_EQ(counter(logger->getLogStatistics(), "totalLogs"), 0);

    logger->setLogLevel(AFProductionLogger::Debug);
    AFProductionLogger::logDebug(QStringLiteral("never"), 0);
    AFProductionLogger::logUploadProgress(QStringLiteral("t1"), 0.5, 2048);
    EXPECT_EQ(counter(logger->getLogStatistics(), "totalLogs"), 1);
    const QStringList lines = fileLines(todayPath());
    ASSERT_EQ(lines.size(), 1);
    // The fraction 0.5 is shown as 50.0%, and 2048 bytes per second divided by 1024 as 2.0 KB/s.
    EXPECT_EQ(messageOf(lines.first(), QStringLiteral("DEBUG"), QStringLiteral("UPLOAD")),
              QStringLiteral("Upload progress: t1 - 50.0% (2.0 KB/s)"));
}

TEST_F(ProductionLoggerTest, ReadyMadeMessages)
{
    // One call to a static entry point and the line it must produce. The call is stored as a
    // function so that it runs inside the loop, after the level has been set.
    struct Row {
        const char *name;
        std::function<void()> log;
        QString level;
        QString category;
        QString message; // a regular expression
    };
    // The description is not ASCII, so the rows that use it also check that such text survives the
    // way to the file and back through UTF-8.
    const platform::Error failure(QStringLiteral("AFUploadError"), 12, QStringLiteral("磁盘已满"));
    // Texts with brackets or dots are escaped because the message is used as a pattern; the memory
    // row is a real pattern, as the application's total differs from run to run. Some rows pin
    // down rounding: 1.23456 gives 1.235, 0.255 gives 25.5%, and 3.25, exactly halfway, gives 3.2.
    // The metrics b and a come out as a, b because the map is ordered by key. In the request row,
    // the %1 inside the URL must not be taken for a place to fill in.
    const QList<Row> rows = {
        {"info", [] { AFProductionLogger::logInfo(QStringLiteral("i"), 2); }, "INFO", "DOWNLOAD", "i"},
        {"warning", [] { AFProductionLogger::logWarning(QStringLiteral("w"), 0); }, "WARN", "GENERAL", "w"},
        {"error", [] { AFProductionLogger::logError(QStringLiteral("e"), 4); }, "ERROR", "STORAGE", "e"},
        {"critical", [] { AFProductionLogger::logCritical(QStringLiteral("c"), 6); }, "CRITICAL", "SECURITY", "c"},
        {"error without context",
         [failure] { AFProductionLogger::logError(failure, QString(), 1); }, "ERROR", "UPLOAD",
         QRegularExpression::escape(QStringLiteral("Unknown Context - Error: 磁盘已满 (Code: 12, Domain: AFUploadError)"))},
        {"error with user information",
         [] {
             // User information is added after the error text and masked as well: the six
             // characters of the password value become <redacted:6>.
             AFProductionLogger::logError(platform::Error(QStringLiteral("D"), -1, QStringLiteral("bad"),
                                                          {{QStringLiteral("password"), QStringLiteral("pw1234")}}),
                                          QStringLiteral("Login"), 6);
         },
         "ERROR", "SECURITY",
         QRegularExpression::escape(QStringLiteral("Login - Error: bad (Code: -1, Domain: D) UserInfo: { password = <redacted:6> }"))},
        {"performance, empty", [] { AFProductionLogger::logPerformance({}, 5); }, "INFO", "PERFORMANCE",
         "Performance Metrics"},
        {"performance, one", [] { AFProductionLogger::logPerformance({{QStringLiteral("fps"), 60}}, 5); }, "INFO",
         "PERFORMANCE", "Performance Metrics: fps=60"},
        {"performance, two",
         [] { AFProductionLogger::logPerformance({{QStringLiteral("b"), 2.5}, {QStringLiteral("a"), QStringLiteral("x")}}, 0); },
         "INFO", "GENERAL", "Performance Metrics: a=x, b=2.5"},
        {"operation time", [] { AFProductionLogger::logOperationTime(1.23456, QStringLiteral("hash"), 1); }, "INFO",
         "UPLOAD", QRegularExpression::escape(QStringLiteral("Operation 'hash' completed in 1.235 seconds"))},
        {"memory", [] { AFProductionLogger::logMemoryUsage(12.34, QStringLiteral("scan")); }, "INFO", "PERFORMANCE",
         R"(Memory usage after 'scan': 12\.3MB \(App total: [1-9]\d*\.\dMB\))"},
        {"network request, percent signs kept",
         [] { AFProductionLogger::logNetworkRequest(QStringLiteral("http://h/p?q=%3D%1"), QStringLiteral("GET"), 200, 0.5, 10); },
         "INFO", "NETWORK", QRegularExpression::escape(QStringLiteral("Network GET http://h/p?q=%3D%1 -> 200 (0.500s, 10 bytes)"))},
        {"upload started", [] { AFProductionLogger::logUploadTaskStarted(QStringLiteral("T"), QStringLiteral("a.txt"), 99); },
         "INFO", "UPLOAD", QRegularExpression::escape(QStringLiteral("Upload started: T (a.txt - 99 bytes)"))},
        {"upload completed", [] { AFProductionLogger::logUploadTaskCompleted(QStringLiteral("T"), 3.25, 1048576); },
         "INFO", "UPLOAD", QRegularExpression::escape(QStringLiteral("Upload completed: T (3.2s, avg 1.0 MB/s)"))},
        {"upload failed", [failure] { AFProductionLogger::logUploadTaskFailed(QStringLiteral("T"), failure, 0.255); },
         "ERROR", "UPLOAD", QRegularExpression::escape(QStringLiteral("Upload failed: T at 25.5% - 磁盘已满"))},
        {"folder started",
         [] { AFProductionLogger::logFolderUploadStarted(QStringLiteral("F"), QStringLiteral("Pics"), 3, 2048); }, "INFO",
         "UPLOAD", QRegularExpression::escape(QStringLiteral("Folder upload started: F (Pics - 3 files, 2.0 KB)"))},
        {"folder child", [] { AFProductionLogger::logFolderChildFileCompleted(QStringLiteral("F"), QStringLiteral("x.jpg"), 1, 3); },
         "DEBUG", "UPLOAD", QRegularExpression::escape(QStringLiteral("Folder upload progress: F - x.jpg completed (1/3)"))},
        {"folder completed",
         [] { AFProductionLogger::logFolderUploadCompleted(QStringLiteral("F"), 10.0, 3, 500); }, "INFO", "UPLOAD",
         QRegularExpression::escape(QStringLiteral("Folder upload completed: F (3 files, 10.0s, avg 500 B/s)"))},
    };
    const auto logger = AFProductionLogger::sharedLogger();
    // The folder child row is a DEBUG line. At the default level it would be dropped, and
    // lines.last() would still be the line of the row before.
    logger->setLogLevel(AFProductionLogger::Debug);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.log();
        logger->flush();
        const QStringList lines = fileLines(todayPath());
        ASSERT_FALSE(lines.isEmpty());
        // A wrong level or category makes messageOf return an empty text, which then fails the
        // pattern, so one check covers all three parts.
        const QString message = messageOf(lines.last(), row.level, row.category);
        // The anchors demand that the whole message fits. A new row whose pattern has alternatives
        // at its top level must put them in a group, or each anchor would bind to only one of
        // them.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + row.message + QStringLiteral("$")).match(message).hasMatch())
            << lines.last().toStdString();
    }
}

// Units change at powers of 1024, and plain bytes are shown without a decimal.
TEST_F(ProductionLoggerTest, SpeedAndSizeFormats)
{
    // The unit is chosen before the number is rounded: 1048575 is still below 1048576, so it is
    // divided by 1024 and the resulting 1023.999 is shown as 1024.0 KB/s, not as 1.0 MB/s.
    const QList<QPair<double, QString>> speeds = {
        {0, QStringLiteral("0 B/s")},           {1023, QStringLiteral("1023 B/s")},
        {1024, QStringLiteral("1.0 KB/s")},     {1048575, QStringLiteral("1024.0 KB/s")},
        {1048576, QStringLiteral("1.0 MB/s")},  {1073741824, QStringLiteral("1.0 GB/s")},
    };
    for (const auto &[value, text] : speeds) {
        SCOPED_TRACE(value);
        EXPECT_EQ(AFProductionLogger::formatSpeed(value), text);
    }
    // Sizes follow the same steps as speeds. A negative size is below the first threshold and
    // stays in bytes, and 1073741823 gives 1024.0 MB for the same reason as above.
    const QList<QPair<qint64, QString>> sizes = {
        {-5, QStringLiteral("-5 B")},          {1023, QStringLiteral("1023 B")},      {1024, QStringLiteral("1.0 KB")},
        {1048575, QStringLiteral("1024.0 KB")}, {1048576, QStringLiteral("1.0 MB")},
        {1073741823, QStringLiteral("1024.0 MB")}, {1073741824, QStringLiteral("1.0 GB")},
    };
    for (const auto &[value, text] : sizes) {
        SCOPED_TRACE(value);
        EXPECT_EQ(AFProductionLogger::formatFileSize(value), text);
    }
}

// Pins down both sides of the limit: a file that reaches it exactly stays, and the line that takes
// it past the limit is still written to the old file before that file is set aside.
TEST_F(ProductionLoggerTest, AFileOfExactly100MiBIsKeptAndTheNextLineSetsItAside)
{
    const QString message = QStringLiteral("boundary line");
    // The size one line will have on disk, with 23 placeholder characters for the time: 26 bytes
    // up to the level, 7 for the level, 10 for the category, 13 for the message and 1 for the
    // newline, 57 in all. A change to the line format must be repeated here, or the first line
    // would miss the limit.
    const qint64 lineLength =
        QStringLiteral("[%1] [INFO] [GENERAL] %2\n").arg(QString(23, QLatin1Char('x')), message).toUtf8().size();
    // A sparse file: the size is real, the disk blocks are not.
    QDir().mkpath(logFolder());
    {
        QFile file(todayPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(AFProductionLogger::kMaximumFileSize - lineLength));
    }
    AFProductionLogger logger;
    // The logger has to start from the size the file already has. Counting only its own bytes, it
    // would not notice the limit in this test.
    EXPECT_EQ(logger.getCurrentLogSize(), AFProductionLogger::kMaximumFileSize - lineLength);

    // Fills the file up to the limit to the byte; no numbered file may appear yet.
    logger.writeLog(message, AFProductionLogger::Info, AFProductionLogger::General);
    logger.flush();
    EXPECT_EQ(logger.getCurrentLogSize(), AFProductionLogger::kMaximumFileSize);
    EXPECT_EQ(QFileInfo(todayPath()).size(), AFProductionLogger::kMaximumFileSize);
    EXPECT_FALSE(QFileInfo::exists(QDir(logFolder()).filePath(todayFileName(QStringLiteral(".1.log")))));

    logger.writeLog(message, AFProductionLogger::Info, AFProductionLogger::General);
    logger.flush();
    const QString aside = QDir(logFolder()).filePath(todayFileName(QStringLiteral(".1.log")));
    ASSERT_TRUE(QFileInfo::exists(aside));
    // The excess of one line shows that the second line went into the old file. Only the size is
    // checked, since fileLines would load the whole file into memory.
    EXPECT_EQ(QFileInfo(aside).size(), AFProductionLogger::kMaximumFileSize + lineLength);
    QStringList lines = fileLines(todayPath());
    ASSERT_EQ(lines.size(), 1);
    // The new file opens with a line of the logger's own under SYSTEM, so the message that caused
    // the rotation is not repeated in it.
    EXPECT_EQ(messageOf(lines.first(), QStringLiteral("INFO"), QStringLiteral("SYSTEM")), QStringLiteral("Log file rotated"));
    EXPECT_EQ(permissionBits(todayPath()), 0600);

    // Later lines go on in the new file: no rotation per line.
    logger.writeLog(QStringLiteral("after"), AFProductionLogger::Info, AFProductionLogger::General);
    // The size must have started again with the new file. Had the old one been kept, this line
    // would have caused another rotation and a .2.log.
    logger.flush();
    lines = fileLines(todayPath());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(messageOf(lines.last(), QStringLiteral("INFO"), QStringLiteral("GENERAL")), QStringLiteral("after"));
    EXPECT_FALSE(QFileInfo::exists(QDir(logFolder()).filePath(todayFileName(QStringLiteral(".2.log")))));
    EXPECT_EQ(counter(logger.getLogStatistics(), "totalLogs"), 3); // the rotation line is not counted
}

// The name with .1 is taken after the first rotation, so the second must move on to .2 and leave
// the earlier file as it was. There is one flush at the end, so the writes and rotations before it
// must take effect in the order of the calls.
TEST_F(ProductionLoggerTest, ASecondRotationTheSameDayTakesTheNextFreeNumber)
{
    AFProductionLogger logger;
    logger.writeLog(QStringLiteral("one"), AFProductionLogger::Info, 0);
    logger.rotateLogFile();
    logger.writeLog(QStringLiteral("two"), AFProductionLogger::Info, 0);
    logger.rotateLogFile();
    logger.flush();
    const QStringList first = fileLines(QDir(logFolder()).filePath(todayFileName(QStringLiteral(".1.log"))));
    const QStringList second = fileLines(QDir(logFolder()).filePath(todayFileName(QStringLiteral(".2.log"))));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(messageOf(first.first(), QStringLiteral("INFO"), QStringLiteral("GENERAL")), QStringLiteral("one"));
    // The first of these two lines is the rotation line that opened the file; "two" came after it.
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(messageOf(second.last(), QStringLiteral("INFO"), QStringLiteral("GENERAL")), QStringLiteral("two"));
    EXPECT_EQ(fileLines(todayPath()).size(), 1); // the rotation line only
}

TEST_F(ProductionLoggerTest, CleanupWithAgeZeroRemovesEveryLogFileIncludingTheOpenOne)
{
    QDir().mkpath(logFolder());
    const QDir folder(logFolder());
    // A minute in the past makes the files clearly older than an age of zero, whatever the
    // resolution of the file times.
    const QDateTime past = QDateTime::currentDateTime().addSecs(-60);
    const QStringList removed = {QStringLiteral("Halvern_2020-01-01.log"), QStringLiteral("Halvern_2020-01-01.3.log")};
    // Each name misses part of the form that cleanup looks for: the first has the wrong ending,
    // the second the wrong beginning, and the third no ending at all.
    const QStringList kept = {QStringLiteral("Halvern_notes.txt"), QStringLiteral("other.log"), QStringLiteral("Halvern_")};
    for (const QString &name : removed + kept) {
        writeLogFile(folder.filePath(name), "x\n");
        setModified(folder.filePath(name), past);
    }
    AFProductionLogger logger;
    logger.writeLog(QStringLiteral("before"), AFProductionLogger::Info, 0);
    logger.flush();
    // Writing the line set the file's time to now, so it is moved back here. This must follow the
    // flush, as a later write would renew the time.
    setModified(todayPath(), past);

    logger.cleanupOldLogs(0);
    logger.flush();
    for (const QString &name : removed + QStringList{todayFileName()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(name)));
    }
    for (const QString &name : kept) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(name)));
    }

    // The next line starts a new file rather than vanishing into the removed one.
    logger.writeLog(QStringLiteral("after"), AFProductionLogger::Info, 0);
    logger.flush();
    const QStringList lines = fileLines(todayPath());
    // A single line shows that "before" went away with the removed file and that "after" was
    // written to a file visible under today's name.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(messageOf(lines.first(), QStringLiteral("INFO"), QStringLiteral("GENERAL")), QStringLiteral("after"));
}

// Age is judged by modification time, as these names hold no date: with a limit of 3600 seconds,
// the file changed 7200 seconds ago goes and the one changed 600 seconds ago stays.
TEST_F(ProductionLoggerTest, CleanupKeepsFilesYoungerThanTheAge)
{
    QDir().mkpath(logFolder());
    const QDir folder(logFolder());
    writeLogFile(folder.filePath(QStringLiteral("Halvern_old.log")), "x");
    setModified(folder.filePath(QStringLiteral("Halvern_old.log")), QDateTime::currentDateTime().addSecs(-7200));
    writeLogFile(folder.filePath(QStringLiteral("Halvern_young.log")), "x");
    setModified(folder.filePath(QStringLiteral("Halvern_young.log")), QDateTime::currentDateTime().addSecs(-600));
    AFProductionLogger logger;
    logger.cleanupOldLogs(3600);
    logger.flush();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Halvern_old.log"))));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("Halvern_young.log"))));
    // Today's file must be there although this test never calls writeLog.
    EXPECT_TRUE(QFileInfo::exists(todayPath()));
}

TEST_F(ProductionLoggerTest, ExportCopiesLogFilesAndSkipsNamesAlreadyThere)
{
    QDir().mkpath(logFolder());
    const QDir folder(logFolder());
    writeLogFile(folder.filePath(QStringLiteral("Halvern_2021-05-05.log")), "old day\n");
    writeLogFile(folder.filePath(QStringLiteral("notes.txt")), "not a log\n");
    AFProductionLogger logger;
    logger.writeLog(QStringLiteral("today"), AFProductionLogger::Info, 0);
    logger.flush();

    QTemporaryDir destination;
    // Placing this file also creates the Halvern_Logs folder, so the export must cope with a
    // folder that already exists as well as with a name that is taken.
    const QString existing = QDir(destination.path()).filePath(QStringLiteral("Halvern_Logs/Halvern_2021-05-05.log"));
    writeLogFile(existing, "already here");
    const QString exported = logger.exportLogsToDirectory(destination.path());
    EXPECT_EQ(exported, QDir(destination.path()).filePath(QStringLiteral("Halvern_Logs")));
    // Today's file must be copied in full while the logger that writes to it is still alive.
    EXPECT_EQ(fileLines(QDir(exported).filePath(todayFileName())), fileLines(todayPath()));
    // The file already there keeps its own content; the source file of the same name is skipped
    // and does not stop the rest of the export.
    EXPECT_EQ(fileLines(existing), QStringList{QStringLiteral("already here")});
    EXPECT_FALSE(QFileInfo::exists(QDir(exported).filePath(QStringLiteral("notes.txt"))));
}

// The switch affects only the file. A Warn line in category 2 must still raise the total, the
// warnings and the downloads by one each.
TEST_F(ProductionLoggerTest, DisabledFileLoggingStillCountsAndWritesNothing)
{
    AFProductionLogger logger;
    logger.setEnableFileLogging(false);
    logger.writeLog(QStringLiteral("hidden"), AFProductionLogger::Warn, 2);
    const QVariantMap statistics = logger.getLogStatistics();
    EXPECT_EQ(counter(statistics, "totalLogs"), 1);
    EXPECT_EQ(counter(statistics, "warningCount"), 1);
    EXPECT_EQ(counter(statistics, "downloadLogs"), 1);
    // Holds both when there is no file and when it is empty; the size of 0 below agrees with
    // either.
    EXPECT_TRUE(fileLines(todayPath()).isEmpty());
    EXPECT_EQ(logger.getCurrentLogSize(), 0);
}

} // namespace
