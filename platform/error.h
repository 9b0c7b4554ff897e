#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// The one error value of the project: a string domain, an integer code, a localized description
// and free-form user information. Failures travel as std::optional<Error>, never as exceptions.
struct Error {
    QString domain;
    int code = 0;
    QString localizedDescription;
    QVariantMap userInfo;

    Error() = default;
    Error(QString domain, int code, QString description = {}, QVariantMap userInfo = {})
        : domain(std::move(domain)), code(code), localizedDescription(std::move(description)),
          userInfo(std::move(userInfo)) {}

    bool is(const QString &d, int c) const { return domain == d && code == c; }
};

using OptionalError = std::optional<Error>;

// Foundation's general error domain and the codes the application gives or tests.
inline const QString kCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
enum CocoaErrorCode : int {
    kFileReadUnknownError = 256,
    kFileReadNoPermissionError = 257,
    kFileReadNoSuchFileError = 260,
    kFileWriteUnknownError = 512,
    // A reply or file that does not parse (JSON as well as property lists).
    kPropertyListReadCorruptError = 3840,
    kCoderReadCorruptError = 4864,
    kCoderValueNotFoundError = 4865,
    kCoderInvalidValueError = 4866,
};

// Foundation's URL-loading error domain and the codes the application tests.
inline const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");
enum URLErrorCode : int {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorCannotDecodeRawData = -1015,
    URLErrorCannotDecodeContentData = -1016,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorCannotCreateFile = -3000,
    URLErrorCannotWriteToFile = -3003,
};
// The description of a transport failure of `code` as the interface shows it (in Chinese).
QString urlErrorDescription(int code);

} // namespace platform
