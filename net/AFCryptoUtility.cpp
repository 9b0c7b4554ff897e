#include "net/AFCryptoUtility.h"

#include "net/AFLogRedaction.h"
#include "net/AFSHAUtility.h"
#include "platform/crypto.h"
#include "platform/dynamic_library.h"
#include "platform/standard_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCrypto, "halvern.net.crypto")

#ifndef HALVERN_DEVELOPMENT_BUILD
#define HALVERN_DEVELOPMENT_BUILD 0
#endif
#ifndef HALVERN_DEV_FRAMEWORKS_DIR
#define HALVERN_DEV_FRAMEWORKS_DIR ""
#endif

namespace {

// ---- the two libraries' call contracts ---------------------------------------------------------
using SigInitFn = int32_t (*)(const void *blob, uint32_t length);
using SigCalcFn = int32_t (*)(const void *message, uint32_t length, char *output);

using MvexoEdinitFn = int (*)();
using MvexoEncodeFn = int (*)(const unsigned char *, uint32_t, unsigned char *, uint32_t *, const char *, void *);
using MvexoDecodeFn = int (*)(const unsigned char *, uint32_t, unsigned char *, uint32_t *, const char *,
                              unsigned char *);
using EcvexoInitFn = int (*)();
using EcvexoEncodeFn = int (*)(int, const unsigned char *, uint32_t, unsigned char *, uint32_t *, unsigned char *,
                               uint32_t *);
using EcvexoDecodeLenFn = int32_t (*)(const unsigned char *, uint32_t);
using EcvexoDecodeFn = int (*)(const unsigned char *, uint32_t, unsigned char *, uint32_t *);
using EcvexoGetTokenFn = int (*)(uint32_t, uint64_t, int64_t, const unsigned char *, int64_t, const unsigned char *,
                                 int64_t, const unsigned char *, int64_t, unsigned char *, uint32_t *);

struct SigFunctions {
    SigInitFn init = nullptr;
    SigCalcFn calc = nullptr;
};

struct EcFunctions {
    MvexoEdinitFn mEdinit = nullptr;
    MvexoEncodeFn mEncode = nullptr;
    MvexoDecodeFn mDecode = nullptr;
    EcvexoInitFn ecInit = nullptr;
    EcvexoEncodeFn ecEncode = nullptr;
    EcvexoDecodeLenFn ecDecodeLen = nullptr;
    EcvexoDecodeFn ecDecode = nullptr;
    EcvexoGetTokenFn getToken = nullptr;
};

// Published once each, under the loading lock; read without it afterwards. Never freed (a reader
// may still hold a pointer), only replaced by cleanup with an empty record.
std::atomic<const SigFunctions *> g_sig{nullptr};
std::atomic<const EcFunctions *> g_ec{nullptr};
std::atomic<bool> g_cryptoLibrariesInitialized{false};
std::atomic<bool> g_sigVexoInitialized{false};
std::atomic<uint32_t> g_fixedTimestamp{0};

std::mutex g_loadMutex;   // loading and publishing
std::mutex g_ecCallMutex; // every call into libecvexo, with the silencing around it
std::mutex g_keyMutex; // guards g_mvexoCurrentKey1
QString g_mvexoCurrentKey1;

constexpr uint32_t kSigBufferSize = 2048;
constexpr uint32_t kEcTokenBufferSize = 1024;
constexpr uint32_t kUploadTokenBufferSize = 10240;
// The M key's template: 17 characters with one decimal placeholder.
constexpr char kMKeyTemplate[] = "Halvern@%u#MKey.7";

void logInfo(const QString &line) { qCInfo(lcCrypto).noquote() << line; }
void logError(const QString &line) { qCWarning(lcCrypto).noquote() << line; }

QString pointerText(const void *p) { return QStringLiteral("0x%1").arg(quintptr(p), 0, 16); }

QString permissionsText(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// A development folder is honoured only by development builds: in a build that ships, an
// environment variable must not decide which code the process loads.
QString explicitDevelopmentFolder()
{
    if (!AFCryptoUtility::honoursDevelopmentFolder())
        return QString();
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
    if (!development.isEmpty() && QFileInfo::exists(development + QLatin1Char('/') + fileName)) {
        logInfo(QStringLiteral("[AFCryptoUtility] 使用项目源目录的库: %1").arg(development));
        *trustRoot = development;
        return development + QLatin1Char('/') + fileName;
    }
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

std::atomic<bool> g_optionalAbsenceReported{false};

// Opens a library after the file checks; nullopt (logged) when it is missing, unsafe or fails.
std::optional<platform::DynamicLibrary> openLibrary(const QString &fileName, const OpenOptions &options)
{
    QString trustRoot;
    const QString path = chooseLibraryPath(fileName, &trustRoot);
    logInfo(QStringLiteral("[AFCryptoUtility] %1路径: %2").arg(fileName, path));
    const QFileInfo info(path);
    if (!info.exists()) {
        const QString line = QStringLiteral("[ERROR] %1 not found at: %2").arg(fileName, path);
        if (!options.optional)
            logError(line);
        else if (!g_optionalAbsenceReported.exchange(true))
            logInfo(line);
        return std::nullopt;
    }
    logInfo(QStringLiteral("[AFCryptoUtility] %1文件存在，开始加载...").arg(fileName));
    const QString resolved = info.canonicalFilePath();
    const QString permissions = permissionsText(resolved);
    if (permissions.isEmpty()) {
        logError(QStringLiteral("[ERROR] 无法获取%1文件属性: %2").arg(fileName, resolved));
    } else {
        logInfo(QStringLiteral("[AFCryptoUtility] %1文件大小: %2 bytes").arg(fileName).arg(QFileInfo(resolved).size()));
        logInfo(QStringLiteral("[AFCryptoUtility] %1文件权限: %2").arg(fileName, permissions));
    }
    // A library that someone else may replace, or a folder on the way to it that someone else may
    // swap, would run their code in this process.
    QString problem;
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
        int saved = -1;
        if (options.silenceStdout)
            suppressStdout(&saved);
        library = platform::DynamicLibrary::open(resolved, &errorText);
        if (options.silenceStdout)
            restoreStdout(saved);
    }
    if (!library) {
        logError(QStringLiteral("[ERROR] %1加载失败: %2").arg(fileName, errorText));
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
    const std::optional<platform::DynamicLibrary> library = openLibrary(fileName, OpenOptions{});
    if (!library)
        return;
    QString errorText;
    auto *functions = new SigFunctions;
    functions->init = library->function<SigInitFn>("sig_init", &errorText);
    functions->calc = library->function<SigCalcFn>("sig_calc", &errorText);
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

    std::lock_guard callLock(g_ecCallMutex);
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
    g_ec.store(f);
}

const EcFunctions *ec() { return g_ec.load(); }
bool hasMEncoder()
{
    const EcFunctions *f = ec();
    return f && f->mEncode;
}

// The codec buffers: zero-filled, max(1024, 10 x n) bytes; nothing when that does not fit the
// library's 32-bit lengths or cannot be allocated.
struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
};
std::optional<Buffer> codecBuffer(quint64 n)
{
    const quint64 size = std::max<quint64>(1024, n * 10);
    if (n > 0xFFFFFFFFull / 10 || size > 0x7FFFFFFFull)
        return std::nullopt;
    Buffer buffer;
    // Not cleared: the library writes the output and says how long it is, and only that much is
    // read. Clearing ten times the input cost a large listing several milliseconds.
    buffer.bytes.reset(new (std::nothrow) unsigned char[size]);
    if (!buffer.bytes)
        return std::nullopt;
    buffer.size = uint32_t(size);
    return buffer;
}

QString makeMKey()
{
    uint32_t timestamp = g_fixedTimestamp.load();
    if (timestamp == 0) {
        uint32_t expected = 0;
        g_fixedTimestamp.compare_exchange_strong(expected, uint32_t(QDateTime::currentSecsSinceEpoch()));
        timestamp = g_fixedTimestamp.load();
    }
    char text[64];
    std::snprintf(text, sizeof text, kMKeyTemplate, timestamp);
    const QString key = platform::crypto::md5Hex(QByteArrayView(text, qsizetype(std::strlen(text))));
    std::lock_guard keyLock(g_keyMutex);
    if (g_mvexoCurrentKey1 != key)
        g_mvexoCurrentKey1 = key;
    return key;
}

QString applicationShortVersion() { return QCoreApplication::applicationVersion(); }

} // namespace

// ---- standard output silencing -------------------------------------------------------------------

void suppressStdout(int *saved)
{
    if (!saved)
        return;
    // /dev/null is opened once and kept: the library is called several times per request.
    static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(stdout);
    *saved = ::dup(STDOUT_FILENO);
    if (devNull >= 0)
        ::dup2(devNull, STDOUT_FILENO);
}

void restoreStdout(int saved)
{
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
    if (g_cryptoLibrariesInitialized.load() && hasMEncoder())
        return true;
    std::lock_guard lock(g_loadMutex);
    if (hasMEncoder())
        return true;
    logInfo(QStringLiteral("[AFCryptoUtility] 开始加载动态库..."));
    logInfo(QStringLiteral("[AFCryptoUtility] 应用程序架构信息:"));
    logInfo(QStringLiteral("[AFCryptoUtility] 当前应用架构: %1").arg(QSysInfo::currentCpuArchitecture()));
    // A library, once opened, keeps its published references; only what is still missing is
    // looked for again.
    if (!g_sig.load())
        loadSigVexo();
    if (!g_ec.load())
        loadEcVexo();
    const EcFunctions *f = ec();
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
    std::lock_guard lock(g_loadMutex);
    std::lock_guard callLock(g_ecCallMutex);
    g_sig.store(nullptr); // the records are leaked on purpose: readers may still hold them
    g_ec.store(nullptr);
    g_cryptoLibrariesInitialized.store(false);
    g_sigVexoInitialized.store(false);
    g_fixedTimestamp.store(0);
    g_optionalAbsenceReported.store(false);
    std::lock_guard keyLock(g_keyMutex);
    g_mvexoCurrentKey1.clear();
}

// ---- signature ----------------------------------------------------------------------------------

bool AFCryptoUtility::isSigVexoInitialized() { return g_sigVexoInitialized.load(); }

bool AFCryptoUtility::initializeSigVexoWithData(const QByteArray &blob)
{
    const SigFunctions *sig = g_sig.load();
    if (!sig || !sig->init) {
        logError(QStringLiteral("[ERROR] initializeSigVexo: sig_init_function未初始化"));
        return false;
    }
    if (blob.size() < 10) {
        logInfo(QStringLiteral("[WARNING] 签名数据无效或为测试数据，跳过初始化"));
        g_sigVexoInitialized.store(false);
        return false;
    }
    const int32_t rc = sig->init(blob.constData(), uint32_t(blob.size()));
    if (rc != 0) {
        g_sigVexoInitialized.store(false);
        logInfo(QStringLiteral("[INFO] signVexo签名系统未初始化（返回值: %1）- 这不影响文件上传功能").arg(rc));
        return false;
    }
    g_sigVexoInitialized.store(true);
    logInfo(QStringLiteral("[AFCryptoUtility] 签名系统初始化成功"));
    return true;
}

QString AFCryptoUtility::signVexo(const QString &message)
{
    const SigFunctions *sig = g_sig.load();
    if (!sig || !sig->calc) {
        logError(QStringLiteral("[ERROR] signVexo: sig_calc_function未初始化"));
        return QString();
    }
    if (!g_sigVexoInitialized.load()) {
        logError(QStringLiteral("[ERROR] signVexo: 签名系统未初始化"));
        return QString();
    }
    const QByteArray bytes = message.toUtf8();
    char output[kSigBufferSize] = {};
    const int32_t rc = sig->calc(bytes.constData(), uint32_t(bytes.size()), output);
    if (rc < 1) {
        logError(QStringLiteral("[ERROR] signVexo: sig_calc_function失败，返回值: %1").arg(rc));
        return QString();
    }
    output[kSigBufferSize - 1] = '\0';
    return QString::fromUtf8(output);
}

// ---- M codec ------------------------------------------------------------------------------------

QString AFCryptoUtility::currentMKey()
{
    std::lock_guard keyLock(g_keyMutex);
    return g_mvexoCurrentKey1;
}

std::optional<QByteArray> AFCryptoUtility::mVexoEncode(const QByteArray &data)
{
    if (data.isEmpty()) {
        logInfo(QStringLiteral("[AFCryptoUtility] mVexoEncode: 输入数据为空"));
        return std::nullopt;
    }
    if (!hasMEncoder()) {
        initializeCryptoLibraries();
        if (!hasMEncoder()) {
            const EcFunctions *f = ec();
            logInfo(QStringLiteral("[AFCryptoUtility] mvexo_encode_function: %1, mvexo_edinit_function: %2")
                        .arg(pointerText(f ? reinterpret_cast<const void *>(f->mEncode) : nullptr),
                             pointerText(f ? reinterpret_cast<const void *>(f->mEdinit) : nullptr)));
            initializeCryptoLibraries();
        }
        if (!hasMEncoder()) {
            logInfo(QStringLiteral("[AFCryptoUtility] mVexoEncode: 重新初始化后仍然失败"));
            return std::nullopt;
        }
    }
    const QByteArray key = makeMKey().toLatin1();
    std::optional<Buffer> buffer = codecBuffer(quint64(data.size()));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        const EcFunctions *f = ec();
        if (!f || !f->mEncode)
            return std::nullopt;
        rc = f->mEncode(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                        buffer->bytes.get(), &outputLength, key.constData(), nullptr);
    }
    if (rc != 0) {
        logError(QStringLiteral("[ERROR] MVexo编码失败，错误码: %1").arg(rc));
        return std::nullopt;
    }
    if (outputLength > buffer->size)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

std::optional<QByteArray> AFCryptoUtility::mVexoDecode(const QByteArray &data)
{
    const QByteArray key = currentMKey().toLatin1();
    if (data.isEmpty() || key.size() != 32 || !hasMEncoder())
        return std::nullopt;
    std::optional<Buffer> buffer = codecBuffer(quint64(data.size()));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    unsigned char ignored[16] = {};
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        const EcFunctions *f = ec();
        if (!f || !f->mDecode)
            return std::nullopt;
        rc = f->mDecode(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                        buffer->bytes.get(), &outputLength, key.constData(), ignored);
    }
    if (rc != 0 || outputLength > buffer->size)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

// ---- EC codec -----------------------------------------------------------------------------------

std::optional<QByteArray> AFCryptoUtility::ecVexoEncode(const QByteArray &data, QString *token)
{
    const EcFunctions *f = ec();
    if (data.isEmpty() || !f || !f->ecEncode)
        return std::nullopt;
    std::optional<Buffer> buffer = codecBuffer(quint64(data.size()));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    unsigned char tokenBuffer[kEcTokenBufferSize] = {};
    uint32_t tokenLength = kEcTokenBufferSize;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        int saved = -1;
        suppressStdout(&saved);
        rc = f->ecEncode(kEcProductCode, reinterpret_cast<const unsigned char *>(data.constData()),
                         uint32_t(data.size()), buffer->bytes.get(), &outputLength, tokenBuffer, &tokenLength);
        restoreStdout(saved);
    }
    if (rc != 0 || outputLength > buffer->size)
        return std::nullopt;
    if (token && tokenLength > 0 && tokenLength <= kEcTokenBufferSize)
        *token = QString::fromUtf8(reinterpret_cast<const char *>(tokenBuffer), qsizetype(tokenLength));
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

qint64 AFCryptoUtility::ecVexoDecodeLength(const QByteArray &data)
{
    const EcFunctions *f = ec();
    if (data.isEmpty() || !f || !f->ecDecodeLen)
        return 0;
    std::lock_guard callLock(g_ecCallMutex);
    int saved = -1;
    suppressStdout(&saved);
    const int32_t n = f->ecDecodeLen(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()));
    restoreStdout(saved);
    return n > 0 ? n : 0;
}

std::optional<QByteArray> AFCryptoUtility::ecVexoDecode(const QByteArray &data)
{
    const EcFunctions *f = ec();
    if (data.isEmpty() || !f || !f->ecDecode || !f->ecDecodeLen)
        return std::nullopt;
    const qint64 n = ecVexoDecodeLength(data);
    if (n <= 0)
        return std::nullopt;
    std::optional<Buffer> buffer = codecBuffer(quint64(n));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        int saved = -1;
        suppressStdout(&saved);
        rc = f->ecDecode(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                         buffer->bytes.get(), &outputLength);
        restoreStdout(saved);
    }
    if (rc != 0 || outputLength > buffer->size)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

// ---- upload token -------------------------------------------------------------------------------

std::optional<QString> AFCryptoUtility::ecVexoGetToken(quint32 uid, quint32 timestamp, qint64 fileSize,
                                                       const QString &sha1, const QString &preId,
                                                       const QString &appVersion)
{
    const EcFunctions *f = ec();
    if (!f || !f->getToken)
        return std::nullopt;
    const QByteArray sha1Bytes = sha1.toUtf8();
    const QByteArray preIdBytes = preId.toUtf8();
    const QByteArray versionBytes = appVersion.toUtf8();
    unsigned char output[kUploadTokenBufferSize] = {};
    uint32_t outputLength = kUploadTokenBufferSize;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        rc = f->getToken(uid, uint64_t(timestamp), int64_t(fileSize),
                         reinterpret_cast<const unsigned char *>(sha1Bytes.constData()), sha1Bytes.size(),
                         reinterpret_cast<const unsigned char *>(preIdBytes.constData()), preIdBytes.size(),
                         reinterpret_cast<const unsigned char *>(versionBytes.constData()), versionBytes.size(),
                         output, &outputLength);
    }
    if (rc != 0 || outputLength < 1 || outputLength > kUploadTokenBufferSize)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(output), qsizetype(outputLength));
}

std::optional<QString> AFCryptoUtility::getToken(const QString &uid, quint64 timeStamp, quint64 fileSize,
                                                 const QString &fileSha, const QString &filePreSha)
{
    const quint32 uid32 = quint32(uid.toLongLong());
    const quint32 ts32 = quint32(timeStamp);
    const QString preSha = filePreSha;
    std::optional<QString> token =
        ecVexoGetToken(uid32, ts32, qint64(fileSize), fileSha, preSha, applicationShortVersion());
    if (token) {
        logInfo(QStringLiteral("[Token生成] 成功 - token: %1").arg(AFLogRedaction::mask(*token)));
        return token;
    }
    logInfo(QStringLiteral("[Token生成] 失败 - uid: %1, timestamp: %2, fileSize: %3, sha1: %4, preSha: %5")
                .arg(uid32)
                .arg(ts32)
                .arg(qint64(fileSize))
                .arg(fileSha, preSha));
    return std::nullopt;
}

// ---- identity and user agents -------------------------------------------------------------------

QString AFCryptoUtility::getUserAgent()
{
    QString version = applicationShortVersion();
    if (version.isEmpty())
        version = QStringLiteral("35.26.0.1");
    return QStringLiteral("Mozilla/5.0; Mac OS X/10.15; Halvern/%1").arg(version);
}

QString AFCryptoUtility::getWebViewUserAgent()
{
    QString version = applicationShortVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0.0");
    QString system = getSystemVersion();
    system.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("Mozilla/5.0 (Macintosh; %1 Mac OS X %2) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "VexoDesktop/%3 VexoMac")
        .arg(QStringLiteral("Intel"), system, version);
}

QString AFCryptoUtility::getSystemVersion()
{
    // The kernel's release ("6.1.0-13-amd64") gives the three numbers.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(QSysInfo::kernelVersion());
    if (!match.hasMatch())
        return QStringLiteral("0.0.0");
    auto part = [&](int i) { return match.captured(i).isEmpty() ? QStringLiteral("0") : QString::number(match.captured(i).toLongLong()); };
    return QStringLiteral("%1.%2.%3").arg(part(1), part(2), part(3));
}

QString AFCryptoUtility::getHostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

QString AFCryptoUtility::getMacAddress(bool removeColons)
{
    QString wifi;
    QString ethernet;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QString address = interface.hardwareAddress().toUpper();
        if (address.split(QLatin1Char(':')).size() != 6 || address == QLatin1String("00:00:00:00:00:00"))
            continue;
        const QString name = interface.name();
        const bool isWifi = interface.type() == QNetworkInterface::Wifi || name.startsWith(QLatin1String("wl"))
                            || name.startsWith(QLatin1String("en1")) || name.contains(QLatin1String("Wi-Fi"));
        const bool isEthernet = interface.type() == QNetworkInterface::Ethernet || name.startsWith(QLatin1String("en0"))
                                || name.startsWith(QLatin1String("eth")) || name.contains(QLatin1String("Ethernet"));
        if (isWifi) {
            wifi = address;
            break;
        }
        if (isEthernet && ethernet.isEmpty())
            ethernet = address;
    }
    QString result = wifi.isEmpty() ? ethernet : wifi;
    if (removeColons)
        result.remove(QLatin1Char(':'));
    return result;
}

// ---- digests ------------------------------------------------------------------------------------

std::optional<QString> AFCryptoUtility::sha1HashOfString(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return platform::crypto::sha1Hex(text->toUtf8());
}

std::optional<QString> AFCryptoUtility::sha1HashOfFile(const QString &path)
{
    if (path.isEmpty()) {
        logInfo(QStringLiteral("[SHA1] 文件路径为空"));
        return std::nullopt;
    }
    platform::OptionalError error;
    const std::optional<QString> digest = AFSHAUtility::calculateSHA1ForFileAtPath(path, {}, &error);
    if (!digest) {
        if (error && error->is(AFSHAUtilityErrorDomain, AFSHAUtilityErrorFileNotFound))
            logInfo(QStringLiteral("[SHA1] 文件不存在: %1").arg(path));
        else if (error && error->is(AFSHAUtilityErrorDomain, AFSHAUtilityErrorReadFailed))
            logInfo(QStringLiteral("[SHA1] 读取文件时发生异常: %1").arg(error->localizedDescription));
        else
            logInfo(QStringLiteral("[SHA1] 无法打开文件: %1").arg(path));
        return std::nullopt;
    }
    logInfo(QStringLiteral("[SHA1] 文件 %1 的SHA1: %2").arg(QFileInfo(path).fileName(), *digest));
    return digest;
}

std::optional<QString> AFCryptoUtility::hmacSHA1(const std::optional<QString> &text, const std::optional<QString> &key)
{
    if (!text || !key)
        return std::nullopt;
    return QString::fromLatin1(platform::crypto::base64Encode(platform::crypto::hmacSha1(key->toUtf8(), text->toUtf8())));
}

QString AFCryptoUtility::encryptPassword(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return platform::crypto::md5Hex(text.toUtf8());
}

QString AFCryptoUtility::generateSignForUID(const QString &uid, double timestamp)
{
    if (uid.isEmpty())
        return QString();
    const QString message = QStringLiteral("%1%2").arg(uid).arg(qint64(timestamp));
    return signVexo(platform::crypto::md5Hex(message.toUtf8()));
}

void AFCryptoUtility::testCryptoLibrariesLoading()
{
    initializeCryptoLibraries();
    if (isSigVexoLoaded())
        logInfo(QStringLiteral("[AFCryptoUtility] ✅ signVexo签名库已加载（注：上传功能不依赖此系统）"));
    else
        logInfo(QStringLiteral("[AFCryptoUtility] signVexo功能不可用（不影响上传功能）"));
    const EcFunctions *f = ec();
    if (!f || !f->mEncode || !f->mDecode) {
        logInfo(QStringLiteral("[AFCryptoUtility] MVexo编码功能不可用"));
        return;
    }
    const QByteArray original = QByteArrayLiteral("Hello World!");
    logInfo(QStringLiteral("[AFCryptoUtility] MVexo编码测试 - 原始数据: %1").arg(QString::fromUtf8(original)));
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
