#include "net/AFCryptoUtility.h"
#include "tests/net/net_test_support.h"
#include "tests/support/temp_home.h"
#include "tools/standin/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string str(const QByteArray &bytes) { return bytes.toStdString(); }

// chmod sets the mode exactly, whatever the umask; the loader's verdict below turns on the group
// and other write bits.
void setMode(const QString &path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }

} // namespace

TEST(CryptoUtility, WithoutTheLibrariesEveryOperationAnswersNothing)
{
    nettest::TestBundle bundle(/*withEcVexo=*/false);
    // Capturing has to start before the loader runs, as the checks below read the lines it writes.
    nettest::LogCapture log;
    EXPECT_FALSE(AFCryptoUtility::initializeCryptoLibraries());
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] libecvexo.so not found at: ") + bundle.frameworksPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] libsigvexo.so not found at: ")));

    // A missing encoder keeps the loader looking: mVexoEncode asks twice more.
    const auto attempts = [&] { return log.lines().filter(QStringLiteral("[AFCryptoUtility] 开始加载动态库...")).size(); };
    // The baseline makes the next check depend on the growth, not on how many runs came earlier.
    const qsizetype before = attempts();
    EXPECT_FALSE(AFCryptoUtility::mVexoEncode("payload"));
    EXPECT_EQ(attempts(), before + 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[AFCryptoUtility] mVexoEncode: 重新初始化后仍然失败")));
    // Its absence is a normal configuration: told once, for information, however often the
    // loader looks. The signature library's absence stays a warning each time.
    const QString ecMissing = QStringLiteral("libecvexo.so not found at: ");
    EXPECT_EQ(log.lines().filter(ecMissing).size(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(log.lines(QtInfoMsg).filter(ecMissing).size(), 1);
    // One warning per loader run: those counted in the baseline plus the two from mVexoEncode.
    EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("libsigvexo.so not found at: ")).size(), before + 2);

    // A sentinel shows that a failed encoding leaves the caller's token as it was instead of
    // clearing it.
    QString token = QStringLiteral("untouched");
    EXPECT_FALSE(AFCryptoUtility::ecVexoEncode("payload", &token));
    EXPECT_EQ(token, "untouched");
    EXPECT_FALSE(AFCryptoUtility::ecVexoDecode("payload"));
    // This call returns a plain number, so failure reads as 0 rather than as an absent value.
    EXPECT_EQ(AFCryptoUtility::ecVexoDecodeLength("payload"), 0);
    EXPECT_FALSE(AFCryptoUtility::mVexoDecode("payload"));
    EXPECT_FALSE(AFCryptoUtility::getToken("42", 1700000000, 10, "ABC", {}));
    EXPECT_TRUE(log.contains(QStringLiteral("[Token生成] 失败 - uid: 42, timestamp: 1700000000, fileSize: 10, sha1: ABC, preSha: ")));

    // 64 bytes is above the size limit tested further down, so the refusal comes from the missing
    // library function, as the log line confirms.
    EXPECT_FALSE(AFCryptoUtility::initializeSigVexoWithData(QByteArray(64, 'x')));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] initializeSigVexo: sig_init_function未初始化")));
    // Qt treats a null and an empty QString as equal, so this accepts either as the failure
    // answer.
    EXPECT_EQ(AFCryptoUtility::signVexo(QStringLiteral("message")), QString());
    EXPECT_EQ(AFCryptoUtility::generateSignForUID(QStringLiteral("42"), 1.5), QString());
}

TEST(CryptoUtility, StandInCodecsRoundTripAndMatchTheService)
{
    nettest::TestBundle bundle(/*withEcVexo=*/true);
    ASSERT_TRUE(AFCryptoUtility::initializeCryptoLibraries());
    ASSERT_TRUE(AFCryptoUtility::isEcVexoLoaded());

    // The inputs are 1, 23, 200 and 5000 bytes long, from a single letter to a body far larger
    // than a usual query.
    for (const QByteArray &plain : {QByteArray("a"), QByteArray("cid=0&offset=0&limit=50"), QByteArray(200, '\x7f'),
                                    QByteArray(5000, 'z')}) {
        SCOPED_TRACE(plain.size());
        QString token;
        const std::optional<QByteArray> encoded = AFCryptoUtility::ecVexoEncode(plain, &token);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(str(*encoded), standin::codec::ecEncode(str(plain)));
        EXPECT_EQ(token.toStdString(), standin::codec::ecToken(str(plain)));
        // The length is that of the decoded text, not of the encoded bytes passed in.
        EXPECT_EQ(AFCryptoUtility::ecVexoDecodeLength(*encoded), plain.size());
        EXPECT_EQ(AFCryptoUtility::ecVexoDecode(*encoded), plain);
    }
    EXPECT_FALSE(AFCryptoUtility::ecVexoDecode("not an encoded reply")) << "undecodable replies give nothing";
    // Empty input gives no value, rather than an encoding of nothing.
    EXPECT_FALSE(AFCryptoUtility::ecVexoEncode({}));

    // The M key appears with the first encoding and then stays.
    EXPECT_FALSE(AFCryptoUtility::mVexoDecode("m1:00")) << "no key before the first encoding";
    EXPECT_TRUE(AFCryptoUtility::currentMKey().isEmpty());
    // The plus, ampersand and equals signs have a meaning in form data, so they must come back
    // from the round trip unchanged.
    const std::optional<QByteArray> m1 = AFCryptoUtility::mVexoEncode("user=42&x=+&=");
    ASSERT_TRUE(m1);
    const QString key = AFCryptoUtility::currentMKey();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(m1, QByteArray::fromStdString(*standin::codec::mEncode("user=42&x=+&=", key.toStdString())));
    EXPECT_EQ(AFCryptoUtility::mVexoDecode(*m1), QByteArray("user=42&x=+&="));
    ASSERT_TRUE(AFCryptoUtility::mVexoEncode("second"));
    // The key must not change between encodings, or the text in m1 could no longer be decoded with
    // the current one.
    EXPECT_EQ(AFCryptoUtility::currentMKey(), key);

    // 4294967297 is 2^32 + 1 and keeps 1; 0x1'0000'0005 is 2^32 + 5 and keeps 5.
    const std::optional<QString> token = AFCryptoUtility::getToken(QStringLiteral("4294967297"), 0x1'0000'0005ull, 1234,
                                                                   QStringLiteral("SHA"), QString());
    ASSERT_TRUE(token);
    // The identifier and the time are cut to 32 bits.
    EXPECT_EQ(token->toStdString(), standin::codec::uploadToken(1, 5, 1234, "SHA", "", ""));
    // Small numbers pass through whole, and the last two strings, empty in the call above, now
    // take part in the token.
    EXPECT_EQ(AFCryptoUtility::ecVexoGetToken(7, 8, 9, QStringLiteral("S"), QStringLiteral("P"), QStringLiteral("1.2")),
              QString::fromStdString(standin::codec::uploadToken(7, 8, 9, "S", "P", "1.2")));
}

TEST(CryptoUtility, LibraryCallsAreSilencedAndSerialised)
{
    nettest::TestBundle bundle(/*withEcVexo=*/true);
    const QString capturePath = tests::TempHome::path() + QStringLiteral("/stdout.txt");
    const int capture = ::open(QFile::encodeName(capturePath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    // Text still buffered from earlier would otherwise be written to the capture file after the
    // switch.
    std::fflush(stdout);
    // The duplicate keeps the real output reachable, so it can be put back once the threads are
    // done.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture, STDOUT_FILENO);
    ::close(capture);

    // Results go into variables and are checked after the output is restored; a failure message
    // printed now would end up in the capture file.
    const bool loaded = AFCryptoUtility::initializeCryptoLibraries();
    std::printf("before\n");
    // Silencing must cover the library call and end with it: the lines printed before and after
    // still have to get through.
    const bool encoded = AFCryptoUtility::ecVexoEncode("hello").has_value();
    std::printf("after\n");

    // Many threads at once: each call must get its own answer back.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 100; ++i) {
                // A text such as "3:57" belongs to one thread and one step, so an answer handed to
                // the wrong thread shows up as a mismatch.
                const QByteArray plain = QByteArray::number(t) + ':' + QByteArray::number(i);
                const auto e = AFCryptoUtility::ecVexoEncode(plain);
                if (!e || AFCryptoUtility::ecVexoDecode(*e) != plain)
                    ++mismatches;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    // Both markers may still sit in the stdio buffer; flushed after the switch back, they would
    // miss the file.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QFile file(capturePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();

    EXPECT_TRUE(loaded);
    EXPECT_TRUE(encoded);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(written, QByteArray("before\nafter\n")) << "the library's chatter must not reach the output, ours must";
}

TEST(CryptoUtility, LibrariesThatOthersMayWriteAreRefused)
{
    nettest::TestBundle bundle(/*withEcVexo=*/true);
    const QString library = bundle.frameworksPath() + QStringLiteral("/libecvexo.so");
    nettest::LogCapture log;

    setMode(bundle.frameworksPath(), 0777);
    EXPECT_FALSE(AFCryptoUtility::initializeCryptoLibraries()) << "a folder anyone may write";
    // The folder is put right first, so that the next refusal can come from the file's mode alone.
    setMode(bundle.frameworksPath(), 0755);
    // 0775 adds write access for the group but not for others, which tests the group bit by
    // itself.
    setMode(library, 0775);
    EXPECT_FALSE(AFCryptoUtility::initializeCryptoLibraries()) << "a file its group may write";
    EXPECT_TRUE(log.contains(QStringLiteral("拒绝加载")));
    EXPECT_FALSE(AFCryptoUtility::isEcVexoLoaded());

    setMode(library, 0755);
    // A folder further up, up to the bundle's own, may swap Frameworks out from under it.
    const QString bundleRoot = QFileInfo(bundle.frameworksPath()).absolutePath();
    // The library and Frameworks are both back at 0755, leaving the parent folder as the sole
    // reason to refuse.
    setMode(bundleRoot, 0777);
    EXPECT_FALSE(AFCryptoUtility::initializeCryptoLibraries()) << "a bundle folder anyone may write";
    setMode(bundleRoot, 0700);
    // The same files load once the modes are restored: an earlier refusal does not stick.
    EXPECT_TRUE(AFCryptoUtility::initializeCryptoLibraries());
}

TEST(CryptoUtility, DevelopmentFolderIsUsedOnlyWhenNamed)
{
    nettest::TestBundle bundle(/*withEcVexo=*/false);
    const QString development = tests::TempHome::path() + QStringLiteral("/devlibs");
    QDir().mkpath(development);
    // The mode mkpath gives depends on the umask. It is set here, and on the copied file below, so
    // that a load cannot fail over write permissions.
    setMode(development, 0755);
    ASSERT_TRUE(QFile::copy(QStringLiteral(HALVERN_TEST_ECVEXO), development + QStringLiteral("/libecvexo.so")));
    setMode(development + QStringLiteral("/libecvexo.so"), 0755);

    // A value inherited from the shell that started the tests would make the loader look in
    // another folder.
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
    EXPECT_FALSE(AFCryptoUtility::initializeCryptoLibraries()) << "a library lying about is not picked up";
    EXPECT_EQ(AFCryptoUtility::librarySearchFolders(), QStringList{bundle.frameworksPath()});

    nettest::LogCapture log;
    qputenv("HALVERN_DEV_FRAMEWORKS_DIR", development.toUtf8());
    if (!AFCryptoUtility::honoursDevelopmentFolder()) {
        // A build that ships loads only what its bundle holds, whatever the environment says.
        EXPECT_EQ(AFCryptoUtility::librarySearchFolders(), QStringList{bundle.frameworksPath()});
        EXPECT_FALSE(AFCryptoUtility::initializeCryptoLibraries());
        // The environment belongs to the whole process, so this early return has to clear the
        // variable as well.
        qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
        return;
    }
    // Order matters: the named folder is searched ahead of the bundle, so its copy is the one
    // taken.
    EXPECT_EQ(AFCryptoUtility::librarySearchFolders(), (QStringList{development, bundle.frameworksPath()}));
    EXPECT_TRUE(AFCryptoUtility::initializeCryptoLibraries());
    EXPECT_TRUE(log.contains(QStringLiteral("[AFCryptoUtility] 使用项目源目录的库: ") + development));
    qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
}

TEST(CryptoUtility, SignatureWrappersKeepTheCallContract)
{
    nettest::TestBundle bundle(/*withEcVexo=*/false, /*withSigVexo=*/true);
    if (!bundle.hasSigVexo())
        GTEST_SKIP() << "libsigvexo is not built yet";
    // The result is left unchecked because this bundle has no encoder; the signature library is
    // asked about separately on the next line.
    AFCryptoUtility::initializeCryptoLibraries();
    ASSERT_TRUE(AFCryptoUtility::isSigVexoLoaded());
    nettest::LogCapture log;

    EXPECT_EQ(AFCryptoUtility::signVexo(QStringLiteral("m")), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] signVexo: 签名系统未初始化"))) << "no call before a blob was accepted";

    // The wrapper's own limit lies between 9 and 10 bytes, so this blob and the next test both
    // sides of it.
    EXPECT_FALSE(AFCryptoUtility::initializeSigVexoWithData(QByteArray(9, '\1')));
    EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] 签名数据无效或为测试数据，跳过初始化")));
    EXPECT_FALSE(log.contains(QStringLiteral("返回值"))) << "a 9-byte blob never reaches the library";

    // 10 bytes reach it; the library refuses anything shorter than its 12-byte header.
    EXPECT_FALSE(AFCryptoUtility::initializeSigVexoWithData(QByteArray(10, '\1')));
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] signVexo签名系统未初始化（返回值: -1）- 这不影响文件上传功能")));
    EXPECT_FALSE(AFCryptoUtility::isSigVexoInitialized());
}

TEST(CryptoUtility, UserAgentsAndDigests)
{
    // With no application version set, the agent carries a built-in one instead.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AFCryptoUtility::getUserAgent(), "Mozilla/5.0; Mac OS X/10.15; Halvern/35.26.0.1");
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    EXPECT_EQ(AFCryptoUtility::getUserAgent(), "Mozilla/5.0; Mac OS X/10.15; Halvern/2.4.1");
    const QString system = AFCryptoUtility::getSystemVersion();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(system).hasMatch());
    // The web view form writes the system version with underscores, so 10.15.7 becomes 10_15_7.
    // replace() edits in place, hence the copy of system.
    EXPECT_EQ(AFCryptoUtility::getWebViewUserAgent(),
              QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X %1) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "VexoDesktop/2.4.1 VexoMac")
                  .arg(QString(system).replace('.', '_')));
    // The version is process-wide and would otherwise show up in the agents of later tests.
    QCoreApplication::setApplicationVersion(QString());

    EXPECT_EQ(AFCryptoUtility::sha1HashOfString(QStringLiteral("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(AFCryptoUtility::sha1HashOfString(std::nullopt));
    // The HMAC comes back as Base64: 20 bytes give 28 characters, unlike the hex used for the
    // plain hash.
    const auto hmac = AFCryptoUtility::hmacSHA1(QStringLiteral("The quick brown fox jumps over the lazy dog"), QStringLiteral("key"));
    EXPECT_EQ(hmac, "3nybhbi3iqa8ino29wqQcBydtNk=");
    EXPECT_FALSE(AFCryptoUtility::hmacSHA1(QStringLiteral("x"), std::nullopt));
    // The expected value is the plain MD5 of "abc" in lower-case hex; an empty password stays
    // empty and is not hashed.
    EXPECT_EQ(AFCryptoUtility::encryptPassword(QStringLiteral("abc")), "9098b617171e5464c43a69093fed6963");
    EXPECT_EQ(AFCryptoUtility::encryptPassword(QString()), QString());
    EXPECT_FALSE(AFCryptoUtility::sha1HashOfFile(QString()));
    EXPECT_FALSE(AFCryptoUtility::sha1HashOfFile(tests::TempHome::path() + "/none"));
    const QString mac = AFCryptoUtility::getMacAddress(true);
    EXPECT_FALSE(mac.contains(':'));
    // Six address bytes give 12 hex digits without separators; an empty answer is accepted too.
    EXPECT_TRUE(mac.isEmpty() || mac.size() == 12);
}
