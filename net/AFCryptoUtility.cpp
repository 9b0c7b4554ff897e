// The crypto utility's run-time libraries: finding, checking and opening libsigvexo and
// libecvexo, publishing their functions, the standard-output silencing around their calls,
// cleanup and the self-test. The signature and the upload token are in _signing.cpp, the M and EC
// codecs in _codecs.cpp, the identity and user agents in _identity.cpp, the digests in
// _digests.cpp.
#include "net/AFCryptoUtility.h"
#include "net/AFCryptoUtility_p.h"

#include "platform/dynamic_library.h"
#include "platform/standard_paths.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Finds the two run-time libraries, checks each file and the folders leading to it, opens them and
// publishes their functions through the shared pointers g_sig and g_ec. Control runs from
// initializeCryptoLibraries to loadSigVexo and loadEcVexo, which both go through openLibrary and,
// for the path, chooseLibraryPath. A function table is stored as the last step of a successful
// load, so a reader sees either null or a finished table. Loading takes g_loadMutex first and
// g_ecCallMutex inside it; cleanup keeps that order and puts the state back to unloaded, after
// which a later call can load again.
Q_LOGGING_CATEGORY(lcCrypto, "halvern.net.crypto")

#ifndef HALVERN_DEVELOPMENT_BUILD
#define HALVERN_DEVELOPMENT_BUILD 0
#endif
#ifndef HALVERN_DEV_FRAMEWORKS_DIR
#define HALVERN_DEV_FRAMEWORKS_DIR ""
#endif

using namespace crypto_detail;

namespace {

// Holds the availability last computed by initializeCryptoLibraries. It is read there before
// g_loadMutex is taken, hence the atomic.
std::atomic<bool> g_cryptoLibrariesInitialized{false};
std::mutex g_loadMutex;   // loading and publishing

// Gives the mode as octal text of at least four digits, or an empty text when stat fails, which
// openLibrary takes as "attributes not available".
QString permissionsText(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The mask drops the file type bits: st_mode 0100644 gives "0644" and 0104755 gives "4755".
    return QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// A development folder is honoured only by development builds: in a build that ships, an
// environment variable must not decide which code the process loads.
QString explicitDevelopmentFolder()
{
    // Both callers read an empty result as "no development folder" and go on with the bundle.
    if (!AFCryptoUtility::honoursDevelopmentFolder())
        return QString();
    // The environment is asked first, so it overrides the folder compiled into the build.
    const QString fromEnvironment = qEnvironmentVariable("HALVERN_DEV_FRAMEWORKS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QString::fromUtf8(HALVERN_DEV_FRAMEWORKS_DIR);
}

// Chooses the library's path: the explicit development folder when the file is there, else the
// bundle's Frameworks folder. `trustRoot` receives the folder up to which the path is checked.
QString chooseLibraryPath(const QString &fileName, QString *trustRoot)
{
    const QString development = explicitDevelopmentFolder();
    // The test is made per file name, so one library can come from the development folder while
    // the other falls back to the bundle.
    if (!development.isEmpty() && QFileInfo::exists(development + QLatin1Char('/') + fileName)) {
        logInfo(QStringLiteral("[AFCryptoUtility] 使用项目源目录的库: %1").arg(development));
        *trustRoot = development;
        return development + QLatin1Char('/') + fileName;
    }
    // The trust root is the bundle itself, not its Frameworks folder, so that the folders between
    // the two are covered by the check too. Whether the file exists is left to openLibrary.
    const platform::Bundle bundle = platform::Bundle::mainBundle();
    const QString frameworks = bundle.frameworksPath();
    logInfo(QStringLiteral("[AFCryptoUtility] 使用Frameworks路径: %1").arg(frameworks));
    *trustRoot = bundle.bundlePath();
    return frameworks + QLatin1Char('/') + fileName;
}

struct OpenOptions {
    // Standard output is silenced while the library's initialisers run.
    bool silenceStdout = false;
    // The library is optional: its absence is reported once per process, for information.
    bool optional = false;
};

// An absent optional library is looked for again on later load attempts; this flag outlives those
// attempts and keeps the log to one line until cleanup resets it.
std::atomic<bool> g_optionalAbsenceReported{false};

// Opens a library after the file checks; nullopt (logged) when it is missing, unsafe or fails.
std::optional<platform::DynamicLibrary> openLibrary(const QString &fileName, const OpenOptions &options)
{
    QString trustRoot;
    const QString path = chooseLibraryPath(fileName, &trustRoot);
    logInfo(QStringLiteral("[AFCryptoUtility] %1路径: %2").arg(fileName, path));
    const QFileInfo info(path);
    // The exchange below returns the previous value, so even with several callers just the first
    // one logs the absence of an optional library.
    if (!info.exists()) {
        const QString line = QStringLiteral("[ERROR] %1 not found at: %2").arg(fileName, path);
        if (!options.optional)
            logError(line);
        else if (!g_optionalAbsenceReported.exchange(true))
            logInfo(line);
        return std::nullopt;
    }
    logInfo(QStringLiteral("[AFCryptoUtility] %1文件存在，开始加载...").arg(fileName));
    // Symbolic links are resolved once, and the trust check and the open both use this result, so
    // what was checked is the path that gets opened.
    const QString resolved = info.canonicalFilePath();
    const QString permissions = permissionsText(resolved);
    // A failed stat is logged but does not end the load; the trust check below decides.
    if (permissions.isEmpty()) {
        logError(QStringLiteral("[ERROR] 无法获取%1文件属性: %2").arg(fileName, resolved));
    } else {
        logInfo(QStringLiteral("[AFCryptoUtility] %1文件大小: %2 bytes").arg(fileName).arg(QFileInfo(resolved).size()));
        logInfo(QStringLiteral("[AFCryptoUtility] %1文件权限: %2").arg(fileName, permissions));
    }
    // A library that someone else may replace, or a folder on the way to it that someone else may
    // swap, would run their code in this process.
    QString problem;
    // This must come before the open, because opening a shared library already runs its
    // initialisers.
    if (!platform::isTrustedLibraryPath(resolved, trustRoot, &problem)) {
        logError(QStringLiteral("[ERROR] %1或其所在目录可被其他用户写入，拒绝加载: %2").arg(fileName, resolved));
        logError(QStringLiteral("[ERROR] %1").arg(problem));
        return std::nullopt;
    }
    if (!info.isReadable())
        logError(QStringLiteral("[ERROR] %1文件不可读").arg(fileName));

    QString errorText;
    std::optional<platform::DynamicLibrary> library;
    {
        // The output is restored before the result is examined, so a failed open gets its standard
        // output back as well.
        int saved = -1;
        if (options.silenceStdout)
            suppressStdout(&saved);
        library = platform::DynamicLibrary::open(resolved, &errorText);
        if (options.silenceStdout)
            restoreStdout(saved);
    }
    if (!library) {
        logError(QStringLiteral("[ERROR] %1加载失败: %2").arg(fileName, errorText));
        // The match on the loader's message adds a hint about the architecture to the log; the
        // result is nullopt either way.
        if (errorText.contains(QLatin1String("wrong ELF class")) || errorText.contains(QLatin1String("no suitable image found"))) {
            logError(QStringLiteral("[ERROR] 架构不匹配问题：%1不是x86_64架构的库").arg(fileName));
            logError(QStringLiteral("[ERROR] 解决方案：需要提供x86_64版本的%1").arg(fileName));
        }
        return std::nullopt;
    }
    logInfo(QStringLiteral("[AFCryptoUtility] %1加载成功").arg(fileName));
    return library;
}

void loadSigVexo()
{
    const QString fileName = AFCryptoUtility::sigVexoFileName();
    // The library object ends with this function while the pointers found through it live on in
    // g_sig. That relies on the library staying open, as the header states.
    const std::optional<platform::DynamicLibrary> library = openLibrary(fileName, OpenOptions{});
    if (!library)
        return;
    QString errorText;
    auto *functions = new SigFunctions;
    functions->init = library->function<SigInitFn>("sig_init", &errorText);
    functions->calc = library->function<SigCalcFn>("sig_calc", &errorText);
    // Both functions or none: a non-null g_sig therefore has both pointers set. Publishing does
    // not initialise the signature; that is tracked separately in g_sigVexoInitialized.
    if (functions->init && functions->calc) {
        logInfo(QStringLiteral("[AFCryptoUtility] 签名函数加载成功 - sig_init: %1, sig_calc: %2")
                    .arg(pointerText(reinterpret_cast<const void *>(functions->init)),
                         pointerText(reinterpret_cast<const void *>(functions->calc))));
        logInfo(QStringLiteral("[AFCryptoUtility] 签名函数已加载，等待初始化"));
        g_sig.store(functions);
    } else {
        logError(QStringLiteral("[ERROR] 无法找到签名函数: sig_init=%1, sig_calc=%2")
                     .arg(pointerText(reinterpret_cast<const void *>(functions->init)),
                          pointerText(reinterpret_cast<const void *>(functions->calc))));
        logError(QStringLiteral("[ERROR] dlerror: %1").arg(errorText));
        // This record was never published, so no reader can hold it and it may be freed. g_sig
        // stays null, which lets a later load try again.
        delete functions;
    }
}

void loadEcVexo()
{
    const QString fileName = AFCryptoUtility::ecVexoFileName();
    const std::optional<platform::DynamicLibrary> library = openLibrary(fileName, OpenOptions{.silenceStdout = true, .optional = true});
    if (!library)
        return;
    auto *f = new EcFunctions;
    // No error text is collected here; a missing function shows up as a null pointer, and the two
    // groups below are judged separately. getToken belongs to neither group and is kept as found.
    f->mEdinit = library->function<MvexoEdinitFn>("mvexo_edinit");
    f->mEncode = library->function<MvexoEncodeFn>("mvexo_encode");
    f->mDecode = library->function<MvexoDecodeFn>("mvexo_decode");
    f->ecInit = library->function<EcvexoInitFn>("ecvexo_init");
    f->ecEncode = library->function<EcvexoEncodeFn>("ecvexo_encode");
    f->ecDecodeLen = library->function<EcvexoDecodeLenFn>("ecvexo_decode_len");
    f->ecDecode = library->function<EcvexoDecodeFn>("ecvexo_decode");
    f->getToken = library->function<EcvexoGetTokenFn>("ecvexo_get_token");
    logInfo(QStringLiteral("[AFCryptoUtility] mvexo_edinit_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->mEdinit))));
    logInfo(QStringLiteral("[AFCryptoUtility] mvexo_encode_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->mEncode))));
    logInfo(QStringLiteral("[AFCryptoUtility] mvexo_decode_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->mDecode))));

    // The initialisers below are calls into the library too, so they run under the same lock as
    // the codecs.
    std::lock_guard callLock(g_ecCallMutex);
    // The M functions are kept as a group: if one is missing, all three are cleared, so a caller
    // that finds mEncode set can count on mDecode being there.
    if (f->mEdinit && f->mEncode && f->mDecode) {
        const int rc = f->mEdinit();
        if (rc != 0)
            logInfo(QStringLiteral("[AFCryptoUtility] mvexo_edinit失败，返回值: %1").arg(rc));
        else
            logInfo(QStringLiteral("[AFCryptoUtility] MVexo编码模块初始化成功"));
    } else {
        logInfo(QStringLiteral("[AFCryptoUtility] MVexo相关函数加载不完整"));
        f->mEdinit = nullptr;
        f->mEncode = nullptr;
        f->mDecode = nullptr;
    }
    // The same rule for the four EC functions. A library with a complete M group and no
    // ecvexo_decode still offers the M codec, with the EC pointers null.
    if (f->ecInit && f->ecEncode && f->ecDecodeLen && f->ecDecode) {
        int saved = -1;
        suppressStdout(&saved);
        f->ecInit();
        restoreStdout(saved);
    } else {
        logError(QStringLiteral("[ERROR] ECVexo相关函数加载不完整:"));
        logError(QStringLiteral("[ERROR]   ecvexo_init_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->ecInit))));
        logError(QStringLiteral("[ERROR]   ecvexo_encode_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->ecEncode))));
        logError(QStringLiteral("[ERROR]   ecvexo_decode_len_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->ecDecodeLen))));
        logError(QStringLiteral("[ERROR]   ecvexo_decode_function: %1").arg(pointerText(reinterpret_cast<const void *>(f->ecDecode))));
        f->ecInit = nullptr;
        f->ecEncode = nullptr;
        f->ecDecodeLen = nullptr;
        f->ecDecode = nullptr;
    }
    // Stored after the initialisers, so no reader can reach an encoder before they have run. The
    // table is published even when a group was cleared, which is why users test the single
    // pointers and not just g_ec.
    g_ec.store(f);
}

} // namespace

// ---- standard output silencing -------------------------------------------------------------------

void suppressStdout(int *saved)
{
    // Without a place to keep the old descriptor it could not be restored, so nothing is
    // redirected.
    if (!saved)
        return;
    // /dev/null is opened once and kept: the library is called several times per request.
    static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Text already buffered is written while descriptor 1 still points at the real output;
    // otherwise a later flush would send it to /dev/null.
    std::fflush(stdout);
    *saved = ::dup(STDOUT_FILENO);
    // If /dev/null could not be opened, output is left as it is; the saved copy is still made, and
    // restoreStdout closes it.
    if (devNull >= 0)
        ::dup2(devNull, STDOUT_FILENO);
}

void restoreStdout(int saved)
{
    // -1 is the callers' starting value and means that nothing was saved.
    if (saved == -1)
        return;
    std::fflush(stdout); // what the library left in the buffer goes to /dev/null
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
}

// ---- loading ------------------------------------------------------------------------------------

QString AFCryptoUtility::sigVexoFileName() { return QStringLiteral("libsigvexo.so"); }
QString AFCryptoUtility::ecVexoFileName() { return QStringLiteral("libecvexo.so"); }

bool AFCryptoUtility::honoursDevelopmentFolder() { return HALVERN_DEVELOPMENT_BUILD != 0; }

QStringList AFCryptoUtility::librarySearchFolders()
{
    QStringList folders;
    const QString development = explicitDevelopmentFolder();
    if (!development.isEmpty())
        folders << development;
    folders << platform::Bundle::mainBundle().frameworksPath();
    return folders;
}

bool AFCryptoUtility::initializeCryptoLibraries()
{
    // Fast path without the lock. It needs the M encoder as well as the flag, so while
    // hasMEncoder() is false each call goes on to the locked part.
    if (g_cryptoLibrariesInitialized.load() && hasMEncoder())
        return true;
    std::lock_guard lock(g_loadMutex);
    // Asked again under the lock, because another thread may have finished loading while this one
    // waited.
    if (hasMEncoder())
        return true;
    logInfo(QStringLiteral("[AFCryptoUtility] 开始加载动态库..."));
    logInfo(QStringLiteral("[AFCryptoUtility] 应用程序架构信息:"));
    logInfo(QStringLiteral("[AFCryptoUtility] 当前应用架构: %1").arg(QSysInfo::currentCpuArchitecture()));
    // A library, once opened, keeps its published references; only what is still missing is
    // looked for again.
    if (!g_sig.load())
        loadSigVexo();
    // A table that was published with cleared groups also counts as loaded, so the library is not
    // opened a second time to look for the missing functions.
    if (!g_ec.load())
        loadEcVexo();
    const EcFunctions *f = ec();
    // The answer depends on libecvexo alone: with the signature library missing it can still be
    // true, and with just that library loaded it is false.
    const bool available = f && (f->ecEncode || f->mEncode);
    g_cryptoLibrariesInitialized.store(available);
    return available;
}

bool AFCryptoUtility::isSigVexoLoaded() { return g_sig.load() != nullptr; }

bool AFCryptoUtility::isEcVexoLoaded()
{
    const EcFunctions *f = ec();
    return f && (f->ecEncode || f->mEncode);
}

void AFCryptoUtility::cleanup()
{
    // The order is load lock, call lock, key lock. initializeCryptoLibraries reaches loadEcVexo's
    // call lock with the load lock held, so reversing the first two here could deadlock.
    std::lock_guard lock(g_loadMutex);
    std::lock_guard callLock(g_ecCallMutex);
    g_sig.store(nullptr); // the records are leaked on purpose: readers may still hold them
    g_ec.store(nullptr);
    g_cryptoLibrariesInitialized.store(false);
    g_sigVexoInitialized.store(false);
    // Zero means "not chosen yet": the next encoding picks a new timestamp and with it derives the
    // M key afresh.
    g_fixedTimestamp.store(0);
    g_optionalAbsenceReported.store(false);
    std::lock_guard keyLock(g_keyMutex);
    // With no key, mVexoDecode answers nothing until another mVexoEncode has set one.
    g_mvexoCurrentKey1.clear();
}

void AFCryptoUtility::testCryptoLibrariesLoading()
{
    initializeCryptoLibraries();
    if (isSigVexoLoaded())
        logInfo(QStringLiteral("[AFCryptoUtility] ✅ signVexo签名库已加载（注：上传功能不依赖此系统）"));
    else
        logInfo(QStringLiteral("[AFCryptoUtility] signVexo功能不可用（不影响上传功能）"));
    const EcFunctions *f = ec();
    // The round trip needs both directions; an EC-only library ends the test here without counting
    // as an error.
    if (!f || !f->mEncode || !f->mDecode) {
        logInfo(QStringLiteral("[AFCryptoUtility] MVexo编码功能不可用"));
        return;
    }
    const QByteArray original = QByteArrayLiteral("Hello World!");
    logInfo(QStringLiteral("[AFCryptoUtility] MVexo编码测试 - 原始数据: %1").arg(QString::fromUtf8(original)));
    // Encoding has to come first, since it stores the M key that mVexoDecode reads.
    const std::optional<QByteArray> encoded = mVexoEncode(original);
    if (!encoded) {
        logInfo(QStringLiteral("[AFCryptoUtility] ❌ MVexo编码失败"));
        return;
    }
    logInfo(QStringLiteral("[AFCryptoUtility] MVexo编码成功，编码后长度: %1 bytes").arg(encoded->size()));
    const std::optional<QByteArray> decoded = mVexoDecode(*encoded);
    if (!decoded) {
        logInfo(QStringLiteral("[AFCryptoUtility] ❌ MVexo解码失败"));
        return;
    }
    logInfo(QStringLiteral("[AFCryptoUtility] MVexo解码成功，解码结果: %1").arg(QString::fromUtf8(*decoded)));
    if (*decoded == original)
        logInfo(QStringLiteral("[AFCryptoUtility] ✅ MVexo编解码测试通过"));
    else
        logInfo(QStringLiteral("[AFCryptoUtility] ❌ MVexo编解码测试失败 - 数据不匹配"));
}
