#pragma once

// Shared between the crypto utility's source files only: the two libraries' call contracts, the
// published function references, the locks around the calls and the log helpers.

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcCrypto)

namespace crypto_detail {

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
inline std::atomic<const SigFunctions *> g_sig{nullptr};
inline std::atomic<const EcFunctions *> g_ec{nullptr};
inline std::atomic<bool> g_sigVexoInitialized{false};
inline std::atomic<uint32_t> g_fixedTimestamp{0};

inline std::mutex g_ecCallMutex; // every call into libecvexo, with the silencing around it
inline std::mutex g_keyMutex; // guards g_mvexoCurrentKey1
inline QString g_mvexoCurrentKey1;

inline void logInfo(const QString &line) { qCInfo(lcCrypto).noquote() << line; }
inline void logError(const QString &line) { qCWarning(lcCrypto).noquote() << line; }

inline QString pointerText(const void *p) { return QStringLiteral("0x%1").arg(quintptr(p), 0, 16); }

inline const EcFunctions *ec() { return g_ec.load(); }
inline bool hasMEncoder()
{
    const EcFunctions *f = ec();
    return f && f->mEncode;
}

inline QString applicationShortVersion() { return QCoreApplication::applicationVersion(); }

} // namespace crypto_detail
