// A folder download process killed mid-run and started again on the same home: the folder
// resumes from its saved children and completes with every file whole.
#include "tests/transfer/folder_download_fixture.h"

#include "tests/support/main_loop.h"

#include <QDirIterator>
#include <QProcess>

namespace tests {
namespace {

constexpr qint64 kKillKiB = 1024;

// Starts the probe and hands the stand-in the M key it prints.
bool startProbe(QProcess &probe, standin::RemoteTree &tree, const QStringList &arguments)
{
    probe.start(QStringLiteral(FOLDER_DOWNLOAD_PROBE_PATH), arguments);
    if (!probe.waitForStarted() || !spinUntil([&] { return probe.canReadLine(); }, std::chrono::seconds(20)))
        return false;
    const QByteArray line = probe.readLine().trimmed();
    if (!line.startsWith("mkey="))
        return false;
    tree.setMKey(QString::fromLatin1(line.mid(5)));
    probe.write("go\n");
    return true;
}

qint64 finishedFilesUnder(const QString &folder)
{
    qint64 count = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        count += it.next().endsWith(QStringLiteral(".downloading")) ? 0 : 1;
    return count;
}

TEST_F(FolderDownloadTest, AKilledFolderDownloadResumesAndCompletesAfterARestart)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Two hundred"));
    const QString sub = tree().addFolder(folder, QStringLiteral("sub"));
    QStringList stalled;
    for (int i = 0; i < 200; ++i) {
        const QString id = addFile(i % 2 ? sub : folder, QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                                   16 * kKillKiB + i, quint32(1000 + i));
        // The largest children stall in the first run, so the kill lands while the folder runs.
        if (i >= 195) {
            stallFile(id, 1024, 8000);
            stalled << id;
        }
    }
    const auto entry = tree().entry(folder);
    const QString localRoot = downloadsFolder() + QStringLiteral("/Two hundred");
    const QStringList arguments{entry->name, entry->pickCode, localRoot};

    QProcess first;
    ASSERT_TRUE(startProbe(first, tree(), arguments));
    ASSERT_TRUE(spinUntil([&] { return finishedFilesUnder(localRoot) >= 195; }, std::chrono::seconds(60)));
    // The saved state catches up with the completed children (its writes are debounced).
    spinFor(std::chrono::milliseconds(3000));
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    const qint64 addressesBefore = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size();

    QProcess again;
    ASSERT_TRUE(startProbe(again, tree(), arguments));
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    const QString output = QString::fromLocal8Bit(again.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("status=0"))) << "a running folder comes back waiting: " << output.toStdString();
    EXPECT_EQ(mismatchedFiles(folder, localRoot), QStringList());
    // Only the children that had not completed asked for an address again.
    const qint64 asked = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size() - addressesBefore;
    EXPECT_GE(asked, stalled.size());
    EXPECT_LT(asked, 50);
}

} // namespace
} // namespace tests
