// The update package: its name, its verification, and the download, pause, resume, cancel and
// installation against the stand-in's version and download hosts over https.
#include "net/AFNetTestSeams.h"
#include "platform/crypto.h"
#include "platform/user_defaults.h"
#include "settings/AFUpdatePackage.h"
#include "settings/AFUpgradeManager.h"
#include "settings/windows/AFUpgradeWindowController.h"
#include "tests/support/screenshot.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_upgrade.h"
#include "tools/standin/service.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Same bytes for the default seed in most tests; a test that publishes two packages passes
// different seeds, so bytes of one ending up in the other would show when the file is compared.
QByteArray packageBytes(qint64 size, quint32 seed = 7)
{
    return standin::DownloadHost::contentFor(size, seed);
}

// Writes under the temporary home and returns the full path. WriteOnly truncates, so a short file
// written over a longer one of the same name keeps no old tail. The QFile closes as it goes out of
// scope, so the bytes are on disk before the caller uses the path.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir(tests::TempHome::path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Lists the folder's own files first, then those in its .partial subfolder with that prefix.
// Directories are not listed, so an empty .partial does not count as a leftover, and a folder that
// does not exist gives an empty list. QDir sorts by name by default, which lets a test compare the
// whole list.
QStringList filesIn(const QString &folder)
{
    QStringList names;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        names << entry.fileName();
    const QString partial = QDir(folder).filePath(QStringLiteral(".partial"));
    for (const QFileInfo &entry : QDir(partial).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        names << QStringLiteral(".partial/") + entry.fileName();
    return names;
}

// The stand-in over https, trusted by the request client; the update key exported.
class UpdateDownloadTest : public testing::Test {
public:
    // The service has to be running before its environment, certificates and download host are
    // taken from it, and the manager is made last, when the handlers and the environment are in
    // place. A failed start ends SetUp there.
    void SetUp() override
    {
        standin::VexoService::Options options;
        options.https = true;
        service = std::make_unique<standin::VexoService>(options);
        ASSERT_TRUE(service->start());
        service->exportEnvironment();
        AFNetTestSeams::setTrustedCertificates(service->certificatePems());
        host = standin::DownloadHost::of(*service);
        // Plays the desktop: the path is recorded and openerAccepts decides the answer, so no
        // package is really opened. The handler is set on the class, not on one manager, so
        // installs started from the window tests come here too.
        AFUpgradeManager::setFileOpener([this](const QString &path) {
            opened << path;
            return openerAccepts;
        });
        // Counts the request to quit instead of ending the test process.
        AFUpgradeManager::setTerminationHandler([this] { ++terminations; });
        manager = std::make_shared<AFUpgradeManager>();
    }

    // The manager goes first, while the service it talks to still exists. Both handlers capture
    // this fixture and are static, so they must be cleared before it is destroyed. The exported
    // key is removed because another test expects configuredPublicKey() to start out empty.
    void TearDown() override
    {
        manager.reset();
        AFUpgradeManager::setFileOpener({});
        AFUpgradeManager::setTerminationHandler({});
        AFNetTestSeams::setTrustedCertificates({});
        qunsetenv(AFUpdatePackage::kPublicKeyEnvironment);
        service.reset();
    }

    // Changes one value of the service's state under its mutex. A null QVariant erases the key,
    // which is how a row makes a signature missing as opposed to wrong.
    void setValue(const QString &key, const QVariant &value)
    {
        std::lock_guard<std::mutex> lock(service->state().mutex);
        if (value.isNull())
            service->state().values.erase(key);
        else
            service->state().values[key] = value;
    }

    // Turns the asynchronous check into a plain answer by running the event loop until the
    // callback has come. True means a newer version is on offer. If no answer comes in time the
    // expectation fails and the result is false, so callers that assert true stop before starting
    // a download.
    bool check()
    {
        bool done = false;
        bool newer = false;
        manager->checkForUpdateWithMethod(0, [&](bool has, const AFVersionInfoPtr &, const platform::OptionalError &) {
            newer = has;
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return newer;
    }

    // Starts the download and waits for its final state (7 or 8).
    qint64 download()
    {
        // Cleared so that the wait below ends on a status of this run and not on one left from an
        // earlier call; fractions and lastError are carried over.
        statuses.clear();
        manager->startDownloadWithProgress([this](double fraction, qint64, qint64) { fractions << fraction; },
                                           [this](qint64 state, const platform::OptionalError &error) {
                                               statuses << state;
                                               lastError = error;
                                           });
        // The first status ends the wait: progress goes to the other callback, and the status
        // callback is called with a result such as 8 (ready), 7 (failed) or 2 (unreadable update
        // information).
        EXPECT_TRUE(tests::spinUntil([&] { return !statuses.isEmpty(); }, 20s));
        // -1 stands for no status within the 20 seconds, so that the caller's comparison with a
        // state fails too.
        return statuses.isEmpty() ? -1 : statuses.last();
    }

    // The count keeps growing through a test, so after a first download the tests take a mark and
    // compare differences.
    qint64 served() const { return host->bytesServed(); }

    // The package's first answer stops after `afterBytes` for `stallMs`: long enough to pause.
    void stallAfter(const standin::PublishedUpdate &published, qint64 afterBytes, int stallMs)
    {
        // Needs the fileID, so the package must be published first. The fault is used up by the
        // first answer: the resumed request is served normally, and a test that wants a second
        // stall adds the fault again.
        standin::DownloadHost::Fault stall;
        stall.kind = standin::DownloadHost::Fault::Kind::StallAfter;
        stall.afterBytes = afterBytes;
        stall.stallMs = stallMs;
        host->addFault(published.fileID, stall);
    }

    std::unique_ptr<standin::VexoService> service;
    std::shared_ptr<standin::DownloadHost> host;
    std::shared_ptr<AFUpgradeManager> manager;
    QStringList opened;
    // False plays a desktop with no program for the package; the manager then stays in state 8 and
    // reports the failure.
    bool openerAccepts = true;
    int terminations = 0;
    // Statuses in the order they came. A pause adds none, so an empty list means that the download
    // has not finished, whether it is running or paused.
    QList<qint64> statuses;
    QList<double> fractions;
    platform::OptionalError lastError;
};

} // namespace

TEST(UpdatePackageName, OnlyOneSafeComponentMakesAFileName)
{
    const QString folder = AFUpdatePackage::updateFolder();
    struct Row {
        QString version;
        bool fit;
    };
    // The rows mark the limits: 32 characters fit and 33 do not; letters, digits, dots, a hyphen
    // and an underscore pass, while a slash, a trailing space, non-ASCII characters, an empty name
    // and a bare ".." are refused.
    for (const Row &row : {Row{QStringLiteral("2.1.0"), true}, Row{QStringLiteral("2.1.0-beta"), true},
                           Row{QStringLiteral("2_1"), true}, Row{QStringLiteral("../x"), false},
                           Row{QStringLiteral("a/b"), false}, Row{QString(), false}, Row{QStringLiteral(".."), false},
                           Row{QString(33, QLatin1Char('1')), false}, Row{QString(32, QLatin1Char('1')), true},
                           Row{QStringLiteral("2.0 "), false}, Row{QStringLiteral("版本"), false}}) {
        SCOPED_TRACE(row.version.toStdString());
        // A refused version gives no path at all, not a cleaned-up one, so two different versions
        // cannot be mapped to one file by dropping characters.
        const auto path = AFUpdatePackage::packagePath(folder, row.version);
        EXPECT_EQ(path.has_value(), row.fit);
        if (path) {
            EXPECT_EQ(*path, QDir(folder).filePath(QStringLiteral("Halvern_%1.deb").arg(row.version)));
        }
    }
}

TEST(UpdatePackageVerification, OnlyTheRightFileSignedByTheKeyPasses)
{
    const standin::UpdateKeyPair key = standin::makeUpdateKeyPair();
    const standin::UpdateKeyPair other = standin::makeUpdateKeyPair();
    const QByteArray content = packageBytes(300000);
    const QByteArray signature = standin::signUpdate(key.privatePem, content);
    QByteArray altered = content;
    // Flips one bit in the middle. The length stays 300000, so the size check passes and only the
    // signature can tell the files apart.
    altered[150000] = char(altered[150000] ^ 1);
    using V = AFUpdatePackage::Verdict;
    struct Row {
        const char *label;
        QByteArray file;
        qint64 expectedSize;
        QByteArray signature;
        QByteArray publicKey;
        V verdict;
    };
    // An expected size of 0 means that none was announced and skips the size check, which is why
    // the truncated row ends in BadSignature. With 300001 announced for 300000 bytes the verdict
    // is SizeMismatch although the signature is right. An empty key gives NoPublicKey, but a key
    // that cannot be read gives BadSignature, like a signature that does not match.
    const Row rows[] = {
        {"right file", content, content.size(), signature, key.publicPem, V::Verified},
        {"size not announced", content, 0, signature, key.publicPem, V::Verified},
        {"a byte changed", altered, content.size(), signature, key.publicPem, V::BadSignature},
        {"truncated", content.left(200000), 0, signature, key.publicPem, V::BadSignature},
        {"size not the announced one", content, content.size() + 1, signature, key.publicPem, V::SizeMismatch},
        {"no signature", content, content.size(), QByteArray(), key.publicPem, V::NoSignature},
        {"garbage signature", content, content.size(), QByteArray("\x30\x05garbage"), key.publicPem, V::BadSignature},
        {"another key's signature", content, content.size(), standin::signUpdate(other.privatePem, content), key.publicPem,
         V::BadSignature},
        {"no key", content, content.size(), signature, QByteArray(), V::NoPublicKey},
        {"a key that is no key", content, content.size(), signature, QByteArray("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
         V::BadSignature},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QString path = writeFile(QStringLiteral("package.deb"), row.file);
        EXPECT_EQ(AFUpdatePackage::verify(path, row.expectedSize, row.signature, row.publicKey), row.verdict);
        // The signature beside the package reads the same.
        const QString beside = AFUpdatePackage::signaturePath(path);
        // All rows use the same file name, so the signature of the row before must go; otherwise
        // the row without a signature would find that one and not get NoSignature.
        QFile::remove(beside);
        if (!row.signature.isEmpty())
            writeFile(QStringLiteral("package.deb.sig"), row.signature);
        EXPECT_EQ(AFUpdatePackage::verifyWithStoredSignature(path, row.expectedSize, row.publicKey), row.verdict);
    }
    // A file that does not exist has its own verdict, even with a good signature and key.
    EXPECT_EQ(AFUpdatePackage::verify(QDir(tests::TempHome::path()).filePath(QStringLiteral("none.deb")), 0, signature,
                                      key.publicPem),
              V::Missing);
}

TEST(UpdatePackageVerification, KeyFromEnvironmentOverPreferenceAndBareBodyAccepted)
{
    const standin::UpdateKeyPair key = standin::makeUpdateKeyPair();
    // Nothing is configured yet: this needs both the environment variable and the preference to be
    // unset when the test starts.
    EXPECT_TRUE(AFUpdatePackage::configuredPublicKey().isEmpty());
    platform::UserDefaults::standardUserDefaults().setString(QString::fromLatin1(key.publicPem),
                                                              AFUpdatePackage::kPublicKeyPreference);
    // The stored text comes back trimmed, without the newline that ends a PEM text, hence the
    // trimmed() on the expected side.
    EXPECT_EQ(AFUpdatePackage::configuredPublicKey(), key.publicPem.trimmed());
    // Drops the BEGIN and END lines and joins the rest, which leaves the bare base64 body on one
    // line, a form that fits an environment variable.
    QByteArray body;
    for (const QByteArray &line : key.publicPem.split('\n'))
        if (!line.startsWith("-----"))
            body += line.trimmed();
    qputenv(AFUpdatePackage::kPublicKeyEnvironment, body);
    // Read while the variable is set; the variable is removed right after, before the expectations
    // below, so it does not reach other tests.
    const QByteArray wrapped = AFUpdatePackage::configuredPublicKey();
    qunsetenv(AFUpdatePackage::kPublicKeyEnvironment);
    const QByteArray content = packageBytes(1000);
    const QString path = writeFile(QStringLiteral("p.deb"), content);
    // The body is not compared as text: that a signature verifies with the returned key shows that
    // it was made into a usable one.
    EXPECT_EQ(AFUpdatePackage::verify(path, 0, standin::signUpdate(key.privatePem, content), wrapped),
              AFUpdatePackage::Verdict::Verified);
    // A package address needs the https scheme and a host. The second address has three slashes,
    // so its host is empty; a port, as in the third, is allowed.
    EXPECT_FALSE(AFUpdatePackage::isAcceptablePackageURL(QUrl(QStringLiteral("http://127.0.0.1/p.deb"))));
    EXPECT_FALSE(AFUpdatePackage::isAcceptablePackageURL(QUrl(QStringLiteral("https:///p.deb"))));
    EXPECT_TRUE(AFUpdatePackage::isAcceptablePackageURL(QUrl(QStringLiteral("https://127.0.0.1:4443/p.deb"))));
}

TEST_F(UpdateDownloadTest, DownloadVerifiesThenInstallsAndQuits)
{
    // 2097169 bytes: the odd 17 keep the length off any round block size, so the last piece read
    // is a short one.
    const QByteArray content = packageBytes(2 * 1024 * 1024 + 17);
    standin::publishUpdatePackage(*service, QStringLiteral("9.1.0"), 0, content);
    ASSERT_TRUE(check());
    EXPECT_EQ(download(), 8);
    // Exactly one status for the whole run; progress does not appear here.
    EXPECT_EQ(statuses, QList<qint64>{8});
    EXPECT_EQ(manager->currentProcess(), 8);
    EXPECT_FALSE(manager->isDownloading());
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    const QString package = manager->downloadedPackagePath();
    EXPECT_EQ(package, QDir(AFUpdatePackage::updateFolder()).filePath(QStringLiteral("Halvern_9.1.0.deb")));
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    // The package and its signature are kept side by side, so the package can be verified again
    // later, and nothing is left in .partial.
    EXPECT_EQ(filesIn(AFUpdatePackage::updateFolder()),
              (QStringList{QStringLiteral("Halvern_9.1.0.deb"), QStringLiteral("Halvern_9.1.0.deb.sig")}));

    manager->installUpdate();
    ASSERT_TRUE(tests::spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{package});
    // Looked at as soon as the opener has been called, before the delayed quit is due; the next
    // line then waits for it.
    EXPECT_EQ(terminations, 0) << "the quit comes half a second later";
    EXPECT_TRUE(tests::spinUntil([&] { return terminations == 1; }));

    // Started again: the verified package is found, without traffic.
    const qint64 before = served();
    // The requests are counted as well as the bytes, since a request answered without package
    // bytes would not show in served().
    const int requests = int(service->requests().size());
    EXPECT_EQ(download(), 8);
    EXPECT_EQ(served(), before);
    EXPECT_EQ(int(service->requests().size()), requests);
}

TEST_F(UpdateDownloadTest, OnlyAVerifiedPackageReachesTheOpener)
{
    const standin::UpdateKeyPair other = standin::makeUpdateKeyPair();
    const QByteArray content = packageBytes(300000);
    struct Row {
        const char *label;
        // Runs after the package is published and before the check, so a changed size, address or
        // signature is what the manager gets to see. It takes the fixture as an argument so that
        // the table can hold plain functions.
        std::function<void(UpdateDownloadTest &, const standin::PublishedUpdate &)> spoil;
        qint64 state;
    };
    const Row rows[] = {
        {"right file", [](UpdateDownloadTest &, const standin::PublishedUpdate &) {}, 8},
        {"a byte changed",
         [&](UpdateDownloadTest &t, const standin::PublishedUpdate &p) {
             QByteArray altered = content;
             altered[1000] = char(altered[1000] ^ 0x20);
             // Same length, different content: the announced size still fits and the signature has
             // to catch it.
             t.host->replaceContent(p.fileID, altered);
         },
         7},
        {"truncated",
         [&](UpdateDownloadTest &t, const standin::PublishedUpdate &p) {
             t.host->replaceContent(p.fileID, content.left(content.size() - 1));
             // An announced size of 0 turns the size check off, so the package that is one byte
             // short has to fail on its signature.
             t.setValue(QStringLiteral("upgrade.version_size"), 0);
         },
         7},
        {"size not the announced one",
         [&](UpdateDownloadTest &t, const standin::PublishedUpdate &) {
             // 300005 bytes announced for a file of 300000, with content and signature both right.
             t.setValue(QStringLiteral("upgrade.version_size"), qint64(content.size() + 5));
         },
         7},
        {"signature missing",
         [](UpdateDownloadTest &t, const standin::PublishedUpdate &p) {
             t.setValue(QStringLiteral("upgrade.signature.") + p.fileID, QVariant());
         },
         7},
        {"signature garbage",
         [](UpdateDownloadTest &t, const standin::PublishedUpdate &p) {
             t.setValue(QStringLiteral("upgrade.signature.") + p.fileID, QByteArray("not a signature"));
         },
         7},
        {"another key's signature",
         [&](UpdateDownloadTest &t, const standin::PublishedUpdate &p) {
             // A well-formed signature of the right content, but made with a key that the client
             // does not hold.
             t.setValue(QStringLiteral("upgrade.signature.") + p.fileID, standin::signUpdate(other.privatePem, content));
         },
         7},
        {"no key", [](UpdateDownloadTest &, const standin::PublishedUpdate &) { qunsetenv(AFUpdatePackage::kPublicKeyEnvironment); }, 7},
        {"http address",
         [](UpdateDownloadTest &t, const standin::PublishedUpdate &p) {
             // Only the scheme changes. The copy is needed because replace() works in place and
             // the published record is const here.
             t.setValue(QStringLiteral("upgrade.version_url"), QString(p.url).replace(QStringLiteral("https:"), QStringLiteral("http:")));
         },
         7},
    };
    int version = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Puts the key back into the environment, which the "no key" row takes out.
        service->exportEnvironment();
        // A version of its own for each row (9.2.1, 9.2.2 and so on), so a package left by an
        // earlier row cannot be found ready and pass for this one.
        const QString code = QStringLiteral("9.2.%1").arg(++version);
        const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, code, 0, content);
        row.spoil(*this, published);
        ASSERT_TRUE(check());
        opened.clear();
        EXPECT_EQ(download(), row.state);
        if (row.state == 7) {
            ASSERT_TRUE(lastError.has_value());
            EXPECT_EQ(lastError->domain, AFUpgradeManagerErrorDomain);
            EXPECT_EQ(manager->currentProcess(), 7);
            EXPECT_TRUE(manager->downloadedPackagePath().isEmpty()) << "a package that fails is deleted";
        }
        // Called after failures too: in state 7 it must do nothing.
        manager->installUpdate();
        // Gives a call that should not happen the time to arrive before the opener's list is
        // counted.
        tests::spinFor(50ms);
        EXPECT_EQ(opened.size(), row.state == 8 ? 1 : 0);
        // Nothing lands outside the update folder, and nothing of a failed package stays in it.
        for (const QString &name : filesIn(AFUpdatePackage::updateFolder()))
            EXPECT_TRUE(row.state == 8 && name.startsWith(QStringLiteral("Halvern_") + code)) << name.toStdString();
        // Returns the manager to state 0 and removes the good row's package, so the next row
        // starts with an empty folder.
        manager->cancelDownload();
    }
}

TEST_F(UpdateDownloadTest, AnUnfitVersionNameIsAnUnreadableReply)
{
    const QByteArray content = packageBytes(1000);
    standin::publishUpdatePackage(*service, QStringLiteral("9.0.0"), 0, content);
    // Joined to a folder as it stands, this name would climb out of the update folder.
    setValue(QStringLiteral("upgrade.version_code"), QStringLiteral("99/../../x"));
    ASSERT_TRUE(check());
    // The check still offers the version; its name is refused only when the download starts. The
    // result is state 2 with the parse error, not the 7 of a failed download, and no file is made.
    EXPECT_EQ(download(), 2);
    ASSERT_TRUE(lastError.has_value());
    EXPECT_EQ(lastError->localizedDescription, QStringLiteral("解析更新信息失败"));
    EXPECT_TRUE(filesIn(AFUpdatePackage::updateFolder()).isEmpty());
}

TEST_F(UpdateDownloadTest, PauseAndResumeFetchOnlyTheRestCancelLeavesNothing)
{
    const QByteArray content = packageBytes(4 * 1024 * 1024);
    const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, QStringLiteral("9.3.0"), 0, content);
    // The first answer stops after a quarter of the bytes long enough to pause.
    stallAfter(published, 1024 * 1024, 3000);
    ASSERT_TRUE(check());
    manager->startDownloadWithProgress([this](double f, qint64, qint64) { fractions << f; },
                                       [this](qint64 state, const platform::OptionalError &) { statuses << state; });
    EXPECT_EQ(manager->currentProcess(), 5);
    EXPECT_TRUE(manager->isDownloading());
    // Two waits, because bytes the server has sent are not yet bytes the client has read: without
    // progress above 0 there would be nothing to resume from.
    ASSERT_TRUE(tests::spinUntil([&] { return served() >= 1024 * 1024; }, 10s));
    ASSERT_TRUE(tests::spinUntil([&] { return !fractions.isEmpty() && fractions.last() > 0; }, 10s));
    // Lets the client read what is still on its way. Together with the pause this has to stay well
    // inside the 3000 ms stall, or the download would go on and could finish.
    tests::spinFor(200ms);
    manager->pauseDownload();
    // pauseDownload() returns before the pause is complete; state 6 and the resume data come
    // through the event loop.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->currentProcess() == 6; }));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(manager->resumeData().isEmpty());
    EXPECT_TRUE(statuses.isEmpty()) << "a pause reports no status";

    const qint64 before = served();
    manager->resumeDownload();
    ASSERT_TRUE(tests::spinUntil([&] { return statuses.contains(8); }, 20s));
    // The resumed request starts where the paused one's bytes ended (what the client had read of
    // the quarter sent, which a busy machine may leave short of it), and only the rest is sent.
    qint64 resumedFrom = -1;
    for (const auto &request : service->requests()) {
        // For "bytes=1048576-", mid(6) leaves "1048576-" and the part before the hyphen is
        // 1048576. The first request has no Range and is passed over; with no match the value
        // stays -1 and fails the check below.
        const QString range = request.header(QStringLiteral("Range"));
        if (request.path.endsWith(published.fileID) && range.startsWith(QStringLiteral("bytes=")))
            resumedFrom = range.mid(6).section(QLatin1Char('-'), 0, 0).toLongLong();
    }
    EXPECT_GT(resumedFrom, 0);
    EXPECT_LE(resumedFrom, 1024 * 1024);
    // Resumed at 1048576 of 4194304 bytes, at most 3145728 more may be sent; a download started
    // over would send all 4194304.
    EXPECT_LE(served() - before, content.size() - resumedFrom) << "only the rest is fetched again";
    QFile file(manager->downloadedPackagePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    file.close();

    // Cancel after a pause: task, resume data, partial and package files gone, state 0.
    manager->cancelDownload();
    EXPECT_EQ(manager->currentProcess(), 0);
    EXPECT_TRUE(filesIn(AFUpdatePackage::updateFolder()).isEmpty());
    stallAfter(published, 1024 * 1024, 3000);
    // The counter already holds the first download, so the wait is for one more MiB from here.
    const qint64 mark = served();
    // Both callbacks may be empty; the test follows this run by the bytes served and the manager's
    // state.
    manager->startDownloadWithProgress({}, {});
    ASSERT_TRUE(tests::spinUntil([&] { return served() >= mark + 1024 * 1024; }, 10s));
    tests::spinFor(200ms);
    manager->pauseDownload();
    ASSERT_TRUE(tests::spinUntil([&] { return manager->currentProcess() == 6; }));
    EXPECT_FALSE(filesIn(AFUpdatePackage::updateFolder()).isEmpty()) << "the partial file is kept while paused";
    manager->cancelDownload();
    EXPECT_EQ(manager->currentProcess(), 0);
    EXPECT_TRUE(manager->resumeData().isEmpty());
    EXPECT_TRUE(filesIn(AFUpdatePackage::updateFolder()).isEmpty());
}

TEST_F(UpdateDownloadTest, ResumeDataServesOnlyItsOwnVersion)
{
    // Seeds 1 and 2 give the two versions different content, so a resumed start of 9.4.0 under the
    // name of 9.5.0 would show in the comparison.
    const QByteArray a = packageBytes(4 * 1024 * 1024, 1);
    const standin::PublishedUpdate first = standin::publishUpdatePackage(*service, QStringLiteral("9.4.0"), 0, a);
    stallAfter(first, 1024 * 1024, 3000);
    ASSERT_TRUE(check());
    manager->startDownloadWithProgress({}, [this](qint64 state, const platform::OptionalError &) { statuses << state; });
    ASSERT_TRUE(tests::spinUntil([&] { return served() >= 1024 * 1024; }, 10s));
    tests::spinFor(200ms);
    manager->pauseDownload();
    ASSERT_TRUE(tests::spinUntil([&] { return manager->currentProcess() == 6; }));

    // A check now offers another version: starting fetches it afresh, whole.
    const QByteArray b = packageBytes(600000, 2);
    standin::publishUpdatePackage(*service, QStringLiteral("9.5.0"), 0, b);
    ASSERT_TRUE(check());
    manager->startDownloadWithProgress({}, [this](qint64 state, const platform::OptionalError &) { statuses << state; });
    // Both starts write to the same list, but the paused one reported nothing, so the 8 belongs to
    // 9.5.0.
    ASSERT_TRUE(tests::spinUntil([&] { return statuses.contains(8); }, 20s));
    QFile file(manager->downloadedPackagePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), b);
    // The resume data of 9.4.0 is gone once the other version is fetched, and the loop below finds
    // no partial file of it either.
    EXPECT_TRUE(manager->resumeData().isEmpty());
    for (const QString &name : filesIn(AFUpdatePackage::updateFolder()))
        EXPECT_TRUE(name.startsWith(QStringLiteral("Halvern_9.5.0"))) << name.toStdString();
}

TEST_F(UpdateDownloadTest, ACheckDuringADownloadKeepsItsTarget)
{
    const QByteArray content = packageBytes(1024 * 1024);
    const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, QStringLiteral("9.6.0"), 0, content);
    standin::DownloadHost::Fault stall;
    // The last 4 KiB come 16 bytes at a time: the download is still running when the check answers.
    stall.kind = standin::DownloadHost::Fault::Kind::Trickle;
    // 4096 bytes in pieces of 16 are 256 pieces; the check below has to be answered before the
    // last of them.
    stall.afterBytes = content.size() - 4096;
    stall.stallMs = 4;
    host->addFault(published.fileID, stall);
    ASSERT_TRUE(check());
    manager->startDownloadWithProgress({}, [this](qint64 state, const platform::OptionalError &) { statuses << state; });
    ASSERT_TRUE(tests::spinUntil([&] { return served() >= content.size() - 4096; }, 10s));
    // The service now says the application is up to date: the record goes, the download stays.
    setValue(QStringLiteral("upgrade.version_code"), QStringLiteral("1.0.0"));
    EXPECT_FALSE(check());
    EXPECT_TRUE(statuses.isEmpty()) << "still downloading when the check answered";
    // The manager's record is empty while the download runs on, so the download must hold its own
    // copy of the version, size and signature it needs to finish.
    EXPECT_EQ(manager->currentVersionInfo(), nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return !statuses.isEmpty(); }, 30s));
    EXPECT_EQ(statuses.last(), 8);
    // The path is built from the version that was started, since the manager has no current
    // version by now.
    QFile file(QDir(AFUpdatePackage::updateFolder()).filePath(QStringLiteral("Halvern_9.6.0.deb")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
}

// ---- The update window's download states ---------------------------------------------------------

TEST(UpgradeWindowText, ByteCounts)
{
    struct Row {
        qint64 bytes;
        const char *text;
    };
    // The unit is chosen from the exact byte count, before rounding: 1048575 is below 1 MiB, so it
    // is divided by 1024 and 1023.999 is shown as 1024.0KB, not 1.0MB. A negative count falls in
    // the lowest unit and is shown as plain bytes.
    for (const Row &row : {Row{1023, "1023B"}, Row{1024, "1.0KB"}, Row{1048575, "1024.0KB"}, Row{1048576, "1.0MB"},
                           Row{(1LL << 30) - 1, "1024.0MB"}, Row{1LL << 30, "1.0GB"}, Row{-1, "-1B"}, Row{0, "0B"}}) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(AFUpgradeWindowController::formatFileSize(row.bytes), QString::fromLatin1(row.text));
    }
}

namespace {

// Plain pointers to widgets owned by the window; they must not be used once it is gone.
struct WindowView {
    QPushButton *update;
    QPushButton *later;
    QLabel *progress;
    QProgressBar *bar;
};

// Finds the widgets by object name, so renaming one in the window gives a null pointer here.
WindowView viewOf(AFUpgradeWindowController &controller)
{
    QWidget *w = controller.window();
    return {w->findChild<QPushButton *>(QStringLiteral("updateButton")), w->findChild<QPushButton *>(QStringLiteral("laterButton")),
            w->findChild<QLabel *>(QStringLiteral("downloadProgressLabel")),
            w->findChild<QProgressBar *>(QStringLiteral("downloadProgressBar"))};
}

} // namespace

TEST_F(UpdateDownloadTest, WindowWalksThroughDownloadPauseReadyAndInstall)
{
    const QByteArray content = packageBytes(3 * 1024 * 1024);
    const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, QStringLiteral("9.7.0"), 0, content);
    stallAfter(published, 1024 * 1024, 3000);
    // The window works with the shared manager, not with the fixture's own, so the states are read
    // from this one.
    auto shared = AFUpgradeManager::sharedManager();
    // A QPointer turns null if the controller is deleted, for instance when its window closes, so
    // it never dangles.
    QPointer<AFUpgradeWindowController> controller = new AFUpgradeWindowController(0);
    controller->showWindow();
    // The window makes its own check; until the answer is in there is no version to offer.
    ASSERT_TRUE(tests::spinUntil([&] { return controller->versionInfo() != nullptr; }));
    WindowView view = viewOf(*controller);
    ASSERT_TRUE(view.update && view.later && view.progress && view.bar);
    EXPECT_EQ(view.update->text(), QStringLiteral("立即更新"));
    tests::screenshot(controller->window(), QStringLiteral("upgrade_new_version"));
    // Frames from the bottom left of the 600 × 450 content.
    EXPECT_EQ(controller->window()->findChild<QWidget *>(QStringLiteral("headerView"))->geometry(), QRect(0, 0, 600, 150));
    EXPECT_EQ(controller->window()->findChild<QWidget *>(QStringLiteral("iconImageView"))->geometry(), QRect(275, 40, 50, 50));
    EXPECT_EQ(controller->window()->findChild<QWidget *>(QStringLiteral("websiteButton"))->geometry(), QRect(350, 170, 80, 20));
    EXPECT_EQ(view.update->geometry(), QRect(320, 380, 120, 40));
    EXPECT_EQ(view.later->geometry(), QRect(160, 380, 120, 40));

    view.update->click(); // state 4: download
    EXPECT_EQ(controller->window()->size(), QSize(500, 200));
    // The same frames in the smaller window: each keeps its distance from the bottom edge.
    EXPECT_EQ(view.bar->geometry(), QRect(120, 80, 330, 20));
    EXPECT_EQ(view.progress->geometry(), QRect(50, 40, 400, 30));
    // The button was 450 - 380 - 40 = 30 above the bottom edge, so in a window 200 high its top is
    // at 200 - 30 - 40 = 130.
    EXPECT_EQ(view.update->geometry(), QRect(320, 130, 120, 40));
    EXPECT_EQ(view.update->text(), QStringLiteral("暂停"));
    EXPECT_EQ(view.later->text(), QStringLiteral("取消"));
    EXPECT_TRUE(view.update->isVisible() && view.later->isVisible());
    EXPECT_FALSE(controller->window()->findChild<QLabel *>(QStringLiteral("currentVersionLabel"))->isVisible());
    // The text with the version appears with the first progress, not with the click, so it has to
    // be waited for.
    ASSERT_TRUE(tests::spinUntil([&] { return controller->progressText().startsWith(QStringLiteral("正在下载新版本(9.7.0)：")); }, 10s));
    EXPECT_TRUE(controller->progressText().endsWith(QStringLiteral("/3.0MB"))) << controller->progressText().toStdString();
    tests::screenshot(controller->window(), QStringLiteral("upgrade_downloading"));

    view.update->click(); // state 5: pause
    EXPECT_EQ(controller->progressText(), QStringLiteral("您暂停了下载"));
    EXPECT_EQ(view.update->text(), QStringLiteral("继续"));
    // The text changes at the click but state 6 comes later. The button acts on the manager's
    // state, so a click before that would not be a resume.
    ASSERT_TRUE(tests::spinUntil([&] { return shared->currentProcess() == 6; }));
    tests::screenshot(controller->window(), QStringLiteral("upgrade_paused"));

    view.update->click(); // state 6: resume
    EXPECT_EQ(view.update->text(), QStringLiteral("暂停"));
    ASSERT_TRUE(tests::spinUntil([&] { return view.update->text() == QStringLiteral("立即安装"); }, 20s));
    EXPECT_EQ(controller->progressText(), QStringLiteral("已经下载完成，请点击\"立即安装\"完成软件更新"));
    EXPECT_FALSE(view.bar->isVisible());
    EXPECT_FALSE(view.later->isVisible());
    tests::screenshot(controller->window(), QStringLiteral("upgrade_ready"));

    view.update->click(); // state 8: install
    ASSERT_TRUE(tests::spinUntil([&] { return opened.size() == 1; }));
    // The quit is delayed; waiting for it keeps the late call within this test and its handler.
    EXPECT_TRUE(tests::spinUntil([&] { return terminations == 1; }));
    controller->window()->close();
}

TEST_F(UpdateDownloadTest, WindowShowsAFailedDownloadAndRetries)
{
    const QByteArray content = packageBytes(600000);
    const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, QStringLiteral("9.8.0"), 0, content);
    // The bytes arrive in full and the failure comes from the verification after them.
    setValue(QStringLiteral("upgrade.signature.") + published.fileID, QByteArray("bad"));
    QPointer<AFUpgradeWindowController> controller = new AFUpgradeWindowController(0);
    controller->showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return controller->versionInfo() != nullptr; }));
    WindowView view = viewOf(*controller);
    view.update->click();
    ASSERT_TRUE(tests::spinUntil([&] { return controller->progressText() == QStringLiteral("下载出错，请重试"); }, 20s));
    EXPECT_EQ(view.update->text(), QStringLiteral("重试"));
    EXPECT_TRUE(opened.isEmpty());
    tests::screenshot(controller->window(), QStringLiteral("upgrade_failed"));
    // The right signature now: the retry downloads again and gets to the ready state.
    setValue(QStringLiteral("upgrade.signature.") + published.fileID,
             standin::signUpdate(service->state().values.at(QStringLiteral("upgrade.private_key")).toByteArray(), content));
    // Only the signature on the service has changed, so this click can succeed only if the retry
    // gets the signature from the service again.
    view.update->click();
    ASSERT_TRUE(tests::spinUntil([&] { return view.update->text() == QStringLiteral("立即安装"); }, 20s));
    controller->window()->close();
}

// Nothing on the desktop opens the package: the download did not fail, so the window says so
// and keeps the package ready, and a second window (which did not start the download) hears of it
// too.
TEST_F(UpdateDownloadTest, WindowShowsAPackageNothingOpensAndKeepsIt)
{
    const QByteArray content = packageBytes(400000);
    standin::publishUpdatePackage(*service, QStringLiteral("9.8.5"), 0, content);
    // Set before anything is installed; the download itself does not depend on it.
    openerAccepts = false;
    QPointer<AFUpgradeWindowController> first = new AFUpgradeWindowController(0);
    first->showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return first->versionInfo() != nullptr; }));
    WindowView view = viewOf(*first);
    view.update->click();
    ASSERT_TRUE(tests::spinUntil([&] { return view.update->text() == QStringLiteral("立即安装"); }, 20s));
    const QString package = AFUpgradeManager::sharedManager()->downloadedPackagePath();
    ASSERT_FALSE(package.isEmpty());
    view.update->click();
    const QString told = QStringLiteral("无法打开更新包，请手动安装：Halvern_9.8.5.deb");
    // The message names just the file; the full path is in the label's tool tip, checked below.
    ASSERT_TRUE(tests::spinUntil([&] { return first->progressText() == told; }));
    EXPECT_EQ(view.update->text(), QStringLiteral("立即安装"));
    EXPECT_EQ(view.progress->toolTip(), package);
    // A package that nothing opens is no failed download: the state stays 8 and the file stays, so
    // the button can try again.
    EXPECT_EQ(AFUpgradeManager::sharedManager()->currentProcess(), 8);
    EXPECT_TRUE(QFileInfo::exists(package));
    EXPECT_EQ(terminations, 0);
    first->window()->close();

    // A new window finds the package ready and installs from its first page.
    QPointer<AFUpgradeWindowController> second = new AFUpgradeWindowController(0);
    second->showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return second->versionInfo() != nullptr; }));
    WindowView again = viewOf(*second);
    // The same version is already downloaded and verified, so the first page offers the
    // installation and no download is started.
    ASSERT_EQ(again.update->text(), QStringLiteral("立即安装"));
    again.update->click();
    // This window passed no callbacks to a download, so the failure has to reach it some other way
    // than through the status callback.
    ASSERT_TRUE(tests::spinUntil([&] { return second->progressText() == told; }));
    EXPECT_TRUE(again.progress->isVisible());
    // One call for each of the two install clicks.
    EXPECT_EQ(opened.size(), 2);
    tests::screenshot(second->window(), QStringLiteral("upgrade_install_failed"));
    second->window()->close();
}

TEST_F(UpdateDownloadTest, ForcedUpdateAtLaunchDownloadsWithoutButtonsAndClosingQuits)
{
    const QByteArray content = packageBytes(2 * 1024 * 1024);
    // Published with 2 and shown by a controller made with 1, the update is forced; the other
    // window tests use 0 for both.
    const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, QStringLiteral("9.9.0"), 2, content);
    // Keeps the download unfinished while the window is looked at and closed.
    stallAfter(published, 512 * 1024, 1500);
    QPointer<AFUpgradeWindowController> controller = new AFUpgradeWindowController(1);
    controller->showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return controller->versionInfo() != nullptr; }));
    ASSERT_TRUE(controller->isForcedUpdate());
    WindowView view = viewOf(*controller);
    view.update->click();
    EXPECT_FALSE(view.update->isVisible());
    EXPECT_FALSE(view.later->isVisible());
    tests::screenshot(controller->window(), QStringLiteral("upgrade_forced_downloading"));
    controller->window()->close();
    // Closing asks for the quit at once, without the delay of an installation, and the window
    // stays visible because the close is refused.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(controller->window()->isVisible());
    // The download is still running; it is stopped here, before TearDown takes the service away.
    AFUpgradeManager::sharedManager()->cancelDownload();
    // The refused close left the controller alive, so the test has to dispose of it.
    controller->deleteLater();
}

// A server that answers the continuation's Range with the whole file (200): the download starts
// over cleanly instead of splicing.
TEST_F(UpdateDownloadTest, AWholeReplyToARangeRestartsCleanly)
{
    const QByteArray content = packageBytes(3 * 1024 * 1024, 5);
    const standin::PublishedUpdate published = standin::publishUpdatePackage(*service, QStringLiteral("9.10.0"), 0, content);
    stallAfter(published, 1024 * 1024, 3000);
    ASSERT_TRUE(check());
    manager->startDownloadWithProgress({}, [this](qint64 state, const platform::OptionalError &) { statuses << state; });
    ASSERT_TRUE(tests::spinUntil([&] { return served() >= 1024 * 1024; }, 10s));
    tests::spinFor(200ms);
    manager->pauseDownload();
    ASSERT_TRUE(tests::spinUntil([&] { return manager->currentProcess() == 6; }));
    standin::DownloadHost::Fault whole;
    // Added after the pause, so it meets the resumed request and not the first one.
    whole.kind = standin::DownloadHost::Fault::Kind::IgnoreRange;
    host->addFault(published.fileID, whole);
    manager->resumeDownload();
    ASSERT_TRUE(tests::spinUntil([&] { return !statuses.isEmpty(); }, 20s));
    EXPECT_EQ(statuses.last(), 8);
    QFile file(manager->downloadedPackagePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Had the whole reply been appended to the 1 MiB already held, the file would be about 4 MiB
    // with its beginning twice, instead of the 3 MiB published.
    EXPECT_EQ(file.readAll(), content);
}
